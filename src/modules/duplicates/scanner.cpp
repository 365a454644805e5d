/*
 * Carries a duplicate scan from the request to the collected thread. A start holds the gate,
 * claims the operation slot, checks the folders against the last pick, joins the previous worker,
 * opens a ledger entry, resets the shared state and moves slot guard and ledger entry into a new
 * thread's context. Scanner and worker then meet in ScanShared: the state answers polls, and the
 * cancel flag asks the worker to stop. Locks are dropped before long waits, so conditions read
 * earlier are read again before they are acted on.
 */
#include "modules/duplicates/scanner.hpp"

#include <thread>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "modules/duplicates/duplicates_texts.hpp"
#include "modules/duplicates/scan_roots.hpp"
#include "modules/duplicates/scan_worker.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::duplicates {
namespace {

// The "pt-PT" text of a catalogue sentence, said in the active locale; the ledger's is internal.
constexpr std::string_view state_changed_text = "O estado do Zelvo Duplicados mudou. Actualiza e tenta novamente.";
constexpr std::string_view ledger_unavailable_text =
    "the active-work ledger is unavailable because its state lock was poisoned";

// The shared answer when the lock on the state, the operation slot, the picked folders or the
// worker slot cannot be taken because it is poisoned.
std::string unavailable() { return render(Message::key("backend.duplicatesModule.zelvoDuplicadosStateBecame")); }

std::string timeout_text() { return std::to_string(worker_stop_timeout.count()); }

// Counts from 1, so the 0 a fresh ProofStore carries does not match the id of a started scan.
std::atomic<std::uint64_t> scan_counter{1};

}  // namespace

std::uint64_t next_scan_counter() { return scan_counter.fetch_add(1); }

// One copy has to stay, so three files of 10 bytes give back 20. The early return also keeps files
// - 1 from wrapping round when the count is 0.
std::uint64_t reclaimable_of(std::uint64_t file_size, std::size_t files) {
    if (files < 2) return 0;
    return saturating_mul(file_size, static_cast<std::uint64_t>(files - 1));
}

// The total is what a deletion can free: a sample-only group's files are never deleted, so
// its reclaimable (which a deletion elsewhere recomputes like any group's) counts for nothing.
DuplicateScanStatus status_of(const DuplicateScanState& state) {
    // Groups of 300 and 200 bytes that are byte-identical and a sample-only one of 1000 add up to
    // 500. The sum saturates, so huge groups cannot wrap it to a small number.
    std::uint64_t total = 0;
    for (const auto& group : state.groups)
        if (group.confirmation == GroupConfirmation::ByteIdentical)
            total = saturating_add(total, group.reclaimable_bytes);
    return {state.phase,     state.scan_id, state.roots, state.files_seen, state.bytes_seen,
            state.truncated, state.groups,  total,       state.error};
}

