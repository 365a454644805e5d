#include "platform/linux/kwin_outputs.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "kde-output-device-v2.h"
#include "kde-output-management-v2.h"
#include "kde-output-order-v1.h"

namespace zelvo::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto answer_limit = std::chrono::seconds(5);
// The versions whose requests and events this client knows.
constexpr std::uint32_t device_version = 2;
constexpr std::uint32_t management_version = 3;
// Where KWin's output management takes an output's place in its order.
constexpr std::uint32_t priority_since = 3;
// KWin's transforms: the four turns, then the same turns of the mirrored picture.
constexpr std::int32_t mirrored = 4;

struct Mode {
    kde_output_device_mode_v2* proxy = nullptr;
    MonitorMode mode;
};

struct Device {
    kde_output_device_v2* proxy = nullptr;
    LaidOutput output;
    std::int32_t transform = 0;
    std::vector<std::unique_ptr<Mode>> modes;
    kde_output_device_mode_v2* current = nullptr;
    bool done = false;

    [[nodiscard]] const Mode* mode_like(const MonitorMode& wanted) const {
        const auto found = std::ranges::find_if(modes, [&](const auto& mode) {
            return mode->mode.width == wanted.width && mode->mode.height == wanted.height &&
                   (wanted.refresh_mhz == 0 || mode->mode.refresh_mhz == wanted.refresh_mhz);
        });
        return found == modes.end() ? nullptr : found->get();
    }
};

// One connection to the compositor with every output device, the order and the management bound.
struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    kde_output_management_v2* management = nullptr;
    std::uint32_t management_version = 0;
    kde_output_order_v1* order = nullptr;
    std::vector<std::string> order_names;
    std::vector<std::string> next_order;
    bool order_done = false;
    std::vector<std::unique_ptr<Device>> devices;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        for (auto& device : devices) {
            for (auto& mode : device->modes) kde_output_device_mode_v2_destroy(mode->proxy);
            kde_output_device_v2_destroy(device->proxy);
        }
        if (order != nullptr) kde_output_order_v1_destroy(order);
        if (management != nullptr) kde_output_management_v2_destroy(management);
        if (registry != nullptr) wl_registry_destroy(registry);
        if (display != nullptr) wl_display_disconnect(display);
    }
};

