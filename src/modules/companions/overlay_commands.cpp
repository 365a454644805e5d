// The overlay's commands: from the main window or the overlay's own, each runs its operation
// on the blocking pool and answers the overlay state or the operation's text.
#include "modules/companions/overlay_commands.hpp"

#include <functional>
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

constexpr auto on_overlay = hub::bind<CompanionOverlayRuntime>({"manager"});

// Runs `operation` on the overlay runtime on the blocking pool, for a window that may command
// the overlay.
template <class Operation>
Outcome<OverlayState> run_on_overlay(const Call& call, CompanionOverlayRuntime& runtime, Operation operation) {
    TRY_VOID(check_overlay_caller(call));
    return hub::on_blocking_pool(
        call, [&runtime, operation = std::move(operation)] { return std::invoke(operation, runtime); },
        hub::WorkerText::key("backend.companions.main.companionPresenceDidNot"));
}

auto with_action(OverlayAction action) {
    return [action](Call& call, CompanionOverlayRuntime& runtime) {
        return run_on_overlay(call, runtime,
                              [action](CompanionOverlayRuntime& overlay) { return overlay.apply_action(action); });
    };
}

auto with_menu(bool open) {
    return [open](Call& call, CompanionOverlayRuntime& runtime) {
        return run_on_overlay(call, runtime,
                              [open](CompanionOverlayRuntime& overlay) { return overlay.set_menu_open(open); });
    };
}

Outcome<OverlayState> get_overlay_state(Call& call, CompanionOverlayRuntime& runtime) {
    return run_on_overlay(call, runtime, &CompanionOverlayRuntime::state);
}

Outcome<OverlayState> set_overlay_preferences(Call& call, CompanionOverlayRuntime& runtime) {
    auto preferences = TRY(call.arg<OverlayPreferences>("preferences"));
    return run_on_overlay(call, runtime, [preferences = std::move(preferences)](CompanionOverlayRuntime& overlay) {
        return overlay.set_preferences(preferences);
    });
}

}  // namespace

void attach_overlay_commands(hub::CommandRegistry::Module& module) {
    on_overlay.attach<companions_contract, "companions_overlay_show">(module, with_action(OverlayAction::Show));
    on_overlay.attach<companions_contract, "companions_overlay_pause">(module, with_action(OverlayAction::Pause));
    on_overlay.attach<companions_contract, "companions_overlay_hide">(module, with_action(OverlayAction::Hide));
    on_overlay.attach<companions_contract, "companions_overlay_stop">(module, with_action(OverlayAction::Stop));
    on_overlay.attach<companions_contract, "companions_overlay_get_state">(module, get_overlay_state);
    on_overlay.attach<companions_contract, "companions_overlay_open_menu">(module, with_menu(true));
    on_overlay.attach<companions_contract, "companions_overlay_close_menu">(module, with_menu(false));
    on_overlay.attach<companions_contract, "companions_overlay_set_preferences">(module, set_overlay_preferences);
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
