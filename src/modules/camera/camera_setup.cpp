#include "modules/camera/camera_setup.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/clock.hpp"
#include "hub/app_handle.hpp"
#include "hub/host.hpp"
#include "modules/camera/camera_safe_mode.hpp"
#include "modules/camera/zelvocam_runtime.hpp"
#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"
#include "services/device_leases/device_leases.hpp"
#include "services/settings/settings.hpp"

namespace zelvo::camera {
namespace {

namespace fs = std::filesystem;

// The indicator on a window host that cannot build it: every creation is refused with the
// host's reason, so the indicator stays hidden and lastError says why.
class UnsupportedIndicatorWindows final : public IndicatorWindows {
public:
    explicit UnsupportedIndicatorWindows(shell::Host* host) : host_(host) {}
    bool has_main_window() override { return host_ != nullptr && host_->has_window(shell::main_window_label); }
    std::optional<Monitor> main_window_monitor() override { return std::nullopt; }
    std::expected<IndicatorWindowId, std::string> build(const IndicatorWindowSpec&) override {
        return std::unexpected(std::string("this window host cannot show the camera indicator"));
    }
    std::expected<void, std::string> native_handle(IndicatorWindowId) override { return refused(); }
    std::expected<void, std::string> exclude_from_capture(IndicatorWindowId) override { return refused(); }
    std::expected<std::uint32_t, std::string> capture_affinity(IndicatorWindowId) override { return refused(); }
    std::expected<void, std::string> request(IndicatorWindowId, IndicatorRequest) override { return refused(); }
    std::expected<bool, std::string> is_visible(IndicatorWindowId) override { return false; }
    bool request_close(IndicatorWindowId) override { return true; }
    void hide(IndicatorWindowId) override {}
    void destroy(IndicatorWindowId) override {}

private:
    static std::unexpected<std::string> refused() { return std::unexpected(std::string("no indicator window")); }
    shell::Host* host_;
};

fs::path program_folder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

std::string pinned_digest([[maybe_unused]] const platform::Environment* environment) {
#ifdef ZELVOCAM_TEST_ENGINE_PIN
    if (environment != nullptr)
        if (auto digest = environment->get(test_digest_variable)) return *digest;
#endif
    return std::string(CameraEngineClient::packaged_digest());
}

}  // namespace

std::expected<void, std::string> set_up_camera(const shell::AppHandle& app) {
    auto& states = app.states();
    auto leases = states.find<DeviceLeaseCoordinator>();
    auto ledger = states.find<ActiveWorkLedger>();
    auto settings = states.find<ModuleSettingsStore>();
    auto launcher = states.find<platform::ProcessLauncher>();
    const auto environment = states.find<platform::Environment>();
    if (!leases || !ledger || !settings || !launcher)
        return std::unexpected(std::string("the camera needs the lease coordinator, the ledger, the settings store "
                                           "and the process launcher"));
    auto safe_mode = std::make_shared<CameraSafeMode>(std::make_shared<UnsupportedIndicatorWindows>(app.host()),
                                                      settings, leases, std::make_shared<MonotonicClock>());
    std::optional<fs::path> resource_folder = program_folder();
    if (environment)
        if (auto chosen = environment->get(resource_root_variable)) resource_folder = fs::path(*chosen);
    shell::Runtime& runtime = app.runtime();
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
    states.manage(safe_mode);
    states.manage<CameraIndicator>(safe_mode);
    states.manage(camera);
    states.manage<CameraShortcuts>(camera);
    states.manage<CameraExit>(camera);
    return {};
}

}  // namespace zelvo::camera
