// The desktop's two largest walks: inspecting 256 windows on 16 monitors of the simulated
// desktop (classification, ordinals, overlaps, the inventory stored), and the rescue plan over
// a full inventory whose every window is off screen.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "modules/desktop/desktop_state.hpp"
#include "modules/desktop/watchdog_supervisor.hpp"
#include "modules/desktop/windows_desktop_adapter.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::desktop;

constexpr int monitors = 16;
constexpr int windows = 256;

std::filesystem::path fresh_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

platform::SimDisplayState sixteen_screens() {
    platform::SimDisplayState state;
    for (int at = 0; at < monitors; ++at) {
        const platform::MonitorMode mode{1920, 1080, 60000, 0};
        state.monitors.push_back({"DISPLAY" + std::to_string(at), at * 1920, 0, {mode}, mode, mode, true});
    }
    state.primary = "DISPLAY0";
    return state;
}

void BM_Inspect256WindowsOn16Monitors(benchmark::State& state) {
    const std::filesystem::path folder = fresh_folder();
    auto display = std::make_shared<platform::SimDisplay>(folder / "display.json");
    if (!display->set_up(sixteen_screens())) std::abort();
    auto desktop = std::make_shared<platform::SimDesktop>(display);
    for (int at = 0; at < windows; ++at) {
        platform::SimWindow window;
        window.window = {static_cast<std::uint64_t>(at + 1), 0, static_cast<std::uint32_t>(100 + at % 20),
                         "Class" + std::to_string(at % 3), "Window " + std::to_string(at), true, false, false,
                         false, false, {(at % monitors) * 1920 + 900, 100, 1200, 700}};
        window.process_name = "program" + std::to_string(at % 20) + ".exe";
        desktop->add_window(window);
    }
    DesktopState desktop_state(folder, {std::make_shared<WindowsDesktopAdapter>(desktop), nullptr, nullptr}, nullptr,
                               std::make_shared<ProcessWatchdogSupervisor>(nullptr, std::unexpected("not armed here")));
    for (auto _ : state) {
        auto inventory = desktop_state.inspect_windows(InspectTrigger::ExplicitAction);
        if (!inventory || inventory->windows.size() != windows) std::abort();
        benchmark::DoNotOptimize(inventory);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Inspect256WindowsOn16Monitors)->Unit(benchmark::kMillisecond);

void BM_RescueAFullInventory(benchmark::State& state) {
    WindowInventory inventory;
    for (int at = 0; at < monitors; ++at) {
        const Rect bounds{at * 1920, 0, 1920, 1080};
        inventory.monitors.push_back({"DISPLAY" + std::to_string(at), "label", true, 100 + static_cast<std::uint32_t>(at),
                                      bounds, {bounds.left, 0, 1920, 1040}, at == 0});
    }
    for (int at = 0; at < windows; ++at) {
        ObservedWindow window;
        window.access = WindowAccess::Manageable;
        window.handle = static_cast<std::uint64_t>(at + 1);
        window.title = "Window " + std::to_string(at);
        window.monitor = "DISPLAY" + std::to_string(at % (monitors + 1));  // some on a screen that is gone
        window.rect = {40000 + at, 100, 1000, 700};
        inventory.windows.push_back(window);
    }
    for (auto _ : state) {
        LayoutDraft draft = plan_rescue(inventory);
        if (draft.steps.size() != windows) std::abort();
        benchmark::DoNotOptimize(draft);
    }
}
BENCHMARK(BM_RescueAFullInventory)->Unit(benchmark::kMicrosecond);

}  // namespace
