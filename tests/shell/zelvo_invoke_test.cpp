// zelvo-invoke end to end: the real program, fed lines on its standard input.
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/linux_process_launcher.hpp"
#include "shell/hub.hpp"
#include "support/test_support.hpp"

namespace zelvo::shell {
namespace {

platform::LaunchResult run_invoke(std::vector<std::string> arguments, std::string input = {}) {
    arguments.insert(arguments.begin(), ZELVO_INVOKE_PATH);
    platform::LinuxProcessLauncher launcher;
    platform::LaunchRequest request;
    request.argv = std::move(arguments);
    request.standard_input = std::move(input);
    auto result = launcher.run(request);
    EXPECT_TRUE(result.has_value());
    return result.value_or(platform::LaunchResult{});
}

TEST(ZelvoInvoke, AnswersOneLinePerCall) {
    testing::TempDir data;
    const auto result = run_invoke({"--data", data.path().string()},
                                   "{\"cmd\":\"browser_stop \",\"args\":{}}\n"
                                   "\n"
                                   "{\"cmd\":\"get_widget_data\"}\n"
                                   "not json\n"
                                   "{\"args\":{}}\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output,
              "{\"err\":\"Command browser_stop  not found\"}\n"
              "{\"err\":\"Command get_widget_data not found\"}\n"
              "{\"err\":\"invalid request line: expected ident at line 1 column 2\"}\n"
              "{\"err\":\"invalid request line: expected {\\\"cmd\\\": NAME, \\\"args\\\": {...}}\"}\n");
}

TEST(ZelvoInvoke, ListsRoutedCommandsAndRefusesBadSwitches) {
    const auto listed = run_invoke({"--commands"});
    EXPECT_EQ(listed.exit_code, 0);
    CommandRegistry commands;
    register_all_commands(commands);
    std::string expected;
    for (const auto& command : commands.routed())
        expected += std::string(command.name) + " " + std::string(mode_name(command.mode)) + "\n";
    EXPECT_EQ(listed.standard_output, expected);

    const auto refused = run_invoke({"--bogus"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.standard_error.find("usage: zelvo-invoke"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::shell
