/*
 * Finds the accessible frame behind a desktop window and reads the controls of the asked types
 * beneath it. The window system's listing supplies the process, title and rectangle; the process
 * picks the application on the bus, and title and rectangle pick its frame. The subtree is then
 * walked with blocking calls over one connection, which is opened for the reading and closed when
 * it ends. A failure before the walk gives no result, while a failed call during it only leaves
 * out what that call would have told.
 */
#include "platform/linux/atspi_control_reader.hpp"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/atspi_bus.hpp"
#include "platform/linux/system_bus.hpp"

namespace zelvo::platform {
namespace {

using namespace atspi;

// Counts the readings kept, not the objects visited, so a large tree with few matching controls is
// still walked to its end.
constexpr std::size_t reading_limit = 512;

constexpr const char* component_interface = "org.a11y.atspi.Component";
constexpr const char* value_interface = "org.a11y.atspi.Value";

// The accessibility bus the session's launcher runs, over a connection of this reading's own.
Bus accessibility_bus() {
    GError* error = nullptr;
    const Bus session(open_session_bus(&error));
    // The reason is dropped, since the caller learns only that there is no bus; clearing an error
    // that was never set does nothing.
    g_clear_error(&error);
    if (!session) return {};
    const auto address = accessibility_bus_address(session.get());
    if (!address) return {};
    // The address is a string of its own, so the session connection may close on return while the
    // new one lives on.
    return connect_bus(*address);
}

// The registry's child served by the process, its accessible application.
std::optional<Node> application_of(GDBusConnection* bus, std::uint32_t process_id) {
    // A child whose process cannot be told yields no value, which never equals the process id, and
    // the search goes on.
    for (Node& application : children_of(bus, registry_root()))
        if (process_of(bus, application.name) == process_id) return std::move(application);
    return std::nullopt;
}

std::optional<ScreenRect> screen_extents(GDBusConnection* bus, const Node& node) {
    // Screen coordinates are asked for because frame_of compares the result with the window's
    // rectangle on the desktop.
    const Variant reply = call(bus, node, component_interface, "GetExtents",
                               g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "((iiii))");
    if (!reply) return std::nullopt;
    ScreenRect extents;
    g_variant_get(reply.get(), "((iiii))", &extents.left, &extents.top, &extents.width, &extents.height);
    return extents;
}

// The application's frame of the window's title; of several, the one standing where the
// window stands; none when that leaves no single frame.
std::optional<Node> frame_of(GDBusConnection* bus, const Node& application, const SystemWindow& window) {
    std::vector<Node> titled = children_of(bus, application);
    std::erase_if(titled, [&](const Node& frame) {
        return text_property(bus, frame, accessible_interface, "Name") != window.title;
    });
    // Rectangles are compared only to break a tie: a single frame of the right title is taken even
    // if its extents differ or cannot be read.
    if (titled.size() > 1)
        std::erase_if(titled, [&](const Node& frame) { return screen_extents(bus, frame) != window.rect; });
    // Two frames sharing both title and rectangle are still ambiguous, and reading the wrong
    // window is avoided by giving none.
    if (titled.size() != 1) return std::nullopt;
    return std::move(titled.front());
}

// A failed call gives an empty list, which reading_of treats as an object offering neither a
// rectangle nor a value.
std::vector<std::string> interfaces_of(GDBusConnection* bus, const Node& node) {
    const Variant reply = call(bus, node, accessible_interface, "GetInterfaces", nullptr, "(as)");
    std::vector<std::string> interfaces;
    if (!reply) return interfaces;
    GVariantIter* items = nullptr;
    g_variant_get(reply.get(), "(as)", &items);
    // The "&s" format lends a pointer into the reply's data; emplace_back copies the text, so the
    // list outlives the reply.
    const gchar* name = nullptr;
    while (g_variant_iter_next(items, "&s", &name)) interfaces.emplace_back(name);
    g_variant_iter_free(items);
    return interfaces;
}

// The states as the bus sends them: a bit set over AtspiStateType in 32-bit words.
std::optional<std::vector<std::uint32_t>> states_of(GDBusConnection* bus, const Node& node) {
    const Variant reply = call(bus, node, accessible_interface, "GetState", nullptr, "(au)");
    if (!reply) return std::nullopt;
    std::vector<std::uint32_t> words;
    GVariantIter* items = nullptr;
    g_variant_get(reply.get(), "(au)", &items);
    guint32 word = 0;
    while (g_variant_iter_next(items, "u", &word)) words.push_back(word);
    g_variant_iter_free(items);
    return words;
}

// The value's own text where it gives one, else its number.
std::optional<std::string> value_text(GDBusConnection* bus, const Node& node) {
    if (auto text = text_property(bus, node, value_interface, "Text"); text && !text->empty()) return text;
    const Variant current = property(bus, node, value_interface, "CurrentValue");
    // The type is checked first because g_variant_get_double accepts nothing but a double.
    if (!current || !g_variant_is_of_type(current.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
    return fmt::format("{}", g_variant_get_double(current.get()));
}

// Fields whose call fails stay as the reading was initialised, so one unanswered question does not
// discard the control.
ControlReading reading_of(GDBusConnection* bus, const Node& node, std::int32_t type) {
    ControlReading reading{.is_password = false, .control_type_id = type};
    reading.name = text_property(bus, node, accessible_interface, "Name");
    reading.automation_id = text_property(bus, node, accessible_interface, "AccessibleId");
    if (const auto states = states_of(bus, node)) {
        const auto has = [&](AtspiStateType state) {
            const auto bit = static_cast<std::size_t>(state);
            // State 37, for example, is bit 5 of word 1. A state beyond the words received counts
            // as not set.
            return bit / 32 < states->size() && ((*states)[bit / 32] >> (bit % 32) & 1U) != 0;
        };
        reading.is_enabled = has(ATSPI_STATE_ENABLED);
        reading.is_offscreen = !has(ATSPI_STATE_SHOWING);
        // 0 is unchecked, 1 checked and 2 indeterminate, which wins when both states are set. A
        // control that is not checkable gets no toggle state at all.
        if (has(ATSPI_STATE_CHECKABLE))
            reading.toggle_state = has(ATSPI_STATE_INDETERMINATE) ? 2 : has(ATSPI_STATE_CHECKED) ? 1 : 0;
        if (has(ATSPI_STATE_SELECTABLE)) reading.selected = has(ATSPI_STATE_SELECTED);
    }
    const auto interfaces = interfaces_of(bus, node);
    const auto offers = [&](const char* name) { return std::ranges::find(interfaces, name) != interfaces.end(); };
    if (offers(component_interface)) reading.bounding_rectangle = screen_extents(bus, node);
    if (offers(value_interface)) reading.value = value_text(bus, node);
    return reading;
}

// The frame and every descendant in document order; the readings of the asked types, at most 512.
std::vector<ControlReading> controls_under(GDBusConnection* bus, Node frame,
                                           const std::vector<std::int32_t>& type_ids) {
    std::vector<ControlReading> readings;
    std::vector<Node> pending{std::move(frame)};
    // Each object adds at most one reading, so testing before each step keeps the list from
    // passing the limit.
    while (!pending.empty() && readings.size() < reading_limit) {
        const Node node = std::move(pending.back());
        pending.pop_back();
        const Variant role = call(bus, node, accessible_interface, "GetRole", nullptr, "(u)");
        // If GetRole fails this value stands, which maps to no control type; the object is then
        // not read, but its children are still visited.
        guint32 role_number = ATSPI_ROLE_INVALID;
        if (role) g_variant_get(role.get(), "(u)", &role_number);
        const auto type = control_type_of_role(static_cast<int>(role_number));
        if (type && std::ranges::find(type_ids, *type) != type_ids.end())
            readings.push_back(reading_of(bus, node, *type));
        std::vector<Node> children = children_of(bus, node);
        // Children go on the stack in reverse so that the first is popped next: for children A and
        // B, A and its whole subtree come before B.
        std::move(children.rbegin(), children.rend(), std::back_inserter(pending));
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
    // Without a process id there is nothing to match an application against, so the bus is not
    // even opened.
    if (found == listed->end() || found->process_id == 0) return std::nullopt;
    const Bus bus = accessibility_bus();
    if (!bus) return std::nullopt;
    const auto application = application_of(bus.get(), found->process_id);
    if (!application) return std::nullopt;
    auto frame = frame_of(bus.get(), *application, *found);
    if (!frame) return std::nullopt;
    // An empty list means the frame was found but held no control of the asked types, unlike none,
    // which means it could not be read.
    return controls_under(bus.get(), std::move(*frame), type_ids);
}

// Both list roles give one type, so a caller asking for lists gets either kind.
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
