// The engine client against real fake-engine processes (tools/zelvo-cam-engine), and the
// reader's rules on their own.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "modules/camera/camera_engine_reader.hpp"
#include "modules/camera/fake_engine.hpp"
#include "support/test_support.hpp"

namespace zelvo::camera {
namespace {

using namespace std::chrono_literals;
using fake::FakeEngine;
using fake::process_gone;
using fake::quick_limits;
using fake::start_settings;
using zelvo::testing::TempDir;
namespace fs = std::filesystem;

TEST_F(FakeEngine, DrivesAWholeSession) {
    // Nothing here waits for a limit to pass, so the limits leave room for a loaded machine;
    // only the heartbeat stays quick.
    auto limits = quick_limits();
    // A longer hello, request or ping limit cannot slow down a passing run, since a limit is just
    // the longest wait for an answer.
    limits.hello = limits.request = limits.ping = 10s;
    auto engine = client(system_random(), limits);
    ASSERT_TRUE(engine.spawn().has_value());
    // Taken while the engine runs and kept, because its process id is needed after the shutdown to
    // show that the process is gone.
    const auto started = engine.snapshot();
    EXPECT_EQ(started.phase, EngineClientState::Ready);
    ASSERT_TRUE(started.engine_identity.has_value());

    const auto cameras = engine.list_cameras();
    ASSERT_TRUE(cameras.has_value());
    ASSERT_EQ(cameras->size(), 2U);
    // The camera id has to come from a listing made in this session. A well-formed id without one
    // is refused as not fresh, as the test of refused arguments shows.
    const auto state = engine.start_virtual_camera({.camera_id = cameras->front().camera_id,
                                                    .live = start_settings(),
                                                    .width = 1280,
                                                    .height = 720,
                                                    .requested_fps = 30,
                                                    .output_fps = 30,
                                                    .low_latency = true,
                                                    .preview_enabled = true});
    ASSERT_TRUE(state.has_value()) << to_text(state.error());
    EXPECT_TRUE(state->output_active);
    // The calls that follow name this generation, which ties them to the stream that was just
    // started.
    const auto generation = state->generation;

    std::optional<std::pair<SharedPreviewImage, SharedPreviewImage>> pair;
    // The images come in after the start has returned, so the pair is polled for. The lambda
    // stores each attempt in `pair` and reports whether it holds something.
    ASSERT_TRUE(zelvo::testing::eventually([&] { return (pair = engine.preview_pair()).has_value(); }));
    EXPECT_EQ(pair->first->sequence, pair->second->sequence);
    // The preview is 960 wide although the camera was started with a width of 1280.
    EXPECT_EQ(pair->first->width, 960U);
    EXPECT_EQ(pair->second->variant, PreviewVariant::After);

    ZelvoCamLivePatchInput patch;
    // One field is set and the rest of the patch stays unset. A patch with no field set would be
    // refused before anything is sent.
    patch.mirror = true;
    const auto updated = engine.update_live(generation, patch);
    ASSERT_TRUE(updated.has_value()) << to_text(updated.error());
    EXPECT_TRUE(updated->live_settings->mirror);
    EXPECT_TRUE(engine.send_effect_command(generation, "next_variant", "face").has_value());
    EXPECT_TRUE(engine.set_interaction(generation, 10000, 0, true, "camera", false).has_value());
    ASSERT_TRUE(engine.set_preview_enabled(generation, false).has_value());
    // Not polled: once the switch has returned, the pair received earlier must already be
    // unavailable.
    EXPECT_FALSE(engine.preview_pair().has_value());
    const auto stopped = engine.stop(generation);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(stopped->output_active);

    // The heartbeat goes on after the stop: a fresh pong arrives and the client stays ready.
    EXPECT_TRUE(zelvo::testing::eventually([&] {
        const auto pong_age = engine.snapshot().since_last_good_pong_ms;
        return pong_age.has_value() && *pong_age < 50U;
    }));
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Ready);

