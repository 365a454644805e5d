// The presentation control target with its generation, and the receive destination.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link_fixture.hpp"

namespace zelvo::apps::link {
namespace {

using testing::LinkStateTest;
using testing::refusal;

// The generation starts at 1, before any target was set. The actions list the same verbs in the
// same order as the status, each with its label, and both carry the same notice.
TEST_F(LinkStateTest, TheControlViewStartsWithoutATargetAtGenerationOne) {
    const ControlView view = state.control_view();
    EXPECT_EQ(view.status.target, std::nullopt);
    EXPECT_EQ(view.status.generation, 1U);
    EXPECT_EQ(view.status.verbs,
              (std::vector<std::string>{"present.next", "present.previous", "present.play-pause", "present.stop"}));
    EXPECT_EQ(view.actions, (std::vector<ControlAction>{{"present.next", "Next"},
                                                        {"present.previous", "Previous"},
                                                        {"present.play-pause", "Play or pause"},
                                                        {"present.stop", "End the session"}}));
    EXPECT_EQ(view.notice,
              "A device connected in this session can only go forward, go back, pause and end. It does not type text, "
              "move the mouse or open programs.");
    EXPECT_EQ(view.status.notice, view.notice);
}

// The generation counts calls, not changes: setting the same name again or clearing when nothing
// is set still raises it. An empty string is a target of its own, distinct from none, and blanks
// around a name are kept.
TEST_F(LinkStateTest, EverySetAndClearRaisesTheGenerationByOne) {
    struct Step {
        std::optional<std::string> set;  // none: clear
        std::optional<std::string> target;
        std::uint64_t generation;
    };
    const std::vector<Step> steps = {
        {"Relatório.pptx", "Relatório.pptx", 2},
        {"Relatório.pptx", "Relatório.pptx", 3},
        {std::nullopt, std::nullopt, 4},
        {std::nullopt, std::nullopt, 5},
        {"", "", 6},
        {"  com espaços ", "  com espaços ", 7},
    };
    for (const Step& step : steps) {
        const auto raised = step.set ? state.set_control_target(*step.set) : state.clear_control_target();
        // A refused call yields 0 here, which matches no step since the expected generations start
        // at 2.
        ASSERT_EQ(raised.value_or(0), step.generation);
        const ControlStatus status = state.control_status();
        EXPECT_EQ(status.target, step.target);
        EXPECT_EQ(status.generation, step.generation);
    }
}

// From generation 1, two sets must give 3. A lost update would leave 2. Which name remains depends
// on the order of the threads, so either is accepted.
TEST_F(LinkStateTest, TwoConcurrentSetsRaiseTheGenerationByTwo) {
    std::vector<std::thread> setters;
    for (const char* name : {"a", "b"})
        setters.emplace_back([this, name] { ASSERT_TRUE(state.set_control_target(name).has_value()); });
    // Both threads must finish before the status is read, and a thread still joinable when
    // destroyed would end the program.
    for (std::thread& setter : setters) setter.join();
    const ControlStatus status = state.control_status();
    EXPECT_EQ(status.generation, 3U);
    EXPECT_TRUE(status.target == "a" || status.target == "b");
}

TEST_F(LinkStateTest, TheDestinationIsAnExistingFolderAndANewChoiceReplacesIt) {
    const std::string none = "First, choose the folder where you want to save what you received.";
    // Asking for a destination before one is chosen gives the same sentence as choosing an
    // unusable path.
    EXPECT_EQ(refusal(state.destination()), none);
    const auto first = data / "Recebidos";
    const auto second = data / "Outros";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    zelvo::testing::write_text(data / "ficheiro.txt", "x");

    ASSERT_TRUE(state.set_destination(first).has_value());
    EXPECT_EQ(state.destination().value_or(""), first);
    // A file and a missing path are both refused, and a refused choice must leave the earlier
    // folder in place.
    for (const auto& refused : {data / "ficheiro.txt", data / "nada"})
        EXPECT_EQ(refusal(state.set_destination(refused)), none) << refused;
    EXPECT_EQ(state.destination().value_or(""), first);
    ASSERT_TRUE(state.set_destination(second).has_value());
    EXPECT_EQ(state.destination().value_or(""), second);
}

}  // namespace
}  // namespace zelvo::apps::link
