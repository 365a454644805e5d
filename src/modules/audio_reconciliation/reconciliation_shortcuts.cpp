/*
 * Connects the audio entry of the shell to whatever runtime is registered as
 * ReconciliationShortcuts: one function offers the stop action from the runtime's phase, the other
 * runs that stop and turns the state it reached into an answer. Without a registered runtime both
 * do nothing.
 */
#include "modules/audio_reconciliation/reconciliation_shortcuts.hpp"

#include <algorithm>

#include "core/message.hpp"
#include "hub/blocking.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::audio_reconciliation {
namespace {

// The "pt-PT" text of a backend.text key of the message catalogue.
constexpr std::string_view monitoring_not_confirmed_text =
    "O servidor de som ainda não confirmou a paragem segura da monitorização de áudio.";

constexpr std::size_t audio_action_limit = 2;  // the audio module shows at most two quick actions

// The default ReconciliationState does not pass, since its source is Unknown.
bool monitoring_stopped(const ReconciliationState& state) {
    return !state.opted_in && !state.source_active && state.source_state == ReconciliationSource::Inactive;
}

}  // namespace

void describe_reconciliation(const hub::AppHandle& app, hub::ModuleActivity& audio_entry) {
    const auto runtime = app.states().find<ReconciliationShortcuts>();
    if (!runtime) return;
    const auto phase = runtime->shortcut_status();
    // A status that cannot be read is treated like inactive: the entry stays as it was.
    if (!phase || *phase == ReconciliationPhase::Inactive) return;
    // Set before the checks on the actions, so it holds even when the stop action finds no room.
    audio_entry.engine_loaded = true;
    auto& actions = audio_entry.quick_actions;
    if (std::ranges::find(actions, stop_reconciliation_action, &hub::ShellQuickAction::id) != actions.end()) return;
    if (actions.size() >= audio_action_limit) return;
    const bool stopping = *phase == ReconciliationPhase::Stopping;
    audio_entry.offer(stop_reconciliation_action, !stopping, true, stopping);
}

hub::QuickActionAnswer run_reconciliation_quick_action(const hub::AppHandle& app, std::string_view, std::uint64_t) {
    const auto runtime = app.states().find<ReconciliationShortcuts>();
    if (!runtime) return std::nullopt;
    // Capturing by reference relies on this call waiting for the outcome.
    auto outcome = hub::wait_on_blocking_pool(app, [&runtime, &app] { return runtime->stop_for_shortcut(app); });
    // Here the pool gave no outcome; the next check passes on the runtime's own failure text.
    if (!outcome) return std::unexpected(render(Message::key("backend.main.audioMonitoringTerminatedUnexpectedl")));
    if (!*outcome) return std::unexpected(outcome->error());
    if (monitoring_stopped(**outcome))
        return hub::ShellActionResult{true, render(Message::key("backend.main.automaticAudioMonitoringStopped"))};
    return hub::ShellActionResult{false, i18n::translate_source_text(monitoring_not_confirmed_text)};
}

}  // namespace zelvo::audio_reconciliation
