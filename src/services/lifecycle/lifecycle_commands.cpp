// The lifecycle's commands: exit readiness, background mode and the stop for exit.
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"
#include "services/lifecycle/lifecycle.hpp"

namespace zelvo::lifecycle {
namespace {

using hub::Call;
using hub::Reply;

Reply get_exit_readiness(Call& call) {
    const auto ledger = TRY(call.state<active_work::ActiveWorkLedger>("activeWork"));
    return hub::reply(read_exit_readiness(*ledger));
}

Reply continue_zelvo_in_background(Call& call) {
    const auto ledger = TRY(call.state<active_work::ActiveWorkLedger>("activeWork"));
    return hub::reply(continue_in_background(call.app().host(), *ledger));
}

Reply stop_all_active_work(Call& call) {
    const auto ledger = TRY(call.state<active_work::ActiveWorkLedger>("activeWork"));
    return hub::reply(stop_all_active_work_for_exit(call.app(), ledger, ExitTiming::real()));
}

}  // namespace

void register_lifecycle_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] {
        return i18n::translate_with("backend.appLifecycle.outputCoordinatorTerminatedUnexpecte",
                              {{"error", "the lifecycle command failed"}});
    });
    module.attach("continue_zelvo_in_background", continue_zelvo_in_background);
    module.attach("get_exit_readiness", get_exit_readiness);
    module.attach("stop_all_active_work_for_exit", stop_all_active_work);
}

}  // namespace zelvo::lifecycle
