// The routing helper client against helpers that misbehave (real processes, built in the test
// tree): each answer or fault becomes its outcome, and no process or descriptor outlives a call.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "modules/audio_routing/routing_helper_client.hpp"
#include "modules/audio_routing/routing_test_support.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "support/forwarding_launcher.hpp"
#include "support/test_support.hpp"

namespace zelvo::audio_routing {
namespace {

namespace fs = std::filesystem;
using helper_outcome::Completed;
using helper_outcome::Failed;
using helper_outcome::Refused;

// Both paths are set by the build. The fake is what StagedHelper stages by default; the real one
// serves the last test and stands in as a different program where the helper is replaced.
const fs::path fake_helper = ZELVO_FAKE_ROUTING_HELPER_PATH;
const fs::path real_helper = ZELVO_ROUTING_HELPER_PATH;

// Gives the digest in lower-case hex, the form the record is written in. The descriptor closes on
// return, so this does not disturb the descriptor counts taken later.
std::string file_digest(const fs::path& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return hex_lower(*crypto::sha256_of_descriptor(file.get()));
}

// A resource directory with a helper staged in it, its record beside it, and a trace folder.
struct StagedHelper {
    // Declared before the paths below, which are built from it in order of declaration.
    zelvo::testing::TempDir root;
    fs::path folder = root / "resources/engines/audio-routing";
    fs::path executable = root / helper_executable_path;
    fs::path record = root / helper_record_path;
    fs::path trace = root / "trace";
    std::string digest;
    std::string pinned;  // when set, the build's pin instead of the digest

