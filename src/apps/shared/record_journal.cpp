/*
 * Turns journal changes into text lines, reads such text back, and replays the changes on a vector
 * of records. Nothing here touches a file or keeps state, so the caller holds the order together:
 * parse the text, compare the header with the collection file, then apply the changes starting
 * from that file's revision.
 */
#include "apps/shared/record_journal.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_table.hpp"
#include "core/json_write.hpp"

namespace zelvo::record_journal {

constexpr auto json_record(json::For<Header>) {
    using json::field;
    return json::record("JournalHeader", field("baseRevision", &Header::base_revision),
                        field("baseBytes", &Header::base_bytes));
}

constexpr auto json_record(json::For<Change>) {
    using json::field;
    return json::record("JournalChange", field("revision", &Change::revision), field("at", &Change::at),
                        field("removed", &Change::removed), field("records", &Change::records));
}

std::string header_line(const Header& header) {
    // The keys must match those of json_record, through which parse reads this line back.
    return fmt::format("{{\"baseRevision\":{},\"baseBytes\":{}}}\n", header.base_revision, header.base_bytes);
}

std::string change_line(std::uint64_t revision, std::uint64_t at, std::uint64_t removed,
                        std::span<const std::string> records) {
    std::string line = fmt::format("{{\"revision\":{},\"at\":{},\"removed\":{},\"records\":[", revision, at, removed);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) line += ',';
        // Spliced in as it stands, so each text must be one complete JSON value without a raw line
        // break: parse splits the journal at line breaks.
        line += records[i];
    }
    line += "]}\n";
    return line;
}

std::optional<Journal> parse(std::string_view text, std::size_t max_depth) {
    const json::ParseLimits limits{.max_depth = max_depth};
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    auto header = json::read_text<Header>(text.substr(0, end), limits);
    if (!header) return std::nullopt;
    // For {"baseRevision":4,"baseBytes":90} the break is at offset 33, so whole_bytes starts at
    // 34. It moves on only after a change has read, which keeps a dropped last line outside it.
    Journal journal{*header, {}, end + 1};
    while (journal.whole_bytes < text.size()) {
        end = text.find('\n', journal.whole_bytes);
        if (end == std::string_view::npos) break;  // cut short
        const std::string_view line = text.substr(journal.whole_bytes, end - journal.whole_bytes);
        auto change = json::read_text<Change>(line, limits);
        if (!change) {
            if (end + 1 < text.size()) return std::nullopt;  // damaged before its last line
            break;
        }
        journal.changes.push_back(std::move(*change));
        journal.whole_bytes = end + 1;
    }
    return journal;
}

// Moves the records out of `changes`, so a list can be applied only once. Indexes count in the
// records as the previous change left them.
bool apply(std::span<Change> changes, std::uint64_t revision, std::vector<json::Value>& records) {
    for (Change& change : changes) {
        // Testing `at` first keeps the subtraction from wrapping. With 5 records, at 3 and removed
        // 3 is refused (3 > 2), while at 5 and removed 0 appends.
        if (change.revision != revision + 1 || change.at > records.size() ||
            change.removed > records.size() - change.at)
            return false;
        revision = change.revision;
        const auto at = records.begin() + static_cast<std::ptrdiff_t>(change.at);
        const auto removed_end = at + static_cast<std::ptrdiff_t>(change.removed);
        // Overlapping places are overwritten, and only the difference shifts the tail: 3 removed
        // for 1 listed overwrites one and erases two.
        const std::size_t kept = std::min(change.removed, change.records.size());
        auto from = change.records.begin();
        for (auto place = at; place != at + static_cast<std::ptrdiff_t>(kept); ++place, ++from) {
            *place = std::move(*from);
            json::sort_object_members(*place);
        }
        const auto rest = at + static_cast<std::ptrdiff_t>(kept);
        if (kept < change.removed) {
            records.erase(rest, removed_end);
        } else {
            for (auto more = from; more != change.records.end(); ++more) json::sort_object_members(*more);
            records.insert(rest, std::make_move_iterator(from), std::make_move_iterator(change.records.end()));
        }
    }
    return true;
}

}  // namespace zelvo::record_journal
