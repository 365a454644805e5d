#include "platform/linux/sway_display_config.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/sway_ipc.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;

using namespace display_results;
// The failure sway answers with when it does not answer.
constexpr std::uint32_t sway_unanswered = 31;

struct Output {
    std::string name;
    bool active = false;
    bool focused = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    MonitorMode mode;                // the one shown, turned as it is shown
    std::vector<MonitorMode> modes;  // as offered, unturned
};

// What one output is asked to be: shown at a place in a mode, or not shown.
struct Wanted {
    std::string name;
    bool shown = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<MonitorMode> mode;
};

std::uint16_t sway_degrees(std::string_view transform) {
    for (const int degrees : {90, 180, 270})
        if (transform.ends_with(std::to_string(degrees))) return static_cast<std::uint16_t>(degrees);
    return 0;
}

std::string sway_transform(std::uint16_t degrees) {
    return degrees % 360 == 0 ? std::string("normal") : std::to_string(degrees % 360);
}

MonitorMode mode_of(const Json& mode, std::uint16_t degrees) {
    return {mode.value("width", std::uint32_t{0}), mode.value("height", std::uint32_t{0}),
            mode.value("refresh", std::uint32_t{0}), degrees};
}

Output output_of(const Json& entry) {
    Output output;
    output.name = entry.value("name", "");
    output.active = entry.value("active", false);
    output.focused = entry.value("focused", false);
    const Json rect = entry.value("rect", Json::object());
    output.x = rect.value("x", 0);
    output.y = rect.value("y", 0);
    if (const auto scale = entry.find("scale"); scale != entry.end() && scale->is_number() && *scale > 0)
        output.scale = scale->get<double>();
    const std::uint16_t degrees = sway_degrees(entry.value("transform", "normal"));
    output.mode = mode_of(entry.value("current_mode", Json::object()), degrees);
    for (const Json& mode : entry.value("modes", Json::array())) output.modes.push_back(mode_of(mode, 0));
    // A virtual output lists no modes: the one it shows is the one it offers.
    if (output.modes.empty() && output.mode.width > 0)
        output.modes.push_back({output.mode.width, output.mode.height, output.mode.refresh_mhz, 0});
    return output;
}

std::optional<std::vector<Output>> read_outputs(SwayIpc& ipc) {
    const auto answer = ipc.ask(SwayRequest::GetOutputs);
    if (!answer || !answer->is_array()) return std::nullopt;
    std::vector<Output> outputs;
    for (const Json& entry : *answer) outputs.push_back(output_of(entry));
    return outputs;
}

const Output* find(const std::vector<Output>& outputs, std::string_view name) {
    const auto found = std::ranges::find(outputs, name, &Output::name);
    return found == outputs.end() ? nullptr : &*found;
}

const Output* primary_of(const std::vector<Output>& outputs) {
    const auto focused = std::ranges::find_if(outputs, [](const Output& o) { return o.active && o.focused; });
    if (focused != outputs.end()) return &*focused;
    const auto shown = std::ranges::find_if(outputs, &Output::active);
    return shown == outputs.end() ? nullptr : &*shown;
}

const Output* built_in(const std::vector<Output>& outputs) {
    const auto panel = std::ranges::find_if(outputs, [](const Output& output) {
        return output.name.starts_with("eDP") || output.name.starts_with("LVDS") || output.name.starts_with("DSI");
    });
    if (panel != outputs.end()) return &*panel;
    return outputs.empty() ? nullptr : &outputs.front();
}

const MonitorMode* mode_like(const Output& output, const MonitorMode& wanted) {
    const auto found = std::ranges::find_if(output.modes, [&](const MonitorMode& mode) {
        return mode.width == wanted.width && mode.height == wanted.height &&
               (wanted.refresh_mhz == 0 || mode.refresh_mhz == wanted.refresh_mhz);
    });
    return found == output.modes.end() ? nullptr : &*found;
}

// The mode an output comes up in: the one it shows, else the one last stored, else its first.
std::optional<MonitorMode> mode_to_show(const Output& output, const StoredModes::Modes& stored) {
    if (output.active && output.mode.width > 0) return output.mode;
    if (const auto found = stored.find(output.name); found != stored.end())
        if (const MonitorMode* mode = mode_like(output, found->second)) return *mode;
    if (output.modes.empty()) return std::nullopt;
    return output.modes.front();
}

// The width an output takes in the layout: its mode's, turned, at its scale.
std::int32_t extent(const Output& output, const MonitorMode& mode) {
    const std::uint32_t width = mode.orientation_degrees % 180 == 90 ? mode.height : mode.width;
    return static_cast<std::int32_t>(std::lround(width / output.scale));
}

