// The camera commands: each reads its arguments, checks what needs no runtime, runs one
// operation of the runtime (or of camera safe mode) on the blocking pool and waits for it.
#include <string>
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/camera/camera.hpp"
#include "modules/camera/camera_contract.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/camera_setup.hpp"
#include "modules/camera/camera_shortcuts.hpp"
#include "modules/camera/live_input_json.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::camera {
namespace {

constexpr auto on_runtime = hub::bind<ZelvoCamRuntime>({"runtime"});
constexpr auto on_manager = hub::bind<CameraSafeMode>({"manager"});

using hub::Call;
using hub::WorkerText;

constexpr WorkerText runtime_worker = WorkerText::key("backend.zelvocamRuntime.workerEndedUnexpectedly");

hub::Outcome<ZelvoCamStatus> get_status(Call& call, ZelvoCamRuntime& runtime) {
    return on_blocking_pool(
        call, [&runtime] { return runtime.status(); }, runtime_worker);
}

hub::Outcome<ZelvoCamCameraList> list_cameras(Call& call, ZelvoCamRuntime& runtime) {
    return on_blocking_pool(
        call, [&runtime] { return runtime.list_cameras(); }, runtime_worker);
}

hub::Outcome<ZelvoCamStatus> start_virtual_camera(Call& call, ZelvoCamRuntime& runtime,
                                                  const StartZelvoCamInput& request) {
    auto input = TRY(validate_start_input(request));
    return on_blocking_pool(
        call, [&runtime, input = std::move(input)] { return runtime.start_virtual_camera(input); }, runtime_worker);
}

hub::Outcome<ZelvoCamStatus> update_live(Call& call, ZelvoCamRuntime& runtime) {
    auto patch = TRY(call.arg<ZelvoCamLivePatchInput>("patch"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    auto change = TRY(validate_live_patch(std::move(patch)));
    return on_blocking_pool(
        call, [&runtime, expected, change = std::move(change)] { return runtime.update_live(expected, change); },
        runtime_worker);
}

hub::Outcome<void> set_interaction(Call& call, ZelvoCamRuntime& runtime) {
    const auto x = TRY(call.arg<std::uint32_t>("xTenThousandths"));
    const auto y = TRY(call.arg<std::uint32_t>("yTenThousandths"));
    const auto pressed = TRY(call.arg<bool>("pressed"));
    auto slot = TRY(call.arg<std::string>("slot"));
    const auto resolved = TRY(call.arg<bool>("resolved"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    if (x > 10000 || y > 10000)
        return std::unexpected(i18n::translate("backend.zelvocamRuntime.zelvocamInteractionPointIs"));
    return on_blocking_pool(
        call,
        [&runtime, expected, x, y, pressed, slot = std::move(slot), resolved] {
            return runtime.set_interaction(expected, x, y, pressed, slot, resolved);
        },
        runtime_worker);
}

hub::Outcome<ZelvoCamStatus> send_effect_command(Call& call, ZelvoCamRuntime& runtime) {
    auto command = TRY(call.arg<std::string>("command"));
    auto slot = TRY(call.arg<std::string>("slot"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    return on_blocking_pool(
        call,
        [&runtime, expected, command = std::move(command), slot = std::move(slot)] {
            return runtime.send_effect_command(expected, command, slot);
        },
        runtime_worker);
}

hub::Outcome<ZelvoCamStatus> set_preview_enabled(Call& call, ZelvoCamRuntime& runtime) {
    const auto enabled = TRY(call.arg<bool>("enabled"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    return on_blocking_pool(
        call, [&runtime, expected, enabled] { return runtime.set_preview_enabled(expected, enabled); }, runtime_worker);
}

hub::Outcome<ZelvoCamStatus> stop_virtual_camera(Call& call, ZelvoCamRuntime& runtime) {
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    return on_blocking_pool(
        call, [&runtime, expected] { return runtime.stop_virtual_camera(expected); }, runtime_worker);
}

hub::Outcome<hub::Bytes> get_preview(Call& call, ZelvoCamRuntime& runtime) {
    return on_blocking_pool(
        call, [&runtime] { return runtime.latest_preview(); }, runtime_worker);
}

hub::Outcome<hub::Bytes> get_preview_pair(Call& call, ZelvoCamRuntime& runtime) {
    return on_blocking_pool(
        call, [&runtime] { return runtime.preview_pair(); }, runtime_worker);
}

hub::Outcome<CameraSafeModeSnapshot> get_safe_mode(Call& call, CameraSafeMode& manager) {
    return on_blocking_pool(
        call, [&manager] { return manager.refresh(); }, WorkerText::key("backend.cameraSafeMode.couldNotReadCamera"));
}

hub::Outcome<CameraSafeModeSnapshot> set_safe_mode(Call& call, CameraSafeMode& manager) {
    const auto enabled = TRY(call.arg<bool>("enabled"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    return on_blocking_pool(
        call, [&manager, enabled, expected] { return manager.set_enabled(enabled, expected); },
        WorkerText::key("backend.cameraSafeMode.couldNotChangeCamera"));
}

void attach_camera_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return runtime_worker.text("the handler failed"); });
    on_runtime.attach<camera_contract, "get_zelvocam_status">(module, get_status);
    on_runtime.attach<camera_contract, "list_zelvocam_cameras">(module, list_cameras);
    on_runtime.attach<camera_contract, "start_zelvocam_virtual_camera">(module, start_virtual_camera);
    on_runtime.attach<camera_contract, "update_zelvocam_live">(module, update_live);
    on_runtime.attach<camera_contract, "set_zelvocam_interaction">(module, set_interaction);
    on_runtime.attach<camera_contract, "send_zelvocam_effect_command">(module, send_effect_command);
    on_runtime.attach<camera_contract, "set_zelvocam_preview_enabled">(module, set_preview_enabled);
    on_runtime.attach<camera_contract, "stop_zelvocam_virtual_camera">(module, stop_virtual_camera);
    on_runtime.attach<camera_contract, "get_zelvocam_preview">(module, get_preview);
    on_runtime.attach<camera_contract, "get_zelvocam_preview_pair">(module, get_preview_pair);
    on_manager.attach<camera_contract, "get_camera_safe_mode">(module, get_safe_mode);
    on_manager.attach<camera_contract, "set_camera_safe_mode">(module, set_safe_mode);
}

void close_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto camera = app.states().find<ZelvoCamRuntime>();
    if (!camera) return;
    if (auto closed = camera->close_for_exit(); !closed) failures.push_back("ZelvoCam: " + closed.error());
}

}  // namespace

// Safe mode changes its settings only through its own command, which checks what the
// generic save cannot; the refusal is said in the chosen language.
constexpr hub::SettingsFile camera_settings[] = {
    {"com.zelvo.cam", "camera"},
    {"com.zelvo.camera-safe", "camera-safe",
     "As definições do modo seguro só podem ser alteradas pelo comando dedicado."},
};

constinit const hub::ModuleDescriptor camera_descriptor{
    .name = "camera",
    .id = "com.zelvo.cam",
    .tab_place = 1,
    .set_up = set_up_camera,
    .attach_commands = attach_camera_commands,
    .exit = {.wind_down = {50, close_for_exit}},
    .shell_report = {.entry = "com.zelvo.cam",
                     .place = 20,
                     .describe = describe_camera,
                     .engine_here = camera_engine_here},
    .quick_actions = {.module = "com.zelvo.cam", .check_catalogue = true, .run = run_camera_quick_action},
    .settings = camera_settings,
};

}  // namespace zelvo::camera
