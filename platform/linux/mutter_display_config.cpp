#include "platform/linux/mutter_display_config.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

using namespace display_results;
constexpr std::uint32_t unanswered = 31;

constexpr const char* mutter_name = "org.gnome.Mutter.DisplayConfig";
constexpr const char* mutter_path = "/org/gnome/Mutter/DisplayConfig";
constexpr std::uint32_t verify_method = 0;
constexpr std::uint32_t persistent_method = 2;
// The properties' layout mode: logical monitors sized by their scale, or by their pixels.
constexpr std::uint32_t logical_layout = 1;

struct Mode {
    std::string id;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double refresh = 0;
    bool current = false;
    bool preferred = false;
};

struct Monitor {
    std::string connector;
    std::vector<Mode> modes;
    bool builtin = false;
    [[nodiscard]] const Mode* current() const {
        const auto found = std::ranges::find_if(modes, &Mode::current);
        return found == modes.end() ? nullptr : &*found;
    }
};

// One logical monitor of a configuration, as read or as asked for: its place, scale and
// transform, and the monitors it shows with the mode each shows.
struct Logical {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::vector<std::pair<std::string, std::string>> shown;  // connector, mode id
};

struct State {
    std::uint32_t serial = 0;
    std::vector<Monitor> monitors;
    std::vector<Logical> logical;
    std::uint32_t layout_mode = 2;

    [[nodiscard]] const Monitor* monitor(std::string_view connector) const {
        const auto found = std::ranges::find(monitors, connector, &Monitor::connector);
        return found == monitors.end() ? nullptr : &*found;
    }
    [[nodiscard]] const Logical* showing(std::string_view connector) const {
        for (const Logical& each : logical)
            if (std::ranges::any_of(each.shown, [&](const auto& shown) { return shown.first == connector; }))
                return &each;
        return nullptr;
    }
};

std::uint32_t millihertz(double refresh) { return static_cast<std::uint32_t>(std::lround(refresh * 1000)); }
std::uint16_t degrees_of(std::uint32_t transform) { return static_cast<std::uint16_t>((transform % 4) * 90); }
std::uint32_t transform_of(std::uint16_t degrees) { return (degrees / 90U) % 4U; }

MonitorMode monitor_mode(const Mode& mode, std::uint32_t transform) {
    return {static_cast<std::uint32_t>(mode.width), static_cast<std::uint32_t>(mode.height), millihertz(mode.refresh),
            degrees_of(transform)};
}

bool flag_of(GVariant* properties, const char* name) {
    gboolean value = FALSE;
    return g_variant_lookup(properties, name, "b", &value) != FALSE && value != FALSE;
}

Monitor monitor_of(GVariant* entry) {
    Monitor monitor;
    GVariant* spec = g_variant_get_child_value(entry, 0);
    const gchar* connector = nullptr;
    g_variant_get_child(spec, 0, "&s", &connector);
    monitor.connector = connector;
    g_variant_unref(spec);
    GVariant* modes = g_variant_get_child_value(entry, 1);
    for (gsize index = 0; index < g_variant_n_children(modes); ++index) {
        GVariant* each = g_variant_get_child_value(modes, index);
        Mode mode;
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(each, "(&siiddad@a{sv})", &id, &mode.width, &mode.height, &mode.refresh, nullptr, nullptr,
                      &properties);
        mode.id = id;
        mode.current = flag_of(properties, "is-current");
        mode.preferred = flag_of(properties, "is-preferred");
        g_variant_unref(properties);
        g_variant_unref(each);
        monitor.modes.push_back(std::move(mode));
    }
    g_variant_unref(modes);
    GVariant* properties = g_variant_get_child_value(entry, 2);
    monitor.builtin = flag_of(properties, "is-builtin");
    g_variant_unref(properties);
    return monitor;
}

