// The lifecycle's commands: exit readiness, background mode and the stop for exit.
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "services/active_work/active_work.hpp"
#include "services/i18n/i18n.hpp"
#include "services/lifecycle/lifecycle.hpp"
#include "services/lifecycle/lifecycle_contract.hpp"

namespace zelvo::lifecycle {
namespace {

// The three attachments at the end of the file share this binding, so the handlers receive the
// ledger as a parameter and do not look it up themselves.
constexpr auto on_ledger = hub::bind<active_work::ActiveWorkLedger>({"activeWork"});

using hub::Call;

hub::Outcome<ExitReadiness> get_exit_readiness(active_work::ActiveWorkLedger& ledger) {
    return hub::in_words(read_exit_readiness(ledger));
}

hub::Outcome<hub::ShellActionResult> continue_zelvo_in_background(Call& call, active_work::ActiveWorkLedger& ledger) {
    return hub::in_words(continue_in_background(call.app().host(), ledger));
}

// Attached under the longer name stop_all_active_work_for_exit, which is also the name of the
// function it calls. The real timing is chosen here and passed in as an argument.
hub::Outcome<hub::ShellActionResult> stop_all_active_work(Call& call, active_work::ActiveWorkLedger& ledger) {
    return hub::in_words(stop_all_active_work_for_exit(call.app(), ledger, ExitTiming::real()));
}

}  // namespace

void attach_exit_commands(hub::CommandRegistry& commands) {
    // The text is handed over as a callable, so the translation is looked up when that callable
    // runs and not while the argument is built.
    auto module = commands.module([] {
        return i18n::translate_with("backend.appLifecycle.outputCoordinatorTerminatedUnexpecte",
                                    {{"error", "the lifecycle command failed"}});
    });
    // The quoted names have to match entries of lifecycle_contract. Its two tab self-test entries
    // are attached by attach_tab_self_test_commands.
    on_ledger.attach<lifecycle_contract, "continue_zelvo_in_background">(module, continue_zelvo_in_background);
    on_ledger.attach<lifecycle_contract, "get_exit_readiness">(module, get_exit_readiness);
    on_ledger.attach<lifecycle_contract, "stop_all_active_work_for_exit">(module, stop_all_active_work);
}

}  // namespace zelvo::lifecycle
