/*
 * Drives the engine host against a fake engine in a temporary folder and compares how each run
 * ends, as the accepted mark or the exact error text. Most cases verify the engine file first,
 * hand the resulting descriptor to the run, and then check that no process is left. The behaviour
 * has to be chosen before the run starts, since it decides whether the fake engine replies, fails,
 * sleeps or leaves a child behind. Later cases go through the complete operation, which adds
 * device leases and a ledger entry around the same steps, and check that both are given back.
 */
#include "modules/diagnostics/engine_host.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/text.hpp"
#include "diagnostics_fixtures.hpp"
#include "fake_engine.hpp"
#include "platform/linux/linux_process_launcher.hpp"
#include "support/unprivileged_user.hpp"
#include "tools/zelvo-diag-engine/descriptor_passing.hpp"

namespace zelvo::diagnostics {
namespace {

using testing::FakeEngineFolder;
using namespace std::chrono_literals;

// Uses the request id of the fixture replies and one second of sampling for every operation, the
// quick scan included.
DiagnosticRequest request_for(std::string_view operation) {
    return {.protocol_version = 2,
            .operation = std::string(operation),
            .request_id = std::string(testing::fixture_request_id),
            .sample_duration_ms = 1000};
}

// The fixture owns the launcher, the lease coordinator and the ledger that its jobs work with. A
// job only borrows the launcher, so a job started on another thread has to finish before the test
// body ends.
struct Host : ::testing::Test {
    FakeEngineFolder engine;
    platform::LinuxProcessLauncher launcher;
    std::shared_ptr<device_leases::DeviceLeaseCoordinator> coordinator =
        device_leases::DeviceLeaseCoordinator::create();
    std::shared_ptr<active_work::ActiveWorkLedger> ledger = active_work::ActiveWorkLedger::create();

    // Turns one verified run into a text that a table can compare. A failed integrity check
    // returns at once and no engine starts. `file` lives until the function returns, because the
    // run is given only the descriptor's number and needs it open.
    std::string outcome_of(std::string_view operation, std::chrono::nanoseconds limit = engine_time_limit,
                           CancelFlag cancel = nullptr) {
        const auto file = verify_engine_integrity(engine.paths(), engine.digest());
        if (!file) return file.error();
        const auto reply = run_diagnostic_engine({.launcher = launcher,
                                                  .program_fd = file->get(),
                                                  .request = request_for(operation),
                                                  .time_limit = limit,
                                                  .cancel = std::move(cancel)});
        return reply ? std::string(testing::accepted) : reply.error();
    }

    // The ledger entry begins here, not when the operation runs, so it exists from the moment the
    // job is built and travels inside it. Without a flag from the caller the job gets a fresh one
    // set to false, so its `cancel` is not null.
    DiagnosticJob job_for(std::string_view operation, std::string instance, CancelFlag cancel = nullptr) {
        auto work =
            ledger->begin(active_work::ActiveWorkModule::ZelvoPcDiagnostics, active_work::ActiveWorkKind::LongJob);
        EXPECT_TRUE(work.has_value());
        // The launcher is a member of the fixture, so the job's shared pointer has a deleter that
        // does nothing. An ordinary one would delete the member when the job is destroyed.
        return {.owner = *device_leases::LeaseOwner::create("com.zelvo.pc-diagnostics", std::move(instance)),
                .coordinator = coordinator,
                .launcher = std::shared_ptr<platform::ProcessLauncher>(&launcher, [](auto*) {}),
                .paths = engine.paths(),
                .pinned_digest = engine.digest(),
                .request = request_for(operation),
                .work = std::move(*work),
                .cancel = cancel ? std::move(cancel) : std::make_shared<std::atomic<bool>>(false)};
    }

