#pragma once
// One scan, on its own thread: the disk lease, the walk of the picked folders, the first block
// of every candidate that shares its size with another, a head and tail sample of those that
// share the first block too, the whole-content proofs of files whose samples agree, and the
// groups of the result. The reads and proofs run on several threads unless the disk spins.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "modules/duplicates/scanner.hpp"
#include "services/active_work/active_work.hpp"

namespace zelvo::duplicates {

inline constexpr std::size_t first_block_bytes = 4096;
inline constexpr std::size_t sample_bytes = 65'536;
inline constexpr std::uint64_t tail_threshold = 2 * sample_bytes;
inline constexpr std::uint64_t progress_every_files = 128;
// Threads that read and hash side by side, on a disk that does not spin.
inline constexpr std::size_t max_readers = 4;
// Files proved side by side before their groups are made (whole sample groups).
inline constexpr std::size_t proof_wave = 256;

// What start hands the scan thread; the thread owns it, and gives the slot and the ledger
// entry back when it ends.
struct ScanWorkerContext {
    ScanOperationGuard operation;
    active_work::ActiveWorkGuard work;
    std::uint64_t scan_id = 0;
    std::uint64_t minimum_bytes = 0;
    std::shared_ptr<ScanShared> shared;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases;
    std::vector<std::filesystem::path> roots{};
};

struct ScanOutcome {
    std::vector<DuplicateGroup> groups{};
    std::vector<FileIdentityProof> proofs{};
    std::uint64_t files_seen = 0;
    std::uint64_t bytes_seen = 0;
    bool truncated = false;
    bool cancelled = false;
};

// The walk, the samples, the proofs and the groups; progress goes into `shared.state`. A
// candidate that shares its size with another and cannot be opened, read or positioned fails
// the scan with the system's text (one of a size of its own cannot be a copy, and is not read).
[[nodiscard]] std::expected<ScanOutcome, std::string> scan_for_duplicates(
    const std::vector<std::filesystem::path>& roots, std::uint64_t minimum_bytes, ScanShared& shared);

// The thread's whole body: lease, scan, release, outcome, ledger entry, slot.
void run_scan_thread(ScanWorkerContext context);

}  // namespace zelvo::duplicates
