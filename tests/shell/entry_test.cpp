// The process entry: which switch decides, and the real zelvo's exit codes and reports for
// the switches, the start-up checkpoints and a second start.
#include "shell/entry.hpp"

#include <cstdlib>
#include <string>

#include <sys/file.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/unique_fd.hpp"
#include "platform/single_instance.hpp"
#include "shell/zelvo_process.hpp"
#include "support/test_support.hpp"

namespace zelvo::shell {
namespace {

using testing::Environment;
using testing::run_zelvo;
using testing::RunningZelvo;
using testing::ZelvoUser;

TEST(RouteEntry, TheFirstTestThatAppliesDecides) {
    const struct {
        std::vector<std::string> operands;
        EntryRoute route;
    } cases[] = {
        {{}, EntryRoute::Hub},
        {{"--display-watchdog"}, EntryRoute::DisplayWatchdog},
        {{"anything", "--display-watchdog", "more"}, EntryRoute::DisplayWatchdog},
        // The watchdog test comes before the offline check.
        {{"--verify-feature-pack", "d.json", "a.zelvopack", "--display-watchdog"}, EntryRoute::DisplayWatchdog},
        {{"--verify-feature-pack", "d.json", "a.zelvopack"}, EntryRoute::VerifyFeaturePack},
        {{"--verify-feature-pack"}, EntryRoute::VerifyUsage},
        {{"--verify-feature-pack", "d.json"}, EntryRoute::VerifyUsage},
        {{"--verify-feature-pack", "d.json", "a.zelvopack", "extra"}, EntryRoute::VerifyUsage},
        // Only in first position; a switch among the operands is just an operand.
        {{"x", "--verify-feature-pack", "d.json", "a.zelvopack"}, EntryRoute::Hub},
        {{"--verify-feature-pack", "--self-test-pc-diagnostics", "a.zelvopack"}, EntryRoute::VerifyFeaturePack},
        {{"--self-test-pc-diagnostics"}, EntryRoute::PcDiagnosticsSelfTest},
        {{"--self-test-audio-file-runtime", "--self-test-pc-diagnostics"}, EntryRoute::PcDiagnosticsSelfTest},
        {{"--self-test-pc-diagnostics", "--self-test-audio-file-runtime"}, EntryRoute::PcDiagnosticsSelfTest},
        {{"x", "--self-test-audio-file-runtime"}, EntryRoute::AudioFileSelfTest},
        // Exact, case-sensitive, whole arguments only.
        {{"--Display-Watchdog"}, EntryRoute::Hub},
        {{"--display-watchdog=1"}, EntryRoute::Hub},
        {{"-display-watchdog"}, EntryRoute::Hub},
        {{"--verify-feature-pack=d.json", "a.zelvopack"}, EntryRoute::Hub},
        {{"--self-test-pc-diagnostics "}, EntryRoute::Hub},
        {{"--selftest-tabs", "/tmp/report.json"}, EntryRoute::Hub},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"/opt/zelvo/zelvo"};
        arguments.insert(arguments.end(), c.operands.begin(), c.operands.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(route_entry(arguments), c.route);
    }
}

TEST(RouteEntry, NeverExaminesTheProgramPath) {
    const std::vector<std::string> arguments{"--display-watchdog"};
    EXPECT_EQ(route_entry(arguments), EntryRoute::Hub);
    EXPECT_EQ(route_entry({}), EntryRoute::Hub);
}

// Without XDG_DATA_HOME and HOME there is no data folder: a start that reaches the hub
// stops at its first checkpoint, which shows that no switch took it.
testing::Environment without_data_folder() {
    return {{"XDG_DATA_HOME", ""}, {"HOME", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
}
constexpr std::string_view no_data_folder_report =
    "The system did not provide a Zelvo data folder: O sistema não indicou a pasta de dados das aplicações.\n";

TEST(ZelvoProgram, WrongOperandCountOfTheOfflineCheckGivesTheUsage) {
    for (const auto& operands : std::vector<std::vector<std::string>>{{"--verify-feature-pack"},
                                                                      {"--verify-feature-pack", "d.json"},
                                                                      {"--verify-feature-pack", "a", "b", "c"}}) {
        SCOPED_TRACE(::testing::PrintToString(operands));
        const auto result = run_zelvo(operands, without_data_folder());
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.standard_error,
                  "usage: Zelvo.exe --verify-feature-pack <descriptor.json> <archive.zelvopack>\n");
    }
}

TEST(ZelvoProgram, TheWatchdogSwitchMakesZelvoAndZelvoInvokeTheDisplayWatchdog) {
    // Without its key the watchdog refuses before it reads anything.
    for (const std::string program : {ZELVO_PATH, ZELVO_INVOKE_PATH}) {
        SCOPED_TRACE(program);
        const auto result =
            testing::run_program({program, "anything", "--display-watchdog"}, std::nullopt, without_data_folder());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.standard_error,
                  "display watchdog refused to run: display watchdog authentication key is missing\n");
    }
}

TEST(ZelvoProgram, StartsTheHubWhenNoSwitchApplies) {
    for (const auto& operands :
         std::vector<std::vector<std::string>>{{},
                                               {"x", "--verify-feature-pack", "d.json", "a.zelvopack"},
                                               {"--Display-Watchdog"},
                                               {"--verify-feature-pack=d.json"},
                                               {"-self-test-pc-diagnostics"},
                                               {"--selftest-tabs", "/tmp/tabs.json"}}) {
        SCOPED_TRACE(::testing::PrintToString(operands));
        const auto result = run_zelvo(operands, without_data_folder());
        EXPECT_EQ(result.exit_code, 101);
        EXPECT_EQ(result.standard_error, no_data_folder_report);
    }
}

TEST(ZelvoProgram, AFailedOfflineCheckSaysSoInOneLine) {
    const auto result = run_zelvo({"--verify-feature-pack", "d.json", "a.zelvopack"}, without_data_folder());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.standard_error.starts_with("feature-pack verification failed: ")) << result.standard_error;
    EXPECT_EQ(std::ranges::count(result.standard_error, '\n'), 1);
}

TEST(ZelvoProgram, RunsHeadlessUntilSigtermAndASecondStartHandsOver) {
    ZelvoUser user;
    RunningZelvo first(user);
    ASSERT_TRUE(first.wait_until_running());

    const auto second = run_zelvo({"--open", "ünïcode", ""}, user.environment());
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.standard_error, "");