    // Meant for after an operation has returned or its future has been read, because a running one
    // still holds its leases and its entry. A failed assertion here leaves this function only, and
    // the calling test goes on.
    void expect_everything_released() {
        const auto leases = coordinator->snapshot();
        ASSERT_TRUE(leases);
        EXPECT_TRUE(leases->resources.empty());
        const auto work = ledger->snapshot();
        ASSERT_TRUE(work);
        EXPECT_TRUE(work->entries.empty());
    }
};

TEST_F(Host, RunsTheEngineAndAnswersWhatItsBehaviourCallsFor) {
    // The two size rows sit on either side of the limit: a reply of 65536 is still accepted and
    // 65537 is refused. The two error rows differ in the message: the engine's own text is passed
    // on when it gives one, and a fixed sentence stands in when it does not.
    const struct {
        const char* behaviour;
        std::string_view operation;
        std::string_view expected;
    } cases[] = {
        {"", "quick_scan", testing::accepted},
        {"", "storage_controller_check", testing::accepted},
        {"ignore_input", "quick_scan", testing::accepted},
        {"error", "page_file_check", "the engine could not read the system"},
        {"error_without_message", "page_file_check", "the PC Diagnostic engine reported an error"},
        {"exit_1", "page_file_check", "the PC Diagnostic engine did not complete successfully"},
        {"exactly_65536", "quick_scan", testing::accepted},
        {"exactly_65537", "quick_scan", "the PC Diagnostic response exceeded its internal limit"},
        {"stderr_only", "quick_scan", "the PC Diagnostic engine returned an invalid response"},
        {"child_keeps_output", "quick_scan", testing::accepted},
    };
    for (const auto& c : cases) {
        // The pid file of the previous row has to go first, so that the search for leftover
        // processes looks at the ones this row started.
        std::filesystem::remove(engine.pid_file());
        FakeEngineFolder::behave(c.behaviour);
        EXPECT_EQ(outcome_of(c.operation), c.expected) << c.behaviour;
        testing::expect_nothing_left(engine);
    }
}

TEST_F(Host, StopsAnEngineThatRunsPastItsTimeLimitWithEverythingItStarted) {
    FakeEngineFolder::behave("sleep");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome_of("quick_scan", 300ms), "the PC Diagnostic observation exceeded its time limit");
    // The limit is 300 ms, so five seconds leaves ample room for a slow machine and still catches
    // a run that waits for the sleeping engine. The steady clock keeps changes of the system time
    // out of the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    testing::expect_nothing_left(engine);
}

// A child that leaves the engine's group and session and holds its output: it ends with the
// engine, or with the engine's time limit, or when the engine kills the warden that would end
// it, and the run answers then.
TEST_F(Host, EndsAnEscapedChildThatHoldsTheOutput) {
    const struct {
        const char* behaviour;
        std::chrono::nanoseconds limit;
        std::string_view expected;
    } cases[] = {
        {"escaping_child_keeps_output", engine_time_limit, testing::accepted},
        {"sleep_beside_escaping_child", 1s, "the PC Diagnostic observation exceeded its time limit"},
        {"kill_warden_beside_escaping_child", engine_time_limit,
         "the PC Diagnostic engine returned an invalid response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        std::filesystem::remove(engine.pid_file());
        FakeEngineFolder::behave(c.behaviour);
        EXPECT_EQ(outcome_of("quick_scan", c.limit), c.expected);
        // Both the engine and its child must have noted themselves. Without this, a run in which
        // the child never started would pass the check for leftovers with nothing to find.
        ASSERT_EQ(engine.noted_pids().size(), 2u);
        testing::expect_nothing_left(engine);
        EXPECT_FALSE(std::filesystem::exists(engine.survivor_file())) << "the escaped child lived out its minute";
    }
}

// Whether an engine sent a descriptor over the local socket; it is held until `released` or
// for twenty seconds, then closed.
bool held_output(int listener, std::future<void> released) {
    // When no engine connects, the accept gives up after the listener's receive timeout and
    // returns -1. Both descriptors are then invalid and the answer is false. The wait on
    // `released` still happens in that case, so the function ends once the test releases it.
    const UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    const UniqueFd output(connection.valid() ? zelvo::testing::receive_descriptor(connection.get()) : -1);
    released.wait_for(20s);
    return output.valid();
}

// A process that is none of the engine's, and so beyond the warden, holds the engine's output
// open: the reply is read until the run's deadline, not until that process lets go.
TEST_F(Host, ReadsTheOutputOnlyUntilTheDeadline) {
    const auto socket_path = engine.base() / "holder";
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The structure was zeroed above, so the
    // path keeps its terminating zero.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding and listening come before the engine starts, so its connection finds a listener even
    // if the holder thread has not reached its accept yet.
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    const timeval accept_limit{.tv_sec = 20, .tv_usec = 0};  // an engine that never calls gives up the wait
    ASSERT_EQ(::setsockopt(listener.get(), SOL_SOCKET, SO_RCVTIMEO, &accept_limit, sizeof accept_limit), 0);
    ::setenv("ZELVO_FAKE_DIAG_HOLDER", socket_path.c_str(), 1);
    std::promise<void> release;
    // The holder needs a thread of its own, because it blocks in accept while this thread runs the
    // engine that is to connect.
    auto holder = std::async(std::launch::async, held_output, listener.get(), release.get_future());
    FakeEngineFolder::behave("output_handed_away");
    EXPECT_EQ(outcome_of("quick_scan", 1s), "the PC Diagnostic observation exceeded its time limit");
    // Released only after the outcome is known, so the output stayed open for the whole run. The
    // run's limit is one second and the holder waits up to twenty, so the run cannot have ended
    // because the holder let go.
    release.set_value();
    EXPECT_TRUE(holder.get()) << "the engine handed its output over";
    ::unsetenv("ZELVO_FAKE_DIAG_HOLDER");
    testing::expect_nothing_left(engine);
}

TEST_F(Host, ACancelBeforeTheStartStartsNothingAndOneDuringTheRunEndsIt) {
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(outcome_of("quick_scan", engine_time_limit, cancel),
              "the PC Diagnostic observation was cancelled before it started");
    // The flag was set before the call, and an empty list of pids shows that the engine was not
    // launched at all, not merely stopped early.
    EXPECT_TRUE(engine.noted_pids().empty());

    FakeEngineFolder::behave("sleep");
    // The same flag serves both halves, so it must be cleared, or the second run would also end
    // before its start.
    cancel->store(false);
    // Cancels only once the engine has noted its pid. An earlier cancel could arrive before the
    // launch and give the other sentence, "before it started". If the pid never appears, the
    // assertion leaves just this lambda, the flag stays false, and the run is left to its time
    // limit.
    std::thread canceller([&] {
        ASSERT_TRUE(zelvo::testing::eventually([&] { return !engine.noted_pids().empty(); }));
        cancel->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome_of("quick_scan", engine_time_limit, cancel),
              "the PC Diagnostic observation was cancelled before it completed");
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    testing::expect_nothing_left(engine);
}

TEST(EngineIntegrity, ChecksTheRecordThenThePinThenTheFile) {
    using EngineChange = std::function<void(FakeEngineFolder&)>;
    // Builds a change that rewrites the record from the engine's true digest. `text` is captured
    // by value because the change is kept in the table and called long after this lambda has
    // returned.
    const auto record = [](std::function<std::string(const std::string&)> text) -> EngineChange {
        return [text](FakeEngineFolder& e) { zelvo::testing::write_text(e.record(), text(e.digest())); };
    };
    // Each row spoils one thing and leaves the rest as installed, so the expected sentence names
    // the step that refused. The row with a G swaps the first digit and keeps 64 characters, so it
    // is refused for the letter and not for its length. In the last row record and pin still
    // agree, and only the file's own digest differs.
    const struct {
        const char* name;
        EngineChange change;
        bool pinned;
        std::string_view expected;
    } cases[] = {
        {"as installed", [](FakeEngineFolder&) {}, true, testing::accepted},
        {"record in lower case between blanks",
         record([](const std::string& d) { return "  " + ascii_lowercase(d) + "\r\n"; }), true, testing::accepted},
        {"no record", [](FakeEngineFolder& e) { std::filesystem::remove(e.record()); }, true,
         "the PC Diagnostic engine integrity record is missing"},
        {"record not UTF-8", record([](const std::string&) { return std::string("\xFF\xFE"); }), true,
         "the PC Diagnostic engine integrity record is missing"},
        {"record of 63 digits", record([](const std::string& d) { return d.substr(1); }), true,
         "the PC Diagnostic engine integrity record is invalid"},
        {"record of 65 digits", record([](const std::string& d) { return d + "0"; }), true,
         "the PC Diagnostic engine integrity record is invalid"},
        {"record with a letter past F", record([](const std::string& d) { return "G" + d.substr(1); }), true,
         "the PC Diagnostic engine integrity record is invalid"},
        {"record of another build", record([](const std::string&) { return std::string(64, 'A'); }), true,
         "the PC Diagnostic engine integrity record does not match this Zelvo build"},
        {"no pinned digest", [](FakeEngineFolder&) {}, false,
         "the PC Diagnostic engine integrity record does not match this Zelvo build"},
        {"engine gone", [](FakeEngineFolder& e) { std::filesystem::remove(e.executable()); }, true,
         "the PC Diagnostic engine could not be read"},
        {"engine a link",
         [](FakeEngineFolder& e) {
             // The link leads to the unchanged engine, so its bytes would pass the digest. The
             // refusal is for the link itself.
             std::filesystem::rename(e.executable(), e.folder() / "real");
             std::filesystem::create_symlink(e.folder() / "real", e.executable());
         },
         true, "the PC Diagnostic engine could not be read"},
        {"engine unreadable",
         [](FakeEngineFolder& e) { std::filesystem::permissions(e.executable(), std::filesystem::perms::none); }, true,
         "the PC Diagnostic engine could not be read"},
        {"engine changed after its record",
         [](FakeEngineFolder& e) { std::ofstream(e.executable(), std::ios::app | std::ios::binary) << 'x'; }, true,
         "the PC Diagnostic engine failed its integrity check"},
    };
    // Checked as a user that owns none of the files: root would read an unreadable one.
    std::vector<std::unique_ptr<FakeEngineFolder>> engines;
    // All folders are prepared before the change of user, since the unprivileged user could not
    // alter them. Engine and row are matched by index afterwards, and the list keeps every folder
    // in place until the checks are done.
    for (const auto& c : cases) {
        engines.push_back(std::make_unique<FakeEngineFolder>());
        c.change(*engines.back());
        zelvo::testing::open_to_every_user(engines.back()->base());
    }
    zelvo::testing::as_unprivileged_user([&] {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& engine = *engines[i];
            const auto file = verify_engine_integrity(engine.paths(), cases[i].pinned ? engine.digest() : "");
            EXPECT_EQ(file ? std::string(testing::accepted) : file.error(), cases[i].expected) << cases[i].name;
        }
    });
}

TEST_F(Host, RunsTheVerifiedBytesWhenTheEngineIsSwappedAfterTheCheck) {
    const auto file = verify_engine_integrity(engine.paths(), engine.digest());
    ASSERT_TRUE(file) << file.error();
    // The open descriptor follows the file, not its name, so it still refers to the verified bytes
    // after the rename. The script now at the old path exits with 1, so a launch by path would
    // fail the last check.
    std::filesystem::rename(engine.executable(), engine.folder() / "moved away");
    zelvo::testing::write_text(engine.executable(), "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(engine.executable(), std::filesystem::perms::owner_all);
    const auto reply =
        run_diagnostic_engine({.launcher = launcher, .program_fd = file->get(), .request = request_for("quick_scan")});
    EXPECT_TRUE(reply) << reply.error();
}

TEST_F(Host, AnOperationReleasesItsLeasesAndItsLedgerEntryOnEveryPath) {
    EXPECT_TRUE(run_pc_diagnostic_operation(job_for("quick_scan", "pcdiag-1-1")));
    expect_everything_released();

    std::filesystem::remove(engine.record());
    EXPECT_EQ(run_pc_diagnostic_operation(job_for("quick_scan", "pcdiag-1-2")).error(),
              "the PC Diagnostic engine integrity record is missing");
    expect_everything_released();

    auto other = *device_leases::LeaseOwner::create("com.zelvo.other", "holder");
    ASSERT_TRUE(coordinator->acquire_kinds({device_leases::ResourceKind::StorageIo}, other));
    // The record removed above is still missing, yet the error names the busy disk. The leases are
    // therefore asked for before the engine is verified, and a refusal there ends the operation
    // first.
    const auto refused = run_pc_diagnostic_operation(job_for("quick_scan", "pcdiag-1-3"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Zelvo is using the disk. To free it, stop what that tool is doing and try again.");
    (void)coordinator->release_owner(other);
    // The other owner had to give up its disk lease first, because the snapshot lists the leases
    // of every owner and would not be empty otherwise.
    expect_everything_released();
}

TEST_F(Host, OfTwoOperationsStartedTogetherOneRunsAndTheOtherIsToldWhichToolHoldsTheDevice) {
    FakeEngineFolder::behave("sleep");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto first = std::async(std::launch::async,
                            [&] { return run_pc_diagnostic_operation(job_for("quick_scan", "pcdiag-1-4", cancel)); });
    // A noted pid means the first operation is past taking its leases. Starting the second one
    // earlier would leave it to chance which of the two is refused.
    ASSERT_TRUE(zelvo::testing::eventually([&] { return !engine.noted_pids().empty(); }));
    // Both jobs belong to the same tool and differ only in their instance name. That does not let
    // them share a device: the second is refused, and the sentence names the tool itself as the
    // holder.
    const auto second = run_pc_diagnostic_operation(job_for("page_file_check", "pcdiag-1-5"));
    ASSERT_FALSE(second);
    EXPECT_EQ(
        second.error(),
        "Zelvo PC Diagnostic is using the system diagnostics. To free it, stop what that tool is doing and try again.");
    const auto dropped = std::chrono::steady_clock::now();
    cancel->store(true);
    // Reading the future waits for the first operation to return, so the checks for leftover
    // processes and open leases below do not race with it.
    EXPECT_EQ(first.get().error(), "the PC Diagnostic observation was cancelled before it completed");
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, 2s);
    testing::expect_nothing_left(engine);
    expect_everything_released();
}

TEST(DiagnosticsSelfTest, RunsTheQuickScanOfThePackagedEngine) {
    FakeEngineFolder engine;
    platform::LinuxProcessLauncher launcher;
    EXPECT_TRUE(run_smoke_test(engine.base(), launcher, engine.digest()));
    EXPECT_EQ(run_smoke_test(engine.base(), launcher, std::string(64, '0')).error(),
              "the PC Diagnostic engine integrity record does not match this Zelvo build");
    std::filesystem::remove(engine.record());
    // The same missing record has another sentence here than in the integrity check: the smoke
    // test reports an incomplete payload instead of a missing record.
    EXPECT_EQ(run_smoke_test(engine.base(), launcher, engine.digest()).error(),
              "the packaged Zelvo PC Diagnostic payload is incomplete");
}

}  // namespace
}  // namespace zelvo::diagnostics
