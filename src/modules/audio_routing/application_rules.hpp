#pragma once
// The per-application output rules file, read only: a checksummed envelope around an array
// of rules, each naming one application and the output endpoint its audio is to go to.
//
//   { "schema_version": 2, "body_sha256": "<64 hex>", "body": [ rule, ... ] }
//
// The digest covers the canonical form of the body (canonical_body), never the stored text,
// so the body may be re-indented or reordered freely. Version 1 rules lack `state`,
// `revision` and `updatedAtUnixMs`; each load fills them in again. Nothing in the hub writes
// the file.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "modules/audio_routing/application_identity.hpp"

namespace zelvo::audio_routing {

inline constexpr std::string_view rules_folder_name = "audio-routing";
inline constexpr std::string_view rules_file_name = "zelvo-audio-application-rules.json";
inline constexpr std::size_t max_rules_file_bytes = 1048576;
inline constexpr std::size_t max_rules = 256;

enum class RuleState : std::uint8_t {
    PendingApp,
    PendingEndpoint,
    PolicyApplied,
    ObservedOnTarget,
    NeedsRestart,
    Unsupported,
    Diverged,
    RollbackFailed,
};

struct EndpointRef {
    std::string opaque_id;  // an endpoint reference ("endpoint_ref_" + 64 hex digits)
    std::optional<std::string> display_name;
    friend bool operator==(const EndpointRef&, const EndpointRef&) = default;
};

struct ApplicationRoutingRule {
    std::string rule_id;
    ApplicationIdentity identity;
    EndpointRef endpoint;
    RuleState state = RuleState::PendingEndpoint;
    std::uint64_t revision = 0;
    std::uint64_t updated_at_unix_ms = 0;
    friend bool operator==(const ApplicationRoutingRule&, const ApplicationRoutingRule&) = default;
};

struct RuleStoreError {
    enum class Kind : std::uint8_t { Corrupted, Unreadable };
    Kind kind = Kind::Corrupted;
    std::string text;
    // "rule store corrupted: <text>" or "rule store unreadable: <text>".
    [[nodiscard]] std::string display() const;
    friend bool operator==(const RuleStoreError&, const RuleStoreError&) = default;
};

// `<data>/audio-routing/zelvo-audio-application-rules.json`.
[[nodiscard]] std::filesystem::path application_rules_path(const std::filesystem::path& data_folder);

// The rules in file order; none when the file or its folder is missing. Reads the file
// afresh every time and never changes it.
[[nodiscard]] std::expected<std::vector<ApplicationRoutingRule>, RuleStoreError> load_application_rules(
    const std::filesystem::path& path);

// The bytes the digest covers: no white space, members sorted by their names' UTF-8 bytes,
// only '"', '\\' and control characters escaped, integers in plain decimal, other numbers in
// their shortest round-trip form.
[[nodiscard]] std::string canonical_body(const json::Value& body);
// SHA-256 of canonical_body, as 64 upper-case hexadecimal digits.
[[nodiscard]] std::string body_digest(const json::Value& body);

// The JSON forms of the rule records (camel-case members; the identity an object with one
// member named by its variant).
constexpr auto json_enum(json::For<RuleState>) {
    return json::enum_names<RuleState>({{RuleState::PendingApp, "pending_app"},
                                        {RuleState::PendingEndpoint, "pending_endpoint"},
                                        {RuleState::PolicyApplied, "policy_applied"},
                                        {RuleState::ObservedOnTarget, "observed_on_target"},
                                        {RuleState::NeedsRestart, "needs_restart"},
                                        {RuleState::Unsupported, "unsupported"},
                                        {RuleState::Diverged, "diverged"},
                                        {RuleState::RollbackFailed, "rollback_failed"}});
}
constexpr auto json_record(json::For<EndpointRef>) {
    using json::field;
    return json::record("EndpointRef", field("opaqueId", &EndpointRef::opaque_id),
                        field("displayName", &EndpointRef::display_name, json::IfAbsent::Omit))
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<ApplicationRoutingRule>) {
    using json::field;
    return json::record("ApplicationRoutingRule", field("ruleId", &ApplicationRoutingRule::rule_id),
                        field("identity", &ApplicationRoutingRule::identity),
                        field("endpoint", &ApplicationRoutingRule::endpoint),
                        field("state", &ApplicationRoutingRule::state),
                        field("revision", &ApplicationRoutingRule::revision),
                        field("updatedAtUnixMs", &ApplicationRoutingRule::updated_at_unix_ms))
        .with(json::UnknownFields::Ignore);
}

[[nodiscard]] std::expected<ApplicationIdentity, json::ReadError> json_read(json::For<ApplicationIdentity>,
                                                                            const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<ApplicationIdentity>, const ApplicationIdentity& identity);

}  // namespace zelvo::audio_routing