// join_worker measures its deadline on this clock and waits through this pause. A replacement has
// to supply both together: a pause that does not move the clock forward would keep the deadline
// from ever arriving.
WorkerWait real_worker_wait() {
    return {std::make_shared<MonotonicClock>(),
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

void ScanOperationGuard::release() {
    // A guard that was moved from or already released has no slot, so the destructor does nothing
    // after an explicit release.
    if (!slot_) return;
    // The lock lives only as long as this statement, so it is gone before the next line drops what
    // may be the last reference to the slot.
    if (auto slot = slot_->lock(); slot && **slot == kind_) (*slot)->reset();
    slot_.reset();
}

DuplicatesScanner::DuplicatesScanner(std::shared_ptr<device_leases::DeviceLeaseCoordinator> leases,
                                     std::shared_ptr<active_work::ActiveWorkLedger> ledger,
                                     std::shared_ptr<const platform::Environment> environment,
                                     std::shared_ptr<platform::Trash> trash, WorkerWait wait)
    : leases_(std::move(leases)),
      ledger_(std::move(ledger)),
      environment_(std::move(environment)),
      trash_(std::move(trash)),
      wait_(std::move(wait)) {}

DuplicatesScanner::~DuplicatesScanner() {
    // The request has to come first: join_worker only waits, and would otherwise spend its whole
    // time-out on a scan nobody told to stop.
    request_cancel();
    (void)join_worker();  // a thread still running is abandoned with its handle
}

std::expected<DuplicateScanStatus, std::string> DuplicatesScanner::status() {
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(unavailable());
    return status_of(**state);
}

void DuplicatesScanner::request_cancel() {
    // Poison is ignored so that a running scan can still be stopped after a holder of the state
    // failed. The lock is kept over the store, so start cannot reset phase and flag between the
    // check and the request.
    auto state = shared_->state.lock_ignoring_poison();
    if (is_running(state->phase)) shared_->cancel_requested.store(true);
}

std::expected<void, std::string> DuplicatesScanner::join_worker() {
    const auto now = [this] { return std::chrono::milliseconds(wait_.clock->now_ms()); };
    // One deadline covers both waits below: if getting the slot takes 1500 ms, the thread has 500
    // ms left to finish.
    const auto deadline = now() + worker_stop_timeout;
    const auto pause_until_deadline = [&] {
        // The last pause is cut to the time left, 3 ms instead of 5 when 3 remain. The floor of
        // zero covers a deadline that passes between the caller's check and this reading.
        wait_.pause(std::min(worker_poll_interval, std::max(deadline - now(), std::chrono::milliseconds(0))));
    };
    std::optional<Poisonable<std::optional<Worker>>::Guard> slot;
    for (;;) {
        // Polled instead of locked outright, because a blocking lock could outlast the deadline.
        if (auto taken = worker_slot_.try_lock()) {
            slot.emplace(std::move(*taken));
            break;
        }
        if (now() >= deadline)
            return std::unexpected(render(
                Message::key("backend.duplicatesModule.zelvoDuplicadosWorkerControl", {{"timeout", timeout_text()}})));
        pause_until_deadline();
    }
    // No thread was started, or an earlier call collected it: there is nothing to wait for, and
    // that counts as success.
    if (!**slot) return {};
    // The slot stays locked during this wait, so a second caller runs into its own time-out above
    // instead of taking the same handle.
    while (!(**slot)->finished->load()) {
        if (now() >= deadline)
            return std::unexpected(render(
                Message::key("backend.duplicatesModule.zelvoDuplicadosWorkerDid", {{"timeout", timeout_text()}})));
        pause_until_deadline();
    }
    // The handle is taken out, the slot emptied and its lock dropped before the join. A worker
    // that ended in a fault therefore still leaves the slot free for the next scan.
    Worker worker = std::move(***slot);
    (*slot)->reset();
    slot.reset();
    if (!worker.thread.join()) return std::unexpected(i18n::translate_source_text(worker_fault_text));
    return {};
}

std::expected<DuplicatesActivity, std::string> DuplicatesScanner::activity() const {
    const auto snapshot = ledger_->snapshot();
    if (!snapshot) return std::unexpected(std::string(ledger_unavailable_text));
    DuplicatesActivity activity{.ledger_revision = snapshot->revision};
    activity.has_ledger_entry = std::ranges::any_of(snapshot->entries, [](const active_work::ActiveWorkEntry& entry) {
        return entry.owner.module() == active_work::ActiveWorkModule::ZelvoDuplicates;
    });
    // An unreadable state leaves running at false, while an unreadable ledger fails the whole
    // call: without its revision the caller could not check that its view is current.
    if (auto state = shared_->state.lock()) activity.running = is_running((*state)->phase);
    return activity;
}

std::expected<hub::ShellActionResult, std::string> DuplicatesScanner::run_quick_action(
    std::string_view action_id, std::uint64_t expected_revision) {
    if (action_id != cancel_scan_action)
        return hub::ShellActionResult{false, render(Message::key("backend.duplicatesModule.unknownZelvoShortcutFor"))};
    // While the gate is held here a start is refused, so no new scan can slip in between the
    // revision check and the cancel request.
    const auto gate = start_gate_.try_lock();
    if (!gate) return hub::ShellActionResult{false, i18n::translate_source_text(state_changed_text)};
    const DuplicatesActivity now = TRY(activity());
    // The caller acted on an older ledger: with 7 expected and 8 current, nothing is cancelled and
    // the text asks for a refresh.
    if (expected_revision != now.ledger_revision)
        return hub::ShellActionResult{false, i18n::translate_source_text(state_changed_text)};
    if (now.has_ledger_entry && now.running) {
        // activity() has dropped its lock by now, so the scan may have ended since. The phase is
        // read again under the lock before success is reported.
        auto state = shared_->state.lock_ignoring_poison();
        if (is_running(state->phase)) {
            shared_->cancel_requested.store(true);
            return hub::ShellActionResult{true,
                                          render(Message::key("backend.duplicatesModule.duplicateAnalysisIsStopping"))};
        }
    }
    return hub::ShellActionResult{false, render(Message::key("backend.duplicatesModule.noActiveDuplicateAnalysis"))};
}

// Does not wait for a busy slot: a scan or a deletion already holding it means an immediate
// refusal. The kind is written under the lock, so two callers cannot both find the slot empty.
std::expected<ScanOperationGuard, std::string> DuplicatesScanner::acquire_operation(ScanOperationKind kind) {
    auto slot = shared_->operation_slot->lock();
    if (!slot) return std::unexpected(unavailable());
    if (**slot)
        return std::unexpected(render(Message::key("backend.duplicatesModule.anotherZelvoDuplicadosOperation")));
    **slot = kind;
    return ScanOperationGuard(shared_->operation_slot, kind);
}

std::expected<void, std::string> DuplicatesScanner::replace_picked_roots(std::vector<std::filesystem::path> roots) {
    auto picked = picked_roots_.lock();
    if (!picked) return std::unexpected(unavailable());
    **picked = std::move(roots);
    return {};
}

// Does nothing when the state is poisoned. With an id given, a late failure of scan 7 cannot mark
// scan 8 as failed.
void DuplicatesScanner::record_failure(const std::string& failure, std::optional<std::uint64_t> scan_id) {
    auto state = shared_->state.lock();
    if (!state || (scan_id && (*state)->scan_id != *scan_id)) return;
    (*state)->phase = DuplicateScanPhase::Failed;
    (*state)->error = failure;
}

std::expected<void, std::string> DuplicatesScanner::check_requested_roots(const std::vector<std::string>& roots) {
    auto picked = picked_roots_.lock();
    if (!picked) return std::unexpected(unavailable());
    const std::vector<std::filesystem::path> paths(roots.begin(), roots.end());
    // The folders are validated first, then matched one by one against the pick. A single folder
    // without a match refuses the request, and an empty pick matches none.
    TRY_VOID(validate_scan_roots(paths, *environment_));
    for (const auto& root : paths)
        if (std::ranges::none_of(**picked, [&](const auto& chosen) { return same_path(chosen, root); }))
            return std::unexpected(render(Message::key("backend.duplicatesModule.youCanOnlyAnalyze")));
    return {};
}

std::expected<DuplicateScanStatus, std::string> DuplicatesScanner::start(std::vector<std::string> roots,
                                                                         std::uint64_t minimum_file_mb) {
    // Exactly 8192 is accepted. The bound also keeps the conversion to bytes further down from
    // overflowing 64 bits.
    if (minimum_file_mb > max_minimum_file_mb)
        return std::unexpected(render(Message::key("backend.duplicatesModule.minimumSizeMustBe")));
    const auto gate = start_gate_.try_lock();
    if (!gate) return std::unexpected(render(Message::key("backend.duplicatesModule.analysisIsAlreadyStarting")));
    if (start_hook_) start_hook_();
    // Claimed before the remaining checks. Until the guard is moved into the worker's context,
    // each early return below gives the slot back through its destructor.
    ScanOperationGuard operation = TRY(acquire_operation(ScanOperationKind::Scan));
    TRY_VOID(check_requested_roots(roots));
    const std::vector<std::filesystem::path> requested(roots.begin(), roots.end());
    // The worker walks these resolved folders, while the state keeps the roots as they were
    // requested.
    std::vector<std::filesystem::path> walked = TRY(resolve_scan_roots(requested, *environment_));
    {
        // Scoped so that the state lock is free during join_worker, which may wait two seconds
        // while the worker still needs the state to finish.
        auto state = shared_->state.lock();
        if (!state) return std::unexpected(unavailable());
        if (is_running((*state)->phase))
            return std::unexpected(render(Message::key("backend.duplicatesModule.analysisIsAlreadyRunning")));
    }
    if (auto joined = join_worker(); !joined) {
        // No scan id exists yet, so the failure is written over whatever finished scan the state
        // shows.
        record_failure(joined.error());
        return std::unexpected(joined.error());
    }
    auto work = ledger_->begin(active_work::ActiveWorkModule::ZelvoDuplicates, active_work::ActiveWorkKind::LongJob);
    if (!work) {
        record_failure(work.error().text());
        return std::unexpected(work.error().text());
    }
    std::uint64_t scan_id = 0;
    {
        auto state = shared_->state.lock();
        if (!state) return std::unexpected(unavailable());
        // Checked again because the state was unlocked during the join and the ledger call.
        if (is_running((*state)->phase))
            return std::unexpected(render(Message::key("backend.duplicatesModule.analysisIsAlreadyRunning")));
        scan_id = next_scan_counter();
        **state = DuplicateScanState{.roots = roots, .scan_id = scan_id, .phase = DuplicateScanPhase::Walking};
        // The old proofs go while the state is still locked, so a reader following the lock order
        // does not see the new scan id beside proofs of the previous scan.
        if (auto proofs = shared_->proof_store.lock()) **proofs = ProofStore{.scan_id = scan_id};
        // Clears a request left from the previous scan. Under the same lock as the new phase, it
        // cannot wipe out a cancel meant for this scan, since request_cancel needs that lock too.
        shared_->cancel_requested.store(false);
    }
    // The answer is the scan as it starts: a small tree's worker may be done before start returns.
    auto started = status();
    // The guard travels with the context, so the operation slot stays taken after start returns
    // and a deletion cannot claim it while the scan works.
    ScanWorkerContext context{
        std::move(operation), std::move(*work), scan_id, minimum_file_mb * 1'048'576, shared_, leases_,
        std::move(walked)};
    if (auto spawned = spawn_scan_worker(std::move(context)); !spawned) {
        // The id limits the failure to this scan. The context has been consumed by the call, so
        // the operation slot is already free again.
        record_failure(spawned.error(), scan_id);
        return std::unexpected(spawned.error());
    }
    return started;
}

// The worker slot stays locked from the check until the handle is stored, so join_worker cannot
// find it empty while a thread is being launched.
std::expected<void, std::string> DuplicatesScanner::spawn_scan_worker(ScanWorkerContext context) {
    auto slot = worker_slot_.lock();
    if (!slot) return std::unexpected(unavailable());
    // Storing over an existing handle would lose a thread that was never joined; start empties the
    // slot through join_worker beforehand.
    if (**slot) return std::unexpected(render(Message::key("backend.duplicatesModule.analysisAlreadyHasAssociated")));
    // Owned by both the thread and the slot, so the flag stays valid whichever of the two lets go
    // first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The flag goes up last, however the body ends, so a finished worker joins at once.
    auto thread = start_reporting_thread(
        "duplicates", "scan", [context = std::make_shared<ScanWorkerContext>(std::move(context)), finished]() mutable {
            struct Finished {
                std::atomic<bool>& flag;
                ~Finished() { flag.store(true); }
            } raise{*finished};
            // What the context still holds is destroyed by the reset that follows, before the flag
            // goes up. A joiner that sees the flag thus finds the operation slot given back.
            run_scan_thread(std::move(*context));
            context.reset();
        });
    if (!thread)
        return std::unexpected(
            render(Message::key("backend.duplicatesModule.couldNotStartZelvo", {{"error", thread.error()}})));
    **slot = Worker{std::move(*thread), std::move(finished)};
    return {};
}

}  // namespace zelvo::duplicates
