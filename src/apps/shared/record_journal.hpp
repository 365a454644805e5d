#pragma once
// The journal of a record collection: the changes saved since its file was last written whole,
// one line each, in <collection>.journal beside the file. Its first line names the file it
// extends, {"baseRevision":R,"baseBytes":S}; each line after it is one change of the records,
// {"revision":N,"at":I,"removed":K,"records":[...]}: K records from index I replaced by the
// records listed, making revision N. The first change makes R + 1 and each next one more.
//
// A line is only acknowledged once it and its line break are on the disk, so a last line that
// is cut short or does not read is a write that never finished: it is left out, and the next
// append starts where it began. A journal whose first line names another file was left by a
// write of the whole file (or by a program that knows no journals) and extends nothing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zelvo::record_journal {

struct Header {
    std::uint64_t base_revision = 0;
    std::uint64_t base_bytes = 0;
    friend bool operator==(const Header&, const Header&) = default;
};

struct Change {
    std::uint64_t revision = 0;
    std::uint64_t at = 0;
    std::uint64_t removed = 0;
    std::vector<json::Value> records{};
    friend bool operator==(const Change&, const Change&) = default;
};

// The first line, its line break included.
[[nodiscard]] std::string header_line(const Header& header);
// One change line, its line break included, from records already written as compact JSON.
[[nodiscard]] std::string change_line(std::uint64_t revision, std::uint64_t at, std::uint64_t removed,
                                      std::span<const std::string> records);

struct Journal {
    Header header;
    std::vector<Change> changes{};  // every acknowledged change, in order
    std::uint64_t whole_bytes = 0;  // the header and those changes: where the next line goes
};

// The journal's lines, nested at most max_depth levels each. None when the first line does not
// read, or a line before the last one does not (the journal is damaged); a last line that does
// not read is left out.
[[nodiscard]] std::optional<Journal> parse(std::string_view text, std::size_t max_depth);

// Applies the changes to `records`, each checked to be the next revision after `revision` and
// to stay within the records; false (records then half changed) when one does not.
[[nodiscard]] bool apply(std::span<Change> changes, std::uint64_t revision, std::vector<json::Value>& records);

}  // namespace zelvo::record_journal