    // The digest is taken from the staged copy once and then kept. A test that later replaces the
    // executable therefore still has the old digest in the record and in the client's pin.
    explicit StagedHelper(const fs::path& program = fake_helper) {
        fs::create_directories(folder);
        fs::create_directories(trace);
        fs::copy_file(program, executable);
        digest = file_digest(executable);
        write_record(digest + "\n");
    }
    // Replaces the whole record. The temporary stream is closed at the end of the statement, so
    // the text is in the file before a client reads it.
    void write_record(const std::string& text) const { std::ofstream(record, std::ios::binary) << text; }
    // Builds a new client on each call, so a test may put a fault into one and get an unchanged
    // one by calling again.
    [[nodiscard]] RoutingHelperClient client() const {
        return {.launcher = std::make_shared<platform::LinuxProcessLauncher>(),
                .resource_folder = root.path(),
                .pinned_digest = digest};
    }
    // A trace file that does not exist reads as empty text, which the tests use as the sign that
    // the helper did not get that far.
    [[nodiscard]] std::string traced(const std::string& name) const {
        std::ifstream file(trace / name);
        return {std::istreambuf_iterator<char>(file), {}};
    }
};

// The fake's behaviour, through the environment the helper inherits.
class FakeMode {
public:
    // The variables belong to the whole process and are inherited when a helper starts, so this
    // object has to be alive during the call. Two at once would overwrite each other, and the
    // first to go would unset both.
    FakeMode(const std::string& mode, const fs::path& trace) {
        ::setenv("ZELVO_FAKE_ROUTING_MODE", mode.c_str(), 1);
        ::setenv("ZELVO_FAKE_ROUTING_TRACE", trace.c_str(), 1);
    }
    FakeMode(const FakeMode&) = delete;
    FakeMode& operator=(const FakeMode&) = delete;
    ~FakeMode() {
        ::unsetenv("ZELVO_FAKE_ROUTING_MODE");
        ::unsetenv("ZELVO_FAKE_ROUTING_TRACE");
    }
};

// Starts the helper, then waits until it has ended, so the request meets a closed pipe.
class LaunchAfterExit final : public zelvo::testing::ForwardingLauncher {
public:
    std::expected<platform::AttachedChild, platform::LaunchError> start_attached(
        const platform::AttachedLaunchRequest& request) override {
        // A failed start is passed on as it is. The wait ends after five seconds at the latest,
        // and its result is dropped because the child is returned either way.
        auto child = inner_.start_attached(request);
        if (child) (void)zelvo::testing::eventually([&] { return child->exited(); }, std::chrono::seconds(5));
        return child;
    }
};

// Turns an outcome into one line of text, so that tables can hold failures, refusals and answers
// in the same column. What is neither Failed nor Refused is taken as Completed, and std::get
// throws if it is something else.
std::string describe(const RoutingHelperOutcome& outcome) {
    if (const auto* failed = std::get_if<Failed>(&outcome)) return failed->text;
    if (const auto* refused = std::get_if<Refused>(&outcome)) return "refused: " + refused->error.code;
    return std::holds_alternative<CapabilityProbeResult>(std::get<Completed>(outcome).result) ? "completed: probe"
                                                                                              : "completed: other";
}

// The iterator holds a descriptor of its own while it counts, so the number includes it. That
// cancels out when two counts are compared, which is how the tests use it.
std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// With WNOHANG, waitpid gives 0 while a child runs and its id when one has ended unreaped, so both
// count as having children. Only -1 with ECHILD means there are none. An ended child found here is
// reaped by the call.
bool has_children() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// Gone, or a zombie nobody reaps yet.
bool process_ended(pid_t pid) {
    // Polls for up to two seconds, because a killed process does not disappear at the same moment.
    return zelvo::testing::eventually(
        [&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            // The state letter follows the program name, which stands in parentheses and may
            // itself hold spaces or parentheses, so the last ") " is searched for. In "712 (sleep)
            // Z 1" the letter is two places after the bracket that was found.
            const auto state_at = text.rfind(") ");
            return text.empty() || (state_at != std::string::npos && text[state_at + 2] == 'Z');
        },
        std::chrono::seconds(2));
}

TEST(RoutingHelperClient, EachHelperBehaviourGivesItsOutcomeAndLeavesNothingBehind) {
    const struct {
        const char* mode;
        std::string expected;
        bool after_exit = false;
    } cases[] = {
        {"ok", "completed: probe"},
        {"refuse", "refused: rollback_failed"},
        {"exit2_valid", "the audio routing helper rejected its request"},
        {"crash_after_read", "the audio routing helper rejected its request"},
        {"oversize", "the audio routing response exceeded its internal limit"},
        {"trailing", "the audio routing helper returned an invalid response"},
        {"grandchild", "completed: probe"},
        {"exit_early", "could not send the audio routing request: Broken pipe", true},
        {"other_nonce", "the audio routing helper response did not match its request"},
        {"other_request_id", "the audio routing helper response did not match its request"},
        {"wrong_key", "the audio routing helper response failed authentication"},
        {"inconsistent", "the audio routing helper response state was inconsistent"},
    };
    // One staged helper and one coordinator serve the whole table, so a row also shows that the
    // failure before it left the coordinator usable.
    const StagedHelper staged;
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    // Counted once the helper is staged and before the first call, so that a descriptor leaked by
    // any row shows at the end.
    const std::size_t descriptors = open_descriptors();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode);
        const FakeMode mode(row.mode, staged.trace);
        RoutingHelperClient client = staged.client();
        // Without the wait the request might fit into the pipe before the helper has gone, and the
        // outcome would depend on timing.
        if (row.after_exit) client.launcher = std::make_shared<LaunchAfterExit>();
        EXPECT_EQ(describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})), row.expected);
        EXPECT_FALSE(has_children());
        // The session key must not stay in this process's own environment, where programs started
        // later would inherit it.
        EXPECT_EQ(std::getenv(std::string(session_key_variable).c_str()), nullptr);
    }
    // The fake writes down the id of the process it started. That one is not a direct child of the
    // test, so has_children can't see it and it is looked up in /proc. The text is checked first
    // because stoi throws when there is no number.
    const std::string grandchild = staged.traced("grandchild");
    ASSERT_FALSE(grandchild.empty());
    EXPECT_TRUE(process_ended(std::stoi(grandchild)));
    EXPECT_EQ(open_descriptors(), descriptors);
}

// A descendant that left the helper's group and session, asleep for a minute holding the
// output: the answer comes all the same, and the descendant ends with the helper.
TEST(RoutingHelperClient, ADescendantHoldingTheOutputNeitherHoldsBackTheAnswerNorOutlivesTheHelper) {
    const StagedHelper staged;
    const FakeMode mode("detached_grandchild", staged.trace);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    EXPECT_EQ(describe(run_routing_helper_request(staged.client(), coordinator, CapabilityProbe{})),
              "completed: probe");
    const pid_t grandchild = std::stoi(staged.traced("grandchild"));
    // The result is kept before the kill below, so clearing up after a failure can't turn it into
    // a pass.
    const bool ended = process_ended(grandchild);
    if (!ended) ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(ended);
}

