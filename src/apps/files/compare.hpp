#pragma once
// Comparing the direct children of two folders name by name: quick mode trusts size and
// modification time, verified mode compares the SHA-256 digests of same-sized files.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/files/files_requests.hpp"
#include "apps/files/worker_support.hpp"
#include "core/crypto.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/unique_fd.hpp"

namespace zelvo::apps::files {

inline constexpr std::size_t max_compared_names = 50000;

enum class CompareVerdict : std::uint8_t {
    OnlyLeft,
    OnlyRight,
    SizeDiffers,
    TimeDiffers,
    ContentDiffers,
    LikelyEqual,
    Equal,
    KindDiffers,
    Unreadable,
};
constexpr auto json_enum(json::For<CompareVerdict>) {
    using enum CompareVerdict;
    return json::enum_names<CompareVerdict>({{OnlyLeft, "only_left"},
                                             {OnlyRight, "only_right"},
                                             {SizeDiffers, "size_differs"},
                                             {TimeDiffers, "time_differs"},
                                             {ContentDiffers, "content_differs"},
                                             {LikelyEqual, "likely_equal"},
                                             {Equal, "equal"},
                                             {KindDiffers, "kind_differs"},
                                             {Unreadable, "unreadable"}});
}

// One child of a compared folder, from its own attributes (a link is not followed).
struct CompareEntry {
    enum class Kind : std::uint8_t { File, Folder, Link };
    std::optional<std::int64_t> modified_ms;
    std::string name;  // as the folder holds it
    std::uint64_t bytes = 0;
    Kind kind = Kind::File;
};

struct CompareRow {
    std::string name;
    CompareVerdict verdict = CompareVerdict::OnlyLeft;
    std::optional<std::uint64_t> left_bytes;
    std::optional<std::uint64_t> right_bytes;
    std::optional<std::int64_t> left_modified_ms;
    std::optional<std::int64_t> right_modified_ms;
};
constexpr auto json_record(json::For<CompareRow>) {
    using json::field;
    using R = CompareRow;
    return json::record("CompareRow", field("name", &R::name), field("verdict", &R::verdict),
                        field("leftBytes", &R::left_bytes), field("rightBytes", &R::right_bytes),
                        field("leftModifiedMs", &R::left_modified_ms), field("rightModifiedMs", &R::right_modified_ms));
}

struct CompareReport {
    CompareMode mode = CompareMode::Quick;
    std::vector<CompareRow> rows;  // in name order
    std::uint64_t only_left = 0;
    std::uint64_t only_right = 0;
    std::uint64_t differing = 0;
    std::uint64_t equal = 0;
    std::uint64_t likely_equal = 0;
    bool truncated = false;  // more than 50000 names
    bool cancelled = false;  // the stop flag was seen before every name was compared
    std::string caveat;
};
constexpr auto json_record(json::For<CompareReport>) {
    using json::field;
    using R = CompareReport;
    return json::record("CompareReport", field("mode", &R::mode), field("rows", &R::rows),
                        field("onlyLeft", &R::only_left), field("onlyRight", &R::only_right),
                        field("differing", &R::differing), field("equal", &R::equal),
                        field("likelyEqual", &R::likely_equal), field("truncated", &R::truncated),
                        field("cancelled", &R::cancelled), field("caveat", &R::caveat));
}

// The open folder's children by name (byte order); an unlistable folder is empty, a child
// whose kind cannot be read is left out.
[[nodiscard]] std::map<std::string, CompareEntry> list_compare_side(const UniqueFd& folder);

// Both folders' children and the names to compare, in name order, at most
// max_compared_names of them.
struct CompareSides {
    std::map<std::string, CompareEntry> left;
    std::map<std::string, CompareEntry> right;
    std::vector<std::string> names;
    bool truncated = false;
};
[[nodiscard]] CompareSides list_compare_sides(const UniqueFd& left, const UniqueFd& right);

// What a verified comparison of the sides reads: both files of each same-sized pair of files.
struct CompareWork {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
[[nodiscard]] CompareWork verified_work(const CompareSides& sides);

// What a comparison's caller sees of it while it runs: the stop, read before each name and
// between the chunks of a file, the bytes read, and the files read whole.
struct CompareWatch {
    RunWatch run;
    std::atomic<std::uint64_t>* files_done = nullptr;
};

// Never fails: what cannot be read shows in the rows. A stop seen before every name was
// compared ends it with the rows compared before, marked cancelled. The folders are read
// through their descriptors only: each child is looked at and opened relative to its folder,
// never through a link, whatever is renamed at the folders' names.
[[nodiscard]] CompareReport compare_listed(const UniqueFd& left, const UniqueFd& right, const CompareSides& sides,
                                           CompareMode mode, const CompareWatch& watch);
// Both steps at once.
[[nodiscard]] CompareReport compare_folders(const UniqueFd& left, const UniqueFd& right, CompareMode mode,
                                            const std::atomic<bool>& stop);
// The same of two folders opened by path as given; one that cannot be opened is empty.
[[nodiscard]] CompareReport compare_folders(const std::filesystem::path& left, const std::filesystem::path& right,
                                            CompareMode mode, const std::atomic<bool>& stop);

// The file's SHA-256 as 64 lowercase hexadecimal characters, read through one 64 KiB buffer
// (a link at the name is not followed), or the finished text of the read failure.
[[nodiscard]] std::expected<std::string, std::string> hash_file_sha256(const std::filesystem::path& path);
// The same of an open file, read from its start.
[[nodiscard]] std::expected<std::string, std::string> hash_open_file_sha256(const UniqueFd& file);

// hash_open_file_sha256 of one file after another through one digest and one buffer, for a
// run that hashes many: neither is made again for each file. The watch hears of each chunk
// read, and a stop asked ends the file's read (a failure).
class FileHasher {
public:
    [[nodiscard]] std::expected<std::string, std::string> sha256_of(const UniqueFd& file, const RunWatch& watch = {});

private:
    static constexpr std::size_t chunk_bytes = 65536;
    crypto::Sha256 digest_;
    std::vector<char> buffer_ = std::vector<char>(chunk_bytes);
};

}  // namespace zelvo::apps::files
