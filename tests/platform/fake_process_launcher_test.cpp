#include "platform/sim/fake_process_launcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace zelvo::platform {
namespace {

using ::testing::ElementsAre;
using zelvo::testing::HoldsError;

TEST(FakeProcessLauncher, RecordsRequestsAndAnswersInOrder) {
    FakeProcessLauncher launcher;
    launcher.script_run(LaunchResult{.exit_code = 2, .standard_output = "first"});
    launcher.script_run(std::unexpected(LaunchError::ProgramNotFound));
    launcher.script_detached(std::unexpected(LaunchError::PermissionDenied));

    const auto first = launcher.run({.argv = {"ffmpeg", "-i", "in.mp4"}, .standard_input = "data"});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->exit_code, 2);
    EXPECT_EQ(first->standard_output, "first");
    EXPECT_THAT(launcher.run({.argv = {"missing"}}), HoldsError(LaunchError::ProgramNotFound));
    const auto unscripted = launcher.run({.argv = {"later"}});
    ASSERT_TRUE(unscripted.has_value());
    EXPECT_TRUE(unscripted->succeeded());

    EXPECT_THAT(launcher.start_detached({"xdg-open", "/a"}), HoldsError(LaunchError::PermissionDenied));
    EXPECT_TRUE(launcher.start_detached({"xdg-open", "/b"}).has_value());

    const auto runs = launcher.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_THAT(runs[0].argv, ElementsAre("ffmpeg", "-i", "in.mp4"));
    EXPECT_EQ(runs[0].standard_input, "data");
    EXPECT_THAT(runs[2].argv, ElementsAre("later"));
    EXPECT_THAT(launcher.detached(), ElementsAre(ElementsAre("xdg-open", "/a"), ElementsAre("xdg-open", "/b")));
}

}  // namespace
}  // namespace zelvo::platform