TEST(RoutingHelperClient, AHelperThatNeverAnswersIsKilledAtTheTimeLimit) {
    const StagedHelper staged;
    const FakeMode mode("hang", staged.trace);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    // Time moves only in the pause below, so the limit is reached after a fixed number of polls
    // whatever the speed of the machine.
    auto clock = std::make_shared<ManualClock>(1000);
    RoutingHelperClient client = staged.client();
    std::atomic<int> pauses = 0;
    client.timing = {clock, [&](std::chrono::milliseconds wait) {
                         EXPECT_EQ(wait, helper_poll_interval);
                         ++pauses;
                         clock->advance_ms(static_cast<std::uint64_t>(wait.count()));
                         // A real millisecond gives the other processes a turn, while the clock
                         // moves on by a full poll interval.
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     }};
    EXPECT_EQ(describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})),
              "the audio routing helper exceeded its time limit");
    // From 1000 to 6000 the clock covers 5000 ms, which is 250 pauses of 20 ms. A change to the
    // limit or to the poll interval needs new numbers here.
    EXPECT_EQ(pauses.load(), 250);
    EXPECT_EQ(clock->now_ms(), 6000u);
    EXPECT_FALSE(has_children());
}

// The rows separate three kinds of fault: a record that can't be read, one that is not a digest,
// and one that is well formed but different. Case and surrounding blanks do not count as faults.
// The changed digit becomes 1 when the first is 0 and 0 otherwise, so it differs whatever the
// digest is.
TEST(RoutingHelperClient, TheFileIsCheckedAgainstItsRecordAndThePinBeforeItRuns) {
    // 63 zeros and a 1 make 64 digits, so this pin is refused for its value and not for its
    // length.
    const std::string other_digest = std::string(63, '0') + "1";
    const struct {
        const char* name;
        std::function<void(StagedHelper&)> change;
        std::string expected;
    } cases[] = {
        {"lower-case record with a line break", [](StagedHelper&) {}, "completed: probe"},
        {"upper-case record, blanks around",
         [](StagedHelper& s) { s.write_record(" \t" + audio_routing::testing::upper(s.digest) + "\r\n"); },
         "completed: probe"},
        {"one digit changed",
         [](StagedHelper& s) { s.write_record((s.digest[0] == '0' ? "1" : "0") + s.digest.substr(1)); },
         "the audio routing helper integrity record does not match this Zelvo build"},
        {"record of another build", [&](StagedHelper& s) { s.pinned = other_digest; },
         "the audio routing helper integrity record does not match this Zelvo build"},
        {"63 digits", [](StagedHelper& s) { s.write_record(s.digest.substr(1)); },
         "the audio routing helper integrity record is invalid"},
        {"record not UTF-8", [](StagedHelper& s) { s.write_record("\xff" + s.digest); },
         "the audio routing helper integrity record is missing"},
        {"record missing", [](StagedHelper& s) { fs::remove(s.record); },
         "the internal Zelvo Audio routing helper is missing"},
        {"record is a folder",
         [](StagedHelper& s) {
             // The file has to go first, since a folder can't be created under a name that is
             // taken.
             fs::remove(s.record);
             fs::create_directory(s.record);
         },
         "the internal Zelvo Audio routing helper is missing"},
        {"helper missing", [](StagedHelper& s) { fs::remove(s.executable); },
         "the internal Zelvo Audio routing helper is missing"},
        {"helper replaced by another build",
         [](StagedHelper& s) {
             // copy_file refuses to overwrite by default, so the old file is removed first. The
             // record and the pin still agree with each other, which leaves the file's own digest
             // as the one thing that differs.
             fs::remove(s.executable);
             fs::copy_file(real_helper, s.executable);
         },
         "the audio routing helper failed its integrity check"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Staged anew for each row, because a change damages the files and the started trace must
        // belong to this row alone.
        StagedHelper staged;
        row.change(staged);
        const FakeMode mode("ok", staged.trace);
        Poisonable<AudioRoutingAuthority::Coordination> coordinator;
        RoutingHelperClient client = staged.client();
        // Replaces the pin and leaves the record alone, so the record is correct for the file but
        // not for the build.
        if (!staged.pinned.empty()) client.pinned_digest = staged.pinned;
        const std::string outcome = describe(run_routing_helper_request(client, coordinator, CapabilityProbe{}));
        EXPECT_EQ(outcome, row.expected);
        // Nothing that failed a check was started.
        EXPECT_EQ(staged.traced("started").empty(), outcome != "completed: probe");
    }
}

TEST(RoutingHelperClient, FailuresBeforeTheStartAreTheirOwnTexts) {
    const StagedHelper staged;
    const FakeMode mode("ok", staged.trace);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    RoutingHelperClient client = staged.client();
    // EIO is 5, which the message shows as -5. The client keeps a plain pointer to this object, so
    // it has to live until the call is over.
    FailingRandom failing(EIO);
    client.random = &failing;
    EXPECT_EQ(describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})),
              "Windows could not create an audio routing session secret: -5");

    client = staged.client();
    // The folder is held as a value or an error text, and that text ends up behind the client's
    // own message.
    client.resource_folder = std::unexpected(std::string("no such link"));
    EXPECT_EQ(describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})),
              "could not resolve an internal Zelvo resource: no such link");

    client = staged.client();
    // The endpoint key alone is as long as the limit, so the envelope around it is certain to go
    // over.
    EXPECT_EQ(describe(run_routing_helper_request(client, coordinator,
                                                  SetDefaultOutput{std::string(max_envelope_bytes, 'e'), {}})),
              "the audio routing request exceeded its internal limit");

    // Comes last, because the calls above share this coordinator and would report it instead of
    // their own failures.
    coordinator.poison_for_test();
    EXPECT_EQ(describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})),
              "the audio routing helper coordinator was unavailable");
    // One check for all four calls: none of them got as far as starting the helper.
    EXPECT_TRUE(staged.traced("started").empty());
}

