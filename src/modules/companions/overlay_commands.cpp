// The overlay's commands: from the main window or the overlay's own, each runs its operation
// on the blocking pool and answers the overlay state or the operation's text.
#include "modules/companions/overlay_commands.hpp"

#include <memory>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "modules/companions/companions_contract.hpp"
#include "modules/companions/overlay_runtime.hpp"
#include "platform/capture_exclusion.hpp"

namespace zelvo::companions {
namespace {

using hub::Call;
using hub::Outcome;

std::expected<void, std::string> check_overlay_caller(const Call& call) {
    const auto& window = call.origin().window;
    if (window == hub::main_window_label || window == overlay_window_label) return {};
    return std::unexpected(render(Message::key("backend.companions.main.thisWindowCannotCommand2")));
}

template <class Operation>
Outcome<OverlayState> on_overlay(const Call& call, Operation operation) {
    const auto runtime = TRY(call.state<CompanionOverlayRuntime>("manager"));
    TRY_VOID(check_overlay_caller(call));
    return hub::on_blocking_pool(
        call, [runtime, operation = std::move(operation)] { return operation(*runtime); },
        hub::WorkerText::key("backend.companions.main.companionPresenceDidNot"));
}

auto with_action(OverlayAction action) {
    return [action](Call& call) {
        return on_overlay(call, [action](CompanionOverlayRuntime& runtime) { return runtime.apply_action(action); });
    };
}

auto with_menu(bool open) {
    return [open](Call& call) {
        return on_overlay(call, [open](CompanionOverlayRuntime& runtime) { return runtime.set_menu_open(open); });
    };
}

Outcome<OverlayState> get_overlay_state(Call& call) {
    return on_overlay(call, [](CompanionOverlayRuntime& runtime) { return runtime.state(); });
}

Outcome<OverlayState> set_overlay_preferences(Call& call) {
    auto preferences = TRY(call.arg<OverlayPreferences>("preferences"));
    return on_overlay(call, [preferences = std::move(preferences)](CompanionOverlayRuntime& runtime) {
        return runtime.set_preferences(preferences);
    });
}

}  // namespace

void attach_overlay_commands(hub::CommandRegistry::Module& module) {
    hub::attach<companions_contract, "companions_overlay_show">(module, with_action(OverlayAction::Show));
    hub::attach<companions_contract, "companions_overlay_pause">(module, with_action(OverlayAction::Pause));
    hub::attach<companions_contract, "companions_overlay_hide">(module, with_action(OverlayAction::Hide));
    hub::attach<companions_contract, "companions_overlay_stop">(module, with_action(OverlayAction::Stop));
    hub::attach<companions_contract, "companions_overlay_get_state">(module, get_overlay_state);
    hub::attach<companions_contract, "companions_overlay_open_menu">(module, with_menu(true));
    hub::attach<companions_contract, "companions_overlay_close_menu">(module, with_menu(false));
    hub::attach<companions_contract, "companions_overlay_set_preferences">(module, set_overlay_preferences);
}

std::expected<void, std::string> set_up_overlay(const hub::AppHandle& app) {
    auto& states = app.states();
    auto companions = states.find<CompanionsState>();
    if (!companions) return std::unexpected(std::string("the companion overlay needs the companions state"));
    auto runtime = std::make_shared<CompanionOverlayRuntime>(OverlayParts{
        .folder = companions->folder(),
        .companions = companions,
        .windows = host_overlay_windows(app.host()),
        .exclusion = std::make_shared<platform::LinuxCaptureExclusion>(),
        .session = states.find<platform::SessionEvents>(),
        .announce = [app](const OverlayState& state) { app.emit(overlay_changed_event, json::to_value(state)); },
    });
    states.manage(runtime);
    states.manage<DesktopPresenceWithdrawal>(runtime);
    return {};
}

void stop_overlay_for_exit(const hub::AppHandle& app, std::vector<std::string>& /*failures*/) {
    if (auto runtime = app.states().find<CompanionOverlayRuntime>()) runtime->stop_for_exit();
}

}  // namespace zelvo::companions
