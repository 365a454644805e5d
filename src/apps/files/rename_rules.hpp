#pragma once
// Rename rules and the new name they give one item of a batch. Rules arrive with each
// rename preview and are never stored. Checking a whole batch (empty or forbidden names,
// collisions) is the rename engine's; computing a name never fails.
//
// Every rule that speaks of the stem or the extension splits the name it is given at its
// last "." unless that "." is the first character: 'a.tar.gz' is 'a.tar' + '.gz',
// '.gitignore' is all stem, 'draft.' is 'draft' + '.'.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::files {

enum class CaseStyle { Lower, Upper, Title };
enum class DatePosition { Prefix, Suffix };

constexpr auto json_enum(json::For<CaseStyle>) {
    return json::enum_names<CaseStyle>(
        {{CaseStyle::Lower, "lower"}, {CaseStyle::Upper, "upper"}, {CaseStyle::Title, "title"}});
}
constexpr auto json_enum(json::For<DatePosition>) {
    return json::enum_names<DatePosition>({{DatePosition::Prefix, "prefix"}, {DatePosition::Suffix, "suffix"}});
}
// Read by name, or by the name's position in the table (0, 1, ...).
[[nodiscard]] std::expected<CaseStyle, json::ReadError> json_read(json::For<CaseStyle>, const json::Node& node);
[[nodiscard]] std::expected<DatePosition, json::ReadError> json_read(json::For<DatePosition>, const json::Node& node);

// `text` in front of the whole name.
struct AddPrefix {
    std::string text;
    friend bool operator==(const AddPrefix&, const AddPrefix&) = default;
};
// `text` between the stem and the extension.
struct AddSuffix {
    std::string text;
    friend bool operator==(const AddSuffix&, const AddSuffix&) = default;
};
// `from` replaced by `to` in the whole name, exactly and case-sensitively; the first
// occurrence only unless `all`. An empty `from` changes nothing.
struct Replace {
    std::string from;
    std::string to;
    bool all = false;
    friend bool operator==(const Replace&, const Replace&) = default;
};
// The whole name from `pattern`: "{n}" the number (start + position, padded with zeros to
// min(width, 12) digits), then "{name}" the stem, then "{ext}" the extension.
struct Sequence {
    std::string pattern;
    std::uint64_t start = 0;
    std::uint64_t width = 0;
    friend bool operator==(const Sequence&, const Sequence&) = default;
};
// The stem without forbidden and control characters and surplus white space.
struct Normalise {
    friend bool operator==(const Normalise&, const Normalise&) = default;
};
// The UTC date of the modification time (year-month-day, "sem-data" without a time)
// before or after the stem, with a space between.
struct InsertModifiedDate {
    DatePosition position = DatePosition::Prefix;
    friend bool operator==(const InsertModifiedDate&, const InsertModifiedDate&) = default;
};
// The stem's case by the full Unicode mappings; the extension keeps its case.
struct ChangeCase {
    CaseStyle style = CaseStyle::Lower;
    friend bool operator==(const ChangeCase&, const ChangeCase&) = default;
};

constexpr auto json_record(json::For<AddPrefix>) {
    return json::record("variant RenameRule::AddPrefix", json::field("text", &AddPrefix::text))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<AddSuffix>) {
    return json::record("variant RenameRule::AddSuffix", json::field("text", &AddSuffix::text))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<Replace>) {
    using json::field;
    return json::record("variant RenameRule::Replace", field("from", &Replace::from), field("to", &Replace::to),
                        field("all", &Replace::all))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<Sequence>) {
    using json::field;
    return json::record("variant RenameRule::Sequence", field("pattern", &Sequence::pattern),
                        field("start", &Sequence::start), field("width", &Sequence::width))
        .with(json::ArrayForm::Accept);
}
// Other members beside `kind` are ignored; in the array form nothing may follow the kind.
constexpr auto json_record(json::For<Normalise>) {
    return json::record<Normalise>("variant RenameRule::Normalise")
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}
constexpr auto json_record(json::For<InsertModifiedDate>) {
    return json::record("variant RenameRule::InsertModifiedDate",
                        json::field("position", &InsertModifiedDate::position))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<ChangeCase>) {
    return json::record("variant RenameRule::ChangeCase", json::field("style", &ChangeCase::style))
        .with(json::ArrayForm::Accept);
}

// Read from {"kind": "addPrefix", "text": ...} (kind anywhere) or ["addPrefix", ...].
struct RenameRule {
    std::variant<AddPrefix, AddSuffix, Replace, Sequence, Normalise, InsertModifiedDate, ChangeCase> value;
    friend bool operator==(const RenameRule&, const RenameRule&) = default;
};
[[nodiscard]] std::expected<RenameRule, json::ReadError> json_read(json::For<RenameRule>, const json::Node& node);

// The name the rules give the item at `path` (its final component, ill-formed text
// replaced by U+FFFD), `position` its 0-based place in the batch, `modified_ms` its
// last-write time in Unix milliseconds when known. Rules apply in order, each on the name
// the previous one left; no rules keep the name. Nothing when the path has no final name.
[[nodiscard]] std::optional<std::string> compute_new_name(std::span<const RenameRule> rules, std::size_t position,
                                                          const std::filesystem::path& path,
                                                          std::optional<std::int64_t> modified_ms);

}  // namespace zelvo::apps::files