// Both threads share one coordinator, which is what makes the second call wait. The slow mode
// keeps a helper running long enough for the two to overlap if nothing held them apart.
TEST(RoutingHelperClient, TwoCallsAtOnceRunTheirHelpersOneAfterTheOther) {
    const StagedHelper staged;
    const FakeMode mode("slow", staged.trace);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    const RoutingHelperClient client = staged.client();
    const std::size_t descriptors = open_descriptors();
    std::string first;
    std::string second;
    std::thread other([&] { first = describe(run_routing_helper_request(client, coordinator, CapabilityProbe{})); });
    second = describe(run_routing_helper_request(client, coordinator, CapabilityProbe{}));
    // Joined before the first result is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(first, "completed: probe");
    EXPECT_EQ(second, "completed: probe");
    // Overlapping helpers would leave two starts in a row. Which thread went first does not show
    // and does not matter.
    EXPECT_EQ(staged.traced("runs"), "start\nend\nstart\nend\n");
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST(RoutingHelperClient, RequestIdsNameThisProcessAndCountUp) {
    const StagedHelper staged;
    const FakeMode mode("ok", staged.trace);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    // A new client is made for each call, so the count can't be starting again with the client.
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(describe(run_routing_helper_request(staged.client(), coordinator, CapabilityProbe{})),
                  "completed: probe");
    const std::string prefix = "routing-" + std::to_string(::getpid()) + "-";
    const std::string ids = staged.traced("requests");
    ASSERT_TRUE(ids.starts_with(prefix)) << ids;
    // stoull stops at the line break, so "7\nrouting-412-8\n" gives 7. The second id is then
    // expected to be 8, relative to the first, because earlier tests in the same process may have
    // used up numbers.
    const std::uint64_t first = std::stoull(ids.substr(prefix.size()));
    EXPECT_EQ(ids, prefix + std::to_string(first) + "\n" + prefix + std::to_string(first + 1) + "\n");
    // Run alone (as ctest runs each test), this is the process's first request.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(first, 1u);
    }
}

TEST(RoutingHelperClient, TheRealHelperAnswersTheProbe) {
    const StagedHelper staged(real_helper);
    Poisonable<AudioRoutingAuthority::Coordination> coordinator;
    const auto outcome = run_routing_helper_request(staged.client(), coordinator, CapabilityProbe{});
    // Has to stop the test on failure, since the std::get below would throw on another outcome.
    ASSERT_TRUE(std::holds_alternative<Completed>(outcome)) << describe(outcome);
    const auto& probe = std::get<CapabilityProbeResult>(std::get<Completed>(outcome).result);
    // An unavailable capability is part of a completed answer, not a refusal: the probe succeeds
    // and reports that the default output can't be changed.
    EXPECT_FALSE(probe.capabilities.default_output.available);
}

}  // namespace
}  // namespace zelvo::audio_routing
