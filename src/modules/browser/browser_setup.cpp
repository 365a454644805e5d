/*
 * Connects the browser to the hub. The start step registers the store; the set-up step looks it up
 * again, builds the event sink, the engine surface and the runtime around it, and registers the
 * runtime in the app's states. Start must therefore come before set-up, which fails without the
 * store. The activity report and the two closing steps find the runtime through those same states
 * and do nothing when it is absent.
 */
#include "modules/browser/browser_setup.hpp"

#include <memory>
#include <random>

#include "hub/app_handle.hpp"
#include "hub/host.hpp"
#include "modules/browser/browser_events.hpp"
#include "modules/browser/browser_runtime.hpp"
#include "modules/browser/browser_self_check.hpp"
#include "platform/environment.hpp"
#include "platform/process_launcher.hpp"
#include "platform/user_folders.hpp"

namespace zelvo::browser {
namespace {

// The user's downloads folder (platform/user_folders.hpp); none without an environment.
std::optional<std::filesystem::path> system_downloads_folder(const platform::Environment* environment) {
    if (environment == nullptr) return std::nullopt;
    return platform::user_folder(*environment, platform::UserFolder::Downloads);
}

// One draw is widened and shifted into the high 32 bits, the other fills the low 32. The cast has
// to come before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t random_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

std::expected<void, std::string> start_browser(const hub::StartContext& start) {
    return start.manage(std::make_shared<BrowserStore>(start.data_folder / "browser", std::make_shared<SystemClock>()));
}

std::expected<void, std::string> set_up_browser(const hub::AppHandle& app) {
    auto store = app.states().find<BrowserStore>();
    if (!store) return std::unexpected(std::string("the browser needs its store"));
    // The surface needs a sink to report to, so the sink is made first and is told of the runtime
    // only once that exists.
    auto sink = std::make_shared<WindowBrowserEventSink>(app);
    std::shared_ptr<platform::BrowserSurface> surface =
        app.host() != nullptr ? app.host()->browser_surface(sink, app.states().find<platform::ProcessLauncher>())
                              : nullptr;
    // Covers both an app without a host and a host that answers no surface, so the runtime is
    // handed a surface either way.
    if (!surface) surface = platform::make_unsupported_surface();
    auto active_work = app.states().find<active_work::ActiveWorkLedger>();
    auto leases = app.states().find<device_leases::DeviceLeaseCoordinator>();
    // Checked before the runtime is built, so a refusal here leaves no runtime registered for the
    // other hooks to find.
    if (!active_work || !leases)
        return std::unexpected(std::string("the browser needs the ledger and the lease coordinator"));
    const auto system_downloads = system_downloads_folder(app.states().find<platform::Environment>().get());
    auto runtime = std::make_shared<BrowserRuntime>(BrowserRuntimeParts{
        .surface = surface,
        .sink = sink,
        .clock = std::make_shared<SystemClock>(),
        .store = store,
        .system_downloads = system_downloads,
        .id_seed = random_seed(),
        .ledger = std::make_shared<BrowserWorkLedger>(std::move(active_work), std::move(leases)),
    });
    // Comes before the folder, the session and the self-check, so that the sink already knows its
    // runtime when those calls cause events.
    sink->install(runtime);
    app.states().manage(runtime);
    if (auto folder = runtime->download_directory()) surface->set_download_directory(*folder);
    (void)runtime->restore_session();
    if (const auto environment = app.states().find<platform::Environment>())
        (void)start_browser_smoke_test(runtime, environment);
    return {};
}

// Without a runtime the entry keeps whatever values the caller put in it.
void describe_browser(const hub::AppHandle& app, hub::ModuleActivity& entry) {
    const auto runtime = app.states().find<BrowserRuntime>();
    if (!runtime) return;
    entry.engine_loaded = runtime->has_running_entries();
    entry.output_active = false;
    entry.runtime_revision = runtime->status_counter();
}

void hide_surfaces_on_refused_close(const hub::AppHandle& app, std::vector<std::string>& /*failures*/) {
    if (const auto runtime = app.states().find<BrowserRuntime>()) (void)runtime->set_surface_occluded(true);
}

// A failure is added to the caller's list, after the entries already there, and does not interrupt
// the exit.
void cancel_downloads_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto runtime = app.states().find<BrowserRuntime>();
    if (!runtime) return;
    if (auto released = runtime->release_all_surfaces(); !released)
        failures.push_back("Zelvo Browser: " + released.error().to_message());
}

}  // namespace zelvo::browser
