// The 28 check commands: each call is one engine run on the blocking pool, under a request id
// of its own, with its own lease owner and ledger entry; and the module's descriptor.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <unistd.h>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/diagnostics/diagnostics.hpp"
#include "modules/diagnostics/diagnostics_contract.hpp"
#include "modules/diagnostics/engine_host.hpp"
#include "modules/diagnostics/engine_setup.hpp"
#include "modules/diagnostics/report_commands.hpp"
#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"

namespace zelvo::diagnostics {
namespace {

constexpr std::string_view lease_namespace = "com.zelvo.pc-diagnostics";
constexpr std::string_view command_prefix = "run_pc_";

// Shared by all check calls; fetch_add hands each call a different number even when they overlap,
// starting at 1.
std::atomic<std::uint64_t> request_counter{1};

// Sets the run's cancel flag when the waiting side goes before the run has ended.
class CancelUnlessFinished {
public:
    // Holds a share of the flag, so the destructor can still set it after the job and its own
    // share are gone.
    explicit CancelUnlessFinished(CancelFlag cancel) : cancel_(std::move(cancel)) {}
    CancelUnlessFinished(const CancelUnlessFinished&) = delete;
    CancelUnlessFinished& operator=(const CancelUnlessFinished&) = delete;
    ~CancelUnlessFinished() {
        // Reached on an early return or an exception as well, so leaving the wait without calling
        // finished() always requests cancellation.
        if (!finished_) cancel_->store(true);
    }
    void finished() { finished_ = true; }

private:
    CancelFlag cancel_;
    bool finished_ = false;
};

// The checks take the call itself: the lease owner comes before the objects, the job holds
// its own share of them, and the environment may be absent.
constexpr auto on_call = hub::bind<>({});

// Everything that can fail early is obtained before the job is built, so a missing state object, a
// refused ledger entry or missing engine files end the call without a run. The job then takes over
// the owner, the ledger entry and the shares it needs, and does not depend on this function's
// locals.
hub::Outcome<PcQuickScanResponse> run_pc_diagnostic_check(hub::Call& call, std::string_view operation,
                                                          std::uint32_t sample_duration_ms) {
    const std::uint64_t number = request_counter.fetch_add(1);
    // The process id separates programs running side by side, and the number separates calls
    // within one: process 4100 starts with "pcdiag-4100-1". The same id names the lease owner and
    // the engine request.
    const std::string request_id = "pcdiag-" + std::to_string(::getpid()) + "-" + std::to_string(number);
    auto owner = device_leases::LeaseOwner::create(std::string(lease_namespace), request_id);
    if (!owner) return std::unexpected(device_leases::text(owner.error()));
    auto coordinator = TRY(call.state<device_leases::DeviceLeaseCoordinator>("coordinator"));
    auto ledger = TRY(call.state<active_work::ActiveWorkLedger>("activeWork"));
    auto launcher = TRY(call.state<platform::ProcessLauncher>("launcher"));
    // May be null, which is why the raw pointer is passed on to the folder and digest lookups
    // instead of being dereferenced here.
    const auto environment = call.app().states().find<platform::Environment>();
    auto work = ledger->begin(active_work::ActiveWorkModule::ZelvoPcDiagnostics, active_work::ActiveWorkKind::LongJob);
    if (!work) return std::unexpected(work.error().text());
    auto paths = TRY(resolve_engine_files(engine_folder_for(environment.get())));
    // One flag with two holders: the job gets a copy of the pointer, and the guard below keeps the
    // other to signal through.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    DiagnosticJob job{.owner = std::move(*owner),
                      .coordinator = std::move(coordinator),
                      .launcher = std::move(launcher),
                      .paths = std::move(paths),
                      .pinned_digest = pinned_engine_digest(environment.get()),
                      .request = {.protocol_version = 2,
                                  .operation = std::string(operation),
                                  .request_id = request_id,
                                  .sample_duration_ms = sample_duration_ms},
                      .work = std::move(*work),
                      .cancel = cancel};
    // Must exist before the wait starts, so that any way out of the wait passes through its
    // destructor.
    CancelUnlessFinished waiting(cancel);
    // The closure is mutable so that the job can be moved out of it; in a const closure the move
    // would fall back to a copy.
    auto outcome = hub::on_blocking_pool(
        call, [job = std::move(job)]() mutable { return run_pc_diagnostic_operation(std::move(job)); },
        hub::WorkerText::prefix("the PC diagnostic worker stopped unexpectedly: "));
    // An error leaves with the guard still armed, so the flag is also set for a run that failed.
    if (!outcome) return outcome;
    waiting.finished();
    // Changes the reply in place, so it must follow the error test: there is no reply to change in
    // a failed outcome.
    show_evidence_labels_in_locale(*outcome);
    return outcome;
}

// Registers one handler per entry of the contract tuple, so a check added there is attached
// without a change here. The operation is the command name without its prefix: "run_pc_quick_scan"
// becomes "quick_scan". Names in that tuple must therefore start with the prefix, since substr
// cuts by length and does not compare.
void attach_diagnostics_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("the PC diagnostics commands are unavailable"); });
    std::apply(
        [&](const auto&... entry) {
            (on_call(module, entry,
                     [operation = entry.name.substr(command_prefix.size())](hub::Call& call) {
                         // The quick scan samples for 5000 ms, every other check for 1000 ms.
                         return run_pc_diagnostic_check(call, operation, operation == "quick_scan" ? 5000 : 1000);
                     }),
             ...);
        },
        diagnostics_check_contract);
    attach_report_commands(module);
    on_call(module, engine_absence, [](hub::Call& call) -> hub::Outcome<std::optional<std::string>> {
        const auto environment = call.app().states().find<platform::Environment>();
        const auto paths = resolve_engine_files(engine_folder_for(environment.get()));
        // Returned as a plain value, not wrapped in std::unexpected, so the sentence is the
        // command's successful answer and not a failure of the command.
        if (!paths) return paths.error();
        return std::nullopt;
    });
}

constexpr hub::SettingsFile diagnostics_settings[] = {{"com.zelvo.pc-diagnostics", "pc-diagnostics"}};

}  // namespace

// constinit requires initialisation at compile time, so code running during another file's static
// initialisation can already read the descriptor.
constinit const hub::ModuleDescriptor diagnostics_descriptor{
    .name = "pc diagnostics",
    .id = "com.zelvo.pc-diagnostics",
    .tab_place = 6,
    .attach_commands = attach_diagnostics_commands,
    .settings = diagnostics_settings,
};

}  // namespace zelvo::diagnostics
