/*
 * Plays a desktop of windows and monitors from a SimDesktopState, filled by a JSON scenario or
 * changed through the setters. Monitor positions and modes come from the DisplayConfig; the
 * layouts kept here add scale, taskbar height and readability, matched by monitor key. Window
 * calls search by handle under the mutex, and a scripted fault is used up by the call it hits.
 * Loading a scenario sets up the display model before the desktop state is read, and
 * use_desktop_scenario then builds both ports on that display file.
 */
#include "platform/sim/sim_desktop.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/documents.hpp"
#include "platform/backends.hpp"
#include "platform/display_config.hpp"
#include "platform/sim/sim_display.hpp"
#include "platform/simulated_ports.hpp"

namespace zelvo::platform {
namespace {

using nlohmann::json;

constexpr std::uint64_t max_scenario_bytes = 16 * 1024 * 1024;

std::int32_t scaled(std::uint32_t pixels, std::uint32_t scale_percent) {
    // Converts pixels to scaled units: 1920 at 150 percent gives 1280, with fractions cut off. The
    // product is 64-bit because pixels * 100 can exceed 32 bits, a scale of 0 counts as 1 to avoid
    // dividing by zero, and the result is capped before it is narrowed.
    const std::uint64_t value = std::uint64_t{pixels} * 100 / std::max<std::uint32_t>(scale_percent, 1);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// The path's mode is the monitor's current one, read with the paths.
SystemMonitor monitor_of(const DisplayPath& path, const SimMonitorLayout& layout,
                         const std::optional<std::string>& primary) {
    const ScreenRect bounds{path.x, path.y, scaled(path.mode.width, layout.scale_percent),
                            scaled(path.mode.height, layout.scale_percent)};
    ScreenRect work = bounds;
    // The taskbar is taken off the bottom: a height of 1080 with a taskbar of 40 leaves 1040. A
    // negative taskbar height counts as 0, and one taller than the monitor leaves a work height of
    // 0.
    work.height = std::max(0, bounds.height - std::max(0, layout.taskbar_height));
    std::optional<std::uint32_t> mode_width;
    if (!layout.settings_unreadable) mode_width = path.mode.width;
    // Comparing an empty optional with a string yields false, so with no primary monitor known
    // none is marked as primary.
    return {path.monitor, bounds, work, primary == path.monitor, mode_width};
}

ScreenRect rect_from_json(const json& value) {
    return {value.at("left").get<std::int32_t>(), value.at("top").get<std::int32_t>(),
            value.at("width").get<std::int32_t>(), value.at("height").get<std::int32_t>()};
}

// Only handle and rect are required: at() throws when a member is missing, while value() falls
// back to the default given. A member of the wrong type throws either way, and
// load_desktop_scenario turns the exception into an error text.
SimWindow window_from_json(const json& value) {
    SimWindow window;
    SystemWindow& w = window.window;
    w.handle = value.at("handle").get<std::uint64_t>();
    w.owner = value.value("owner", std::uint64_t{0});
    w.process_id = value.value("processId", std::uint32_t{0});
    w.class_name = value.value("className", std::string());
    w.title = value.value("title", std::string());
    w.visible = value.value("visible", true);
    w.tool_window = value.value("toolWindow", false);
    w.no_activate = value.value("noActivate", false);
    w.minimised = value.value("minimised", false);
    w.maximised = value.value("maximised", false);
    w.rect = rect_from_json(value.at("rect"));
    window.process_name = value.value("processName", std::string());
    window.process_openable = value.value("processOpenable", true);
    return window;
}

std::pair<std::uint64_t, SimMoveFault> fault_from_json(const json& value) {
    const std::uint64_t handle = value.at("handle").get<std::uint64_t>();
    const std::string kind = value.at("kind").get<std::string>();
    // Each kind reads only the member it needs: refuse requires a code, landElsewhere a rect, and
    // vanish neither.
    if (kind == "refuse") return {handle, {SimMoveFault::Kind::Refuse, value.at("code").get<std::uint32_t>(), {}}};
    if (kind == "landElsewhere")
        return {handle, {SimMoveFault::Kind::LandElsewhere, 0, rect_from_json(value.at("rect"))}};
    if (kind == "vanish") return {handle, {SimMoveFault::Kind::Vanish, 0, {}}};
    throw std::invalid_argument("a fault's kind is refuse, landElsewhere or vanish, not " + kind);
}

SimDesktopState desktop_from_json(const json& value) {
    SimDesktopState state;
    // Entries are assigned by key, so a later monitor with the same key replaces the earlier one.
    for (const json& item : value.value("monitors", json::array()))
        state.layouts[item.at("key").get<std::string>()] = {
            item.value("scalePercent", 100U), item.value("taskbarHeight", 0), item.value("settingsUnreadable", false)};
    for (const json& item : value.value("windows", json::array())) state.windows.push_back(window_from_json(item));
    // A missing member and an explicit null both mean that no window is in the foreground.
    if (auto foreground = value.value("foreground", json(nullptr)); !foreground.is_null())
        state.foreground = foreground.get<std::uint64_t>();
    state.remote_session = value.value("remoteSession", false);
    // insert keeps the first fault when a handle is listed twice, whereas for the topmost faults
    // below the last one wins.
    for (const json& item : value.value("faults", json::array())) state.faults.insert(fault_from_json(item));
    state.move_delay_ms = value.value("moveDelayMs", 0U);
    for (const json& item : value.value("topmostFaults", json::array()))
        state.topmost_faults[item.at("handle").get<std::uint64_t>()] = item.at("code").get<std::uint32_t>();
    return state;
}

}  // namespace

SimDesktop::SimDesktop(std::shared_ptr<DisplayConfig> display, SimDesktopState state, std::string note)
    : display_(std::move(display)), state_(std::move(state)), note_(std::move(note)) {}

std::string SimDesktop::describe() const {
    // Doubled braces print as single ones: the note "demo" gives SimDesktop { note: "demo" }.
    return note_.empty() ? std::string("SimDesktop") : fmt::format("SimDesktop {{ note: \"{}\" }}", note_);
}

bool SimDesktop::remote_session() {
    {
        const std::scoped_lock lock(mutex_);
        if (state_.remote_session) return true;
    }
    // Either source alone makes the session remote. The display is asked after the lock is
    // released, so mutex_ is not held during a call into another object.
    return display_ && display_->remote_session();
}

std::expected<std::vector<SystemMonitor>, std::uint32_t> SimDesktop::monitors() {
    // Having no display is not an error: the list is simply empty. A failure to read the paths, by
    // contrast, passes its code on.
    if (!display_) return std::vector<SystemMonitor>{};
    auto paths = display_->active_paths();
    if (!paths) return std::unexpected(paths.error());
    const std::optional<std::string> primary = display_->primary_monitor();
    std::map<std::string, SimMonitorLayout, std::less<>> layouts;
    {
        const std::scoped_lock lock(mutex_);
        // Copied so that the rest can run without the lock. A path whose monitor has no layout
        // gets a default SimMonitorLayout.
        layouts = state_.layouts;
    }
    std::vector<SystemMonitor> monitors;
    for (const DisplayPath& path : *paths) {
        const auto layout = layouts.find(path.monitor);
        monitors.push_back(monitor_of(path, layout == layouts.end() ? SimMonitorLayout{} : layout->second, primary));
    }
    return monitors;
}

std::expected<std::vector<SystemWindow>, std::uint32_t> SimDesktop::top_level_windows() {
    const std::scoped_lock lock(mutex_);
    std::vector<SystemWindow> windows;
    windows.reserve(state_.windows.size());
    for (const SimWindow& window : state_.windows) windows.push_back(window.window);
    return windows;
}

std::map<std::uint32_t, std::string> SimDesktop::process_names() {
    const std::scoped_lock lock(mutex_);
    std::map<std::uint32_t, std::string> names;
    // Several windows may share a process id; the last one with a name supplies it, and processes
    // without a name are left out.
    for (const SimWindow& window : state_.windows)
        if (!window.process_name.empty()) names[window.window.process_id] = window.process_name;
    return names;
}

bool SimDesktop::can_open_process(std::uint32_t process_id) {
    const std::scoped_lock lock(mutex_);
    return std::ranges::any_of(state_.windows, [&](const SimWindow& window) {
        // A process without a name counts as not openable even when process_openable is true,
        // which matches its absence from process_names.
        return window.window.process_id == process_id && !window.process_name.empty() && window.process_openable;
    });
}

std::optional<SystemWindow> SimDesktop::foreground_window() {
    const std::scoped_lock lock(mutex_);
    if (!state_.foreground) return std::nullopt;
    auto it = std::ranges::find(state_.windows, *state_.foreground, [](const SimWindow& w) { return w.window.handle; });
    // remove_window does not reset the foreground handle, so it may name a window that is gone;
    // that reads as no foreground window.
    if (it == state_.windows.end()) return std::nullopt;
    return it->window;
}

std::expected<void, std::uint32_t> SimDesktop::set_window_pos(std::uint64_t handle, const ScreenRect& rect) {
    std::uint32_t delay_ms = 0;
    {
        const std::scoped_lock lock(mutex_);
        delay_ms = state_.move_delay_ms;
    }
    // Sleeps with the mutex free, so other threads can read or change the desktop during a slow
    // move. The window is looked up only afterwards, because it may have been removed in the
    // meantime.
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const std::scoped_lock lock(mutex_);
    auto it = std::ranges::find(state_.windows, handle, [](const SimWindow& w) { return w.window.handle; });
    if (it == state_.windows.end()) return std::unexpected(invalid_window_handle);
    ScreenRect landed = rect;
    // extract removes the fault from the map, so it affects one move and the next one succeeds. A
    // move on an unknown handle has already returned and leaves the fault pending.
    if (auto fault = state_.faults.extract(handle)) {
        switch (fault.mapped().kind) {
            case SimMoveFault::Kind::Refuse: return std::unexpected(fault.mapped().code);
            // Erasing invalidates the iterator, so this case must return before the assignment
            // below.
            case SimMoveFault::Kind::Vanish: state_.windows.erase(it); return std::unexpected(invalid_window_handle);
            case SimMoveFault::Kind::LandElsewhere: landed = fault.mapped().landed; break;
        }
    }
    // A move that lands elsewhere still reports success; the caller learns the real position only
    // by asking window_rect.
    it->window.rect = landed;
    return {};
}

std::expected<ScreenRect, std::uint32_t> SimDesktop::window_rect(std::uint64_t handle) {
    const std::scoped_lock lock(mutex_);
    auto it = std::ranges::find(state_.windows, handle, [](const SimWindow& w) { return w.window.handle; });
    if (it == state_.windows.end()) return std::unexpected(invalid_window_handle);
    return it->window.rect;
}

std::expected<void, std::uint32_t> SimDesktop::set_topmost(std::uint64_t handle, bool on) {
    const std::scoped_lock lock(mutex_);
    if (std::ranges::find(state_.windows, handle, [](const SimWindow& w) { return w.window.handle; }) ==
        state_.windows.end())
        return std::unexpected(invalid_window_handle);
    // Checked before the list changes, so a failed call leaves the topmost state as it was.
    if (auto fault = state_.topmost_faults.extract(handle)) return std::unexpected(fault.mapped());
    // Removing first keeps each handle in the list once and moves a repeated one to the end: with
    // 5, 7 in the list, turning 5 on again gives 7, 5.
    std::erase(topmost_, handle);
    if (on) topmost_.push_back(handle);
    return {};
}

void SimDesktop::lay_out_monitor(std::string key, SimMonitorLayout layout) {
    const std::scoped_lock lock(mutex_);
    state_.layouts[std::move(key)] = layout;
}

void SimDesktop::add_window(SimWindow window) {
    const std::scoped_lock lock(mutex_);
    // Handles are not checked for duplicates, and the lookups by handle stop at the first match,
    // so a second window with the same handle stays hidden from them.
    state_.windows.push_back(std::move(window));
}

void SimDesktop::remove_window(std::uint64_t handle) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(state_.windows, [&](const SimWindow& w) { return w.window.handle == handle; });
}

void SimDesktop::fail_next_move(std::uint64_t handle, SimMoveFault fault) {
    const std::scoped_lock lock(mutex_);
    // One fault is kept per handle: a second call before the move replaces the first.
    state_.faults[handle] = fault;
}

void SimDesktop::slow_moves(std::uint32_t delay_ms) {
    const std::scoped_lock lock(mutex_);
    state_.move_delay_ms = delay_ms;
}

void SimDesktop::fail_next_topmost(std::uint64_t handle, std::uint32_t code) {
    const std::scoped_lock lock(mutex_);
    state_.topmost_faults[handle] = code;
}

void SimDesktop::set_remote_session(bool remote) {
    const std::scoped_lock lock(mutex_);
    state_.remote_session = remote;
}

void SimDesktop::set_foreground(std::optional<std::uint64_t> handle) {
    const std::scoped_lock lock(mutex_);
    state_.foreground = handle;
}

std::optional<SimWindow> SimDesktop::window(std::uint64_t handle) const {
    const std::scoped_lock lock(mutex_);
    auto it = std::ranges::find(state_.windows, handle, [](const SimWindow& w) { return w.window.handle; });
    if (it == state_.windows.end()) return std::nullopt;
    return *it;
}

std::vector<std::uint64_t> SimDesktop::topmost_windows() const {
    const std::scoped_lock lock(mutex_);
    return topmost_;
}

std::expected<SimDesktopState, std::string> load_desktop_scenario(const std::filesystem::path& scenario,
                                                                  const std::filesystem::path& display_file) {
    auto text = read_limited(scenario, max_scenario_bytes);
    if (!text) return std::unexpected("the desktop scenario " + scenario.string() + " cannot be read");
    try {
        const json value = json::parse(*text);
        if (value.contains("display")) {
            // The parser takes text, so this part of the document is written back out as JSON for
            // it.
            auto display = sim_display_state_from_text(value.at("display").dump());
            if (!display) return std::unexpected(std::string("the scenario's display does not fit the display model"));
            // Happens before the desktop part is parsed, and an error there does not undo it.
            if (!SimDisplay(display_file).set_up(*display))
                return std::unexpected("the display model " + display_file.string() + " cannot be written");
        }
        // A scenario without a desktop part is valid and gives a state with no windows, monitor
        // layouts or faults.
        return desktop_from_json(value.value("desktop", json::object()));
    } catch (const std::exception& error) {
        // Covers malformed JSON, missing or mistyped members, and the unknown fault kind thrown by
        // fault_from_json.
        return std::unexpected(std::string("the desktop scenario does not fit: ") + error.what());
    }
}

std::expected<void, std::string> use_desktop_scenario(Ports& ports, const std::filesystem::path& scenario,
                                                      const std::filesystem::path& display_file) {
    auto desktop = load_desktop_scenario(scenario, display_file);
    if (!desktop) return std::unexpected(std::move(desktop).error());
    // The ports are replaced only once loading has succeeded, so an error leaves both as they
    // were. The desktop shares the display object stored in ports.display, so its monitors come
    // from the same display that other users of the ports see.
    ports.display = std::make_shared<SimDisplay>(display_file);
    ports.windows = std::make_shared<SimDesktop>(ports.display, std::move(*desktop));
    return {};
}

}  // namespace zelvo::platform
