#pragma once
// The files app's stored user records: organise rules with their conditions, and tags with
// the check that tells whether a tagged file is still the one that was tagged.
//
// Conditions and rules are read from the `rules` collection and from the requests that
// carry a rule set; tags from the `tags` collection. Both forms are accepted: an object
// (unknown and repeated keys refused) or an array of the values in declared order.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::files {

// ---- Rule conditions: `kind` selects one, with exactly one further key ----

struct ExtensionIs {
    std::vector<std::string> extensions;
    friend bool operator==(const ExtensionIs&, const ExtensionIs&) = default;
};
struct NameContains {
    std::string text;
    friend bool operator==(const NameContains&, const NameContains&) = default;
};
struct LargerThan {
    std::uint64_t bytes = 0;
    friend bool operator==(const LargerThan&, const LargerThan&) = default;
};
struct ModifiedBefore {
    std::int64_t milliseconds = 0;  // Unix milliseconds
    friend bool operator==(const ModifiedBefore&, const ModifiedBefore&) = default;
};
struct ModifiedAfter {
    std::int64_t milliseconds = 0;  // Unix milliseconds
    friend bool operator==(const ModifiedAfter&, const ModifiedAfter&) = default;
};

// Read from {"kind": ..., <key>: ...} with `kind` anywhere, or from [kind, value]; written
// as the object, `kind` first.
struct RuleCondition {
    std::variant<ExtensionIs, NameContains, LargerThan, ModifiedBefore, ModifiedAfter> value;
    friend bool operator==(const RuleCondition&, const RuleCondition&) = default;
};

constexpr auto json_record(json::For<ExtensionIs>) {
    return json::record("variant RuleCondition::ExtensionIs", json::field("extensions", &ExtensionIs::extensions))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<NameContains>) {
    return json::record("variant RuleCondition::NameContains", json::field("text", &NameContains::text))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<LargerThan>) {
    return json::record("variant RuleCondition::LargerThan", json::field("bytes", &LargerThan::bytes))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ModifiedBefore>) {
    return json::record("variant RuleCondition::ModifiedBefore",
                        json::field("milliseconds", &ModifiedBefore::milliseconds))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ModifiedAfter>) {
    return json::record("variant RuleCondition::ModifiedAfter",
                        json::field("milliseconds", &ModifiedAfter::milliseconds))
        .with(json::ArrayForm::Accept);
}

[[nodiscard]] std::expected<RuleCondition, json::ReadError> json_read(json::For<RuleCondition>, const json::Node& node);
[[nodiscard]] json::Value json_write(json::For<RuleCondition>, const RuleCondition& condition);

// ---- Organise rules ----

struct OrganiseRule {
    std::uint64_t id = 0;  // chosen by the interface; need not be unique
    std::string name;
    RuleCondition condition;
    std::string destination_folder;  // a subfolder name of the evaluated folder
    bool enabled = false;
    friend bool operator==(const OrganiseRule&, const OrganiseRule&) = default;
};

constexpr auto json_record(json::For<OrganiseRule>) {
    using json::field;
    return json::record("OrganiseRule", field("id", &OrganiseRule::id), field("name", &OrganiseRule::name),
                        field("condition", &OrganiseRule::condition),
                        field("destinationFolder", &OrganiseRule::destination_folder),
                        field("enabled", &OrganiseRule::enabled))
        .with(json::ArrayForm::Accept);
}

// The rules as records of the `rules` collection, in order.
[[nodiscard]] std::vector<json::Value> serialize_organise_rules(const std::vector<OrganiseRule>& rules);

// ---- Tags ----

struct TagRecord {
    std::uint64_t id = 0;
    std::string tag;
    std::string path;   // full path of the tagged file
    std::string label;  // its display name when tagged
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modified_ms;  // its last-write time when tagged; absent when unknown
    std::int64_t at_ms = 0;                   // when the tag was made
    friend bool operator==(const TagRecord&, const TagRecord&) = default;
};

constexpr auto json_record(json::For<TagRecord>) {
    using json::field;
    return json::record("TagRecord", field("id", &TagRecord::id), field("tag", &TagRecord::tag),
                        field("path", &TagRecord::path), field("label", &TagRecord::label),
                        field("bytes", &TagRecord::bytes), field("modifiedMs", &TagRecord::modified_ms),
                        field("atMs", &TagRecord::at_ms))
        .with(json::ArrayForm::Accept);
}

// The readable tag records of the `tags` collection, in stored order; the others are left out.
[[nodiscard]] std::vector<TagRecord> read_tag_records(const std::vector<json::Value>& records);
[[nodiscard]] std::vector<json::Value> write_tag_records(const std::vector<TagRecord>& tags);

enum class TagState { Current, Stale };
constexpr auto json_enum(json::For<TagState>) {
    return json::enum_names<TagState>({{TagState::Current, "current"}, {TagState::Stale, "stale"}});
}

// The note of a stale row, the same in every locale.
inline constexpr std::string_view stale_tag_note =
    "A referência está desactualizada: o ficheiro mudou ou já não está aí.";

struct TagStatus {
    std::uint64_t id = 0;
    std::string tag;
    std::string label;
    TagState status = TagState::Current;
    std::optional<std::string> note;  // stale_tag_note for a stale row
    friend bool operator==(const TagStatus&, const TagStatus&) = default;
};

constexpr auto json_record(json::For<TagStatus>) {
    using json::field;
    return json::record("TagStatus", field("id", &TagStatus::id), field("tag", &TagStatus::tag),
                        field("label", &TagStatus::label), field("status", &TagStatus::status),
                        field("note", &TagStatus::note));
}

// One row per record, in order: stale when the file's metadata cannot be read, its size
// differs, or its last-write time differs from the recorded one (two unknown times match).
[[nodiscard]] std::vector<TagStatus> tag_statuses(const std::vector<TagRecord>& tags);

// ---- File times ----

// A file time (seconds and nanoseconds since 1970-01-01 UTC, nanoseconds in 0..999999999)
// as Unix milliseconds, truncated toward zero; absent when it does not fit 64 bits.
[[nodiscard]] std::optional<std::int64_t> unix_ms_of_file_time(std::int64_t seconds, std::int64_t nanoseconds);
// The wall clock as Unix milliseconds; 0 when they do not fit.
[[nodiscard]] std::int64_t now_unix_ms();
// What identifies a file's content for a tag: its size and last-write time.
struct FileIdentity {
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> modified_ms;
};
// The identity of the file at `path`, links followed; nothing when its metadata cannot be
// read. The time is absent when it does not fit.
[[nodiscard]] std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path);

}  // namespace zelvo::apps::files
