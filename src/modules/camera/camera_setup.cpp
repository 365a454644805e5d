/*
 * Builds camera safe mode and the camera runtime from services already registered with the
 * application, then registers both as managed states. Safe mode comes first because the runtime
 * receives it as one of its parts, and the two share the same lease coordinator and settings
 * store. The resource folder defaults to the program's own folder and can be replaced through the
 * environment.
 */
#include "modules/camera/camera_setup.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/clock.hpp"
#include "hub/app_handle.hpp"
#include "hub/host.hpp"
#include "modules/camera/camera_runtime.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/host_indicator_windows.hpp"
#include "platform/capture_exclusion.hpp"
#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::camera {
namespace {

namespace fs = std::filesystem;

// Follows the /proc/self/exe link, so /opt/app/bin/tool gives /opt/app/bin. If the link cannot be
// read, the result is an empty path; the error_code overload reports that without throwing.
fs::path program_folder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

// The environment is consulted only in builds that define the test macro; elsewhere the parameter
// goes unused and the packaged digest is returned.
std::string pinned_digest([[maybe_unused]] const platform::Environment* environment) {
#ifdef ZELVOCAM_TEST_ENGINE_PIN
    if (environment != nullptr)
        if (auto digest = environment->get(test_digest_variable)) return *digest;
#endif
    return std::string(CameraEngineClient::packaged_digest());
}

}  // namespace

std::expected<void, std::string> set_up_camera(const hub::AppHandle& app) {
    auto& states = app.states();
    auto leases = states.find<device_leases::DeviceLeaseCoordinator>();
    auto ledger = states.find<active_work::ActiveWorkLedger>();
    auto settings = states.find<settings::ModuleSettingsStore>();
    auto launcher = states.find<platform::ProcessLauncher>();
    const auto environment = states.find<platform::Environment>();
    // The environment is absent from this check because it is optional: without it the defaults
    // below apply. Returning here means nothing has been registered yet.
    if (!leases || !ledger || !settings || !launcher)
        return std::unexpected(
            std::string("the camera needs the lease coordinator, the ledger, the settings store "
                        "and the process launcher"));
    auto safe_mode = std::make_shared<CameraSafeMode>(
        host_indicator_windows(app.host(), std::make_shared<platform::LinuxCaptureExclusion>()), settings, leases,
        std::make_shared<MonotonicClock>());
    std::optional<fs::path> resource_folder = program_folder();
    if (environment)
        if (auto chosen = environment->get(resource_root_variable)) resource_folder = fs::path(*chosen);
    hub::Runtime& runtime = app.runtime();
    auto camera = std::make_shared<ZelvoCamRuntime>(ZelvoCamRuntimeParts{
        .leases = leases,
        .ledger = ledger,
        .settings = settings,
        .feature_packs = nullptr,
        .camera_safe_mode = safe_mode,
        .blocking = [&runtime](std::function<void()> job) { (void)runtime.spawn_blocking(std::move(job)); },
        .launcher = launcher,
        .random = nullptr,
        .resource_folder = resource_folder,
        .pinned_digest = pinned_digest(environment.get()),
        .limits = {},
    });
    // Each object is registered twice, under its own type and under its small interface, and both
    // entries share one instance.
    states.manage(safe_mode);
    states.manage<CameraIndicator>(safe_mode);
    states.manage(camera);
    states.manage<CameraShortcuts>(camera);
    return {};
}

}  // namespace zelvo::camera
