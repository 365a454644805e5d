/*
 * Answers the interface's shortcut commands and passes fired shortcuts on to it. The commands work
 * through the registry, store and system adapter held in DesktopState, then return a fresh view of
 * the bindings, so the caller sees the state after its change. Failures leave as message strings
 * made by message_of. A fired shortcut takes another path: its id is resolved to an action, which
 * is emitted as an event before the main window is brought forward.
 */
#include "apps/desktop/shortcut_commands.hpp"

#include "apps/desktop/desktop_handlers.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/shortcut_registry.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/host.hpp"

namespace zelvo::desktop {
namespace {

using hub::message_of;

// The session's refusal is shown as a notice beside the bindings and does not fail the view, so
// saved shortcuts can still be listed where none can fire.
ShortcutsView shortcuts_view(DesktopState& state, std::vector<std::string> refused = {}) {
    ShortcutsView view{state.shortcut_registry().is_enabled(), {}, std::move(refused)};
    if (const auto refusal = state.shortcut_adapter().session_refusal()) view.notice = message_of(*refusal);
    for (const ShortcutBinding& binding : state.shortcut_registry().bindings())
        view.shortcuts.push_back({binding.id, combination_label(binding.combination), action_label(binding.action),
                                  state.shortcut_adapter().bound_as(binding.id)});
    return view;
}

// The results are dropped, so one refused step does not stop the next. Focus comes last, after the
// window is shown and restored.
void bring_main_window_forward(hub::Host& host) {
    if (!host.has_window(hub::main_window_label)) return;
    (void)host.set_window_visible(hub::main_window_label, true);
    (void)host.unminimize_window(hub::main_window_label);
    (void)host.focus_window(hub::main_window_label);
}

}  // namespace

std::expected<ShortcutsView, std::string> list_shortcuts(DesktopState& state) {
    // The load error's text becomes the reason inside a WindowsRefused error, so the caller gets
    // that error's wording around it.
    if (auto loaded = state.shortcut_registry().load(state.store()); !loaded)
        return std::unexpected(
            message_of(DesktopError::of(DesktopError::Kind::WindowsRefused, message_of(loaded.error()))));
    return shortcuts_view(state);
}

std::expected<ShortcutsView, std::string> define_shortcut(DesktopState& state, const DefineShortcutRequest& request) {
    const ShortcutBinding binding{request.id, request.combination, request.action};
    // A shortcut that could never fire here is not kept.
    if (const auto refusal = state.shortcut_adapter().session_refusal()) return std::unexpected(message_of(*refusal));
    TRY_VOID_MAP(state.shortcut_registry().define(state.store(), state.shortcut_adapter(), binding), message_of);
    return shortcuts_view(state);
}

std::expected<ShortcutsView, std::string> remove_shortcut(DesktopState& state, const ShortcutIdRequest& request) {
    // No session refusal is checked here, unlike when defining, so a removal is still tried where
    // global shortcuts are not offered.
    TRY_VOID_MAP(state.shortcut_registry().remove(state.store(), state.shortcut_adapter(), request.id), message_of);
    return shortcuts_view(state);
}

std::expected<ShortcutsToggleView, std::string> set_shortcuts_enabled(DesktopState& state,
                                                                      const ShortcutsEnabledRequest& request) {
    ShortcutRegistry& registry = state.shortcut_registry();
    if (request.enabled) {
        // Two levels of failure: an error of enable itself ends the command, while the refusals it
        // returns are listed in the view and the command succeeds.
        const auto refusals = TRY_MAP(registry.enable(state.store(), state.shortcut_adapter()), message_of);
        std::vector<std::string> refused;
        for (const ShortcutError& refusal : refusals) refused.push_back(message_of(refusal));
        return ShortcutsToggleView{shortcuts_view(state, std::move(refused)), std::nullopt};
    }
    auto release = TRY_MAP(registry.disable(state.store(), state.shortcut_adapter()), message_of);
    return ShortcutsToggleView{shortcuts_view(state), std::move(release)};
}

void dispatch_fired_shortcut(const hub::AppHandle& app, std::string_view binding_id) {
    const auto state = app.states().find<DesktopState>();
    if (!state) return;
    auto action = state->shortcut_registry().resolve_fired(binding_id);
    // An id that resolves to no action emits nothing and leaves the window alone.
    if (!action) return;
    app.emit(desktop_shortcut_event, json::to_value(*action));
    // The event has already gone out, so a missing host costs just the window change.
    if (hub::Host* host = app.host()) bring_main_window_forward(*host);
}

void attach_shortcut_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return message_of(ShortcutError{.kind = ShortcutError::Kind::InternalState}); });
    // list_shortcuts takes the state alone and needs the wrapper; the other three handlers also
    // take a request.
    on_state.attach<desktop_contract, "zelvo_desktop_list_shortcuts">(module, without_request(&list_shortcuts));
    on_state.attach<desktop_contract, "zelvo_desktop_define_shortcut">(module, &define_shortcut);
    on_state.attach<desktop_contract, "zelvo_desktop_remove_shortcut">(module, &remove_shortcut);
    on_state.attach<desktop_contract, "zelvo_desktop_set_shortcuts_enabled">(module, &set_shortcuts_enabled);
}

}  // namespace zelvo::desktop
