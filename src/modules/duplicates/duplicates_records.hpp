/*
 * Carries the scan's results from the scanner to the interface as plain data, with a JSON table
 * beside each type that is sent. A scan's progress and groups live in DuplicateScanState, which
 * has no table because it stays inside the module; status_of makes the DuplicateScanStatus that
 * the status, cancel and start commands answer with. A deletion answers with its own
 * DeletionReport. The strings in the tables are what the interface reads, so changing one changes
 * the contract even when the C++ names stay.
 */
#pragma once
// The duplicates finder's records as the interface reads them: the scan's state and its
// status, the groups of equal files, and the deletion's report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::duplicates {

// Idle is what a state holds before its first scan; Complete, Cancelled and Failed are the three
// ways a scan ends.
enum class DuplicateScanPhase : std::uint8_t { Idle, Walking, Hashing, Complete, Cancelled, Failed };
constexpr auto json_enum(json::For<DuplicateScanPhase>) {
    using enum DuplicateScanPhase;
    return json::enum_names<DuplicateScanPhase>({{Idle, "idle"},
                                                 {Walking, "walking"},
                                                 {Hashing, "hashing"},
                                                 {Complete, "complete"},
                                                 {Cancelled, "cancelled"},
                                                 {Failed, "failed"}});
}
// The running phases are named one by one, so a new phase counts as not running until it is added
// here.
[[nodiscard]] constexpr bool is_running(DuplicateScanPhase phase) {
    return phase == DuplicateScanPhase::Walking || phase == DuplicateScanPhase::Hashing;
}

// byteIdentical: equal whole contents, the only files a deletion acts on; sampleOnly: equal
// samples only, for comparing by hand.
enum class GroupConfirmation : std::uint8_t { ByteIdentical, SampleOnly };
constexpr auto json_enum(json::For<GroupConfirmation>) {
    return json::enum_names<GroupConfirmation>(
        {{GroupConfirmation::ByteIdentical, "byteIdentical"}, {GroupConfirmation::SampleOnly, "sampleOnly"}});
}

// The path is text for the interface: once ill-formed parts are replaced it may not lead back to
// the name on disk, and two different names can read the same.
struct DuplicateFile {
    std::string path{};  // UTF-8, ill-formed parts as U+FFFD
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_unix_ms = 0;  // 0 before 1970
    friend bool operator==(const DuplicateFile&, const DuplicateFile&) = default;
};
constexpr auto json_record(json::For<DuplicateFile>) {
    using json::field;
    return json::record("DuplicateFile", field("path", &DuplicateFile::path),
                        field("sizeBytes", &DuplicateFile::size_bytes),
                        field("modifiedUnixMs", &DuplicateFile::modified_unix_ms));
}

struct DuplicateGroup {
    std::vector<DuplicateFile> files{};
    // The default 0 is therefore no group's id.
    std::uint64_t id = 0;  // 1-based position in the result
    std::uint64_t file_size = 0;
    // By the rule of reclaimable_of, three files of 4,000 bytes give 8,000, since one copy stays.
    std::uint64_t reclaimable_bytes = 0;
    // The default is the stronger claim, so code that builds a group from samples alone must set
    // SampleOnly itself.
    GroupConfirmation confirmation = GroupConfirmation::ByteIdentical;
    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};
constexpr auto json_record(json::For<DuplicateGroup>) {
    using json::field;
    // The table has its own order, with id first and files last, independent of the members' order
    // above.
    return json::record("DuplicateGroup", field("id", &DuplicateGroup::id),
                        field("fileSize", &DuplicateGroup::file_size),
                        field("reclaimableBytes", &DuplicateGroup::reclaimable_bytes),
                        field("confirmation", &DuplicateGroup::confirmation), field("files", &DuplicateGroup::files));
}

// file size × (files − 1), saturating; 0 for fewer than two files.
[[nodiscard]] std::uint64_t reclaimable_of(std::uint64_t file_size, std::size_t files);

// The state holds no lock of its own; whoever shares it between threads has to guard it, also
// while status_of reads it.
struct DuplicateScanState {
    std::vector<std::string> roots{};  // as the interface sent them
    std::vector<DuplicateGroup> groups{};
    std::optional<std::string> error{};
    std::uint64_t scan_id = 0;
    std::uint64_t files_seen = 0;
    std::uint64_t bytes_seen = 0;
    bool truncated = false;
    DuplicateScanPhase phase = DuplicateScanPhase::Idle;
};

// A copy of the state taken under its lock, with the byte-identical groups' reclaimable sum.
struct DuplicateScanStatus {
    DuplicateScanPhase phase = DuplicateScanPhase::Idle;
    std::uint64_t scan_id = 0;
    std::vector<std::string> roots{};
    std::uint64_t files_seen = 0;
    std::uint64_t bytes_seen = 0;
    bool truncated = false;
    std::vector<DuplicateGroup> groups{};
    // With a byteIdentical group of 8,000 and a sampleOnly group of 5,000 this is 8,000, so it can
    // be below the sum over all groups.
    std::uint64_t reclaimable_total_bytes = 0;
    std::optional<std::string> error{};
    // Equality covers all nine members, down to each file of each group, because the nested types
    // compare member by member too.
    friend bool operator==(const DuplicateScanStatus&, const DuplicateScanStatus&) = default;
};
constexpr auto json_record(json::For<DuplicateScanStatus>) {
    using json::field;
    using S = DuplicateScanStatus;
    return json::record("DuplicateScanStatus", field("phase", &S::phase), field("scanId", &S::scan_id),
                        field("roots", &S::roots), field("filesSeen", &S::files_seen),
                        field("bytesSeen", &S::bytes_seen), field("truncated", &S::truncated),
                        field("groups", &S::groups), field("reclaimableTotalBytes", &S::reclaimable_total_bytes),
                        field("error", &S::error));
}
// The result owns copies of the roots and groups, so it stays valid after the lock is released, at
// a cost that grows with the number of files.
[[nodiscard]] DuplicateScanStatus status_of(const DuplicateScanState& state);

struct SkippedFile {
    std::string path{};
    std::string reason{};
    friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};
constexpr auto json_record(json::For<SkippedFile>) {
    return json::record("SkippedFile", json::field("path", &SkippedFile::path),
                        json::field("reason", &SkippedFile::reason));
}

// A file that could not be deleted lands in skipped with its reason, beside the counts for the
// others, so a partly done deletion can still be reported.
struct DeletionReport {
    std::uint64_t requested = 0;  // repeats included
    std::uint64_t deleted = 0;    // confirmed in the Trash
    std::uint64_t freed_bytes = 0;
    std::vector<SkippedFile> skipped{};
    friend bool operator==(const DeletionReport&, const DeletionReport&) = default;
};
constexpr auto json_record(json::For<DeletionReport>) {
    using json::field;
    return json::record("DeletionReport", field("requested", &DeletionReport::requested),
                        field("deleted", &DeletionReport::deleted), field("freedBytes", &DeletionReport::freed_bytes),
                        field("skipped", &DeletionReport::skipped));
}

}  // namespace zelvo::duplicates
