/*
 * Converts stored rules and tags to and from JSON, and judges by size and last-write time whether
 * a tag still fits its file. Conditions pass through the tagged-variant helpers with one table of
 * names for both directions. tag_statuses relies on read_file_identity, which relies on
 * unix_ms_of_file_time, so a recorded time has to be cut to milliseconds in the same way to
 * compare equal.
 */
#include "apps/files/files_records.hpp"

#include <sys/stat.h>

#include <limits>

#include "apps/files/tagged_variant.hpp"
#include "core/clock.hpp"

namespace zelvo::apps::files {
namespace {

// Listed in the order of the alternatives in RuleCondition::value: position 2, largerThan, belongs
// to LargerThan. Reordering one without the other would pair names with the wrong alternatives.
constexpr std::array<std::string_view, 5> condition_kinds = {"extensionIs", "nameContains", "largerThan",
                                                             "modifiedBefore", "modifiedAfter"};

}  // namespace

std::expected<RuleCondition, json::ReadError> json_read(json::For<RuleCondition>, const json::Node& node) {
    auto value = read_tagged<decltype(RuleCondition::value)>(node, "RuleCondition", condition_kinds);
    if (!value) return std::unexpected(std::move(value).error());
    return RuleCondition{std::move(*value)};
}

json::Value json_write(json::For<RuleCondition>, const RuleCondition& condition) {
    return write_tagged(condition.value, condition_kinds);
}

std::vector<json::Value> serialize_organise_rules(const std::vector<OrganiseRule>& rules) {
    std::vector<json::Value> records;
    records.reserve(rules.size());
    for (const OrganiseRule& rule : rules) records.push_back(json::to_value(rule));
    return records;
}

std::vector<TagRecord> read_tag_records(const std::vector<json::Value>& records) {
    std::vector<TagRecord> tags;
    for (const json::Value& record : records) {
        // An unreadable record is passed over and reading goes on, so the result can be shorter
        // than the input: three records with one unreadable give two tags.
        if (auto tag = json::read<TagRecord>(record)) tags.push_back(std::move(*tag));
    }
    return tags;
}

std::vector<json::Value> write_tag_records(const std::vector<TagRecord>& tags) {
    std::vector<json::Value> records;
    records.reserve(tags.size());
    for (const TagRecord& tag : tags) records.push_back(json::to_value(tag));
    return records;
}

std::optional<std::int64_t> unix_ms_of_file_time(std::int64_t seconds, std::int64_t nanoseconds) {
    // Before 1970 the time is measured back from the epoch and the result negated, so
    // milliseconds are cut toward zero on both sides.
    const bool before_epoch = seconds < 0;
    // Before the epoch, nanoseconds still count forward from the second. For -2 s and 500'000'000
    // ns, 1.5 s before 1970, whole_seconds becomes -1 and part_ms 500, so the result is -1000 -
    // 500 = -1500. With zero nanoseconds nothing is carried, and -2 s gives -2000.
    const std::int64_t whole_seconds = before_epoch && nanoseconds > 0 ? seconds + 1 : seconds;
    const std::int64_t part_ms =
        (before_epoch && nanoseconds > 0 ? 1'000'000'000 - nanoseconds : nanoseconds) / 1'000'000;
    std::int64_t ms = 0;
    // Signed overflow is undefined behaviour in plain arithmetic; the builtins report it instead.
    // Both steps need the check, since a product that fits can still leave the range once part_ms
    // is applied.
    if (__builtin_mul_overflow(whole_seconds, std::int64_t{1000}, &ms)) return std::nullopt;
    if (before_epoch ? __builtin_sub_overflow(ms, part_ms, &ms) : __builtin_add_overflow(ms, part_ms, &ms))
        return std::nullopt;
    return ms;
}

std::int64_t now_unix_ms() {
    const std::uint64_t now = SystemClock().now_ms();
    // The comparison is made on the unsigned value, before the cast could turn a large one
    // negative.
    return now > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0
                                                                                      : static_cast<std::int64_t>(now);
}

std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_size),
                        unix_ms_of_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
}

std::vector<TagStatus> tag_statuses(const std::vector<TagRecord>& tags) {
    std::vector<TagStatus> rows;
    rows.reserve(tags.size());
    for (const TagRecord& tag : tags) {
        const auto identity = read_file_identity(tag.path);
        // `identity` is tested first because its members may be read only when it holds a value.
        // The contents of the file are not compared.
        const bool current = identity && identity->bytes == tag.bytes && identity->modified_ms == tag.modified_ms;
        rows.push_back(TagStatus{tag.id, tag.tag, tag.label, current ? TagState::Current : TagState::Stale,
                                 current ? std::nullopt : std::optional<std::string>(stale_tag_note)});
    }
    return rows;
}

}  // namespace zelvo::apps::files