    ASSERT_TRUE(engine.shutdown().has_value());
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Stopped);
    // Checked at once, without polling, so the shutdown must not return before the process has
    // ended.
    EXPECT_TRUE(process_gone(started.process_id));
    // Requests are numbered across sessions: hello, list, start, update, effect, interaction,
    // preview, stop, pings..., then the next session goes on.
    ASSERT_TRUE(engine.spawn().has_value());
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Ready);
    // A second spawn on a ready client is refused with the state it is in, and no second engine
    // takes the place of the first.
    EXPECT_EQ(engine.spawn(), std::unexpected(CameraEngineError(engine_error::Busy{EngineClientState::Ready})));
}

// Where the engine breaks its contract, what the client reports, in which phase it ends,
// and that no engine process is left.
struct Misbehaviour {
    // Also used as the name of the test case, so it may hold only letters, digits and underscores.
    const char* fault;
    const char* failure;  // the failure text, or its beginning when it ends with '*'
    bool at_spawn;        // the handshake fails; otherwise the session fails after it
};

// FakeEngine is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MisbehaviourMatrix : public FakeEngine, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehaviourMatrix, EndsTheSession) {
    const auto& scenario = GetParam();
    with_fault(scenario.fault);
    ::setenv("ZELVOCAM_FAKE_DELAY_MS", "6000", 1);  // past the hello's limit
    auto engine = client();
    const auto spawned = engine.spawn();
    // Checked in both directions: a fault meant for the handshake must make the spawn fail, and a
    // later fault must let it succeed.
    EXPECT_EQ(spawned.has_value(), !scenario.at_spawn) << (spawned ? "" : to_text(spawned.error()));
    // Read before the shutdown and after a possibly failed spawn, since a failed client still
    // reports the process it started.
    const std::uint32_t pid = engine.snapshot().process_id;
    // The faults show up at different points: in a reply, an event, a preview image or a pong. The
    // calls give each a chance to occur, and their results are ignored because the call that fails
    // depends on the fault. The wait at the end is for faults that no call reports, such as a bad
    // pong.
    if (!scenario.at_spawn) {
        (void)engine.list_cameras();
        (void)engine.list_cameras();
        (void)engine.start_virtual_camera({.camera_id = "camera-0123456789abcdef01234567",
                                           .live = start_settings(),
                                           .width = 640,
                                           .height = 360,
                                           .preview_enabled = true});
        (void)zelvo::testing::eventually([&] { return engine.snapshot().phase == EngineClientState::Failed; }, 1s);
    }
    const auto snapshot = engine.snapshot();
    EXPECT_EQ(snapshot.phase, EngineClientState::Failed);
    ASSERT_TRUE(snapshot.last_failure.has_value());
    const std::string_view expected = scenario.failure;
    if (expected.ends_with('*')) {
        // The star is cut off before comparing. For `stdin_never_read` this leaves the text up to
        // `hub-`, as the number of the request that runs out of time is left open.
        EXPECT_THAT(*snapshot.last_failure,
                    ::testing::StartsWith(std::string(expected.substr(0, expected.size() - 1))));
    } else {
        EXPECT_EQ(*snapshot.last_failure, expected);
    }
    (void)engine.shutdown();
    // The shutdown has to work on a failed client as well: it moves the phase from Failed to
    // Stopped, whatever result it returns.
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Stopped);
    EXPECT_TRUE(process_gone(pid));
}

