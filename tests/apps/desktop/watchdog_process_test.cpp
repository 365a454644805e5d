// The display watchdog as real processes: this test program started with the switch is a
// real watchdog (and, picked through its environment, a bad one), over the test mode's
// display file or the simulated display.
#include "apps/desktop/watchdog_process.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/desktop/desktop_fixtures.hpp"
#include "apps/desktop/desktop_state.hpp"
#include "apps/desktop/display_commands.hpp"
#include "apps/desktop/display_config_adapter.hpp"
#include "apps/desktop/watchdog_children.hpp"
#include "apps/desktop/watchdog_pipes.hpp"
#include "apps/desktop/watchdog_protocol.hpp"
#include "apps/desktop/watchdog_supervisor.hpp"
#include "core/encoding.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/unique_fd.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "platform/process_identity.hpp"
#include "platform/sim/sim_display.hpp"
#include "support/program_run.hpp"
#include "support/test_support.hpp"

namespace zelvo::desktop {
namespace {

using namespace std::chrono_literals;

// Differs from current_line in mode, screens and primary, so a restore shows as a distinct second
// line in the display file.
const Topology topology_to_restore{
    TopologyMode::Extend, {{"A", 1920, 1080, 59940, 0}, {"B", 1280, 1024, 75000, 0}}, "A"};
const std::string current_line = R"({"mode":"internal","modes":[],"primary":null})";
// 64 digits; the key cases below drop or add one to get 63 and 65.
const std::string key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Mixes lower and upper case on purpose: the nonce is compared exactly, so a session that came
// back in another case would not match.
const std::string nonce = std::string(32, 'a') + std::string(32, 'B');

// The resolved path of the running binary. Children have to be started from this same file,
// because the watchdog and its parent each check that the other runs the same executable.
std::filesystem::path this_program() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::vector<std::uint8_t> key_bytes() { return decode_hex(key_hex).value(); }
WatchdogKey key_view(const std::vector<std::uint8_t>& key) { return WatchdogKey(key.data(), watchdog_key_size); }

// The compact JSON line that a restore is expected to append to the display file.
std::string line_of(const Topology& topology) { return json::write_compact(json::to_value(topology)).value(); }

// A hello from this test process, the parent of the watchdogs it runs.
ProcessHello hello_from_here(std::uint64_t deadline_ms = watchdog_deadline_ms) {
    // The pid alone does not identify a parent, as pids are reused. The watchdog compares the
    // creation time too, so both must be the true values of this process.
    const auto self = platform::current_process_identity().value();
    return ProcessHello{watchdog_protocol_version,
                        "display-1-1",
                        nonce,
                        self.pid,
                        self.creation_time_100ns,
                        WatchdogHello{watchdog_contract_version, deadline_ms, topology_to_restore}};
}

// Returns a complete line, MAC and line feed included, under the test key. A payload altered
// before this call still authenticates, which lets a case reach the checks behind authentication.
std::string sealed(auto payload) { return write_line(std::move(payload), key_view(key_bytes())).value(); }

// Has to repeat the request id and nonce of hello_from_here(), or the answers would be refused as
// belonging to another session.
const SessionIdentity session{"display-1-1", nonce};

// A folder with the test display's file holding the current configuration.
struct TestDisplay {
    // Declared before `file`, whose initializer uses it; members are initialized in the order of
    // their declaration.
    testing::TempDir folder;
    std::filesystem::path file = folder / "display.txt";
    // Starts the file with one line. A restore appends another, so the lines show both whether and
    // how often the display was changed.
    TestDisplay() { testing::write_text(file, current_line + "\n"); }
    [[nodiscard]] std::vector<std::string> lines() const { return testing::split_lines(testing::read_text(file)); }
};

// ---- The watchdog process on its own: standard input in, exit code and lines out. ----

platform::LaunchResult run_watchdog(std::string input, std::vector<std::pair<std::string, std::string>> environment,
                                    std::chrono::milliseconds limit = 10s) {
    // All of the input is handed over up front, so this suits runs that end without a
    // conversation. The time limit bounds a watchdog that wrongly goes on waiting.
    platform::LaunchRequest request;
    request.argv = {this_program().string(), std::string(watchdog_switch)};
    request.standard_input = std::move(input);
    request.environment_additions = std::move(environment);
    request.time_limit = limit;
    auto result = platform::LinuxProcessLauncher().run(request);
    EXPECT_TRUE(result.has_value());
    // A failed launch has already failed the expectation above; the empty result merely lets the
    // caller go on without reading a missing value.
    return result.value_or(platform::LaunchResult{});
}

TEST(WatchdogProcess, RefusesToRunWithOneLineAndExitCodeOne) {
    platform::LinuxProcessLauncher launcher;
    // The other program is a real running process, so that its pid and creation time can both be
    // given truthfully in the hello.
    const int sleep_file = ::open("/bin/sleep", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sleep_file, 0);
    auto stranger = launcher.start_attached({.program_fd = sleep_file, .argv = {"sleep", "30"}});
    ::close(sleep_file);
    ASSERT_TRUE(stranger.has_value());
    const auto stranger_identity = platform::process_identity_of(static_cast<std::uint32_t>(stranger->pid())).value();

    // Applies the change before sealing, so the MAC fits the changed hello and the refusal comes
    // from the check of that field, not from authentication.
    auto hello_with = [](auto change) {
        ProcessHello hello = hello_from_here();
        change(hello);
        return sealed(hello);
    };
    struct Case {
        const char* name;
        // Without a value the variable is not set at all, which has its own message, apart from a
        // key of the wrong length.
        std::optional<std::string> key;
        std::string input;
        bool test_mode;
        std::string reason;
    };
    // Mostly one thing is wrong in a case. A deadline of 20000 ms is refused in both modes for
    // different reasons: normally it must equal the contract's 15000, while test mode takes other
    // values but keeps a bound. The reused pid is off by a single 100 ns unit of creation time,
    // which is enough to count as another process.
    const std::vector<Case> cases{
        {"no key", std::nullopt, sealed(hello_from_here()), false, "display watchdog authentication key is missing"},
        {"63 digits", key_hex.substr(1), sealed(hello_from_here()), false,
         "display watchdog authentication key is invalid"},
        {"65 digits", key_hex + "0", sealed(hello_from_here()), false,
         "display watchdog authentication key is invalid"},
        {"nothing on its input", key_hex, "", false, "display watchdog stdin closed before hello received"},
        {"another key", std::string(64, 'F'), sealed(hello_from_here()), false,
         "display watchdog hello authentication failed"},
        {"deadline 20000", key_hex, sealed(hello_from_here(20000)), false,
         "display watchdog deadline does not match the parent contract"},
        {"deadline 20000 in test mode", key_hex, sealed(hello_from_here(20000)), true,
         "display watchdog deadline is outside its fixed bound"},
        {"no parent", key_hex, hello_with([](ProcessHello& h) { h.parent_pid = 0; }), false,
         "display watchdog parent identity is invalid"},
        {"a parent that is another program", key_hex, hello_with([&](ProcessHello& h) {
             // Both fields are replaced together. With the pid alone changed, the creation time
             // would be wrong as well, and the case would no longer single out the executable
             // check.
             h.parent_pid = stranger_identity.pid;
             h.parent_creation_time_100ns = stranger_identity.creation_time_100ns;
         }),
         false, "display watchdog parent is not the Zelvo executable"},
        {"a reused pid", key_hex, hello_with([](ProcessHello& h) { h.parent_creation_time_100ns += 1; }), false,
         "display watchdog parent creation identity changed"},
    };
    // The display is made anew for each case, so a line written by one watchdog cannot be blamed
    // on another.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TestDisplay display;
        std::vector<std::pair<std::string, std::string>> environment{
            {watchdog_test_adapter_variable, display.file.string()}};
        if (item.key) environment.emplace_back(watchdog_key_variable, *item.key);
        if (item.test_mode) environment.emplace_back(watchdog_test_mode_variable, "");
        const auto result = run_watchdog(item.input, environment);
        EXPECT_EQ(result.exit_code, 1);
        // Compares the whole of standard error, so an extra message or a missing line feed fails
        // as well.
        EXPECT_EQ(result.standard_error, "display watchdog refused to run: " + item.reason + "\n");
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(display.lines(), std::vector{current_line});
    }
}

// A watchdog this test talks to over its pipes, as the supervisor does.
class Conversation {
public:
    // No test mode variable is passed here, so these watchdogs hold to the fixed deadline and the
    // hello has to carry exactly that.
    explicit Conversation(const TestDisplay& display) {
        auto started = platform::LinuxProcessLauncher().start_independent(
            {.program = this_program(),
             .argv = {this_program().string(), std::string(watchdog_switch)},
             .environment = {std::string(watchdog_key_variable) + "=" + key_hex,
                             std::string(watchdog_test_adapter_variable) + "=" + display.file.string()}});
        EXPECT_TRUE(started.has_value());
        // If the start failed, value() throws and the test stops here instead of talking to a
        // child that does not exist. The optional is there because the child is obtained in the
        // constructor's body.
        child_.emplace(std::move(started).value());
        input_ = child_->take_input();
        output_ = child_->take_output();
    }
    // A failed ASSERT leaves this function, not the test that called it; the caller goes on and
    // fails at its next read.
    void say(const std::string& bytes) { ASSERT_TRUE(write_all(input_.get(), bytes).has_value()); }
    // Closing the write end gives the watchdog end of file on its standard input, the same thing
    // it sees when its parent dies.
    void hang_up() { input_.reset(); }
    // The next line, waiting at most five seconds.
    std::string next_line() {
        // Reads single bytes so that nothing of a following line is swallowed. The line feed is
        // dropped. On timeout, error or end of file the caller gets what came so far, possibly an
        // empty string, which then fails to read as a protocol line.
        std::string line;
        char byte = 0;
        pollfd watched{output_.get(), POLLIN, 0};
        while (::poll(&watched, 1, 5000) > 0 && ::read(output_.get(), &byte, 1) == 1 && byte != '\n')
            line.push_back(byte);
        return line;
    }
    // Waits for the end first, so the status asked for next is final. An empty result means that
    // no exit status could be had, and compares unequal to any expected one.
    std::optional<platform::ExitStatus> ended() {
        child_->wait();
        return child_->try_wait().value_or(std::nullopt);
    }

private:
    std::optional<platform::IndependentChild> child_;
    UniqueFd input_;
    UniqueFd output_;
};

// Each case is a full session: hello, readiness, a command or a closed pipe, the signed report,
// the exit code and finally the display file.
TEST(WatchdogProcess, AnswersItsParentsCommandOrRestoresAtOnceWithoutOne) {
    const std::string keep = sealed(ProcessCommand{watchdog_protocol_version, "display-1-1", nonce, KeepDisplays{}});
    std::string forged = keep;
    // The line ends in a digit, a quote, a brace and a line feed, so the fourth character from the
    // end is the last MAC digit. A 0 becomes 1 and anything else becomes 0, so the digit is sure
    // to change.
    forged[forged.size() - 4] = forged[forged.size() - 4] == '0' ? '1' : '0';  // a digit of the MAC
    struct Case {
        const char* name;
        std::optional<std::string> command;  // none: the pipe closes instead
        WatchdogReport report;
        std::vector<std::string> lines;
    };
    // Restores that come within the five seconds a line is waited for, long before the
    // deadline of 15 s, were made at once.
    const std::vector<Case> cases{
        {"keep", keep, ReportKept{}, {current_line}},
        {"revert-now",
         sealed(ProcessCommand{watchdog_protocol_version, "display-1-1", nonce, RevertNow{}}),
         ReportRestored{},
         {current_line, line_of(topology_to_restore)}},
        {"a forged command", forged, ReportRestored{}, {current_line, line_of(topology_to_restore)}},
        {"another session's command",
         sealed(ProcessCommand{watchdog_protocol_version, "display-1-2", nonce, KeepDisplays{}}),
         ReportRestored{},
         {current_line, line_of(topology_to_restore)}},
        {"the command pipe closes", std::nullopt, ReportRestored{}, {current_line, line_of(topology_to_restore)}},
    };
    const auto key = key_bytes();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TestDisplay display;
        Conversation watchdog(display);
        watchdog.say(sealed(hello_from_here()));
        // Takes the readiness line off the pipe before the command goes out, so that the next line
        // read is the report.
        EXPECT_TRUE(read_ready_line(watchdog.next_line(), key_view(key), session).has_value());
        if (item.command) watchdog.say(*item.command);
        else watchdog.hang_up();
        EXPECT_EQ(read_response_line(watchdog.next_line(), key_view(key), session), item.report);
        // Restoring after a bad command or a closed pipe is still an orderly end, hence code 0 in
        // every case.
        EXPECT_EQ(watchdog.ended(), (platform::ExitStatus{.code = 0}));
        EXPECT_EQ(display.lines(), item.lines);
    }
}

