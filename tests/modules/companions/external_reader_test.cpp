// The external reader: the rules that turn the back-end's readings into elements, and the
// bounded wait for a back-end on a thread of its own.
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "modules/companions/external_reader.hpp"
#include "platform/sim/sim_settings_windows.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions {
namespace {

// Feeds hand-made readings to elements_of, a plain function that needs no thread, and then drives
// a TimedReader over a simulated back-end. In the second part the source is shared between the
// test and the reader, so the test can change the answer between reads, hold one back, and at the
// end see which questions reached the back-end. combo supplies a reading that passes the rules,
// which the tests then spoil one field at a time.
ControlReading combo(std::string name) {
    return {.is_password = false, .control_type_id = 50003, .name = std::move(name)};
}

TEST(ExternalReaderRules, KeepsTheFirstFiveHundredTwelveAndSkipsWhatMustNotBeRead) {
    std::vector<ControlReading> readings(600, combo("c"));
    EXPECT_EQ(elements_of(readings).size(), 512U);

    // An unknown password state counts the same as a password field: the reading is left out.
    readings[0].is_password = true;
    readings[1].is_password.reset();      // cannot say whether it is a password field
    readings[2].control_type_id.reset();  // type unreadable
    readings[600 - 1] = combo("beyond the limit");
    const auto elements = elements_of(readings);
    // The limit counts readings looked at, not elements kept: three of the first 512 are skipped,
    // so 512 - 3 = 509, and nothing from index 512 on moves up to fill the gaps. The last reading,
    // at index 599, would show up by its other name if it did.
    EXPECT_EQ(elements.size(), 509U);
    for (const Element& element : elements) EXPECT_EQ(std::get<std::string>(element.at("Name")), "c");
}

TEST(ExternalReaderRules, NamesEveryPropertyItRead) {
    struct Case {
        ControlReading reading;
        Element element;
    };
    // A property the reading lacks gets no key, while an empty value still gives a ValueState of
    // "". Type 50000 becomes "Other" instead of dropping the element.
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
    const auto source = std::make_shared<platform::SimControlReader>();
    TimedReader reader(source, std::make_shared<MonotonicClock>());
    source->answer({combo("a"), combo("b")});
    EXPECT_EQ(reader.read_elements(1, control_spec(ExternalDestination::SoundOutput))->size(), 2U);
    source->answer_nothing();
    EXPECT_EQ(reader.read_elements(2, control_spec(ExternalDestination::DisplayScale)), std::nullopt);

    // A back-end that answers only after the wait: its answer is dropped.
    source->hold_answers(std::chrono::milliseconds(50));
    EXPECT_EQ(reader.read_elements(3, control_spec(ExternalDestination::DisplayScale)), std::nullopt);
    // The reader has given up by now, but its question is still held in the back-end. Waiting for
    // that makes sure the late answer below meets a pending reading.
    ASSERT_TRUE(zelvo::testing::eventually([&] { return source->held_readings() == 1; }));
    source->answer({combo("late")});
    EXPECT_TRUE(zelvo::testing::eventually([&] { return source->held_readings() == 0; }));

    // Without a known control type nothing is asked.
    const std::string_view unknown_types[] = {"Button"};
    EXPECT_EQ(reader.read_elements(4, ControlSpec{unknown_types, {}, {}}), std::nullopt);
    using Asked = std::pair<platform::WindowHandle, std::vector<std::int32_t>>;
    // The fourth read leaves no entry, and the abandoned third one does. Sound output asks for two
    // types, in this order.
    EXPECT_EQ(source->readings_asked(), (std::vector<Asked>{{1, {50008, 50003}}, {2, {50003}}, {3, {50003}}}));
}

}  // namespace
}  // namespace zelvo::companions
