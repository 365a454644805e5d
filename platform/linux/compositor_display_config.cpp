/*
 * Turns requests for a display mode or topology into a plan of wishes, one per output concerned,
 * and hands it to ask_for. Each request starts from a fresh read_outputs, and the planning helpers
 * work on that snapshot without touching the display. Modes remembered in stored_ let an output
 * that is off come back in the mode it last had. The two changing methods hold changes_mutex_ from
 * reading to asking, so that one change is not planned on a layout another is replacing.
 */
#include "platform/linux/compositor_display_config.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvo::platform {
namespace {

using namespace display_results;

// Goes by the connector's name, such as "eDP-1"; without such a name the first output stands in,
// and only an empty list gives null. The pointer leads into `outputs`, and callers compare it by
// address.
const LaidOutput* built_in(const std::vector<LaidOutput>& outputs) {
    const auto panel = std::ranges::find_if(outputs, [](const LaidOutput& output) {
        return output.name.starts_with("eDP") || output.name.starts_with("LVDS") || output.name.starts_with("DSI");
    });
    if (panel != outputs.end()) return &*panel;
    return outputs.empty() ? nullptr : &outputs.front();
}

// A refresh rate of 0 accepts any rate, and the first match in the output's order wins.
// Orientation is not compared, so the caller sets it on its own copy.
const MonitorMode* mode_like(const LaidOutput& output, const MonitorMode& wanted) {
    const auto found = std::ranges::find_if(output.modes, [&](const MonitorMode& mode) {
        return mode.width == wanted.width && mode.height == wanted.height &&
               (wanted.refresh_mhz == 0 || mode.refresh_mhz == wanted.refresh_mhz);
    });
    return found == output.modes.end() ? nullptr : &*found;
}

// The mode an output comes up in: the one it shows, else the one last stored, else its first.
std::optional<MonitorMode> mode_to_show(const LaidOutput& output, const StoredModes::Modes& stored) {
    // The mode shown is taken as it is, without looking it up among those offered; a width of 0
    // counts as no mode.
    if (output.active && output.mode.width > 0) return output.mode;
    // A stored mode serves only while the output still offers it, since another monitor may now be
    // on the same connector. The offered entry is returned, not the stored one.
    if (const auto found = stored.find(output.name); found != stored.end())
        if (const MonitorMode* mode = mode_like(output, found->second)) return *mode;
    if (output.modes.empty()) return std::nullopt;
    return output.modes.front();
}

// The width an output takes in the layout: its mode's, turned, at its scale.
std::int32_t extent(const LaidOutput& output, const MonitorMode& mode) {
    // A quarter turn swaps the sides: 1920x1080 at 90 degrees and scale 1.5 is 1080 / 1.5 = 720
    // wide.
    const std::uint32_t width = mode.orientation_degrees % 180 == 90 ? mode.height : mode.width;
    return static_cast<std::int32_t>(std::lround(width / output.scale));
}

// `shown` must be an element of `outputs` itself, not a copy, because it is recognised by address.
// The others are named as off rather than left out.
std::vector<OutputWish> alone(const std::vector<LaidOutput>& outputs, const LaidOutput& shown,
                              const MonitorMode& mode) {
    std::vector<OutputWish> plan;
    for (const LaidOutput& output : outputs) {
        if (&output == &shown) plan.push_back({output.name, true, 0, 0, mode});
        else plan.push_back({output.name, false, 0, 0, std::nullopt});
    }
    return plan;
}

// None means the topology cannot be had with these outputs. Nothing is changed here, so
// validate_topology and apply_topology share the same decision.
std::optional<std::vector<OutputWish>> plan_topology(const std::vector<LaidOutput>& outputs, DisplayTopology topology,
                                                     const StoredModes::Modes& stored) {
    const LaidOutput* internal = built_in(outputs);
    if (internal == nullptr) return std::nullopt;
    switch (topology) {
        case DisplayTopology::Internal:
        case DisplayTopology::External: {
            const LaidOutput* shown = internal;
            if (topology == DisplayTopology::External) {
                // Takes the first output other than the built-in one; with a single output there
                // is none, and the topology is refused.
                const auto other = std::ranges::find_if(outputs, [&](const LaidOutput& o) { return &o != internal; });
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
            std::vector<OutputWish> plan;
            for (const LaidOutput& output : outputs) {
                // Only the built-in output's size is required, at any refresh rate. One output
                // without that size refuses the whole clone, as they all show the same picture
                // from 0, 0.
                const MonitorMode* same = mode_like(output, {first->width, first->height, 0, 0});
                if (same == nullptr) return std::nullopt;
                MonitorMode mode = *same;
                // An output already shown keeps its own rotation; one being switched on starts
                // unturned.
                mode.orientation_degrees = output.active ? output.mode.orientation_degrees : 0;
                plan.push_back({output.name, true, 0, 0, mode});
            }
            return plan;
        }
        case DisplayTopology::Extend: {
            std::vector<const LaidOutput*> order;
            for (const LaidOutput& output : outputs) order.push_back(&output);
            // The shown ones keep their order; the others follow.
            std::ranges::stable_sort(order, {}, [](const LaidOutput* output) {
                // Outputs that are off get the largest position and so sort last, and the stable
                // sort keeps them in their listed order.
                return output->active ? output->x : std::numeric_limits<std::int32_t>::max();
            });
            std::vector<OutputWish> plan;
            std::int32_t x = 0;
            for (const LaidOutput* output : order) {
                const auto mode = mode_to_show(*output, stored);
                if (!mode) continue;
                plan.push_back({output->name, true, x, 0, mode});
                // Each output starts where the one before ends: after one of 1920 at scale 1, the
                // next stands at x 1920.
                x += extent(*output, *mode);
            }
            if (plan.empty()) return std::nullopt;
            return plan;
        }
    }
    return std::nullopt;
}

// An output that is no longer listed fails even a wish to have it off. For one that is shown,
// position, size and rotation must agree; the refresh rate is not compared.
bool carried_out(const std::vector<LaidOutput>& outputs, const OutputWish& wish) {
    const LaidOutput* output = find_output(outputs, wish.name);
    if (output == nullptr || output->active != wish.shown) return false;
    if (!wish.shown) return true;
    if (output->x != wish.x || output->y != wish.y) return false;
    if (!wish.mode) return true;
    return output->mode.width == wish.mode->width && output->mode.height == wish.mode->height &&
           output->mode.orientation_degrees == wish.mode->orientation_degrees;
}

// The outputs as they are shown, with `changed` in `mode`; lined up again for its new size
// where they stand side by side at the top.
std::vector<OutputWish> as_it_stands(const std::vector<LaidOutput>& outputs, std::string_view changed,
                                     const MonitorMode& mode) {
    std::vector<OutputWish> plan;
    for (const LaidOutput& output : outputs)
        if (output.active)
            plan.push_back({output.name, true, output.x, output.y, output.name == changed ? mode : output.mode});
    const bool in_a_row = std::ranges::all_of(plan, [](const OutputWish& wish) { return wish.y == 0; }) &&
                          std::ranges::adjacent_find(
                              plan, [](const OutputWish& a, const OutputWish& b) { return a.x == b.x; }) == plan.end();
    // One output away from y 0 is enough to keep every position as it was read.
    if (!in_a_row) return plan;
    std::ranges::sort(plan, {}, &OutputWish::x);
    std::int32_t x = 0;
    for (OutputWish& wish : plan) {
        wish.x = x;
        // The lookup cannot fail, as the plan's names come from these same outputs, and each wish
        // here has a mode. If the left one of two shrinks from 1920 to 1280 at scale 1, the right
        // one moves from x 1920 to 1280.
        x += extent(*find_output(outputs, wish.name), *wish.mode);
    }
    return plan;
}

}  // namespace

// The pointer is good only as long as `outputs` lives unchanged.
const LaidOutput* find_output(const std::vector<LaidOutput>& outputs, std::string_view name) {
    const auto found = std::ranges::find(outputs, name, &LaidOutput::name);
    return found == outputs.end() ? nullptr : &*found;
}

// Outputs the plan does not name are not looked at, and an empty plan counts as carried out.
bool carried_out(const std::vector<LaidOutput>& outputs, const std::vector<OutputWish>& plan) {
    return std::ranges::all_of(plan, [&](const OutputWish& wish) { return carried_out(outputs, wish); });
}

// The primary mark counts only on an output that is shown; failing that the first shown one is
// taken, and null means none is on.
const LaidOutput* CompositorDisplayConfig::primary_of(const std::vector<LaidOutput>& outputs) {
    const auto first = std::ranges::find_if(outputs, [](const LaidOutput& o) { return o.active && o.primary; });
    if (first != outputs.end()) return &*first;
    const auto shown = std::ranges::find_if(outputs, &LaidOutput::active);
    return shown == outputs.end() ? nullptr : &*shown;
}

// If the outputs cannot be read, the stored modes are left as they were.
void CompositorDisplayConfig::remember_modes_at_start() {
    if (auto paths = active_paths()) stored_.remember(*paths);
}

std::expected<std::vector<DisplayPath>, std::uint32_t> CompositorDisplayConfig::active_paths() {
    const auto outputs = read_outputs();
    if (!outputs) return std::unexpected(unanswered);
    std::vector<DisplayPath> paths;
    for (const LaidOutput& output : *outputs)
        if (output.active) paths.push_back({output.name, output.x, output.y, output.mode});
    return paths;
}

std::optional<std::string> CompositorDisplayConfig::primary_monitor() {
    const auto outputs = read_outputs();
    const LaidOutput* primary = outputs ? primary_of(*outputs) : nullptr;
    if (primary == nullptr) return std::nullopt;
    return primary->name;
}

std::vector<MonitorMode> CompositorDisplayConfig::offered_modes(std::string_view monitor, std::size_t limit) {
    const auto outputs = read_outputs();
    const LaidOutput* found = outputs ? find_output(*outputs, monitor) : nullptr;
    if (found == nullptr) return {};
    std::vector<MonitorMode> modes;
    for (MonitorMode mode : found->modes) {
        if (modes.size() == limit) break;
        // The present rotation is put on each mode because change_mode applies the rotation it is
        // given; handing one of these back therefore keeps the screen's turn.
        mode.orientation_degrees = found->active ? found->mode.orientation_degrees : 0;
        modes.push_back(mode);
    }
    return modes;
}

std::optional<MonitorMode> CompositorDisplayConfig::current_mode(std::string_view monitor) {
    const auto outputs = read_outputs();
    const LaidOutput* found = outputs ? find_output(*outputs, monitor) : nullptr;
    if (found == nullptr || !found->active) return std::nullopt;
    return found->mode;
}

// Answers from memory without reading the outputs, so it also serves a monitor that is off.
std::optional<MonitorMode> CompositorDisplayConfig::stored_mode(std::string_view monitor) {
    return stored_.of(monitor);
}

std::int32_t CompositorDisplayConfig::change_mode(std::string_view monitor, const MonitorMode& mode) {
    const std::scoped_lock changing(changes_mutex_);
    const auto outputs = read_outputs();
    const LaidOutput* found = outputs ? find_output(*outputs, monitor) : nullptr;
    // An output that is off is refused like an unknown one, as as_it_stands plans only those
    // shown.
    if (found == nullptr || !found->active) return bad_param;
    const MonitorMode* offered = mode_like(*found, mode);
    if (offered == nullptr) return bad_mode;
    MonitorMode wanted = *offered;
    // Size and refresh rate come from the offered entry, which settles a requested rate of 0; the
    // rotation comes from the request.
    wanted.orientation_degrees = mode.orientation_degrees;
    if (const std::int32_t result = ask_for(as_it_stands(*outputs, monitor, wanted)); result != 0) return result;
    // Remembered only once the change was accepted, and as requested: a rate of 0 is stored as 0
    // and later matches any rate.
    stored_.remember(monitor, mode);
    return 0;
}

// Plans without asking for anything, so success means a plan exists for the outputs as just read,
// not that the change will be accepted.
std::int32_t CompositorDisplayConfig::validate_topology(DisplayTopology topology) {
    const auto outputs = read_outputs();
    if (!outputs) return not_supported;
    return stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*outputs, topology, stored); })
               ? 0
               : not_supported;
}

// Leaves the stored modes alone: they are read to choose modes for outputs being switched on, but
// not updated here.
std::int32_t CompositorDisplayConfig::apply_topology(DisplayTopology topology) {
    const std::scoped_lock changing(changes_mutex_);
    const auto outputs = read_outputs();
    if (!outputs) return not_supported;
    const auto plan =
        stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*outputs, topology, stored); });
    if (!plan) return not_supported;
    return ask_for(*plan);
}

}  // namespace zelvo::platform
