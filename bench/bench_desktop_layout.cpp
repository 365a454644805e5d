// The desktop's largest walks: inspecting 256 windows on 16 monitors of the simulated desktop
// (classification, ordinals, overlaps, the inventory stored), the rescue plan over a full
// inventory whose every window is off screen, and a profile of 64 windows matched against a
// full inventory.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/watchdog_supervisor.hpp"
#include "apps/desktop/window_profiles.hpp"
#include "apps/desktop/windows_desktop_adapter.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_display.hpp"

namespace {

using namespace zelvo;
using namespace zelvo::desktop;

constexpr int monitors = 16;
constexpr int windows = 256;

std::filesystem::path fresh_folder() {
    // mkdtemp writes the name it chose over the six X characters, so the pattern must be a mutable
    // string. The folder exists on return, and the caller has to remove it.
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

platform::SimDisplayState sixteen_screens() {
    platform::SimDisplayState state;
    for (int at = 0; at < monitors; ++at) {
        const platform::MonitorMode mode{1920, 1080, 60000, 0};
        // The screens stand side by side without gaps, each 1920 wide: DISPLAY3 starts at x = 5760
        // and the row ends at 30,720.
        state.monitors.push_back({"DISPLAY" + std::to_string(at), at * 1920, 0, {mode}, mode, mode, true});
    }
    state.primary = "DISPLAY0";
    return state;
}

void BM_Inspect256WindowsOn16Monitors(benchmark::State& state) {
    const std::filesystem::path folder = fresh_folder();
    auto display = std::make_shared<platform::SimDisplay>(folder / "display.json");
    // The screens are set up before any window is added, in a file inside the fresh folder, so no
    // earlier layout can leak in.
    if (!display->set_up(sixteen_screens())) std::abort();
    auto desktop = std::make_shared<platform::SimDesktop>(display);
    for (int at = 0; at < windows; ++at) {
        platform::SimWindow window;
        // Handles start at 1. Each window begins 900 into its screen and is 1200 wide, so it
        // reaches 180 pixels past the right edge, onto the next screen where there is one. Windows
        // 16 apart have the same rectangle, which stacks 16 of them on every screen.
        window.window = {static_cast<std::uint64_t>(at + 1),
                         0,
                         static_cast<std::uint32_t>(100 + at % 20),
                         "Class" + std::to_string(at % 3),
                         "Window " + std::to_string(at),
                         true,
                         false,
                         false,
                         false,
                         false,
                         {(at % monitors) * 1920 + 900, 100, 1200, 700}};
        // With 20 programs and 3 classes the pair repeats every 60 windows, so each pair has four
        // or five windows for the ordinals to tell apart.
        window.process_name = "program" + std::to_string(at % 20) + ".exe";
        desktop->add_window(window);
    }
    DesktopState desktop_state(folder, {std::make_shared<WindowsDesktopAdapter>(desktop), nullptr, nullptr}, nullptr,
                               std::make_shared<ProcessWatchdogSupervisor>(nullptr, std::unexpected("not armed here")));
    for (auto _ : state) {
        auto inventory = desktop_state.inspect_windows(InspectTrigger::ExplicitAction);
        // A window dropped on the way would make the walk shorter, so the full count is required
        // in every round.
        if (!inventory || inventory->windows.size() != windows) std::abort();
        benchmark::DoNotOptimize(inventory);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Inspect256WindowsOn16Monitors)->Unit(benchmark::kMillisecond);

WindowInventory full_inventory() {
    WindowInventory inventory;
    for (int at = 0; at < monitors; ++at) {
        const Rect bounds{at * 1920, 0, 1920, 1080};
        inventory.monitors.push_back({"DISPLAY" + std::to_string(at),
                                      "label",
                                      true,
                                      100 + static_cast<std::uint32_t>(at),
                                      bounds,
                                      {bounds.left, 0, 1920, 1040},
                                      at == 0});
    }
    for (int at = 0; at < windows; ++at) {
        ObservedWindow window;
        window.access = WindowAccess::Manageable;
        window.handle = static_cast<std::uint64_t>(at + 1);
        window.title = "Window " + std::to_string(at);
        // The remainder runs to 16 while the last screen is DISPLAY15, so windows 16, 33, 50 and
        // so on, 15 in all, name a missing screen.
        window.monitor = "DISPLAY" + std::to_string(at % (monitors + 1));  // some on a screen that is gone
        // The screens end at x = 30,720, so a left edge of 40,000 or more puts every window off
        // screen, whatever monitor it names.
        window.rect = {40000 + at, 100, 1000, 700};
        window.application = "program" + std::to_string(at % 20) + ".exe";
        window.window_class = "Class" + std::to_string(at % 3);
        // Program and class repeat together every 60 windows, so this numbers the windows of one
        // pair: 0, 60, 120, 180 and 240 are all program0.exe with Class0 and get 0 to 4.
        window.instance_ordinal = static_cast<std::uint32_t>(at / 60);
        inventory.windows.push_back(window);
    }
    return inventory;
}

void BM_RescueAFullInventory(benchmark::State& state) {
    const WindowInventory inventory = full_inventory();
    for (auto _ : state) {
        LayoutDraft draft = plan_rescue(inventory);
        // Each window is off screen, so the plan must hold one step for each of them.
        if (draft.steps.size() != windows) std::abort();
        benchmark::DoNotOptimize(draft);
    }
}
BENCHMARK(BM_RescueAFullInventory)->Unit(benchmark::kMicrosecond);

// Every matching phase has work: a third of the entries find their title, a third only their
// instance number, the rest fall to what remains of their identity; a quarter stood on a
// screen that is gone.
void BM_PlanWindowProfile64Over256Windows(benchmark::State& state) {
    const WindowInventory inventory = full_inventory();
    WindowProfile profile{"bench", "Bench", {}};
    for (std::uint64_t at = 0; at < max_profile_windows; ++at) {
        // Every fourth window is taken, so 64 entries reach index 252 of 255. A
        // max_profile_windows above 64 would read past the end of the inventory.
        const ObservedWindow& window = inventory.windows[at * 4];
        const std::string title = at % 3 == 0 ? window.title : "gone";
        // The highest ordinal in the inventory is 255 / 60 = 4, so 9 matches no window and the
        // entry has to be placed by something else.
        const std::uint32_t ordinal = at % 3 == 1 ? window.instance_ordinal : 9;
        const std::string monitor = at % 4 == 0 ? "GONE" : "DISPLAY" + std::to_string(at % monitors);
        // at * 4 % 20 is the program number of the window picked above, in capitals here, so a
        // match depends on ignoring case. The 64 entries share only 15 pairs of program and class,
        // so four or five of them compete for the same windows.
        profile.entries.push_back({at + 1,
                                   {"PROGRAM" + std::to_string(at * 4 % 20) + ".EXE", window.window_class, ordinal},
                                   title,
                                   monitor,
                                   {100, 100, 400, 400},
                                   WindowState::Normal,
                                   125});
    }
    for (auto _ : state) {
        LayoutDraft draft = plan_window_profile(profile, inventory, {});
        // Each entry must end as a step, an ambiguity or a missing entry; the sum catches one that
        // was lost or counted twice, without fixing how many fall to each.
        if (draft.steps.size() + draft.ambiguities.size() + draft.missing_entries.size() != max_profile_windows)
            std::abort();
        benchmark::DoNotOptimize(draft);
    }
}
BENCHMARK(BM_PlanWindowProfile64Over256Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
