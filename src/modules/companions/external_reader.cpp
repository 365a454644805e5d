/*
 * Turns the raw readings of a window's controls into elements for matching, and bounds the time a
 * caller waits for them. TimedReader runs the source on a detached thread, which converts the
 * readings with elements_of and sends one answer through a channel. The caller waits on that
 * channel until a deadline and treats a late, failed or unstarted reading alike, as none.
 */
#include "modules/companions/external_reader.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/channel.hpp"
#include "core/threads.hpp"

namespace zelvo::companions {
namespace {

constexpr std::size_t reading_limit = 512;

std::string_view control_type_name(std::int32_t id) {
    switch (id) {
        case platform::combo_box_type: return "ComboBox";
        case platform::list_type: return "List";
        case platform::slider_type: return "Slider";
        // No spec lists "Other", so such a control is delivered but not matched.
        default: return "Other";
    }
}

std::string_view toggle_name(std::int32_t state) {
    if (state == 0) return "off";
    if (state == 1) return "on";
    return "indeterminate";
}

template <class T>
void put(Element& element, std::string_view name, const std::optional<T>& value) {
    // An absent value leaves no entry, which keeps "unknown" apart from false or empty text.
    if (value) element.emplace(std::string(name), *value);
}

std::optional<Element> element_of(const ControlReading& reading) {
    // A control that does not say whether it is a password field counts as one and is dropped
    // whole, before its name or value is copied.
    if (reading.is_password.value_or(true) || !reading.control_type_id) return std::nullopt;
    Element element{{"ControlType", std::string(control_type_name(*reading.control_type_id))}};
    put(element, "Name", reading.name);
    put(element, "AutomationId", reading.automation_id);
    put(element, "IsEnabled", reading.is_enabled);
    put(element, "IsOffscreen", reading.is_offscreen);
    put(element, "BoundingRectangle", reading.bounding_rectangle);
    if (reading.toggle_state) element.emplace("ToggleState", std::string(toggle_name(*reading.toggle_state)));
    if (reading.selected)
        element.emplace("SelectionState", std::string(*reading.selected ? "selected" : "notSelected"));
    put(element, "ValueState", reading.value);
    return element;
}

}  // namespace

std::vector<Element> elements_of(std::span<const ControlReading> readings) {
    std::vector<Element> elements;
    // The limit counts readings before the filter: with 600 readings of which 10 among the first
    // 512 are dropped, 502 elements result.
    for (const ControlReading& reading : readings.first(std::min(readings.size(), reading_limit)))
        if (auto element = element_of(reading)) elements.push_back(std::move(*element));
    return elements;
}

TimedReader::TimedReader(std::shared_ptr<platform::ControlReader> source, std::shared_ptr<const Clock> clock)
    : source_(std::move(source)), clock_(std::move(clock)) {}

std::optional<std::vector<Element>> TimedReader::read_elements(WindowHandle window, const ControlSpec& spec) {
    auto ids = control_type_ids(spec);
    // With no type to look for, no thread is started.
    if (ids.empty()) return std::nullopt;
    using Answer = std::optional<std::vector<Element>>;
    // One slot is enough, because the thread sends a single answer.
    auto [sender, receiver] = make_channel<Answer>(1);
    const std::chrono::milliseconds wait = source_->shortened_wait().value_or(reader_wait);
    // Fixed before the thread starts, so its start-up counts towards the wait.
    const std::uint64_t deadline = clock_->now_ms() + static_cast<std::uint64_t>(wait.count());
    try {
        // The thread owns its copies; when the wait has given up, its send fails and the answer
        // is dropped with it.
        start_named_thread("companions", "reader",
                           [source = source_, window, ids = std::move(ids), sender = std::move(sender)]() mutable {
                               auto readings = source->read_controls(window, std::move(ids));
                               Answer answer = readings ? Answer(elements_of(*readings)) : Answer();
                               (void)sender.try_send(std::move(answer));
                           })
            .detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    auto answer = receiver.receive_until(*clock_, deadline);
    // Two levels of none: here no answer came at all, while an answer that is itself empty means
    // the source could not read the window.
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

}  // namespace zelvo::companions
