#pragma once
// The audio routing source authority: a small JSON document built into the hub that records
// which source state the routing code was built from and which policy changes that build is
// cleared for. Every routing snapshot carries its provenance part, and a document that does
// not parse, or whose audit pin claims the running build, fails every snapshot.
#include <expected>
#include <string>
#include <string_view>

#include "core/json_table.hpp"

namespace zelvo::audio_routing {

struct RoutingProvenance {
    std::string authority_id;
    std::string current_source_revision;
    std::string historical_audit_revision;
    bool current_source_dirty = false;
    bool release_ready = false;
    bool mutation_allowed_in_shell = false;
    bool mutation_allowed_in_one_shot_helper = false;
    friend bool operator==(const RoutingProvenance&, const RoutingProvenance&) = default;
};

constexpr auto json_record(json::For<RoutingProvenance>) {
    using json::field;
    return json::record(
        "RoutingProvenance", field("authorityId", &RoutingProvenance::authority_id),
        field("currentSourceRevision", &RoutingProvenance::current_source_revision),
        field("historicalAuditRevision", &RoutingProvenance::historical_audit_revision),
        field("currentSourceDirty", &RoutingProvenance::current_source_dirty),
        field("releaseReady", &RoutingProvenance::release_ready),
        field("mutationAllowedInShell", &RoutingProvenance::mutation_allowed_in_shell),
        field("mutationAllowedInOneShotHelper", &RoutingProvenance::mutation_allowed_in_one_shot_helper));
}

// The built-in document, as compiled in.
[[nodiscard]] std::string_view embedded_source_authority();

// The provenance a document gives, or why it gives none: "the embedded audio routing source
// authority is invalid: <reader's message>", or the audit pin text.
[[nodiscard]] std::expected<RoutingProvenance, std::string> provenance_of(std::string_view document);

// The built-in document's provenance; the document is parsed once per process, on first use,
// and a failure is never retried.
[[nodiscard]] std::expected<RoutingProvenance, std::string> routing_provenance();

}  // namespace zelvo::audio_routing
