/*
 * Implements the display adapter on top of the platform display calls, translating modes both ways
 * and turning result codes into DisplayError. Guards run first and refuse sessions whose displays
 * cannot be reached or changed. Applying a configuration checks every requested mode against the
 * offered list, wakes dark screens if needed, changes modes and primary, and sets the topology
 * last. Modes already changed are put back when a later mode or the primary is refused.
 */
#include "apps/desktop/display_config_adapter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/result.hpp"
#include "platform/display_config.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

// Mode indices 0 to 4096 are read; a driver that reports more is cut there.
constexpr std::size_t most_listed_modes = 4097;

// The switch has no default, so a compiler can warn when an enumerator is added without a case. A
// value outside the enumerators falls through to Internal.
platform::DisplayTopology to_platform(TopologyMode mode) {
    switch (mode) {
        case TopologyMode::Internal: return platform::DisplayTopology::Internal;
        case TopologyMode::External: return platform::DisplayTopology::External;
        case TopologyMode::Clone: return platform::DisplayTopology::Clone;
        case TopologyMode::Extend: return platform::DisplayTopology::Extend;
    }
    return platform::DisplayTopology::Internal;
}

// Leaves 0, 90, 180 or 270; any other number becomes 0, so 45 is read as unrotated.
std::uint16_t known_orientation(std::uint16_t degrees) {
    return degrees == 90 || degrees == 180 || degrees == 270 ? degrees : 0;
}

// Orientation is normalised here and in to_monitor_mode, so modes read from the platform and modes
// sent to it follow one rule.
DisplayMode to_display_mode(std::string_view monitor, const platform::MonitorMode& mode) {
    return {std::string(monitor), mode.width, mode.height, mode.refresh_mhz,
            known_orientation(mode.orientation_degrees)};
}

platform::MonitorMode to_monitor_mode(const DisplayMode& mode) {
    return {mode.width, mode.height, mode.refresh_mhz, known_orientation(mode.orientation_degrees)};
}

// A mode with zero width or height counts as no mode, the same as a missing one.
bool shows_something(const std::optional<platform::MonitorMode>& mode) {
    return mode && mode->width != 0 && mode->height != 0;
}

// The detail names the call and its raw code: SDC_APPLY with result 5 gives
// "SetDisplayConfig(SDC_APPLY) 5".
DisplayError refused(DisplayError::Kind kind, std::string_view call, std::int32_t result) {
    return {kind, fmt::format("SetDisplayConfig({}) {}", call, result)};
}

// Derives the mode from where the active paths sit. Two paths both at (0, 0) are Clone; (0, 0) and
// (1920, 0) are Extend. Fewer than two answer Internal, whichever screen is lit, and that early
// return also keeps front() off an empty vector.
TopologyMode mode_of(const std::vector<platform::DisplayPath>& paths) {
    if (paths.size() < 2) return TopologyMode::Internal;
    const bool same_place = std::ranges::all_of(paths, [&](const platform::DisplayPath& path) {
        return path.x == paths.front().x && path.y == paths.front().y;
    });
    return same_place ? TopologyMode::Clone : TopologyMode::Extend;
}

}  // namespace

std::string WindowsDisplayConfigAdapter::describe() const { return "WindowsDisplayConfigAdapter"; }

// A session whose displays the hub cannot reach is said by its name, where the hub knows it.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::offered_guard() {
    // An empty optional means the displays can be reached; a present value refuses, even when the
    // session's name is empty.
    const std::optional<std::string> session = display_->session_without_displays();
    if (!session) return {};
    return std::unexpected(DisplayError{
        DisplayError::Kind::WindowsDoesNotAllow,
        session->empty()
            ? i18n::translate("backend.desktop.windowsAdapter.waylandOffersNoDisplays")
            : i18n::translate_with("backend.desktop.windowsAdapter.sessionOffersNoDisplays", {{"session", *session}})});
}

