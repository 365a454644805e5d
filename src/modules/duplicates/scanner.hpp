#pragma once
// The duplicates finder's one state: the scan the interface polls, the proofs of the last
// complete scan (the only thing a deletion trusts), the folders of the last pick, and the
// gates that keep starts, scans and deletions apart. Lock order: the operation slot, then the
// scan state, then the proof store; the picked folders and the worker slot are never held
// with the state.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/poisonable.hpp"
#include "core/threads.hpp"
#include "modules/duplicates/duplicates_records.hpp"
#include "modules/duplicates/duplicates_shortcuts.hpp"
#include "modules/duplicates/file_identity.hpp"

namespace zelvo {
class Clock;
}  // namespace zelvo
namespace zelvo::active_work {
class ActiveWorkLedger;
}  // namespace zelvo::active_work
namespace zelvo::device_leases {
class DeviceLeaseCoordinator;
}  // namespace zelvo::device_leases
namespace zelvo::platform {
class Environment;
class Trash;
}  // namespace zelvo::platform

namespace zelvo::duplicates {

inline constexpr std::uint64_t max_minimum_file_mb = 8192;
inline constexpr std::chrono::milliseconds worker_stop_timeout{2000};
inline constexpr std::chrono::milliseconds worker_poll_interval{5};

// What bounds one scan's memory and time.
struct ScanLimits {
    std::uint64_t max_candidate_bytes = 34'359'738'368;  // 32 GiB, inclusive
    std::size_t max_candidates = 200'000;
    std::size_t max_proofs = 20'000;
    std::size_t max_files_per_group = 100;
    std::size_t max_groups = 500;
};

// The proofs of the complete scan `scan_id`, by the path text of their targets.
struct ProofStore {
    std::uint64_t scan_id = 0;
    std::map<std::string, FileIdentityProof> proofs{};
};

enum class ScanOperationKind : std::uint8_t { Scan, Deletion };
using OperationSlot = Poisonable<std::optional<ScanOperationKind>>;

// Holds the operation slot for one scan or deletion; gives it back when released or dropped,
// but only while the slot still holds its kind.
class ScanOperationGuard {
public:
    ScanOperationGuard(std::shared_ptr<OperationSlot> slot, ScanOperationKind kind)
        : slot_(std::move(slot)), kind_(kind) {}
    ScanOperationGuard(ScanOperationGuard&& other) noexcept = default;
    ScanOperationGuard& operator=(ScanOperationGuard&&) = delete;
    ScanOperationGuard(const ScanOperationGuard&) = delete;
    ~ScanOperationGuard() { release(); }
    void release();

private:
    std::shared_ptr<OperationSlot> slot_;
    ScanOperationKind kind_;
};

// Waiting for the scan thread at exit: the clock its deadline is read from and how it pauses.
struct WorkerWait {
    std::shared_ptr<const Clock> clock;
    std::function<void(std::chrono::milliseconds)> pause;
};
[[nodiscard]] WorkerWait real_worker_wait();

struct ScanWorkerContext;

// What the scan thread and a deletion share with the scanner.
struct ScanShared {
    Poisonable<DuplicateScanState> state;
    std::atomic<bool> cancel_requested{false};
    std::shared_ptr<OperationSlot> operation_slot = std::make_shared<OperationSlot>();
    Poisonable<ProofStore> proof_store;
    ScanLimits limits;
    ProofHooks proof_hooks;  // tests only
};

class DuplicatesScanner final : public DuplicatesShortcuts {
public:
    DuplicatesScanner(std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                      std::shared_ptr<active_work::ActiveWorkLedger> ledger,
                      std::shared_ptr<const platform::Environment> environment, std::shared_ptr<platform::Trash> trash,
                      WorkerWait wait = real_worker_wait());
    // Asks a running scan to stop and waits for it as the exit does, ignoring the outcome.
    ~DuplicatesScanner() override;
    DuplicatesScanner(const DuplicatesScanner&) = delete;
    DuplicatesScanner& operator=(const DuplicatesScanner&) = delete;

    [[nodiscard]] std::expected<DuplicateScanStatus, std::string> status();
    // Sets the cancel flag while a scan walks or hashes; the worker stops at its next check.
    void request_cancel();
    // Collects the scan thread within 2000 ms; the time-out texts leave the handle in place.
    [[nodiscard]] std::expected<void, std::string> join_worker();
    [[nodiscard]] std::expected<DuplicatesActivity, std::string> activity() const override;
    [[nodiscard]] std::expected<hub::ShellActionResult, std::string> run_quick_action(
        std::string_view action_id, std::uint64_t expected_revision) override;
    [[nodiscard]] std::expected<ScanOperationGuard, std::string> acquire_operation(ScanOperationKind kind);

    // Replaces the picked folders with a checked pick, whole.
    [[nodiscard]] std::expected<void, std::string> replace_picked_roots(std::vector<std::filesystem::path> roots);
    // Starts a scan of picked folders on the thread "zelvo-duplicates-scan": its first status.
    [[nodiscard]] std::expected<DuplicateScanStatus, std::string> start(std::vector<std::string> roots,
                                                                        std::uint64_t minimum_file_mb);
    // Sends files of the complete scan's byte-identical groups to the Trash after proving each
    // again, each by the identity of its new proof; runs on the caller's thread.
    [[nodiscard]] std::expected<DeletionReport, std::string> delete_files(std::uint64_t scan_id,
                                                                          const std::vector<std::string>& paths);

    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    // Test hooks.
    void set_limits_for_test(ScanLimits limits) { shared_->limits = limits; }
    void set_proof_hooks_for_test(ProofHooks hooks) { shared_->proof_hooks = std::move(hooks); }
    // Runs inside start once its gate is held.
    void set_start_hook_for_test(std::function<void()> hook) { start_hook_ = std::move(hook); }
    void poison_state_for_test() { shared_->state.poison_for_test(); }
    void poison_proofs_for_test() { shared_->proof_store.poison_for_test(); }

private:
    struct StartGate {};
    struct Worker {
        ReportingThread<void> thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Marks the state failed with `text` (only while it still carries `scan_id`, when given).
    void record_failure(const std::string& text, std::optional<std::uint64_t> scan_id = std::nullopt);
    [[nodiscard]] std::expected<void, std::string> check_requested_roots(const std::vector<std::string>& roots);
    [[nodiscard]] std::expected<void, std::string> spawn_scan_worker(ScanWorkerContext context);

    std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases_;
    std::shared_ptr<active_work::ActiveWorkLedger> ledger_;
    std::shared_ptr<const platform::Environment> environment_;
    std::shared_ptr<platform::Trash> trash_;
    WorkerWait wait_;
    std::shared_ptr<ScanShared> shared_ = std::make_shared<ScanShared>();
    Poisonable<std::vector<std::filesystem::path>> picked_roots_;
    Poisonable<std::optional<Worker>> worker_slot_;
    Poisonable<StartGate> start_gate_;
    std::function<void()> start_hook_;
};

// The duplicates finder's one process-wide counter: scan ids and lease-owner instances.
[[nodiscard]] std::uint64_t next_scan_counter();

}  // namespace zelvo::duplicates