std::vector<Wanted> alone(const std::vector<Output>& outputs, const Output& shown, const MonitorMode& mode) {
    std::vector<Wanted> plan;
    for (const Output& output : outputs) {
        if (&output == &shown) plan.push_back({output.name, true, 0, 0, mode});
        else plan.push_back({output.name, false, 0, 0, std::nullopt});
    }
    return plan;
}

std::optional<std::vector<Wanted>> plan_topology(const std::vector<Output>& outputs, DisplayTopology topology,
                                                 const StoredModes::Modes& stored) {
    const Output* internal = built_in(outputs);
    if (internal == nullptr) return std::nullopt;
    switch (topology) {
        case DisplayTopology::Internal:
        case DisplayTopology::External: {
            const Output* shown = internal;
            if (topology == DisplayTopology::External) {
                const auto other = std::ranges::find_if(outputs, [&](const Output& o) { return &o != internal; });
                if (other == outputs.end()) return std::nullopt;
                shown = &*other;
            }
            const auto mode = mode_to_show(*shown, stored);
            if (!mode) return std::nullopt;
            return alone(outputs, *shown, *mode);
        }
        case DisplayTopology::Clone: {
            const auto first = mode_to_show(*internal, stored);
            if (!first || outputs.size() < 2) return std::nullopt;
            std::vector<Wanted> plan;
            for (const Output& output : outputs) {
                const MonitorMode* same = mode_like(output, {first->width, first->height, 0, 0});
                if (same == nullptr) return std::nullopt;
                MonitorMode mode = *same;
                mode.orientation_degrees = output.active ? output.mode.orientation_degrees : 0;
                plan.push_back({output.name, true, 0, 0, mode});
            }
            return plan;
        }
        case DisplayTopology::Extend: {
            std::vector<const Output*> order;
            for (const Output& output : outputs) order.push_back(&output);
            // The shown ones keep their order; the others follow.
            std::ranges::stable_sort(order, {}, [](const Output* output) {
                return output->active ? output->x : std::numeric_limits<std::int32_t>::max();
            });
            std::vector<Wanted> plan;
            std::int32_t x = 0;
            for (const Output* output : order) {
                const auto mode = mode_to_show(*output, stored);
                if (!mode) continue;
                plan.push_back({output->name, true, x, 0, mode});
                x += extent(*output, *mode);
            }
            if (plan.empty()) return std::nullopt;
            return plan;
        }
    }
    return std::nullopt;
}

std::string mode_text(const MonitorMode& mode) {
    if (mode.refresh_mhz == 0) return fmt::format("{}x{}", mode.width, mode.height);
    return fmt::format("{}x{}@{}.{:03}Hz", mode.width, mode.height, mode.refresh_mhz / 1000, mode.refresh_mhz % 1000);
}

// The outputs' names are sway's own; quoted, as sway's commands take any name.
std::string command_of(const Wanted& wanted) {
    if (!wanted.shown) return fmt::format("output \"{}\" disable", wanted.name);
    std::string command = fmt::format("output \"{}\" enable position {} {}", wanted.name, wanted.x, wanted.y);
    if (wanted.mode)
        command += fmt::format(" mode {} transform {}", mode_text(*wanted.mode),
                               sway_transform(wanted.mode->orientation_degrees));
    return command;
}

bool carried_out(const std::vector<Output>& outputs, const Wanted& wanted) {
    const Output* output = find(outputs, wanted.name);
    if (output == nullptr || output->active != wanted.shown) return false;
    if (!wanted.shown) return true;
    if (output->x != wanted.x || output->y != wanted.y) return false;
    if (!wanted.mode) return true;
    return output->mode.width == wanted.mode->width && output->mode.height == wanted.mode->height &&
           output->mode.orientation_degrees == wanted.mode->orientation_degrees;
}

// Sends the plan as one list of commands and reads the outputs back: 0 when sway shows what
// was asked, else -1.
std::int32_t ask_for(SwayIpc& ipc, const std::vector<Wanted>& plan) {
    std::string commands;
    // Outputs are shown before others are turned off, so the session never has none.
    std::vector<const Wanted*> order;
    for (const Wanted& wanted : plan) order.push_back(&wanted);
    std::ranges::stable_partition(order, &Wanted::shown);
    for (const Wanted* wanted : order) commands += (commands.empty() ? "" : "; ") + command_of(*wanted);
    const auto answer = ipc.ask(SwayRequest::RunCommand, commands);
    if (!answer || !answer->is_array()) return change_failed;
    for (const Json& result : *answer)
        if (!result.value("success", false)) return change_failed;
    const auto outputs = read_outputs(ipc);
    if (!outputs) return change_failed;
    const bool all = std::ranges::all_of(plan, [&](const Wanted& wanted) { return carried_out(*outputs, wanted); });
    return all ? 0 : change_failed;
}

