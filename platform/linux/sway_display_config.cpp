#include "platform/linux/sway_display_config.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/sway_ipc.hpp"

namespace zelvo::platform {
namespace {

using Json = nlohmann::json;

using namespace display_results;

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

LaidOutput output_of(const Json& entry) {
    LaidOutput output;
    output.name = entry.value("name", "");
    output.active = entry.value("active", false);
    output.primary = entry.value("focused", false);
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

std::string mode_text(const MonitorMode& mode) {
    if (mode.refresh_mhz == 0) return fmt::format("{}x{}", mode.width, mode.height);
    return fmt::format("{}x{}@{}.{:03}Hz", mode.width, mode.height, mode.refresh_mhz / 1000, mode.refresh_mhz % 1000);
}

// The outputs' names are sway's own; quoted, as sway's commands take any name.
std::string command_of(const OutputWish& wanted) {
    if (!wanted.shown) return fmt::format("output \"{}\" disable", wanted.name);
    std::string command = fmt::format("output \"{}\" enable position {} {}", wanted.name, wanted.x, wanted.y);
    if (wanted.mode)
        command += fmt::format(" mode {} transform {}", mode_text(*wanted.mode),
                               sway_transform(wanted.mode->orientation_degrees));
    return command;
}

}  // namespace

SwayDisplayConfig::SwayDisplayConfig(std::shared_ptr<SwayIpc> ipc, std::string wayland_display)
    : ipc_(std::move(ipc)), wayland_display_(std::move(wayland_display)) {
    remember_modes_at_start();
}

std::string SwayDisplayConfig::describe() const {
    return fmt::format("SwayDisplayConfig {{ socket: \"{}\" }}", ipc_->socket());
}

DisplayRestoreTarget SwayDisplayConfig::restore_target() const {
    return {{{"SWAYSOCK", ipc_->socket()}, {"WAYLAND_DISPLAY", wayland_display_}}};
}

// sway has no primary output to set: the one that stands for it is the only answer.
std::int32_t SwayDisplayConfig::set_primary(std::string_view monitor) {
    const auto outputs = read_outputs();
    const LaidOutput* found = outputs ? find_output(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return bad_param;
    return primary_of(*outputs) == found ? 0 : not_supported;
}

std::optional<std::vector<LaidOutput>> SwayDisplayConfig::read_outputs() {
    const auto answer = ipc_->ask(SwayRequest::GetOutputs);
    if (!answer || !answer->is_array()) return std::nullopt;
    std::vector<LaidOutput> outputs;
    for (const Json& entry : *answer) outputs.push_back(output_of(entry));
    return outputs;
}

// Sends the plan as one list of commands and reads the outputs back.
std::int32_t SwayDisplayConfig::ask_for(const std::vector<OutputWish>& plan) {
    std::string commands;
    // Outputs are shown before others are turned off, so the session never has none.
    std::vector<const OutputWish*> order;
    for (const OutputWish& wanted : plan) order.push_back(&wanted);
    std::ranges::stable_partition(order, &OutputWish::shown);
    for (const OutputWish* wanted : order) commands += (commands.empty() ? "" : "; ") + command_of(*wanted);
    const auto answer = ipc_->ask(SwayRequest::RunCommand, commands);
    if (!answer || !answer->is_array()) return change_failed;
    for (const Json& result : *answer)
        if (!result.value("success", false)) return change_failed;
    const auto outputs = read_outputs();
    return outputs && carried_out(*outputs, plan) ? 0 : change_failed;
}

}  // namespace zelvo::platform