// Requests are numbered from the handshake on, so `hub-1` is the hello and `hub-2` the first
// listing. With `duplicate_reply` the second answer to `hub-2` finds no request waiting and counts
// as uncorrelated. Marker 7b is hexadecimal for the 123 in its text. A crash and a closed stdout
// give the same failure, because the client notices both by the end of the stream.
INSTANTIATE_TEST_SUITE_P(
    FakeEngineFaults, MisbehaviourMatrix,
    ::testing::Values(Misbehaviour{"late_hello", "RequestTimeout(\"hub-1\")", true},
                      Misbehaviour{"wrong_nonce", "InvalidHandshake(\"client nonce\")", true},
                      Misbehaviour{"wrong_pid", "InvalidHandshake(\"engine identity\")", true},
                      Misbehaviour{"wrong_creation_time", "InvalidHandshake(\"engine identity\")", true},
                      Misbehaviour{"extra_capability", "InvalidHandshake(\"capabilities\")", true},
                      Misbehaviour{"protocol_1_5", "IncompatibleEngineProtocol*", true},
                      Misbehaviour{"bad_mac", "Protocol(\"MacMismatch\")", true},
                      Misbehaviour{"non_canonical", "Protocol(\"NonCanonicalJson\")", true},
                      Misbehaviour{"uncorrelated_reply", "Protocol(\"uncorrelated response: hub-999999\")", false},
                      Misbehaviour{"duplicate_reply", "Protocol(\"uncorrelated response: hub-2\")", false},
                      Misbehaviour{"event_gap", "Protocol(\"non-monotonic event requestId\")", false},
                      Misbehaviour{"event_repeat", "Protocol(\"non-monotonic event requestId\")", false},
                      Misbehaviour{"marker_7b", "Protocol(\"unknown frame marker: 123\")", true},
                      Misbehaviour{"oversize_control", "Protocol(\"control frame exceeds limit\")", true},
                      Misbehaviour{"oversize_preview", "Protocol(\"preview frame exceeds limit\")", false},
                      Misbehaviour{"implausible_preview", "InvalidResponse(\"preview frame\")", false},
                      Misbehaviour{"stdout_closed", "EngineFailed(\"engine stdout closed\")", true},
                      Misbehaviour{"stdin_never_read", "RequestTimeout(\"hub-*", false},
                      Misbehaviour{"crash", "EngineFailed(\"engine stdout closed\")", true},
                      Misbehaviour{"pong_empty", "InvalidResponse(\"pong payload\")", false},
                      Misbehaviour{"pong_extra_member", "InvalidResponse(\"pong payload\")", false},
                      Misbehaviour{"pong_other_session", "InvalidResponse(\"pong sessionId\")", false},
                      Misbehaviour{"pong_numeric_session", "InvalidResponse(\"pong sessionId\")", false}),
    [](const auto& param_info) { return std::string(param_info.param.fault); });

TEST_F(FakeEngine, AShutdownTheEngineIgnoresTimesOutAndStillEndsIt) {
    with_fault("shutdown_ignored");
    auto engine = client();
    ASSERT_TRUE(engine.spawn().has_value());
    const auto pid = engine.snapshot().process_id;
    // The error reports that the engine did not answer, not that it is still running. Even on this
    // path the client has to end the process and reach Stopped before it returns, so a caller need
    // not try again.
    const auto result = engine.shutdown();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<engine_error::RequestTimeout>(result.error()));
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Stopped);
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(FakeEngine, AChangedByteStartsNothing) {
    {
        // Opening for both reading and writing keeps the rest of the content; opening for writing
        // alone would empty the file. The block closes the stream, which writes the byte out
        // before the engine is started.
        std::fstream file(engine_path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x5a');
    }
    auto engine = client();
    EXPECT_EQ(engine.spawn(), std::unexpected(CameraEngineError(engine_error::EngineHashMismatch{})));
    // No process was recorded, so the digest is compared before anything is started.
    EXPECT_FALSE(engine.snapshot().process_recorded);
}

TEST_F(FakeEngine, ALinkLeavingTheRootIsRefusedEvenWithTheRightDigest) {
    TempDir elsewhere;
    const auto outside = elsewhere / "zelvo-cam-engine.exe";
    // Moving the file keeps its bytes, so the digest still matches and the place the link leads to
    // is the one thing left to refuse.
    fs::rename(engine_path(), outside);
    fs::create_symlink(outside, engine_path());
    auto engine = client();
    EXPECT_EQ(engine.spawn(), std::unexpected(CameraEngineError(engine_error::EngineOutsideTrustedRoot{})));
}

TEST_F(FakeEngine, WithoutAPinnedDigestNothingIsMade) {
    // The refusal comes from `create` itself, so without a usable digest there is no client on
    // which a spawn could be called.
    EXPECT_EQ(CameraEngineClient::create(root_.path(), "", launcher_, system_random()).error(),
              CameraEngineError(engine_error::MissingPackagedHash{}));
    // 63 characters and a `g` make 64, the length of a SHA-256 in hexadecimal, so it is the `g`
    // that makes the digest invalid.
    EXPECT_EQ(CameraEngineClient::create(root_.path(), std::string(63, 'a') + "g", launcher_, system_random()).error(),
              CameraEngineError(engine_error::InvalidPackagedHash{}));
}

TEST_F(FakeEngine, AFailingRandomSourceStartsNothing) {
    // Declared before the client and therefore destroyed after it. The client can still be made
    // with this source; the failure shows when the spawn asks for random bytes.
    FailingRandom broken;
    auto engine = client(broken);
    EXPECT_EQ(engine.spawn(), std::unexpected(CameraEngineError(engine_error::InvalidRandomStatus{-1})));
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Failed);
}

