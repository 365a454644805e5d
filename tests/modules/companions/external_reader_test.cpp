// The external reader: the rules that turn the back-end's readings into elements, and the
// bounded wait for a back-end on a thread of its own.
#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "modules/companions/external_reader.hpp"

namespace zelvo::companions {
namespace {

ControlReading combo(std::string name) {
    return {.is_password = false, .control_type_id = 50003, .name = std::move(name)};
}

TEST(ExternalReaderRules, KeepsTheFirstFiveHundredTwelveAndSkipsWhatMustNotBeRead) {
    std::vector<ControlReading> readings(600, combo("c"));
    EXPECT_EQ(elements_of(readings).size(), 512U);

    readings[0].is_password = true;
    readings[1].is_password.reset();      // cannot say whether it is a password field
    readings[2].control_type_id.reset();  // type unreadable
    readings[600 - 1] = combo("beyond the limit");
    const auto elements = elements_of(readings);
    EXPECT_EQ(elements.size(), 509U);
    for (const Element& element : elements) EXPECT_EQ(std::get<std::string>(element.at("Name")), "c");
}

TEST(ExternalReaderRules, NamesEveryPropertyItRead) {
    struct Case {
        ControlReading reading;
        Element element;
    };
    const Case cases[] = {
        {{.is_password = false, .control_type_id = 50000}, {{"ControlType", std::string("Other")}}},
        {{.is_password = false,
          .control_type_id = 50008,
          .name = "Saída",
          .automation_id = "Id",
          .is_enabled = true,
          .is_offscreen = false,
          .bounding_rectangle = ElementRect{-5, 6, 70, 8},
          .toggle_state = 1,
          .selected = false,
          .value = ""},
         {{"ControlType", std::string("List")},
          {"Name", std::string("Saída")},
          {"AutomationId", std::string("Id")},
          {"IsEnabled", true},
          {"IsOffscreen", false},
          {"BoundingRectangle", ElementRect{-5, 6, 70, 8}},
          {"ToggleState", std::string("on")},
          {"SelectionState", std::string("notSelected")},
          {"ValueState", std::string("")}}},
        {{.is_password = false, .control_type_id = 50015, .toggle_state = 2, .selected = true},
         {{"ControlType", std::string("Slider")},
          {"ToggleState", std::string("indeterminate")},
          {"SelectionState", std::string("selected")}}},
        {{.is_password = false, .control_type_id = 50003, .toggle_state = 0},
         {{"ControlType", std::string("ComboBox")}, {"ToggleState", std::string("off")}}},
    };
    for (const Case& c : cases) EXPECT_EQ(elements_of(std::span(&c.reading, 1)), std::vector<Element>{c.element});
}

TEST(ExternalReaderWait, AnswersWhatTheBackEndReadsAndNothingOnceTheWaitIsOver) {
    const auto clock = std::make_shared<MonotonicClock>();
    std::vector<std::int32_t> asked;
    TimedReader answering(
        [&asked](WindowHandle, std::vector<std::int32_t> ids) {
            asked = ids;
            return std::optional(std::vector<ControlReading>{combo("a"), combo("b")});
        },
        clock);
    EXPECT_EQ(answering.read_elements(1, control_spec(ExternalDestination::SoundOutput))->size(), 2U);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{50008, 50003}));

    TimedReader failing(
        [](WindowHandle, std::vector<std::int32_t>) { return std::optional<std::vector<ControlReading>>(); }, clock);
    EXPECT_EQ(failing.read_elements(1, control_spec(ExternalDestination::DisplayScale)), std::nullopt);

    // A back-end that answers only after the wait: its answer is dropped.
    auto release = std::make_shared<std::promise<void>>();
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::future<void> done = finished->get_future();
    TimedReader stuck(
        [released, finished](WindowHandle, std::vector<std::int32_t>) {
            released.wait();
            finished->set_value();
            return std::optional(std::vector<ControlReading>{combo("late")});
        },
        clock, std::chrono::milliseconds(50));
    EXPECT_EQ(stuck.read_elements(1, control_spec(ExternalDestination::DisplayScale)), std::nullopt);
    release->set_value();
    done.wait();

    const std::string_view unknown_types[] = {"Button"};
    std::atomic<bool> called = false;
    TimedReader never(
        [&called](WindowHandle, std::vector<std::int32_t>) {
            called = true;
            return std::optional(std::vector<ControlReading>{});
        },
        clock);
    EXPECT_EQ(never.read_elements(1, ControlSpec{unknown_types, {}, {}}), std::nullopt);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace zelvo::companions
