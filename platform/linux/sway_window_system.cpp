#include "platform/linux/sway_window_system.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/linux/session_processes.hpp"
#include "platform/linux/sway_ipc.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto settle_limit = 1s;
constexpr auto settle_pause = 20ms;
// Reads in a row that must find the window where it was put: a program's late drawing comes
// within a frame or two.
constexpr int settle_reads = 6;

ScreenRect rect_of(const Json& rect) {
    return {rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0)};
}

// The whole frame: the container's rectangle (borders included) with its title bar above it.
ScreenRect frame_of(const Json& node) {
    ScreenRect frame = rect_of(node.value("rect", Json::object()));
    const std::int32_t title_bar = rect_of(node.value("deco_rect", Json::object())).height;
    frame.top -= title_bar;
    frame.height += title_bar;
    return frame;
}

// A view, as opposed to a container of containers: it names the program that shows it.
bool is_view(const Json& node) {
    const std::string type = node.value("type", "");
    return (type == "con" || type == "floating_con") && node.contains("pid") && node.at("pid").is_number();
}

std::string class_of(const Json& node) {
    if (const auto app_id = node.find("app_id"); app_id != node.end() && app_id->is_string()) return *app_id;
    const Json properties = node.value("window_properties", Json::object());
    return properties.value("class", "");
}

SystemWindow window_of(const Json& node, bool on_visible_workspace) {
    SystemWindow window;
    window.handle = node.value("id", std::uint64_t{0});
    window.process_id = node.value("pid", std::uint32_t{0});
    window.class_name = class_of(node);
    const auto name = node.find("name");
    window.title = name != node.end() && name->is_string() ? name->get<std::string>() : std::string();
    window.visible = true;
    // A window on a workspace not shown (or in the scratchpad) is there but not seen, as a
    // minimised one is.
    window.minimised = !on_visible_workspace;
    window.maximised = node.value("fullscreen_mode", 0) != 0;
    window.rect = frame_of(node);
    return window;
}

// Every view under `node`, floating ones above tiled ones, the focused stack's order kept.
void collect_views(const Json& node, bool on_visible_workspace, std::vector<SystemWindow>& into) {
    if (is_view(node)) {
        into.push_back(window_of(node, on_visible_workspace));
        return;
    }
    bool visible = on_visible_workspace;
    if (node.value("type", "") == "workspace") visible = node.value("visible", true);
    for (const Json& child : node.value("floating_nodes", Json::array())) collect_views(child, visible, into);
    for (const Json& child : node.value("nodes", Json::array())) collect_views(child, visible, into);
}

const Json* find_node(const Json& node, const auto& matches) {
    if (matches(node)) return &node;
    for (const char* list : {"floating_nodes", "nodes"}) {
        const auto children = node.find(list);
        if (children == node.end() || !children->is_array()) continue;
        for (const Json& child : *children)
            if (const Json* found = find_node(child, matches)) return found;
    }
    return nullptr;
}

}  // namespace

SwayWindowSystem::SwayWindowSystem(std::shared_ptr<SwayIpc> ipc) : ipc_(std::move(ipc)) {}

std::string SwayWindowSystem::describe() const {
    return fmt::format("SwayWindowSystem {{ socket: \"{}\" }}", ipc_->socket());
}

std::expected<std::vector<SystemMonitor>, std::uint32_t> SwayWindowSystem::monitors() {
    auto outputs = ipc_->ask(SwayRequest::GetOutputs);
    auto workspaces = ipc_->ask(SwayRequest::GetWorkspaces);
    if (!outputs || !workspaces || !outputs->is_array() || !workspaces->is_array()) return std::unexpected(no_answer);
    std::vector<SystemMonitor> monitors;
    for (const Json& output : *outputs) {
        if (!output.value("active", false)) continue;
        SystemMonitor monitor;
        monitor.device = output.value("name", "");
        monitor.bounds = rect_of(output.value("rect", Json::object()));
        monitor.work_area = monitor.bounds;
        for (const Json& workspace : *workspaces)
            if (workspace.value("output", "") == monitor.device && workspace.value("visible", false))
                monitor.work_area = rect_of(workspace.value("rect", Json::object()));
        monitor.primary = output.value("focused", false);
        if (const Json mode = output.value("current_mode", Json::object()); mode.value("width", 0) > 0)
            monitor.mode_width = mode.value("width", std::uint32_t{0});
        monitors.push_back(std::move(monitor));
    }
    // sway has no primary output: the one that has the focus stands for it.
    if (!monitors.empty() && std::ranges::none_of(monitors, &SystemMonitor::primary)) monitors.front().primary = true;
    return monitors;
}

