/*
 * Connects the shell to the camera through two interfaces looked up in the application's states.
 * Describing the camera fills the shell entry and then refreshes the indicator, while quick
 * actions run on the blocking pool and come back as a shell result. Either interface may be
 * absent, in which case its part is skipped or answered with nothing.
 */
#include "modules/camera/camera_shortcuts.hpp"

#include "core/message.hpp"
#include "hub/blocking.hpp"

namespace zelvo::camera {

void describe_camera(const hub::AppHandle& app, hub::ModuleActivity& entry) {
    if (const auto camera = app.states().find<CameraShortcuts>()) {
        const CameraShortcutStatus status = camera->shortcut_status();
        entry.engine_loaded = status.engine_loaded;
        entry.output_active = status.output_active;
        entry.runtime_revision = status.revision;
        // Cleared first so that the toggle offered next is the entry's sole quick action.
        entry.quick_actions.clear();
        entry.offer("camera.toggle_virtual_output", status.toggle_allowed && !status.transitional, status.engine_loaded,
                    status.transitional);
    }
    if (const auto indicator = app.states().find<CameraIndicator>()) (void)indicator->refresh_indicator();
}

// An empty answer covers both a camera that is not registered and one that cannot tell.
std::optional<bool> camera_engine_here(const hub::AppHandle& app) {
    const auto camera = app.states().find<CameraShortcuts>();
    return camera ? camera->engine_installed() : std::nullopt;
}

hub::QuickActionAnswer run_camera_quick_action(const hub::AppHandle& app, std::string_view action_id,
                                               std::uint64_t expected_revision) {
    const auto camera = app.states().find<CameraShortcuts>();
    if (!camera) return std::nullopt;
    auto outcome = hub::wait_on_blocking_pool(app, [&camera, action_id, expected_revision] {
        return camera->run_quick_action(action_id, expected_revision);
    });
    // Two layers can fail: the outer one means the worker gave no result, the inner one carries
    // the action's own failure text.
    if (!outcome)
        return hub::ShellActionResult{false, render(Message::key("backend.zelvocamRuntime.workerEndedUnexpectedly",
                                                                 {{"error", outcome.error()}}))};
    if (!*outcome) return hub::ShellActionResult{false, outcome->error()};
    return hub::ShellActionResult{true, std::move(**outcome)};
}

}  // namespace zelvo::camera
