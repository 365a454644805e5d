#pragma once
// What the camera reports on its entry of the shell snapshot and how it runs its quick
// actions. The runtime and camera safe mode are registered also under these two small
// interfaces, which is how the descriptor (and a test) reaches them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hub/module.hpp"

namespace zelvo::camera {

struct CameraShortcutStatus {
    bool engine_loaded = false;  // the engine is in one of its loaded phases
    bool output_active = false;  // the virtual camera output is on
    std::uint64_t revision = 0;
    bool toggle_allowed = false;  // the status allows the output to be toggled
    bool transitional = false;    // the engine is in its transitional phase
};

class CameraShortcuts {
public:
    virtual ~CameraShortcuts() = default;
    // Read even through a poisoned lock.
    [[nodiscard]] virtual CameraShortcutStatus shortcut_status() const = 0;
    // Whether the camera engine is installed where the runtime looks for it; nothing when
    // it cannot tell.
    [[nodiscard]] virtual std::optional<bool> engine_installed() const { return std::nullopt; }
    // "camera.stop_session" or "camera.toggle_virtual_output" against the expected revision:
    // the user's message, or a failure text. Called on the blocking pool.
    [[nodiscard]] virtual std::expected<std::string, std::string> run_quick_action(std::string_view action_id,
                                                                                   std::uint64_t expected_revision) = 0;
};

class CameraIndicator {
public:
    virtual ~CameraIndicator() = default;
    // Re-reads camera activity and shows or hides the camera-active indicator to match.
    [[nodiscard]] virtual std::expected<void, std::string> refresh_indicator() = 0;
};

// The camera's entry from the runtime's status: one toggle of the virtual output, enabled
// when the status allows it outside the transitional phase. Then the indicator follows
// camera activity; its outcome changes nothing in the entry.
void describe_camera(const hub::AppHandle& app, hub::ModuleActivity& entry);
// Whether the runtime found the camera engine installed.
[[nodiscard]] std::optional<bool> camera_engine_here(const hub::AppHandle& app);

// Any action under the camera's id goes to the runtime, on the blocking pool; nothing
// before the set-up step built it.
[[nodiscard]] hub::QuickActionAnswer run_camera_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                                             std::uint64_t expected_revision);

}  // namespace zelvo::camera
