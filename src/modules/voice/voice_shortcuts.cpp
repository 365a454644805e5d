/*
 * Connects the voice session to its entry in the shell snapshot. Each function looks the session
 * up in the app's states through the VoiceShortcuts interface, and a missing session gives no
 * result or an unchanged entry, not an error. Actions run on the blocking pool while the caller
 * waits.
 */
#include "modules/voice/voice_shortcuts.hpp"

#include "hub/blocking.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::voice {
namespace {

// Fixed texts: each is the "pt-PT" text of a backend.text key of the message catalogue.
constexpr std::string_view virtual_microphone_text = "O microfone virtual Zelvo Mic ainda não está disponível.";
constexpr std::string_view voice_worker_ended_text = "O trabalhador de voz terminou inesperadamente.";

}  // namespace

void describe_voice(const hub::AppHandle& app, hub::ModuleActivity& entry) {
    const auto session = app.states().find<VoiceShortcuts>();
    // Without a session the entry keeps whatever it held before.
    if (!session) return;
    const VoiceShortcutStatus status = session->shortcut_status();
    const bool engaged = status.phase != VoicePhase::Inactive;
    entry.engine_loaded = engaged;
    entry.output_active = status.output_active;
    entry.runtime_revision = status.revision;
    // Cleared first, so repeated calls on one entry don't pile up offers.
    entry.quick_actions.clear();
    if (engaged) entry.offer("voice.toggle_engine", true, true, status.phase == VoicePhase::Stopping);
}

std::optional<bool> voice_engine_here(const hub::AppHandle& app) {
    if (!app.states().find<VoiceShortcuts>()) return std::nullopt;
    return true;
}

hub::QuickActionAnswer run_voice_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                              std::uint64_t expected_revision) {
    // Answered before the session lookup, so the refusal is the same with or without a session.
    if (action_id == "voice.toggle_virtual_microphone")
        return hub::ShellActionResult{false, i18n::translate_source_text(virtual_microphone_text)};
    const auto session = app.states().find<VoiceShortcuts>();
    if (!session) return std::nullopt;
    // The lambda borrows the local session by reference, so it relies on this call waiting until
    // the lambda is done.
    auto outcome = hub::wait_on_blocking_pool(app, [&session, action_id, expected_revision] {
        return session->run_quick_action(action_id, expected_revision);
    });
    if (!outcome) return hub::ShellActionResult{false, i18n::translate_source_text(voice_worker_ended_text)};
    return std::move(*outcome);
}

}  // namespace zelvo::voice