Logical logical_of(GVariant* entry, const std::vector<Monitor>& monitors) {
    Logical logical;
    gboolean primary = FALSE;
    g_variant_get_child(entry, 0, "i", &logical.x);
    g_variant_get_child(entry, 1, "i", &logical.y);
    g_variant_get_child(entry, 2, "d", &logical.scale);
    g_variant_get_child(entry, 3, "u", &logical.transform);
    g_variant_get_child(entry, 4, "b", &primary);
    logical.primary = primary != FALSE;
    GVariant* specs = g_variant_get_child_value(entry, 5);
    for (gsize index = 0; index < g_variant_n_children(specs); ++index) {
        GVariant* spec = g_variant_get_child_value(specs, index);
        const gchar* connector = nullptr;
        g_variant_get_child(spec, 0, "&s", &connector);
        const auto monitor = std::ranges::find(monitors, std::string_view(connector), &Monitor::connector);
        if (monitor != monitors.end())
            if (const Mode* current = monitor->current()) logical.shown.emplace_back(connector, current->id);
        g_variant_unref(spec);
    }
    g_variant_unref(specs);
    return logical;
}

// A call to Mutter on the bus at `address`: its reply, or null.
GVariant* call(const std::string& address, const char* method, GVariant* parameters, const GVariantType* reply) {
    GError* error = nullptr;
    GDBusConnection* bus = open_bus_at(address.c_str(), &error);
    if (bus == nullptr) {
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        g_clear_error(&error);
        return nullptr;
    }
    GVariant* answer = g_dbus_connection_call_sync(bus, mutter_name, mutter_path, mutter_name, method, parameters,
                                                   reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return answer;
}

std::optional<State> read_state(const std::string& address) {
    GVariant* answer = call(address, "GetCurrentState", nullptr,
                            G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"));
    if (answer == nullptr) return std::nullopt;
    State state;
    g_variant_get_child(answer, 0, "u", &state.serial);
    GVariant* monitors = g_variant_get_child_value(answer, 1);
    for (gsize index = 0; index < g_variant_n_children(monitors); ++index) {
        GVariant* entry = g_variant_get_child_value(monitors, index);
        state.monitors.push_back(monitor_of(entry));
        g_variant_unref(entry);
    }
    g_variant_unref(monitors);
    GVariant* logical = g_variant_get_child_value(answer, 2);
    for (gsize index = 0; index < g_variant_n_children(logical); ++index) {
        GVariant* entry = g_variant_get_child_value(logical, index);
        state.logical.push_back(logical_of(entry, state.monitors));
        g_variant_unref(entry);
    }
    g_variant_unref(logical);
    GVariant* properties = g_variant_get_child_value(answer, 3);
    (void)g_variant_lookup(properties, "layout-mode", "u", &state.layout_mode);
    g_variant_unref(properties);
    g_variant_unref(answer);
    return state;
}

// The configuration Mutter is asked for: `plan` on the state's serial, by `method`.
std::int32_t ask_for(const std::string& address, const State& state, const std::vector<Logical>& plan,
                     std::uint32_t method) {
    GVariantBuilder logical;
    g_variant_builder_init(&logical, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
    for (const Logical& each : plan) {
        GVariantBuilder shown;
        g_variant_builder_init(&shown, G_VARIANT_TYPE("a(ssa{sv})"));
        for (const auto& [connector, mode] : each.shown)
            g_variant_builder_add(&shown, "(ss@a{sv})", connector.c_str(), mode.c_str(),
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        g_variant_builder_add(&logical, "(iidub@a(ssa{sv}))", each.x, each.y, each.scale, each.transform,
                              static_cast<gboolean>(each.primary), g_variant_builder_end(&shown));
    }
    GVariant* parameters =
        g_variant_new("(uu@a(iiduba(ssa{sv}))@a{sv})", state.serial, method, g_variant_builder_end(&logical),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    GVariant* answer = call(address, "ApplyMonitorsConfig", parameters, nullptr);
    if (answer == nullptr) return change_failed;
    g_variant_unref(answer);
    return 0;
}

// The size a logical monitor takes in the layout: its mode's, turned, and scaled where Mutter
// lays logical monitors out by their scale.
std::pair<std::int32_t, std::int32_t> extent(const State& state, const Logical& logical) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    for (const auto& [connector, id] : logical.shown) {
        const Monitor* monitor = state.monitor(connector);
        const auto mode = std::ranges::find(monitor->modes, id, &Mode::id);
        width = std::max(width, mode->width);
        height = std::max(height, mode->height);
    }
    if (logical.transform % 2 == 1) std::swap(width, height);
    if (state.layout_mode == logical_layout && logical.scale > 0)
        return {static_cast<std::int32_t>(std::lround(width / logical.scale)),
                static_cast<std::int32_t>(std::lround(height / logical.scale))};
    return {width, height};
}

// The logical monitors lined up from x 0 at the top, in the order given, so that they touch
// and do not overlap as Mutter requires.
void line_up(const State& state, std::vector<Logical>& plan) {
    std::int32_t x = 0;
    for (Logical& each : plan) {
        each.x = x;
        each.y = 0;
        x += extent(state, each).first;
    }
}

const Mode* mode_like(const Monitor& monitor, const MonitorMode& wanted) {
    const auto found = std::ranges::find_if(monitor.modes, [&](const Mode& mode) {
        return mode.width == static_cast<std::int32_t>(wanted.width) &&
               mode.height == static_cast<std::int32_t>(wanted.height) &&
               (wanted.refresh_mhz == 0 || millihertz(mode.refresh) == wanted.refresh_mhz);
    });
    return found == monitor.modes.end() ? nullptr : &*found;
}

// The mode a monitor comes up in: the one it shows, else the one last stored, else its
// preferred one, else its first.
const Mode* mode_to_show(const Monitor& monitor, const StoredModes::Modes& stored) {
    if (const Mode* current = monitor.current()) return current;
    if (const auto found = stored.find(monitor.connector); found != stored.end())
        if (const Mode* mode = mode_like(monitor, found->second)) return mode;
    const auto preferred = std::ranges::find_if(monitor.modes, &Mode::preferred);
    if (preferred != monitor.modes.end()) return &*preferred;
    return monitor.modes.empty() ? nullptr : &monitor.modes.front();
}

const Monitor* built_in(const State& state) {
    const auto found = std::ranges::find_if(state.monitors, &Monitor::builtin);
    if (found != state.monitors.end()) return &*found;
    return state.monitors.empty() ? nullptr : &state.monitors.front();
}

std::optional<Logical> alone(const State& state, const Monitor* monitor, const StoredModes::Modes& stored) {
    const Mode* mode = monitor != nullptr ? mode_to_show(*monitor, stored) : nullptr;
    if (mode == nullptr) return std::nullopt;
    Logical logical;
    logical.primary = true;
    if (const Logical* shown = state.showing(monitor->connector)) {
        logical.scale = shown->scale;
        logical.transform = shown->transform;
    }
    logical.shown.emplace_back(monitor->connector, mode->id);
    return logical;
}

std::optional<std::vector<Logical>> plan_topology(const State& state, DisplayTopology topology,
                                                  const StoredModes::Modes& stored) {
    const Monitor* internal = built_in(state);
    switch (topology) {
        case DisplayTopology::Internal: {
            auto single = alone(state, internal, stored);
            if (!single) return std::nullopt;
            return std::vector{*single};
        }
        case DisplayTopology::External: {
            const auto other = std::ranges::find_if(state.monitors, [&](const Monitor& m) { return &m != internal; });
            if (other == state.monitors.end()) return std::nullopt;
            auto single = alone(state, &*other, stored);
            if (!single) return std::nullopt;
            return std::vector{*single};
        }
        case DisplayTopology::Clone: {
            const Mode* first = internal != nullptr ? mode_to_show(*internal, stored) : nullptr;
            if (first == nullptr || state.monitors.size() < 2) return std::nullopt;
            Logical logical;
            logical.primary = true;
            for (const Monitor& monitor : state.monitors) {
                const auto same = std::ranges::find_if(monitor.modes, [&](const Mode& mode) {
                    return mode.width == first->width && mode.height == first->height;
                });
                if (same == monitor.modes.end()) return std::nullopt;
                logical.shown.emplace_back(monitor.connector, same->id);
            }
            return std::vector{logical};
        }
        case DisplayTopology::Extend: {
            std::vector<const Monitor*> order;
            for (const Monitor& monitor : state.monitors) order.push_back(&monitor);
            // The shown ones keep their order; the others follow.
            std::ranges::stable_sort(order, {}, [&](const Monitor* monitor) {
                const Logical* shown = state.showing(monitor->connector);
                return shown != nullptr ? shown->x : std::numeric_limits<std::int32_t>::max();
            });
            std::vector<Logical> plan;
            bool primary_kept = false;
            for (const Monitor* monitor : order) {
                auto single = alone(state, monitor, stored);
                if (!single) continue;
                const Logical* shown = state.showing(monitor->connector);
                single->primary = shown != nullptr && shown->primary && !primary_kept;
                primary_kept = primary_kept || single->primary;
                plan.push_back(std::move(*single));
            }
            if (plan.empty()) return std::nullopt;
            if (!primary_kept) plan.front().primary = true;
            line_up(state, plan);
            return plan;
        }
    }
    return std::nullopt;
}

// The logical monitors as they are, in the order they stand.
std::vector<Logical> as_it_stands(const State& state) {
    std::vector<Logical> plan = state.logical;
    std::ranges::sort(plan, {}, [](const Logical& logical) { return std::pair(logical.y, logical.x); });
    return plan;
}

}  // namespace

MutterDisplayConfig::MutterDisplayConfig(std::string bus, std::string wayland_display)
    : bus_(std::move(bus)), wayland_display_(std::move(wayland_display)) {
    if (auto paths = active_paths()) stored_.remember(*paths);
}

std::string MutterDisplayConfig::describe() const { return fmt::format("MutterDisplayConfig {{ bus: \"{}\" }}", bus_); }

DisplayRestoreTarget MutterDisplayConfig::restore_target() const {
    return {{{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"WAYLAND_DISPLAY", wayland_display_}}};
}

std::expected<std::vector<DisplayPath>, std::uint32_t> MutterDisplayConfig::active_paths() {
    const auto state = read_state(bus_);
    if (!state) return std::unexpected(unanswered);
    std::vector<DisplayPath> paths;
    for (const Logical& logical : state->logical)
        for (const auto& [connector, id] : logical.shown) {
            const Monitor* monitor = state->monitor(connector);
            const auto mode = std::ranges::find(monitor->modes, id, &Mode::id);
            paths.push_back({connector, logical.x, logical.y, monitor_mode(*mode, logical.transform)});
        }
    return paths;
}

std::expected<std::vector<SystemMonitor>, std::uint32_t> MutterDisplayConfig::monitors() {
    const auto state = read_state(bus_);
    if (!state) return std::unexpected(unanswered);
    std::vector<SystemMonitor> monitors;
    for (const Logical& logical : state->logical) {
        const auto [width, height] = extent(*state, logical);
        for (const auto& [connector, id] : logical.shown) {
            const Monitor* monitor = state->monitor(connector);
            const auto mode = std::ranges::find(monitor->modes, id, &Mode::id);
            const ScreenRect bounds{logical.x, logical.y, width, height};
            monitors.push_back({connector, bounds, bounds, logical.primary,
                                static_cast<std::uint32_t>(logical.transform % 2 == 1 ? mode->height : mode->width)});
        }
    }
    return monitors;
}

std::optional<std::string> MutterDisplayConfig::primary_monitor() {
    const auto state = read_state(bus_);
    if (!state) return std::nullopt;
    for (const Logical& logical : state->logical)
        if (logical.primary && !logical.shown.empty()) return logical.shown.front().first;
    return std::nullopt;
}

std::vector<MonitorMode> MutterDisplayConfig::offered_modes(std::string_view monitor, std::size_t limit) {
    const auto state = read_state(bus_);
    const Monitor* found = state ? state->monitor(monitor) : nullptr;
    if (found == nullptr) return {};
    const Logical* shown = state->showing(monitor);
    std::vector<MonitorMode> modes;
    for (const Mode& mode : found->modes) {
        if (modes.size() == limit) break;
        modes.push_back(monitor_mode(mode, shown != nullptr ? shown->transform : 0));
    }
    return modes;
}

std::optional<MonitorMode> MutterDisplayConfig::current_mode(std::string_view monitor) {
    const auto state = read_state(bus_);
    const Monitor* found = state ? state->monitor(monitor) : nullptr;
    const Logical* shown = found != nullptr ? state->showing(monitor) : nullptr;
    const Mode* current = found != nullptr ? found->current() : nullptr;
    if (shown == nullptr || current == nullptr) return std::nullopt;
    return monitor_mode(*current, shown->transform);
}

std::optional<MonitorMode> MutterDisplayConfig::stored_mode(std::string_view monitor) { return stored_.of(monitor); }

std::int32_t MutterDisplayConfig::change_mode(std::string_view monitor, const MonitorMode& mode) {
    const std::scoped_lock changing(changes_mutex_);
    const auto state = read_state(bus_);
    const Monitor* found = state ? state->monitor(monitor) : nullptr;
    if (found == nullptr || state->showing(monitor) == nullptr) return bad_param;
    const Mode* wanted = mode_like(*found, mode);
    if (wanted == nullptr) return bad_mode;
    std::vector<Logical> plan = as_it_stands(*state);
    for (Logical& logical : plan)
        for (auto& [connector, id] : logical.shown)
            if (connector == monitor) {
                id = wanted->id;
                logical.transform = transform_of(mode.orientation_degrees);
            }
    // Shown side by side, the screens are lined up again for the new size; cloned ones stay.
    if (std::ranges::all_of(plan, [](const Logical& logical) { return logical.y == 0; })) line_up(*state, plan);
    if (const std::int32_t result = ask_for(bus_, *state, plan, persistent_method); result != 0) return result;
    stored_.remember(monitor, mode);
    return 0;
}

std::int32_t MutterDisplayConfig::set_primary(std::string_view monitor) {
    const std::scoped_lock changing(changes_mutex_);
    const auto state = read_state(bus_);
    if (!state || state->showing(monitor) == nullptr) return bad_param;
    std::vector<Logical> plan = as_it_stands(*state);
    for (Logical& logical : plan)
        logical.primary = std::ranges::any_of(logical.shown, [&](const auto& shown) { return shown.first == monitor; });
    return ask_for(bus_, *state, plan, persistent_method);
}

std::int32_t MutterDisplayConfig::validate_topology(DisplayTopology topology) {
    return this->topology(topology, false);
}

std::int32_t MutterDisplayConfig::apply_topology(DisplayTopology topology) {
    const std::scoped_lock changing(changes_mutex_);
    return this->topology(topology, true);
}

std::int32_t MutterDisplayConfig::topology(DisplayTopology topology, bool apply) {
    const auto state = read_state(bus_);
    if (!state) return not_supported;
    const auto plan =
        stored_.with([&](const StoredModes::Modes& stored) { return plan_topology(*state, topology, stored); });
    if (!plan) return not_supported;
    const std::int32_t result = ask_for(bus_, *state, *plan, apply ? persistent_method : verify_method);
    return result == 0 || apply ? result : not_supported;
}

}  // namespace zelvo::platform
