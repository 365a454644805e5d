/*
 * Turns a requested display configuration into a checked preview, and separately applies one and
 * compares the display's read-back with the request. A screen profile first becomes a Topology in
 * requested_by, then takes the same path as a direct request: read the current configuration, look
 * up each mode in its monitor's list, have the adapter validate the whole, and word the
 * differences. Planning calls only the adapter's reading and validating operations; the one call
 * that changes the displays is in apply_and_observe, which does not itself check that a preview
 * was made. TRY and TRY_VOID pass an error straight up, so the first failing step ends the plan.
 */
#include "apps/desktop/display_planning.hpp"

#include <algorithm>

#include "core/result.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::desktop {
namespace {

DisplayError no_modes_listed(std::string_view monitor) {
    return {DisplayError::Kind::CouldNotRead,
            i18n::translate_with("backend.desktop.display.windowsDidNotReturn", {{"monitor", std::string(monitor)}})};
}

DisplayError not_connected(std::string_view monitor) {
    return {DisplayError::Kind::ScreenIsNotConnected, std::string(monitor)};
}

// The monitor's list, which must hold `wanted` exactly.
std::expected<void, DisplayError> check_offered(DisplayAdapter& adapter, const DisplayMode& wanted) {
    const std::vector<DisplayMode> offered = TRY(adapter.list_modes(wanted.monitor));
    // An empty list counts as a failed read. Without this test the search below would fail too and
    // blame the mode as unsupported.
    if (offered.empty()) return std::unexpected(no_modes_listed(wanted.monitor));
    // Equality covers every field, so nothing is rounded: a wanted 59940 mHz is refused when the
    // list holds only 60000, and so is a mode whose orientation differs.
    if (std::ranges::find(offered, wanted) == offered.end())
        return std::unexpected(
            DisplayError{DisplayError::Kind::ScreenDoesNotSupport, wanted.monitor, format_mode_label(wanted)});
    return {};
}

bool is_connected(const std::vector<std::string>& monitors, std::string_view key) {
    return std::ranges::find(monitors, key) != monitors.end();
}

std::vector<std::string> change_warnings(const Topology& previous, const Topology& requested) {
    std::vector<std::string> warnings;
    if (previous.mode != requested.mode)
        warnings.push_back(i18n::translate_with(
            "backend.desktop.display.displayLayoutChangesFrom",
            {{"mode", topology_mode_label(previous.mode)}, {"mode2", topology_mode_label(requested.mode)}}));
    // Whole modes are compared, so a screen that lights up and one that only changes its refresh
    // rate get the same warning.
    for (const DisplayMode& mode : requested.modes)
        if (std::ranges::find(previous.modes, mode) == previous.modes.end())
            warnings.push_back(i18n::translate_with("backend.desktop.display.screenChangesTo",
                                                    {{"monitor", mode.monitor}, {"mode", format_mode_label(mode)}}));
    // Here only the monitor key is compared, so a screen with a new mode is not also reported as
    // going dark. With A and B showing and a request for A alone at another rate, A gets the
    // warning above and B gets this one.
    for (const DisplayMode& mode : previous.modes)
        if (std::ranges::find(requested.modes, mode.monitor, &DisplayMode::monitor) == requested.modes.end())
            warnings.push_back(i18n::translate_with("backend.desktop.display.screenStopsDisplayingImage",
                                                    {{"monitor", mode.monitor}}));
    // Every extend preview says that the side-by-side arrangement is left as it is.
    if (requested.mode == TopologyMode::Extend)
        warnings.push_back(i18n::translate("backend.desktop.display.arrangementStaysAsIs"));
    return warnings;
}

// Every connected monitor's mode, the wanted one where given; every wanted key must be connected.
std::expected<std::vector<DisplayMode>, DisplayError> all_screen_modes(DisplayAdapter& adapter,
                                                                       const std::vector<std::string>& monitors,
                                                                       const WantedModes& wanted) {
    // Checked up front because the loop below walks the connected monitors: a wanted key outside
    // that list would otherwise be dropped without a word.
    for (const auto& [key, mode] : wanted)
        if (!is_connected(monitors, key)) return std::unexpected(not_connected(key));
    std::vector<DisplayMode> modes;
    for (const std::string& monitor : monitors) {
        const auto found = wanted.find(monitor);
        // A monitor without a wanted mode passes nullopt and so keeps its current one. The result
        // follows the order of `monitors`, not the key order of the map.
        modes.push_back(TRY(resolve_screen_mode(
            adapter, monitor, found == wanted.end() ? std::nullopt : std::optional<DisplayMode>(found->second))));
    }
    return modes;
}

// Builds the configuration a profile stands for. The primary is the chosen screen for a single
// screen, the current one (possibly absent) for duplicate, and the profile's own for extend.
std::expected<Topology, DisplayError> requested_by(DisplayAdapter& adapter, const std::vector<std::string>& monitors,
                                                   const std::optional<std::string>& current_primary,
                                                   const ScreenProfile& profile) {
    if (const auto* single = std::get_if<SingleScreen>(&profile)) {
        if (!is_connected(monitors, single->monitor)) return std::unexpected(not_connected(single->monitor));
        const DisplayMode mode = TRY(resolve_screen_mode(adapter, single->monitor, single->wanted));
        // The current primary decides the kind: with "A" primary, a profile for "A" gives Internal
        // and one for "B" gives External. An absent primary equals no key, so it gives External as
        // well.
        const TopologyMode kind = current_primary == single->monitor ? TopologyMode::Internal : TopologyMode::External;
        return Topology{kind, {mode}, single->monitor};
    }
    if (const auto* duplicate = std::get_if<DuplicateScreens>(&profile))
        return Topology{TopologyMode::Clone, TRY(all_screen_modes(adapter, monitors, duplicate->wanted)),
                        current_primary};
    // Only ExtendScreens is left at this point. A further alternative in ScreenProfile needs its
    // own branch above, or this std::get would throw.
    const auto& extend = std::get<ExtendScreens>(profile);
    if (!is_connected(monitors, extend.primary)) return std::unexpected(not_connected(extend.primary));
    return Topology{TopologyMode::Extend, TRY(all_screen_modes(adapter, monitors, extend.wanted)), extend.primary};
}

}  // namespace