TEST_F(FakeEngine, RefusedArgumentsSendNothingAndKeepTheSession) {
    auto engine = client();
    ASSERT_TRUE(engine.spawn().has_value());
    ZelvoCamLivePatchInput patch;
    // Both calls pass the same empty patch. With generation 5 the patch is reported, with
    // generation 0 the generation is, so the generation is checked first.
    EXPECT_EQ(engine.update_live(5, patch).error(),
              CameraEngineError(engine_error::InvalidResponse{"empty live patch"}));
    EXPECT_EQ(engine.update_live(0, patch).error(), CameraEngineError(engine_error::InvalidResponse{"generation"}));
    // Now the patch is no longer empty, but switching auto frame on by itself is refused as well,
    // for its framing state.
    patch.auto_frame = true;
    EXPECT_EQ(engine.update_live(5, patch).error(),
              CameraEngineError(engine_error::InvalidResponse{"manual framing state"}));
    EXPECT_EQ(engine.set_interaction(1, 10001, 0, false, "face", true).error(),
              CameraEngineError(engine_error::InvalidResponse{"interaction point"}));
    EXPECT_EQ(engine.send_effect_command(1, "next_variant", "Face").error(),
              CameraEngineError(engine_error::InvalidResponse{"effect slot"}));
    // 3840 by 2160 is within the limits, so this request gets as far as the camera id, which is
    // refused because nothing was listed in this session. A width of 3842 is over the limit and is
    // refused earlier, before the id is looked at.
    EngineStartRequest start{
        .camera_id = "camera-0123456789abcdef01234567", .live = start_settings(), .width = 3840, .height = 2160};
    EXPECT_EQ(engine.start_virtual_camera(start).error(),
              CameraEngineError(engine_error::InvalidResponse{"fresh camera id"}));
    start.width = 3842;
    EXPECT_EQ(engine.start_virtual_camera(start).error(),
              CameraEngineError(engine_error::InvalidResponse{"start virtual camera request"}));
    // None of the refusals above may end the session: a caller's mistake is not a fault of the
    // engine.
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Ready);
}

TEST_F(FakeEngine, DroppingTheClientEndsTheEngine) {
    std::uint32_t pid = 0;
    {
        // The inner block destroys the client without a shutdown, so its destruction alone has to
        // end the engine. The process id is copied out because the client is gone by the time it
        // is checked.
        auto engine = client();
        ASSERT_TRUE(engine.spawn().has_value());
        pid = engine.snapshot().process_id;
    }
    // The reader may hold the last reference for the frame it handles; the engine ends with it.
    EXPECT_TRUE(zelvo::testing::eventually([&] { return process_gone(pid); }));
}