    // A switch never reaches the guard, so it works while the hub runs.
    const auto usage = run_zelvo({"--verify-feature-pack"}, user.environment());
    EXPECT_EQ(usage.exit_code, 2);

    const auto ended = first.stop();
    EXPECT_EQ(ended.exit_code, 0) << ended.standard_error;
    EXPECT_FALSE(ended.signal.has_value());
}

TEST(ZelvoProgram, EndsWithZeroOnSigtermEveryTime) {
    // Libraries that WebKit loads start a thread before main in a build without the
    // sanitizers; it does not block the signal, and the kernel may hand the signal to it. A
    // preloaded library starts such a thread here. However the signal is taken, the loop
    // ends and the exit steps run before the process ends with 0: the loop's end is the only
    // way the running hub answers 0.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    const Environment early_thread = {
        {"LD_PRELOAD", ZELVO_EARLY_THREAD_PATH},
        // The sanitizer's runtime would otherwise insist on being loaded first.
        {"ASAN_OPTIONS",
         std::string(sanitizer_options != nullptr ? sanitizer_options : "") + ":verify_asan_link_order=0"},
    };
    for (int attempt = 1; attempt <= 20; ++attempt) {
        SCOPED_TRACE(attempt);
        ZelvoUser user;
        RunningZelvo hub(user, {}, early_thread);
        ASSERT_TRUE(hub.wait_until_running());
        const auto ended = hub.stop();
        ASSERT_FALSE(ended.signal.has_value()) << "ended by signal " << *ended.signal;
        ASSERT_EQ(ended.exit_code, 0) << ended.standard_error;
    }
}

TEST(ZelvoProgram, TwoHubsNeverRunOnOneDataFolder) {
    // Another session (another runtime folder) holds the data folder.
    ZelvoUser user;
    std::filesystem::create_directories(user.data_folder());
    auto held = platform::lock_folder(user.lock_file());
    ASSERT_TRUE(held.has_value());

    const auto result = run_zelvo({}, user.environment());
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.standard_error, "Zelvo is already running on this data folder: " + user.lock_file().string() +
                                         " is held by process " + std::to_string(getpid()) + "\n");
}

TEST(ZelvoProgram, AFirstInstanceThatDoesNotAnswerStopsTheSecondStart) {
    // The guard is taken, but nobody listens behind it.
    ZelvoUser user;
    UniqueFd guard(open((user.runtime.path() / "com.zelvo.desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(guard.valid());
    ASSERT_EQ(flock(guard.get(), LOCK_EX | LOCK_NB), 0);

    const auto result = run_zelvo({}, user.environment());
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_TRUE(result.standard_error.starts_with("Zelvo could not reach the instance that is already running: "))
        << result.standard_error;
    // It never touched the data folder.
    EXPECT_FALSE(std::filesystem::exists(user.data_folder()));
}

}  // namespace
}  // namespace zelvo::shell
