#pragma once
// What the voice session reports on its entry of the shell snapshot and how it runs the
// entry's quick actions. The session is registered also under this small interface, which is
// how the descriptor (and a test) reaches it.
#include <cstdint>
#include <span>
#include <string_view>

#include "hub/module.hpp"

namespace zelvo::voice {

enum class VoicePhase { Inactive, Starting, Running, Stopping };

struct VoiceShortcutStatus {
    VoicePhase phase = VoicePhase::Inactive;
    bool output_active = false;
    std::uint64_t revision = 0;
};

class VoiceShortcuts {
public:
    virtual ~VoiceShortcuts() = default;
    // Read even through a poisoned lock.
    [[nodiscard]] virtual VoiceShortcutStatus shortcut_status() const = 0;
    // "voice.toggle_engine" against the expected revision; never fails. Called on the
    // blocking pool.
    [[nodiscard]] virtual hub::ShellActionResult run_quick_action(std::string_view action_id,
                                                                  std::uint64_t expected_revision) = 0;
};

// The quick actions of the voice entry: the ones the module runs, and the one it does not
// run in this version.
inline constexpr std::string_view voice_actions[] = {"voice.toggle_engine", "voice.toggle_virtual_microphone"};
inline constexpr std::string_view voice_actions_not_wired[] = {"voice.toggle_mute"};

// The voice entry from the session's phase, replacing what was there: the engine toggle,
// offered while the session is engaged.
void describe_voice(const hub::AppHandle& app, hub::ModuleActivity& entry);
// The voice engine runs inside the hub: here whenever the session state was built.
[[nodiscard]] std::optional<bool> voice_engine_here(const hub::AppHandle& app);

// The engine toggle goes to the session on the blocking pool; the virtual microphone is
// refused, as it does not exist yet.
[[nodiscard]] hub::QuickActionAnswer run_voice_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                                            std::uint64_t expected_revision);

}  // namespace zelvo::voice