// ---- The supervisor with real children. ----

class WatchdogSupervisorTest : public ::testing::Test {
protected:
    // This program as the watchdog, in test mode over the test display.
    LaunchConfiguration test_launch(std::uint64_t deadline_ms = watchdog_deadline_ms,
                                    std::map<std::string, std::string> extra = {}) const {
        LaunchConfiguration launch = hub_launch_configuration({}).value();
        // Must equal the deadline in the hello passed to arm(), which otherwise refuses. Callers
        // that shorten one have to shorten the other: test_launch(300) goes with hello(300).
        launch.expected_deadline_ms = deadline_ms;
        // The children are this sanitized test program, which a loaded machine may take far
        // longer than a real start to load; only the silent child is meant to run into it.
        launch.readiness_wait = std::chrono::minutes(1);
        launch.extra_environment = std::move(extra);
        // emplace does not overwrite, so a caller that names one of these two variables in `extra`
        // keeps its own value.
        launch.extra_environment.emplace(watchdog_test_mode_variable, "");
        launch.extra_environment.emplace(watchdog_test_adapter_variable, display.file.string());
        return launch;
    }
    // Takes the expected as it is, error included, so a test can build a supervisor whose launch
    // configuration could not be made and see what arm() says.
    std::unique_ptr<ProcessWatchdogSupervisor> supervisor(
        std::expected<LaunchConfiguration, std::string> launch) const {
        return std::make_unique<ProcessWatchdogSupervisor>(launcher, std::move(launch));
    }
    static WatchdogHello hello(std::uint64_t deadline_ms = watchdog_deadline_ms) {
        return WatchdogHello{watchdog_contract_version, deadline_ms, topology_to_restore};
    }
    // Until the watchdog has settled by itself, at most `limit`.
    static void await_settled(WatchdogSupervisor& watchdog, std::chrono::seconds limit) {
        // Watches is_armed() and nothing else, so the report or failure of the session is still
        // there for the test to take.
        EXPECT_TRUE(zelvo::testing::eventually([&] { return !watchdog.is_armed(); }, limit));
    }