// Dispatches the compositor's events until `ready` holds; false when the connection breaks or
// the deadline passes first.
template <class Ready>
bool dispatch_until(wl_display* display, Ready ready, Clock::time_point deadline) {
    while (!ready()) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        if (ready()) {
            wl_display_cancel_read(display);
            return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready_to_read{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&ready_to_read, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

void synced(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

// Every event the compositor sent before this request has been dispatched.
bool roundtrip(wl_display* display, Clock::time_point deadline) {
    static const wl_callback_listener listener{.done = synced};
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &listener, &done);
    if (dispatch_until(
            display, [&] { return done; }, deadline))
        return true;
    // It never came: no event reaches the flag once its callback is gone.
    wl_callback_destroy(callback);
    return false;
}

Device& device_of(void* data) { return *static_cast<Device*>(data); }

void mode_size(void* data, kde_output_device_mode_v2*, std::int32_t width, std::int32_t height) {
    static_cast<Mode*>(data)->mode.width = static_cast<std::uint32_t>(std::max(width, 0));
    static_cast<Mode*>(data)->mode.height = static_cast<std::uint32_t>(std::max(height, 0));
}
void mode_refresh(void* data, kde_output_device_mode_v2*, std::int32_t refresh) {
    static_cast<Mode*>(data)->mode.refresh_mhz = static_cast<std::uint32_t>(std::max(refresh, 0));
}
void mode_preferred(void*, kde_output_device_mode_v2*) {}
// A removed mode is dropped from its device when the device's next done comes; until then it
// keeps its size so that the device's events still find it.
void mode_removed(void* data, kde_output_device_mode_v2*) { static_cast<Mode*>(data)->mode = {}; }

const kde_output_device_mode_v2_listener mode_listener{
    .size = mode_size, .refresh = mode_refresh, .preferred = mode_preferred, .removed = mode_removed};

void device_geometry(void* data, kde_output_device_v2*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                     std::int32_t, const char*, const char*, std::int32_t transform) {
    device_of(data).output.x = x;
    device_of(data).output.y = y;
    device_of(data).transform = transform;
}
void device_current_mode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
    device_of(data).current = mode;
}
void device_mode(void* data, kde_output_device_v2*, kde_output_device_mode_v2* proxy) {
    auto mode = std::make_unique<Mode>();
    mode->proxy = proxy;
    kde_output_device_mode_v2_add_listener(proxy, &mode_listener, mode.get());
    device_of(data).modes.push_back(std::move(mode));
}
void device_done(void* data, kde_output_device_v2*) {
    Device& device = device_of(data);
    std::erase_if(device.modes, [&](const auto& mode) {
        if (mode->mode.width > 0) return false;
        if (device.current == mode->proxy) device.current = nullptr;
        kde_output_device_mode_v2_destroy(mode->proxy);
        return true;
    });
    LaidOutput& output = device.output;
    output.modes.clear();
    for (const auto& mode : device.modes) output.modes.push_back(mode->mode);
    output.mode = {};
    const auto current = std::ranges::find(device.modes, device.current, &Mode::proxy);
    if (current != device.modes.end()) output.mode = (*current)->mode;
    output.mode.orientation_degrees = static_cast<std::uint16_t>((device.transform % mirrored) * 90);
    device.done = true;
}
void device_scale(void* data, kde_output_device_v2*, wl_fixed_t factor) {
    const double scale = wl_fixed_to_double(factor);
    device_of(data).output.scale = scale > 0 ? scale : 1;
}
void device_edid(void*, kde_output_device_v2*, const char*) {}
void device_enabled(void* data, kde_output_device_v2*, std::int32_t enabled) {
    device_of(data).output.active = enabled != 0;
}
void device_text(void*, kde_output_device_v2*, const char*) {}
void device_number(void*, kde_output_device_v2*, std::uint32_t) {}
void device_name(void* data, kde_output_device_v2*, const char* name) { device_of(data).output.name = name; }

const kde_output_device_v2_listener device_listener{.geometry = device_geometry,
                                                    .current_mode = device_current_mode,
                                                    .mode = device_mode,
                                                    .done = device_done,
                                                    .scale = device_scale,
                                                    .edid = device_edid,
                                                    .enabled = device_enabled,
                                                    .uuid = device_text,
                                                    .serial_number = device_text,
                                                    .eisa_id = device_text,
                                                    .capabilities = device_number,
                                                    .overscan = device_number,
                                                    .vrr_policy = device_number,
                                                    .rgb_range = device_number,
                                                    .name = device_name};

void order_output(void* data, kde_output_order_v1*, const char* name) {
    static_cast<Connection*>(data)->next_order.emplace_back(name);
}
void order_done(void* data, kde_output_order_v1*) {
    auto& connection = *static_cast<Connection*>(data);
    connection.order_names = std::exchange(connection.next_order, {});
    connection.order_done = true;
}
const kde_output_order_v1_listener order_listener{.output = order_output, .done = order_done};

void bind_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto& connection = *static_cast<Connection*>(data);
    const std::string_view announced(interface);
    if (announced == kde_output_device_v2_interface.name) {
        auto device = std::make_unique<Device>();
        device->proxy = static_cast<kde_output_device_v2*>(
            wl_registry_bind(registry, name, &kde_output_device_v2_interface, std::min(version, device_version)));
        kde_output_device_v2_add_listener(device->proxy, &device_listener, device.get());
        connection.devices.push_back(std::move(device));
    } else if (announced == kde_output_management_v2_interface.name && connection.management == nullptr) {
        connection.management_version = std::min(version, management_version);
        connection.management = static_cast<kde_output_management_v2*>(
            wl_registry_bind(registry, name, &kde_output_management_v2_interface, connection.management_version));
    } else if (announced == kde_output_order_v1_interface.name && connection.order == nullptr) {
        connection.order =
            static_cast<kde_output_order_v1*>(wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
        kde_output_order_v1_add_listener(connection.order, &order_listener, &connection);
    }
}
void forget_global(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registry_listener{.global = bind_global, .global_remove = forget_global};

// A connection whose devices have all been described; none when the compositor does not answer.
std::unique_ptr<Connection> connect(const std::string& display_name, Clock::time_point deadline) {
    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
    if (connection->display == nullptr) return nullptr;
    connection->registry = wl_display_get_registry(connection->display);
    wl_registry_add_listener(connection->registry, &registry_listener, connection.get());
    if (!roundtrip(connection->display, deadline)) return nullptr;
    const auto described = [&] {
        return std::ranges::all_of(connection->devices, &Device::done) &&
               (connection->order == nullptr || connection->order_done);
    };
    if (!dispatch_until(connection->display, described, deadline)) return nullptr;
    return connection;
}

Device* device_named(Connection& connection, std::string_view name) {
    const auto found = std::ranges::find_if(connection.devices, [&](const auto& d) { return d->output.name == name; });
    return found == connection.devices.end() ? nullptr : found->get();
}

void configuration_applied(void* data, kde_output_configuration_v2*) {
    *static_cast<std::optional<KWinOutputChange>*>(data) = KWinOutputChange::Applied;
}
void configuration_failed(void* data, kde_output_configuration_v2*) {
    *static_cast<std::optional<KWinOutputChange>*>(data) = KWinOutputChange::Failed;
}
const kde_output_configuration_v2_listener configuration_listener{.applied = configuration_applied,
                                                                  .failed = configuration_failed};

// Sends one output's setting; false when it names a mode the output does not offer.
bool configure(kde_output_configuration_v2* configuration, const Device& device, const KWinOutputSetting& setting) {
    kde_output_configuration_v2_enable(configuration, device.proxy, setting.enabled ? 1 : 0);
    if (!setting.enabled) return true;
    if (setting.mode) {
        const Mode* mode = device.mode_like(*setting.mode);
        if (mode == nullptr) return false;
        kde_output_configuration_v2_mode(configuration, device.proxy, mode->proxy);
        const std::int32_t turn = static_cast<std::int32_t>(setting.mode->orientation_degrees / 90 % 4);
        kde_output_configuration_v2_transform(configuration, device.proxy,
                                              device.transform >= mirrored ? turn + mirrored : turn);
    }
    kde_output_configuration_v2_position(configuration, device.proxy, setting.x, setting.y);
    if (setting.scale)
        kde_output_configuration_v2_scale(configuration, device.proxy, wl_fixed_from_double(*setting.scale));
    return true;
}

// The enabled outputs in KWin's order, with `primary` first; those the order does not name after.
std::vector<Device*> priority_order(Connection& connection, const std::vector<KWinOutputSetting>& settings,
                                    std::string_view primary) {
    const auto enabled_after = [&](const Device& device) {
        const auto setting = std::ranges::find(settings, device.output.name, &KWinOutputSetting::name);
        return setting != settings.end() ? setting->enabled : device.output.active;
    };
    const auto rank = [&](const Device* device) {
        if (device->output.name == primary) return -1L;
        const auto at = std::ranges::find(connection.order_names, device->output.name);
        return static_cast<long>(at - connection.order_names.begin());
    };
    std::vector<Device*> order;
    for (auto& device : connection.devices)
        if (enabled_after(*device)) order.push_back(device.get());
    std::ranges::stable_sort(order, {}, rank);
    return order;
}

}  // namespace

bool KWinOutputs::offered() const {
    const auto connection = connect(display_, Clock::now() + answer_limit);
    return connection != nullptr && connection->management != nullptr && !connection->devices.empty();
}

std::optional<std::vector<LaidOutput>> KWinOutputs::read() const {
    const auto connection = connect(display_, Clock::now() + answer_limit);
    if (connection == nullptr) return std::nullopt;
    std::vector<LaidOutput> outputs;
    for (const auto& device : connection->devices) {
        outputs.push_back(device->output);
        const auto& order = connection->order_names;
        outputs.back().primary = !order.empty() && order.front() == device->output.name;
    }
    return outputs;
}

KWinOutputChange KWinOutputs::apply(const std::vector<KWinOutputSetting>& settings,
                                    const std::optional<std::string>& primary) const {
    const auto deadline = Clock::now() + answer_limit;
    const auto connection = connect(display_, deadline);
    if (connection == nullptr || connection->management == nullptr) return KWinOutputChange::Unanswered;
    if (!std::ranges::all_of(settings, [&](const auto& s) { return device_named(*connection, s.name) != nullptr; }))
        return KWinOutputChange::Unknown;
    if (primary && device_named(*connection, *primary) == nullptr) return KWinOutputChange::Unknown;
    kde_output_configuration_v2* configuration = kde_output_management_v2_create_configuration(connection->management);
    std::optional<KWinOutputChange> answer;
    kde_output_configuration_v2_add_listener(configuration, &configuration_listener, &answer);
    const bool offered = std::ranges::all_of(settings, [&](const KWinOutputSetting& setting) {
        return configure(configuration, *device_named(*connection, setting.name), setting);
    });
    if (!offered) {
        kde_output_configuration_v2_destroy(configuration);
        return KWinOutputChange::Unknown;
    }
    if (primary && connection->management_version >= priority_since) {
        std::uint32_t priority = 1;
        for (Device* device : priority_order(*connection, settings, *primary))
            kde_output_configuration_v2_set_priority(configuration, device->proxy, priority++);
    }
    kde_output_configuration_v2_apply(configuration);
    const bool answered = dispatch_until(
        connection->display, [&] { return answer.has_value(); }, deadline);
    kde_output_configuration_v2_destroy(configuration);
    return answered ? *answer : KWinOutputChange::Unanswered;
}

}  // namespace zelvo::platform