TEST_F(FakeEngine, FailEndsTheEngineAndKeepsTheRecord) {
    auto engine = client();
    ASSERT_TRUE(engine.spawn().has_value());
    const auto pid = engine.snapshot().process_id;
    engine.fail(engine_error::EngineFailed{"test"});
    (void)zelvo::testing::eventually([&] { return fs::exists(fs::path("/proc") / std::to_string(pid) / "stat"); }, 1s);
    const auto snapshot = engine.snapshot();
    EXPECT_EQ(snapshot.phase, EngineClientState::Failed);
    // Failing ends the engine but keeps its record, so the process can still be looked up. The
    // shutdown below is what finishes with it.
    EXPECT_TRUE(snapshot.process_recorded);
    EXPECT_EQ(snapshot.last_failure, "EngineFailed(\"test\")");
    (void)engine.shutdown();
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(FakeEngine, TheEngineOutlivesTheThreadThatStartedIt) {
    auto engine = client();
    pid_t starter = 0;
    std::thread([&] {
        // The kernel's thread id is what /proc/self/task uses for its entries; a std::thread::id
        // could not be looked up there.
        starter = ::gettid();
        // A failed ASSERT leaves only this lambda, not the test, which goes on after the join.
        ASSERT_TRUE(engine.spawn().has_value());
    }).join();
    // A child tied to the thread that started it is signalled as that thread exits, before
    // the thread leaves the process's task list.
    ASSERT_TRUE(
        zelvo::testing::eventually([&] { return !fs::exists(fs::path("/proc/self/task") / std::to_string(starter)); }));
    // An answered listing shows more than a live process: the engine still reads requests and the
    // client still receives its replies.
    EXPECT_TRUE(engine.list_cameras().has_value());
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Ready);
}

TEST_F(FakeEngine, AKilledHubTakesItsEngineAlong) {
    // The pipe carries the engine's process id from the forked hub to the test, which has no other
    // way to learn it.
    std::array<int, 2> report{};
    ASSERT_EQ(::pipe(report.data()), 0);
    const pid_t hub = ::fork();
    ASSERT_GE(hub, 0);
    if (hub == 0) {
        auto engine = client();
        // Zero stands for a failed spawn, and the check for a non-zero id in the parent then fails
        // the test.
        std::uint32_t pid = engine.spawn().has_value() ? engine.snapshot().process_id : 0;
        (void)!::write(report[1], &pid, sizeof pid);
        // The child must neither return into gtest, where it would run on as a second copy of the
        // test program, nor destroy its client, which would end the engine before the kill.
        for (;;) ::pause();
    }
    ::close(report[1]);
    std::uint32_t engine_pid = 0;
    // The parent has closed its own write end by now. If the child dies early, the read therefore
    // returns short and fails the test instead of blocking forever.
    ASSERT_EQ(::read(report[0], &engine_pid, sizeof engine_pid), static_cast<ssize_t>(sizeof engine_pid));
    ::close(report[0]);
    ASSERT_NE(engine_pid, 0U);
    // Shows that the engine is alive before the kill, so that its end afterwards can be put down
    // to the hub's death.
    EXPECT_FALSE(process_gone(engine_pid));
    ::kill(hub, SIGKILL);
    ::waitpid(hub, nullptr, 0);
    // SIGKILL gives the hub no chance to clean up, so no destructor or shutdown can have ended the
    // engine. It is polled for because the engine's end may come a moment after the hub's.
    EXPECT_TRUE(zelvo::testing::eventually([&] { return process_gone(engine_pid); }));
}

// The pair rule: the newest image of each variant for one picture.
TEST(PreviewPairRule, KeepsHalvesOfOnePicture) {
    // Builds images that differ just in variant and sequence, the two values this test is about.
    const auto image = [](PreviewVariant variant, std::uint64_t sequence) {
        return std::make_shared<const PreviewImage>(
            PreviewImage{{0xFF, 0xD8, 0xFF, 0xD9}, 3, sequence, 1, 2, 2, variant});
    };
    std::optional<PreviewPair> pair;
    keep_preview_image(pair, image(PreviewVariant::Before, 7));
    keep_preview_image(pair, image(PreviewVariant::After, 7));
    ASSERT_TRUE(pair->before && pair->after);
    // A newer picture in one variant drops the older half of the other: after 8 arrives, 7 no
    // longer has a partner and is removed.
    keep_preview_image(pair, image(PreviewVariant::After, 8));
    EXPECT_FALSE(pair->before);
    EXPECT_EQ(pair->after->sequence, 8U);
    // A late half of an older picture is ignored. Keeping it would pair 7 with 8 and show two
    // different pictures side by side.
    keep_preview_image(pair, image(PreviewVariant::Before, 7));
    EXPECT_FALSE(pair->before);
    keep_preview_image(pair, image(PreviewVariant::Before, 8));
    EXPECT_TRUE(pair->before && pair->after);
}

}  // namespace
}  // namespace zelvo::camera
