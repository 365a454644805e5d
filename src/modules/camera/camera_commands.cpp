// The camera commands: each reads its arguments, checks what needs no runtime, runs one
// operation of the runtime (or of camera safe mode) on the blocking pool and waits for it.
#include <exception>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/dispatcher.hpp"
#include "hub/module.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/camera.hpp"
#include "modules/camera/camera_setup.hpp"
#include "modules/camera/live_input_json.hpp"
#include "modules/camera/zelvocam_runtime.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::camera {
namespace {

using shell::Call;
using shell::Reply;

// The work's outcome, or the pool's description of why it did not finish.
template <class F>
auto on_blocking_pool(const Call& call, F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    try {
        return call.app().runtime().spawn_blocking(std::forward<F>(work)).get();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    } catch (...) {
        return std::unexpected(std::string("the job failed without a description"));
    }
}

std::string worker_ended(const std::string& error) {
    return translate_with("backend.zelvocamRuntime.workerEndedUnexpectedly", {{"error", error}});
}

// Runs a runtime operation and turns its outcome into the call's answer.
template <class F>
Reply run_operation(const Call& call, F&& work) {
    auto outcome = on_blocking_pool(call, std::forward<F>(work));
    if (!outcome) return std::unexpected(worker_ended(outcome.error()));
    using Result = std::remove_cvref_t<decltype(*outcome)>;
    if constexpr (std::is_same_v<Result, std::vector<std::uint8_t>>) {
        return shell::Answer(std::move(*outcome));
    } else if constexpr (std::is_same_v<Result, ZelvoCamStatus>) {
        return shell::Answer(to_json(*outcome));
    } else {
        auto& result = *outcome;
        if (!result) return std::unexpected(std::move(result).error());
        if constexpr (std::is_same_v<typename Result::value_type, void>) {
            return shell::Answer(json::Value(nullptr));
        } else if constexpr (std::is_same_v<typename Result::value_type, std::vector<std::uint8_t>>) {
            return shell::Answer(std::move(*result));
        } else {
            return shell::Answer(to_json(*result));
        }
    }
}

std::expected<std::shared_ptr<ZelvoCamRuntime>, std::string> runtime_state(const Call& call) {
    return call.state<ZelvoCamRuntime>("runtime");
}

Reply get_status(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    return run_operation(call, [r = *runtime] { return r->status(); });
}

Reply list_cameras(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    return run_operation(call, [r = *runtime] { return r->list_cameras(); });
}

Reply start_virtual_camera(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto request = call.arg<StartZelvoCamInput>("request");
    if (!request) return std::unexpected(request.error());
    auto valid = validate_start_input(std::move(*request));
    if (!valid) return std::unexpected(valid.error());
    return run_operation(call, [r = *runtime, input = std::move(*valid)] { return r->start_virtual_camera(input); });
}

Reply update_live(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto patch = call.arg<ZelvoCamLivePatchInput>("patch");
    if (!patch) return std::unexpected(patch.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    auto valid = validate_live_patch(std::move(*patch));
    if (!valid) return std::unexpected(valid.error());
    return run_operation(call, [r = *runtime, expected = *revision, change = std::move(*valid)] {
        return r->update_live(expected, change);
    });
}

Reply set_interaction(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto x = call.arg<std::uint32_t>("xTenThousandths");
    if (!x) return std::unexpected(x.error());
    auto y = call.arg<std::uint32_t>("yTenThousandths");
    if (!y) return std::unexpected(y.error());
    auto pressed = call.arg<bool>("pressed");
    if (!pressed) return std::unexpected(pressed.error());
    auto slot = call.arg<std::string>("slot");
    if (!slot) return std::unexpected(slot.error());
    auto resolved = call.arg<bool>("resolved");
    if (!resolved) return std::unexpected(resolved.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    if (*x > 10000 || *y > 10000)
        return std::unexpected(translate("backend.zelvocamRuntime.zelvocamInteractionPointIs"));
    return run_operation(call, [r = *runtime, expected = *revision, x = *x, y = *y, pressed = *pressed,
                                slot = std::move(*slot), resolved = *resolved] {
        return r->set_interaction(expected, x, y, pressed, slot, resolved);
    });
}

Reply send_effect_command(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto command = call.arg<std::string>("command");
    if (!command) return std::unexpected(command.error());
    auto slot = call.arg<std::string>("slot");
    if (!slot) return std::unexpected(slot.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    return run_operation(call, [r = *runtime, expected = *revision, command = std::move(*command),
                                slot = std::move(*slot)] { return r->send_effect_command(expected, command, slot); });
}

Reply set_preview_enabled(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto enabled = call.arg<bool>("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    return run_operation(call,
                         [r = *runtime, expected = *revision, on = *enabled] { return r->set_preview_enabled(expected, on); });
}

Reply stop_virtual_camera(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    return run_operation(call, [r = *runtime, expected = *revision] { return r->stop_virtual_camera(expected); });
}

Reply get_preview(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    return run_operation(call, [r = *runtime] { return r->latest_preview(); });
}

Reply get_preview_pair(Call& call) {
    auto runtime = runtime_state(call);
    if (!runtime) return std::unexpected(runtime.error());
    return run_operation(call, [r = *runtime] { return r->preview_pair(); });
}

Reply get_safe_mode(Call& call) {
    auto manager = call.state<CameraSafeMode>("manager");
    if (!manager) return std::unexpected(manager.error());
    auto outcome = on_blocking_pool(call, [m = *manager] { return m->refresh(); });
    if (!outcome)
        return std::unexpected(
            translate_with("backend.cameraSafeMode.couldNotReadCamera", {{"error", outcome.error()}}));
    return shell::Answer(to_json(*outcome));
}

Reply set_safe_mode(Call& call) {
    auto manager = call.state<CameraSafeMode>("manager");
    if (!manager) return std::unexpected(manager.error());
    auto enabled = call.arg<bool>("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    auto revision = call.arg<std::uint64_t>("expectedRevision");
    if (!revision) return std::unexpected(revision.error());
    auto outcome = on_blocking_pool(call, [m = *manager, on = *enabled, expected = *revision] {
        return m->set_enabled(on, expected);
    });
    if (!outcome)
        return std::unexpected(
            translate_with("backend.cameraSafeMode.couldNotChangeCamera", {{"error", outcome.error()}}));
    if (!*outcome) return std::unexpected(outcome->error());
    return shell::Answer(to_json(**outcome));
}

void register_camera_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return worker_ended("the handler failed"); });
    module.attach("get_zelvocam_status", get_status);
    module.attach("list_zelvocam_cameras", list_cameras);
    module.attach("start_zelvocam_virtual_camera", start_virtual_camera);
    module.attach("update_zelvocam_live", update_live);
    module.attach("set_zelvocam_interaction", set_interaction);
    module.attach("send_zelvocam_effect_command", send_effect_command);
    module.attach("set_zelvocam_preview_enabled", set_preview_enabled);
    module.attach("stop_zelvocam_virtual_camera", stop_virtual_camera);
    module.attach("get_zelvocam_preview", get_preview);
    module.attach("get_zelvocam_preview_pair", get_preview_pair);
    module.attach("get_camera_safe_mode", get_safe_mode);
    module.attach("set_camera_safe_mode", set_safe_mode);
}

void close_for_exit(const shell::AppHandle& app, std::vector<std::string>& failures) {
    const auto camera = app.states().find<ZelvoCamRuntime>();
    if (!camera) return;
    if (auto closed = camera->close_for_exit(); !closed) failures.push_back("ZelvoCam: " + closed.error());
}

}  // namespace

constinit const shell::ModuleDescriptor camera_descriptor{
    .name = "camera",
    .set_up = set_up_camera,
    .attach_commands = register_camera_commands,
    .exit = {.wind_down = {50, close_for_exit}},
};

}  // namespace zelvo::camera