std::expected<std::vector<SystemWindow>, std::uint32_t> SwayWindowSystem::top_level_windows() {
    auto tree = ipc_->ask(SwayRequest::GetTree);
    if (!tree || !tree->is_object()) return std::unexpected(no_answer);
    std::vector<SystemWindow> windows;
    collect_views(*tree, true, windows);
    return windows;
}

std::map<std::uint32_t, std::string> SwayWindowSystem::process_names() { return session_process_names(); }

bool SwayWindowSystem::can_open_process(std::uint32_t process_id) { return may_signal_process(process_id); }

std::optional<SystemWindow> SwayWindowSystem::foreground_window() {
    auto tree = ipc_->ask(SwayRequest::GetTree);
    if (!tree || !tree->is_object()) return std::nullopt;
    const Json* focused =
        find_node(*tree, [](const Json& node) { return is_view(node) && node.value("focused", false); });
    if (focused == nullptr) return std::nullopt;
    return window_of(*focused, true);
}

std::expected<void, std::uint32_t> SwayWindowSystem::set_window_pos(std::uint64_t window, const ScreenRect& rect) {
    TRY_VOID(view_of(window));
    // One request, so sway lays it out in one step: a tiled window that begins to float takes
    // the size asked for, not a floating size of its own when its program has drawn for that.
    // The size first, so the move places the frame of its final size.
    const std::string command =
        fmt::format("floating enable, resize set width {} px height {} px, move absolute position {} px {} px",
                    rect.width, rect.height, rect.left, rect.top);
    // sway lays a change out once the program has drawn for it: wait for that, so the caller
    // reads where the window landed. A program may still draw for an earlier layout (the one
    // it was given as a tile when a neighbour began to float), and sway then gives the
    // floating window that drawing's size: so the frame must stay where it was put for a
    // while, and one that moves away is asked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        TRY_VOID(run_on(window, command));
        if (settled(window, [&](const Json& view) { return frame_of(view) == rect; })) break;
    }
    return {};
}

std::expected<Json, std::uint32_t> SwayWindowSystem::view_of(std::uint64_t window) {
    auto tree = ipc_->ask(SwayRequest::GetTree);
    if (!tree || !tree->is_object()) return std::unexpected(no_answer);
    const Json* found = find_node(
        *tree, [&](const Json& node) { return is_view(node) && node.value("id", std::uint64_t{0}) == window; });
    if (found == nullptr) return std::unexpected(invalid_window_handle);
    return *found;
}

std::expected<void, std::uint32_t> SwayWindowSystem::run_on(std::uint64_t window, const std::string& command) {
    auto answer = ipc_->ask(SwayRequest::RunCommand, fmt::format("[con_id={}] {}", window, command));
    if (!answer) return std::unexpected(no_answer);
    // One answer for each command of the list.
    if (!answer->is_array() || answer->empty() ||
        !std::ranges::all_of(*answer, [](const Json& each) { return each.value("success", false); }))
        return std::unexpected(access_denied);
    return {};
}

bool SwayWindowSystem::settled(std::uint64_t window, const std::function<bool(const Json&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + settle_limit;
    int held = 0;
    for (;;) {
        const auto view = view_of(window);
        if (!view) return false;
        held = done(*view) ? held + 1 : 0;
        if (held == settle_reads) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(settle_pause);
    }
}

std::expected<ScreenRect, std::uint32_t> SwayWindowSystem::window_rect(std::uint64_t window) {
    auto view = view_of(window);
    if (!view) return std::unexpected(view.error());
    return frame_of(*view);
}

std::expected<void, std::uint32_t> SwayWindowSystem::set_topmost(std::uint64_t, bool) {
    return std::unexpected(not_offered);
}

}  // namespace zelvo::platform