    // Belongs to the fixture and so outlives the supervisors local to a test; a restore made while
    // one is destroyed still finds its file.
    TestDisplay display;
    std::shared_ptr<platform::LinuxProcessLauncher> launcher = std::make_shared<platform::LinuxProcessLauncher>();
};

TEST_F(WatchdogSupervisorTest, RelaysKeepAndRevertNowAndRecordsTheReport) {
    struct Case {
        WatchdogMessage verb;
        WatchdogReport report;
        std::vector<std::string> lines;
    };
    for (const Case& item : {Case{KeepDisplays{}, ReportKept{}, {current_line}},
                             Case{RevertNow{}, ReportRestored{}, {current_line, line_of(topology_to_restore)}}}) {
        SCOPED_TRACE(item.lines.size());
        // Both cases share the fixture's display, so the file is put back to one line before each.
        testing::write_text(display.file, current_line + "\n");
        auto watchdog = supervisor(test_launch());
        ASSERT_EQ(watchdog->arm(hello()), (std::expected<void, std::string>{}));
        EXPECT_TRUE(watchdog->is_armed());
        // The refused second arm must leave the running session as it was; the decision below
        // still has to succeed.
        EXPECT_EQ(watchdog->arm(hello()), std::unexpected(std::string("a display watchdog is already armed")));
        // decide() comes back after the session has settled: the state, the report and the display
        // file are checked right after it without any waiting.
        ASSERT_EQ(watchdog->decide(item.verb), (std::expected<void, std::string>{}));
        EXPECT_FALSE(watchdog->is_armed());
        EXPECT_EQ(watchdog->last_report(), item.report);
        // last_report() leaves the report in place, while take_report() hands it out once; the
        // second take finds nothing.
        EXPECT_EQ(watchdog->take_report(), item.report);
        EXPECT_EQ(watchdog->take_report(), std::nullopt);
        EXPECT_EQ(watchdog->take_failure(), std::nullopt);
        EXPECT_EQ(display.lines(), item.lines);
        EXPECT_EQ(watchdog->decide(KeepDisplays{}), std::unexpected(std::string("there is no armed display watchdog")));
    }
}

