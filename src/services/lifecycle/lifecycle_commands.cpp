// The lifecycle's commands: exit readiness, background mode and the stop for exit.
#include "services/active_work/active_work.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "services/i18n/i18n.hpp"
#include "hub/dispatcher.hpp"

namespace zelvo {
namespace {

using shell::Call;
using shell::Reply;

Reply get_exit_readiness(Call& call) {
    auto ledger = call.state<ActiveWorkLedger>("activeWork");
    if (!ledger) return std::unexpected(ledger.error());
    auto readiness = read_exit_readiness(**ledger);
    if (!readiness) return std::unexpected(readiness.error());
    return to_json(*readiness);
}

Reply continue_zelvo_in_background(Call& call) {
    auto ledger = call.state<ActiveWorkLedger>("activeWork");
    if (!ledger) return std::unexpected(ledger.error());
    auto result = continue_in_background(call.app().host(), **ledger);
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

Reply stop_all_active_work(Call& call) {
    auto ledger = call.state<ActiveWorkLedger>("activeWork");
    if (!ledger) return std::unexpected(ledger.error());
    auto result = stop_all_active_work_for_exit(call.app(), *ledger, ExitTiming::real());
    if (!result) return std::unexpected(result.error());
    return to_json(*result);
}

}  // namespace

void register_lifecycle_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] {
        return translate_with("backend.appLifecycle.outputCoordinatorTerminatedUnexpecte",
                              {{"error", "the lifecycle command failed"}});
    });
    module.attach("continue_zelvo_in_background", continue_zelvo_in_background);
    module.attach("get_exit_readiness", get_exit_readiness);
    module.attach("stop_all_active_work_for_exit", stop_all_active_work);
}

}  // namespace zelvo