// Adds the remote session check to offered_guard, whose reason wins when both apply.
// query_topology uses offered_guard alone, so the configuration can still be read in a remote
// session while modes and changes are refused.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::local_guard() {
    TRY_VOID(offered_guard());
    if (!display_->remote_session()) return {};
    return std::unexpected(DisplayError{DisplayError::Kind::WindowsDoesNotAllow,
                                        i18n::translate("backend.desktop.windowsAdapter.youAreInRemote")});
}

std::expected<Topology, DisplayError> WindowsDisplayConfigAdapter::query_topology() {
    TRY_VOID(offered_guard());
    auto paths = display_->active_paths();
    if (!paths)
        return std::unexpected(
            DisplayError{DisplayError::Kind::CouldNotRead, fmt::format("QueryDisplayConfig {}", paths.error())});
    Topology topology{mode_of(*paths), {}, std::nullopt};
    for (const platform::DisplayPath& path : *paths) topology.modes.push_back(to_display_mode(path.monitor, path.mode));
    auto primary = display_->primary_monitor();
    // The primary is kept only if it is among the active modes, so a topology answered here never
    // names a primary it does not list.
    if (primary && std::ranges::find(topology.modes, *primary, &DisplayMode::monitor) != topology.modes.end())
        topology.primary = std::move(primary);
    return topology;
}

std::expected<std::vector<DisplayMode>, DisplayError> WindowsDisplayConfigAdapter::list_modes(
    std::string_view monitor) {
    TRY_VOID(local_guard());
    std::vector<DisplayMode> modes;
    for (const platform::MonitorMode& offered : display_->offered_modes(monitor, most_listed_modes)) {
        // Entries without a size are skipped, and repeats are dropped after conversion, since two
        // offered modes can become equal once their orientation is normalised.
        if (offered.width == 0 || offered.height == 0) continue;
        DisplayMode mode = to_display_mode(monitor, offered);
        if (std::ranges::find(modes, mode) == modes.end()) modes.push_back(std::move(mode));
    }
    // The monitor is the same in every entry and is left out of the key. Width decides first, then
    // height, refresh and orientation: 1920 by 1080 at 60000 comes before the same size at 144000.
    std::ranges::sort(modes, {}, [](const DisplayMode& mode) {
        return std::tuple(mode.width, mode.height, mode.refresh_mhz, mode.orientation_degrees);
    });
    return modes;
}

std::expected<DisplayMode, DisplayError> WindowsDisplayConfigAdapter::current_mode(std::string_view monitor) {
    TRY_VOID(local_guard());
    const auto current = display_->current_mode(monitor);
    if (shows_something(current)) return to_display_mode(monitor, *current);
    return std::unexpected(DisplayError{DisplayError::Kind::CouldNotRead,
                                        i18n::translate_with("backend.desktop.windowsAdapter.windowsDidNotReturn",
                                                             {{"monitor", std::string(monitor)}})});
}

// Without a usable stored mode the current one is answered instead, so an error from here is
// either a guard's or current_mode's.
std::expected<DisplayMode, DisplayError> WindowsDisplayConfigAdapter::registry_mode(std::string_view monitor) {
    TRY_VOID(local_guard());
    const auto stored = display_->stored_mode(monitor);
    if (shows_something(stored)) return to_display_mode(monitor, *stored);
    return current_mode(monitor);
}

// Only the topology mode is tested; the listed modes and the primary are not looked at.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::validate_topology(const Topology& topology) {
    TRY_VOID(local_guard());
    const std::int32_t result = display_->validate_topology(to_platform(topology.mode));
    if (result != 0)
        return std::unexpected(refused(DisplayError::Kind::WindowsRefusedThisConfiguration, "SDC_VALIDATE", result));
    return {};
}