TEST_F(WatchdogSupervisorTest, ASilentParentsWatchdogRestoresAtItsDeadline) {
    // 300 ms is accepted because test_launch() switches on test mode; without it the watchdog
    // insists on the fixed deadline.
    auto watchdog = supervisor(test_launch(300));
    ASSERT_EQ(watchdog->arm(hello(300)), (std::expected<void, std::string>{}));
    // Nothing is decided here, so the watchdog has to act by itself. The limit of 10 s lies below
    // the regular deadline of 15 s, so a child that used that one instead of its 300 ms would fail
    // the test.
    await_settled(*watchdog, 10s);
    EXPECT_EQ(watchdog->decide(KeepDisplays{}), std::unexpected(std::string("there is no armed display watchdog")));
    EXPECT_EQ(watchdog->take_report(), WatchdogReport(ReportRestored{}));
    EXPECT_EQ(display.lines(), (std::vector{current_line, line_of(topology_to_restore)}));

    // A new session starts afresh.
    ASSERT_EQ(watchdog->arm(hello(300)), (std::expected<void, std::string>{}));
    // Arming the same supervisor again clears the report of the session before.
    EXPECT_EQ(watchdog->last_report(), std::nullopt);
    // This keep has to reach the child within its 300 ms, or the session would end in a restore
    // instead.
    ASSERT_EQ(watchdog->decide(KeepDisplays{}), (std::expected<void, std::string>{}));
    EXPECT_EQ(watchdog->take_report(), WatchdogReport(ReportKept{}));
}