std::expected<DisplayMode, DisplayError> resolve_screen_mode(DisplayAdapter& adapter, std::string_view monitor,
                                                             const std::optional<DisplayMode>& wanted) {
    // The current mode is returned without a look at the offered list; plan_topology_change makes
    // that check later for every mode in the request.
    if (!wanted) return adapter.current_mode(monitor);
    const std::vector<DisplayMode> offered = TRY(adapter.list_modes(monitor));
    if (offered.empty()) return std::unexpected(no_modes_listed(monitor));
    if (std::ranges::find(offered, *wanted) == offered.end())
        return std::unexpected(
            DisplayError{DisplayError::Kind::ScreenDoesNotSupport, std::string(monitor), format_mode_label(*wanted)});
    return *wanted;
}

std::expected<TopologyPreview, DisplayError> plan_topology_change(DisplayAdapter& adapter, const Topology& requested) {
    Topology previous = TRY(adapter.query_topology());
    // Modes are checked before the topology, so an unsupported mode is reported with its monitor
    // and label rather than as a general refusal. Current modes filled in by a profile pass
    // through here too.
    for (const DisplayMode& mode : requested.modes) TRY_VOID(check_offered(adapter, mode));
    TRY_VOID(adapter.validate_topology(requested));
    // The warnings must be built before `previous` is moved into the preview below.
    std::vector<std::string> warnings = change_warnings(previous, requested);
    return TopologyPreview{std::move(previous), requested, std::move(warnings)};
}

std::expected<TopologyPreview, DisplayError> plan_screen_profile(DisplayAdapter& adapter,
                                                                 const std::vector<std::string>& monitors,
                                                                 const std::optional<std::string>& current_primary,
                                                                 const ScreenProfile& profile) {
    // Needed ahead of the profile itself: duplicate with no monitors would otherwise yield a Clone
    // topology with an empty mode list.
    if (monitors.empty())
        return std::unexpected(DisplayError{DisplayError::Kind::WindowsDoesNotAllow,
                                            i18n::translate("backend.desktop.display.noConnectedScreenWas")});
    const Topology requested = TRY(requested_by(adapter, monitors, current_primary, profile));
    return plan_topology_change(adapter, requested);
}

TopologyApplyOutcome apply_and_observe(DisplayAdapter& adapter, const Topology& requested) {
    if (auto applied = adapter.apply_topology(requested); !applied) {
        std::string reason = render(applied.error().localize());
        if (applied.error().kind == DisplayError::Kind::WindowsDoesNotAllow)
            return TopologyUnsupported{std::move(reason)};
        return TopologyRefused{std::move(reason)};
    }
    // The change has been accepted by now, so a TopologyRefused from a failed read-back does not
    // mean that the displays are as they were.
    auto observed = adapter.query_topology();
    if (!observed) return TopologyRefused{render(observed.error().localize())};
    // A request without a primary leaves the primary as it is: any primary the display reports
    // is what was asked.
    Topology judged = *observed;
    // Only the copy used for the comparison loses its primary; the outcomes below carry `observed`
    // with the primary the display really reported.
    if (!requested.primary) judged.primary.reset();
    if (topology_matches(judged, requested)) return TopologyApplied{std::move(*observed)};
    return TopologyAppliedDifferently{requested, std::move(*observed)};
}

std::expected<MonitorModeSet, DisplayError> read_monitor_modes(DisplayAdapter& adapter, std::string_view monitor) {
    std::vector<DisplayMode> modes = TRY(adapter.list_modes(monitor));
    // Stops before the current and stored modes are asked for; a set is returned only when all
    // three reads succeed.
    if (modes.empty()) return std::unexpected(no_modes_listed(monitor));
    DisplayMode current = TRY(adapter.current_mode(monitor));
    DisplayMode preferred = TRY(adapter.registry_mode(monitor));
    return MonitorModeSet{std::string(monitor), std::move(modes), std::move(current), std::move(preferred)};
}

}  // namespace zelvo::desktop
