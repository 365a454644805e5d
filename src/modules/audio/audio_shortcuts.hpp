#pragma once
// What the system-audio engine reports on the audio entry of the shell snapshot and how it
// runs the entry's quick action. The engine is registered also under this small interface,
// which is how the descriptor (and a test) reaches it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/module.hpp"

namespace zelvo::audio {

enum class RecorderPhase { Idle, Starting, Recording, Stopping, Complete, Failed };

struct AudioShortcutStatus {
    RecorderPhase recorder = RecorderPhase::Idle;
    std::uint64_t revision = 0;
};

class AudioShortcuts {
public:
    virtual ~AudioShortcuts() = default;
    // Nothing when the recorder's status cannot be read.
    [[nodiscard]] virtual std::optional<AudioShortcutStatus> shortcut_status() const = 0;
    // "audio.toggle_system_recording" against the expected revision; never fails.
    [[nodiscard]] virtual hub::ShellActionResult run_shortcut(std::string_view action_id,
                                                              std::uint64_t expected_revision) = 0;
};

// The audio entry from the recorder's phase, replacing what was there: one toggle of the
// system recording. An unreadable status leaves the entry as it was.
void describe_audio(const hub::AppHandle& app, hub::ModuleActivity& entry);

// Every action under the audio id that no neighbour names goes to the engine.
[[nodiscard]] hub::QuickActionAnswer run_audio_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                                            std::uint64_t expected_revision);

}  // namespace zelvo::audio