TEST_F(WatchdogSupervisorTest, DroppingAnArmedSupervisorRevertsNow) {
    {
        // The inner scope destroys the supervisor while armed. The file is read straight
        // afterwards, so the destructor may not return before the restore is done.
        auto watchdog = supervisor(test_launch());
        ASSERT_EQ(watchdog->arm(hello()), (std::expected<void, std::string>{}));
    }
    EXPECT_EQ(display.lines(), (std::vector{current_line, line_of(topology_to_restore)}));
}

TEST_F(WatchdogSupervisorTest, RefusesToArmAndLeavesTheDisplayAlone) {
    // A launch that is valid except for its program: sleep starts and stays alive, so the refusal
    // has to come from comparing executables and not from a failed start.
    LaunchConfiguration stranger = test_launch();
    stranger.executable = "/bin/sleep";
    stranger.arguments = {"30"};
    struct Case {
        const char* name;
        std::expected<LaunchConfiguration, std::string> launch;
        std::uint64_t deadline_ms;
        std::string refusal;
    };
    // The launch error is kept by the supervisor and comes back word for word from arm(). In the
    // second case the launch expects 15000 ms while the hello says 3000.
    const std::vector<Case> cases{
        {"no executable", std::unexpected(std::string("display watchdog could not resolve Zelvo.exe: gone")),
         watchdog_deadline_ms, "display watchdog could not resolve Zelvo.exe: gone"},
        {"another deadline", test_launch(), 3000, "the display watchdog deadline does not match this Zelvo build"},
        {"another program", stranger, watchdog_deadline_ms,
         "the display watchdog child is not the current Zelvo executable"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto watchdog = supervisor(item.launch);
        EXPECT_EQ(watchdog->arm(hello(item.deadline_ms)), std::unexpected(item.refusal));
        EXPECT_FALSE(watchdog->is_armed());
        EXPECT_EQ(watchdog->decide(RevertNow{}), std::unexpected(std::string("there is no armed display watchdog")));
    }
    // Looked at once, after every supervisor of the loop is gone, so a restore made on destruction
    // would be noticed too.
    EXPECT_EQ(display.lines(), std::vector{current_line});
}

TEST_F(WatchdogSupervisorTest, OutputBesideTheProtocolEndsTheSessionUnlessItIsToBeIgnored) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        // This child prints one stray line and then runs as a real watchdog.
        LaunchConfiguration launch =
            test_launch(watchdog_deadline_ms, {{child_roles::bad_child_variable, "junk-then-watchdog"}});
        launch.ignore_non_protocol_stdout = ignored;
        auto watchdog = supervisor(launch);
        // Unless stray output is ignored, the first line is taken for the readiness answer and
        // arming fails. Otherwise the line is skipped and the session runs to its report as usual.
        if (!ignored) {
            EXPECT_EQ(watchdog->arm(hello()), std::unexpected(std::string("display watchdog readiness is invalid")));
            continue;
        }
        ASSERT_EQ(watchdog->arm(hello()), (std::expected<void, std::string>{}));
        ASSERT_EQ(watchdog->decide(KeepDisplays{}), (std::expected<void, std::string>{}));
        EXPECT_EQ(watchdog->take_report(), WatchdogReport(ReportKept{}));
    }
}

