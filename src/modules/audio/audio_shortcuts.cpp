/*
 * Links the shell's audio entry to the registered engine, which both functions look up anew on
 * each call. With no engine registered, the entry keeps its contents and the action goes
 * unanswered.
 */
#include "modules/audio/audio_shortcuts.hpp"

#include "hub/app_handle.hpp"

namespace zelvo::audio {

void describe_audio(const hub::AppHandle& app, hub::ModuleActivity& entry) {
    const auto engine = app.states().find<AudioShortcuts>();
    if (!engine) return;
    const auto status = engine->shortcut_status();
    if (!status) return;
    const RecorderPhase phase = status->recorder;
    entry.engine_loaded = phase != RecorderPhase::Idle;
    entry.output_active = phase == RecorderPhase::Recording;
    entry.runtime_revision = status->revision;
    entry.quick_actions.clear();
    // The toggle stays offered in each phase, with its second argument false just while stopping.
    // Its third turns true from Starting on, earlier than output_active, which waits for
    // Recording.
    entry.offer("audio.toggle_system_recording", phase != RecorderPhase::Stopping,
                phase == RecorderPhase::Starting || phase == RecorderPhase::Recording, false);
}

hub::QuickActionAnswer run_audio_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                              std::uint64_t expected_revision) {
    const auto engine = app.states().find<AudioShortcuts>();
    if (!engine) return std::nullopt;
    return engine->run_shortcut(action_id, expected_revision);
}

}  // namespace zelvo::audio