// The outputs as they are shown, with `changed` in `mode`; lined up again for its new size
// where they stand side by side at the top.
std::vector<Wanted> as_it_stands(const std::vector<Output>& outputs, std::string_view changed,
                                 const MonitorMode& mode) {
    std::vector<Wanted> plan;
    for (const Output& output : outputs)
        if (output.active)
            plan.push_back({output.name, true, output.x, output.y, output.name == changed ? mode : output.mode});
    const bool in_a_row =
        std::ranges::all_of(plan, [](const Wanted& wanted) { return wanted.y == 0; }) &&
        std::ranges::adjacent_find(plan, [](const Wanted& a, const Wanted& b) { return a.x == b.x; }) == plan.end();
    if (!in_a_row) return plan;
    std::ranges::sort(plan, {}, &Wanted::x);
    std::int32_t x = 0;
    for (Wanted& wanted : plan) {
        wanted.x = x;
        x += extent(*find(outputs, wanted.name), *wanted.mode);
    }
    return plan;
}

}  // namespace

SwayDisplayConfig::SwayDisplayConfig(std::shared_ptr<SwayIpc> ipc, std::string wayland_display)
    : ipc_(std::move(ipc)), wayland_display_(std::move(wayland_display)) {
    if (auto paths = active_paths()) stored_.remember(*paths);
}

std::string SwayDisplayConfig::describe() const {
    return fmt::format("SwayDisplayConfig {{ socket: \"{}\" }}", ipc_->socket());
}

DisplayRestoreTarget SwayDisplayConfig::restore_target() const {
    return {{{"SWAYSOCK", ipc_->socket()}, {"WAYLAND_DISPLAY", wayland_display_}}};
}

std::expected<std::vector<DisplayPath>, std::uint32_t> SwayDisplayConfig::active_paths() {
    const auto outputs = read_outputs(*ipc_);
    if (!outputs) return std::unexpected(sway_unanswered);
    std::vector<DisplayPath> paths;
    for (const Output& output : *outputs)
        if (output.active) paths.push_back({output.name, output.x, output.y, output.mode});
    return paths;
}

std::optional<std::string> SwayDisplayConfig::primary_monitor() {
    const auto outputs = read_outputs(*ipc_);
    const Output* primary = outputs ? primary_of(*outputs) : nullptr;
    if (primary == nullptr) return std::nullopt;
    return primary->name;
}

std::vector<MonitorMode> SwayDisplayConfig::offered_modes(std::string_view monitor, std::size_t limit) {
    const auto outputs = read_outputs(*ipc_);
    const Output* found = outputs ? find(*outputs, monitor) : nullptr;
    if (found == nullptr) return {};
    std::vector<MonitorMode> modes;
    for (MonitorMode mode : found->modes) {
        if (modes.size() == limit) break;
        mode.orientation_degrees = found->active ? found->mode.orientation_degrees : 0;
        modes.push_back(mode);
    }
    return modes;
}

std::optional<MonitorMode> SwayDisplayConfig::current_mode(std::string_view monitor) {
    const auto outputs = read_outputs(*ipc_);
    const Output* found = outputs ? find(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return std::nullopt;
    return found->mode;
}

std::optional<MonitorMode> SwayDisplayConfig::stored_mode(std::string_view monitor) { return stored_.of(monitor); }

std::int32_t SwayDisplayConfig::change_mode(std::string_view monitor, const MonitorMode& mode) {
    const std::scoped_lock changing(changes_mutex_);
    const auto outputs = read_outputs(*ipc_);
    const Output* found = outputs ? find(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return bad_param;
    const MonitorMode* offered = mode_like(*found, mode);
    if (offered == nullptr) return bad_mode;
    MonitorMode wanted = *offered;
    wanted.orientation_degrees = mode.orientation_degrees;
    if (const std::int32_t result = ask_for(*ipc_, as_it_stands(*outputs, monitor, wanted)); result != 0) return result;
    stored_.remember(monitor, mode);
    return 0;
}

// sway has no primary output to set: the one that stands for it is the only answer.
std::int32_t SwayDisplayConfig::set_primary(std::string_view monitor) {
    const auto outputs = read_outputs(*ipc_);
    const Output* found = outputs ? find(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return bad_param;
    return primary_of(*outputs) == found ? 0 : not_supported;
}

std::int32_t SwayDisplayConfig::validate_topology(DisplayTopology topology) {
    const auto outputs = read_outputs(*ipc_);
    if (!outputs) return not_supported;
    return stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*outputs, topology, stored); })
               ? 0
               : not_supported;
}

std::int32_t SwayDisplayConfig::apply_topology(DisplayTopology topology) {
    const std::scoped_lock changing(changes_mutex_);
    const auto outputs = read_outputs(*ipc_);
    if (!outputs) return not_supported;
    const auto plan =
        stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*outputs, topology, stored); });
    if (!plan) return not_supported;
    return ask_for(*ipc_, *plan);
}

}  // namespace zelvo::platform