// The processes whose parent is this test process, by their status files.
std::vector<std::uint32_t> children_of_this_process() {
    std::vector<std::uint32_t> children;
    const std::string me = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries of /proc that name a process consist of digits alone; the rest are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and this open. The stream then yields no lines and
        // the process is simply not counted.
        std::ifstream status(entry.path() / "status");
        // "PPid:" is five characters long, so the search from position 5 skips the blanks:
        // "PPid:\t1234" leaves "1234", which is compared with this process's pid as text.
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("PPid:") && line.substr(line.find_first_not_of(" \t", 5)) == me)
                children.push_back(static_cast<std::uint32_t>(std::stoul(name)));
    }
    return children;
}

TEST_F(WatchdogSupervisorTest, TheKeyIsOnlyInTheChildsEnvironmentAndWipedThere) {
    auto watchdog = supervisor(test_launch());
    ASSERT_EQ(watchdog->arm(hello()), (std::expected<void, std::string>{}));
    // Handing the key to the child must not go through this process's own environment, where later
    // children would inherit it.
    EXPECT_EQ(std::getenv(watchdog_key_variable), nullptr);
    const auto children = children_of_this_process();
    // The watchdog is found by being the one child there is, so this test must not start or leave
    // behind another.
    ASSERT_EQ(children.size(), 1u);
    // Linux serves this file from the memory where the process received its environment. Removing
    // the variable alone would leave the key readable there; its bytes have to be overwritten.
    std::ifstream file("/proc/" + std::to_string(children[0]) + "/environ", std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string environ((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(environ.find(std::string(watchdog_test_mode_variable) + "="), std::string::npos);  // the right process
    // Searches for any run of 64 hex digits rather than for the variable, so a key left behind
    // under a changed name is found as well.
    EXPECT_FALSE(std::regex_search(environ, std::regex("[0-9a-fA-F]{64}")));
    ASSERT_EQ(watchdog->decide(KeepDisplays{}), (std::expected<void, std::string>{}));
}

TEST_F(WatchdogSupervisorTest, BadChildrenEndTheSessionWithWhatWentWrong) {
    struct Case {
        const char* mode;
        bool arms;
        std::string failure;
    };
    // The report modes get no command, so the real watchdog in them restores at its 300 ms
    // deadline and reports; the misbehaviour comes after that.
    const std::vector<Case> cases{
        {"junk-before-readiness", false, "display watchdog readiness is invalid"},
        {"exit-before-readiness", false, "display watchdog exited as exit code: 7 before readiness"},
        {"silent", false, "display watchdog readiness timed out"},
        {"ready-then-exit", true, "display watchdog exited as exit code: 0 without an authenticated report"},
        {"ready-then-killed", true, "display watchdog exited as signal: 9 without an authenticated report"},
        {"ready-then-junk", true, "display watchdog response is invalid"},
        {"report-then-exit-3", true, "display watchdog exited as exit code: 3 after its report"},
        {"report-then-linger", true, "display watchdog did not exit after its report"},
        {"ready-then-silent", true, "display watchdog exceeded its hard process lifetime"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.mode);
        LaunchConfiguration launch = test_launch(300, {{child_roles::bad_child_variable, item.mode}});
        // The silent child alone gets the regular readiness wait back; with the fixture's minute
        // its case would take that long to fail.
        if (item.failure == "display watchdog readiness timed out")
            launch.readiness_wait = LaunchConfiguration{}.readiness_wait;
        auto watchdog = supervisor(std::move(launch));
        const auto armed = watchdog->arm(hello(300));
        // A child that goes wrong before readiness makes arm() itself return the failure. Later
        // ones arm normally, and the failure is then fetched with take_failure().
        if (!item.arms) {
            EXPECT_EQ(armed, std::unexpected(item.failure));
            EXPECT_FALSE(watchdog->is_armed());
            continue;
        }
        ASSERT_EQ(armed, (std::expected<void, std::string>{}));
        await_settled(*watchdog, 60s);  // the silent child runs into its 15.3 s lifetime; room for a loaded machine
        EXPECT_EQ(watchdog->take_failure(), item.failure);
        // Holds for the two report modes as well: a report counts only when the child also exits
        // properly after it.
        EXPECT_EQ(watchdog->take_report(), std::nullopt);
    }
    // A child that ended without being waited for would remain in /proc as a zombie with this
    // process as its parent, and so would be found here.
    EXPECT_TRUE(children_of_this_process().empty());  // every bad child was ended and reaped
}

// A watchdog that dies guards the display no more: the desktop's next status answer says the
// restore failed, and why, once.
TEST_F(WatchdogSupervisorTest, AWatchdogThatDiesIsReportedInTheDesktopsStatus) {
    using Ask = DisplayAnswer<WatchdogStatusView> (*)(DesktopState&);
    // The three ways to ask, a tick, a keep and a revert, must all give the same kind of answer.
    // The lambda captures nothing, so it converts to the same function pointer type as the two
    // named functions.
    const struct {
        const char* mode;
        Ask ask;
        std::string reason;
    } cases[] = {
        {"ready-then-exit",
         [](DesktopState& state) {
             return watchdog_tick(state, {1, true});
         },
         "display watchdog exited as exit code: 0 without an authenticated report"},
        {"ready-then-killed", &keep_topology, "display watchdog exited as signal: 9 without an authenticated report"},
        {"ready-then-junk", &revert_topology, "display watchdog response is invalid"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.mode);
        fixtures::SimDesktopRig sim;
        // Shared with the desktop state, because the test has to see for itself when the
        // supervisor has settled. The launch expects the same deadline that arm_watchdog() is
        // given below.
        auto watchdog = std::shared_ptr<ProcessWatchdogSupervisor>(
            supervisor(test_launch(display_reversal_ms, {{child_roles::bad_child_variable, item.mode}})));
        DesktopState state(sim.folder.path() / "data",
                           {sim.adapter, std::make_shared<WindowsDisplayConfigAdapter>(sim.display), nullptr}, nullptr,
                           watchdog);
        ASSERT_TRUE(state.arm_watchdog(topology_to_restore, 0, display_reversal_ms));
        // Waits until the death of the child has been noticed; asked earlier, the state could
        // still find an armed watchdog.
        ASSERT_TRUE(testing::eventually([&] { return !watchdog->is_armed(); }));
        const auto answer = item.ask(state);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, WatchdogStatus{RestoreFailed{item.reason}});
        // The failure was handed over with the answer before, so the next one says that nothing is
        // armed.
        EXPECT_EQ(watchdog_tick(state, {2, true})->status, WatchdogStatus{NotArmed{}});
    }
}

// ---- The hub killed while the display is changed. ----

TEST(WatchdogSurvival, TheWatchdogRestoresTheDisplayWhenItsArmingProcessIsKilled) {
    using platform::MonitorMode;
    testing::TempDir folder;
    // The state of the simulated display lives in this file, which is how this test, the arming
    // process and the watchdog come to act on the same display.
    auto display = std::make_shared<platform::SimDisplay>(folder / "display.json");
    constexpr MonitorMode ntsc{1920, 1080, 59940, 0};
    constexpr MonitorMode sxga{1280, 1024, 75000, 0};
    // The mode the arming process switches to. EXT has to offer it next to its current one and be
    // the last screen of the topology, as that is the one changed.
    constexpr MonitorMode hd{1280, 720, 60000, 0};
    ASSERT_TRUE(display->set_up({.monitors = {{"LAPTOP", 0, 0, {ntsc}, ntsc, ntsc, true},
                                              {"EXT", 1920, 0, {sxga, hd}, sxga, std::nullopt, true}},
                                 .built_in = "LAPTOP",
                                 .primary = "EXT",
                                 .remote_session = false,
                                 .refusals = {}}));
    WindowsDisplayConfigAdapter adapter(display);
    // Read before the arming process starts, since it is the state the watchdog has to bring back.
    const Topology before = adapter.query_topology().value();

    const int program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);
    // Started without the watchdog switch; the variable alone turns this copy of the program into
    // the arming process.
    auto arming = platform::LinuxProcessLauncher().start_attached(
        {.program_fd = program,
         .argv = {"desktop_tests"},
         .environment_additions = {{child_roles::arming_display_variable, display->file().string()}}});
    ::close(program);
    ASSERT_TRUE(arming.has_value());
    const UniqueFd output = arming->take_output();
    std::string said;
    char byte = 0;
    pollfd watched{output.get(), POLLIN, 0};
    // Stops at the line feed, at end of file or after ten seconds without a byte. A process that
    // failed on its way closes the pipe early and the text comes out short.
    while (said.find('\n') == std::string::npos && ::poll(&watched, 1, 10000) > 0 &&
           ::read(output.get(), &byte, 1) == 1)
        said.push_back(byte);
    ASSERT_EQ(said, "armed\n");
    // Without this check the test could pass although the display had never been changed.
    EXPECT_EQ(display->current_mode("EXT"), hd);

    // The arming process is in its long sleep and sends no command. What the watchdog sees is the
    // end of its parent and of the command pipe.
    arming->kill();
    arming->wait();
    // The restore happens in another process, so the file is polled. Five seconds are well below
    // the 15 s deadline: the restore is to follow from losing the parent, not from time running
    // out.
    const auto restored = zelvo::testing::read_until([&] { return adapter.query_topology(); },
                                                     [&](const auto& read) { return read == before; }, 5s, 20ms);
    EXPECT_EQ(line_of(restored.value()), line_of(before));
}

}  // namespace
}  // namespace zelvo::desktop
