#include "platform/linux/atspi_control_reader.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace zelvo::platform {
namespace {

constexpr std::size_t reading_limit = 512;

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;
using Accessible = Ref<AtspiAccessible>;

// libatspi is not made for several threads: one reading at a time has the bus.
std::mutex bus_mutex;

// libatspi's main context, turned by the readings alone (the hub's own main loop never sees
// the bus); none when no accessibility bus answers. Under `bus_mutex`.
GMainContext* bus_context() {
    static GMainContext* const context = []() -> GMainContext* {
        const int started = atspi_init();
        if (started != 0 && started != 1) return nullptr;
        GMainContext* own = g_main_context_new();
        atspi_set_main_context(own);
        return own;
    }();
    return context;
}

// What the bus sent meanwhile (the registry's news, the applications' cache updates).
void take_pending_messages(GMainContext* context) {
    while (g_main_context_iteration(context, FALSE)) {}
}

// A text libatspi allocated; none when the call failed.
std::optional<std::string> text_of(gchar* (*read)(AtspiAccessible*, GError**), AtspiAccessible* node) {
    GError* error = nullptr;
    gchar* text = read(node, &error);
    if (error != nullptr) g_error_free(error);
    if (text == nullptr) return std::nullopt;
    std::string copy(text);
    g_free(text);
    return copy;
}

gint child_count(AtspiAccessible* node) { return atspi_accessible_get_child_count(node, nullptr); }

Accessible child_at(AtspiAccessible* node, gint index) {
    return Accessible(atspi_accessible_get_child_at_index(node, index, nullptr));
}

Accessible application_of(std::uint32_t process_id) {
    const Accessible desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    for (gint i = 0, count = child_count(desktop.get()); i < count; ++i) {
        Accessible application = child_at(desktop.get(), i);
        if (application && atspi_accessible_get_process_id(application.get(), nullptr) == process_id)
            return application;
    }
    return {};
}

std::optional<ScreenRect> screen_extents(AtspiAccessible* node) {
    const Ref<AtspiComponent> component(atspi_accessible_get_component_iface(node));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (error != nullptr) g_error_free(error);
    if (rect == nullptr) return std::nullopt;
    const ScreenRect extents{rect->x, rect->y, rect->width, rect->height};
    g_free(rect);
    return extents;
}

// The application's frame of the window's title; of several, the one standing where the
// window stands; none when that leaves no single frame.
Accessible frame_of(AtspiAccessible* application, const SystemWindow& window) {
    std::vector<Accessible> titled;
    for (gint i = 0, count = child_count(application); i < count; ++i)
        if (Accessible frame = child_at(application, i);
            frame && text_of(atspi_accessible_get_name, frame.get()) == window.title)
            titled.push_back(std::move(frame));
    if (titled.size() == 1) return std::move(titled.front());
    std::erase_if(titled, [&](const Accessible& frame) { return screen_extents(frame.get()) != window.rect; });
    return titled.size() == 1 ? std::move(titled.front()) : Accessible();
}

std::optional<std::string> value_text(AtspiAccessible* node) {
    const Ref<AtspiValue> value(atspi_accessible_get_value_iface(node));
    if (!value) return std::nullopt;
    GError* error = nullptr;
    gchar* text = atspi_value_get_text(value.get(), &error);
    if (error != nullptr) {
        g_error_free(error);
        error = nullptr;
    }
    std::string shown = text != nullptr ? text : "";
    g_free(text);
    if (!shown.empty()) return shown;
    const gdouble current = atspi_value_get_current_value(value.get(), &error);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    return fmt::format("{}", current);
}

ControlReading reading_of(AtspiAccessible* node, std::int32_t type) {
    ControlReading reading{.is_password = false, .control_type_id = type};
    reading.name = text_of(atspi_accessible_get_name, node);
    reading.automation_id = text_of(atspi_accessible_get_accessible_id, node);
    if (const Ref<AtspiStateSet> states(atspi_accessible_get_state_set(node)); states) {
        const auto has = [&](AtspiStateType state) { return atspi_state_set_contains(states.get(), state) != 0; };
        reading.is_enabled = has(ATSPI_STATE_ENABLED);
        reading.is_offscreen = !has(ATSPI_STATE_SHOWING);
        if (has(ATSPI_STATE_CHECKABLE))
            reading.toggle_state = has(ATSPI_STATE_INDETERMINATE) ? 2 : has(ATSPI_STATE_CHECKED) ? 1 : 0;
        if (has(ATSPI_STATE_SELECTABLE)) reading.selected = has(ATSPI_STATE_SELECTED);
    }
    reading.bounding_rectangle = screen_extents(node);
    reading.value = value_text(node);
    return reading;
}

// The frame and every descendant in document order; the readings of the asked types, at most 512.
std::vector<ControlReading> controls_under(Accessible frame, const std::vector<std::int32_t>& type_ids) {
    std::vector<ControlReading> readings;
    std::vector<Accessible> pending;
    pending.push_back(std::move(frame));
    while (!pending.empty() && readings.size() < reading_limit) {
        const Accessible node = std::move(pending.back());
        pending.pop_back();
        const auto type = control_type_of_role(atspi_accessible_get_role(node.get(), nullptr));
        if (type && std::ranges::find(type_ids, *type) != type_ids.end())
            readings.push_back(reading_of(node.get(), *type));
        for (gint i = child_count(node.get()) - 1; i >= 0; --i)
            if (Accessible child = child_at(node.get(), i)) pending.push_back(std::move(child));
    }
    return readings;
}

}  // namespace

AtspiControlReader::AtspiControlReader(std::shared_ptr<WindowSystem> windows) : windows_(std::move(windows)) {}

std::optional<std::vector<ControlReading>> AtspiControlReader::read_controls(WindowHandle window,
                                                                             std::vector<std::int32_t> type_ids) {
    if (!windows_) return std::nullopt;
    const auto listed = windows_->top_level_windows();
    if (!listed) return std::nullopt;
    const auto found = std::ranges::find(*listed, window, &SystemWindow::handle);
    if (found == listed->end() || found->process_id == 0) return std::nullopt;
    const std::scoped_lock lock(bus_mutex);
    GMainContext* const context = bus_context();
    if (context == nullptr) return std::nullopt;
    take_pending_messages(context);
    const Accessible application = application_of(found->process_id);
    if (!application) return std::nullopt;
    // Texts cached at an earlier reading may have changed since without a word on the bus.
    atspi_accessible_clear_cache(application.get());
    Accessible frame = frame_of(application.get(), *found);
    if (!frame) return std::nullopt;
    return controls_under(std::move(frame), type_ids);
}

std::optional<std::int32_t> control_type_of_role(int role) {
    switch (role) {
        case ATSPI_ROLE_COMBO_BOX: return combo_box_type;
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return list_type;
        case ATSPI_ROLE_SLIDER: return slider_type;
        default: return std::nullopt;
    }
}

}  // namespace zelvo::platform