// Changes one screen without any guard of its own; apply_topology has run the guard before this is
// reached.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::change_mode(const DisplayMode& mode) {
    const std::int32_t result = display_->change_mode(mode.monitor, to_monitor_mode(mode));
    if (result == 0) return {};
    return std::unexpected(DisplayError{
        DisplayError::Kind::ConfigurationWasNotApplied,
        i18n::translate_with(
            "backend.desktop.windowsAdapter.windowsRefusedModeOn",
            {{"mode", format_mode_label(mode)}, {"monitor", mode.monitor}, {"result", std::to_string(result)}})});
}

// Changes the screens one by one and undoes the finished ones if a later step is refused.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::change_modes_and_primary(const Topology& topology) {
    // Current modes must be read before the first change, or there would be nothing to go back to.
    // A screen whose mode cannot be read is left out and is not restored.
    std::vector<DisplayMode> previous;
    for (const DisplayMode& mode : topology.modes)
        if (auto current = current_mode(mode.monitor)) previous.push_back(*std::move(current));
    std::vector<std::string> changed;
    // The steps run in a lambda so that an early return from TRY_VOID ends only the steps, and the
    // restore below still runs.
    auto outcome = [&]() -> std::expected<void, DisplayError> {
        for (const DisplayMode& mode : topology.modes) {
            TRY_VOID(change_mode(mode));
            changed.push_back(mode.monitor);
        }
        // A primary is set only for Extend, and after all modes have been accepted.
        if (topology.mode != TopologyMode::Extend || !topology.primary) return {};
        const std::int32_t result = display_->set_primary(*topology.primary);
        if (result == 0) return {};
        return std::unexpected(
            DisplayError{DisplayError::Kind::ConfigurationWasNotApplied,
                         i18n::translate_with("backend.desktop.windowsAdapter.windowsRefusedToMake",
                                              {{"primary", *topology.primary}, {"result", std::to_string(result)}})});
    }();
    if (!outcome) {
        // Only screens that took their new mode are put back: if the first accepts and the second
        // is refused, just the first is restored. Results are ignored here so that the original
        // error is the one answered.
        for (const DisplayMode& mode : previous)
            if (std::ranges::find(changed, mode.monitor) != changed.end()) (void)change_mode(mode);
    }
    return outcome;
}

// Validates before applying, so a mode Windows refuses is reported as
// WindowsRefusedThisConfiguration with nothing applied.
std::expected<void, DisplayError> WindowsDisplayConfigAdapter::set_topology(TopologyMode mode) {
    TRY_VOID(local_guard());
    TRY_VOID(validate_topology(Topology{mode, {}, std::nullopt}));
    const std::int32_t result = display_->apply_topology(to_platform(mode));
    if (result != 0)
        return std::unexpected(refused(DisplayError::Kind::ConfigurationWasNotApplied, "SDC_APPLY", result));
    return {};
}

std::expected<void, DisplayError> WindowsDisplayConfigAdapter::apply_topology(const Topology& topology) {
    TRY_VOID(local_guard());
    // All modes are checked before anything changes, so one unsupported screen leaves the display
    // as it was. The request must equal an offered mode; no nearest one is looked for. With no
    // modes listed, this loop and the mode changes do nothing.
    for (const DisplayMode& requested : topology.modes) {
        const auto offered = TRY(list_modes(requested.monitor));
        if (std::ranges::find(offered, requested) == offered.end())
            return std::unexpected(DisplayError{DisplayError::Kind::ScreenDoesNotSupport, requested.monitor,
                                                format_mode_label(requested)});
    }
    // A screen that shows nothing now cannot take a mode: the topology brings it up first (as
    // when an extended configuration is restored from a single screen).
    const bool brings_up_screens = std::ranges::any_of(topology.modes, [&](const DisplayMode& mode) {
        return !shows_something(display_->current_mode(mode.monitor));
    });
    if (brings_up_screens) TRY_VOID(set_topology(topology.mode));
    TRY_VOID(change_modes_and_primary(topology));
    // The topology is set after the modes in every successful run, so when screens had to be
    // brought up it is set twice.
    return set_topology(topology.mode);
}

}  // namespace zelvo::desktop
