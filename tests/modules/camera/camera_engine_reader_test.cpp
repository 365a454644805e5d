// The reader's rules for events, driven through the reader loop over a pipe beside a running
// fake engine (whose identity the states must carry), and the same rules end to end.
#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "modules/camera/camera_engine_fixtures.hpp"
#include "modules/camera/camera_engine_reader.hpp"
#include "modules/camera/fake_engine.hpp"

namespace zelvo::camera {
namespace {

using namespace std::chrono_literals;
using fake::FakeEngine;
using fake::start_settings;

// The tables below write 4, 5, 6 and 7 as plain numbers, so they mean older, held and newer only
// while this stays 5.
constexpr std::uint64_t held_generation = 5;

// 1234 is the mark by which EventsByGeneration recognises these statistics in capture_frames, so
// the number has to match the one compared there.
JsonObject stats_event(std::uint64_t generation) {
    return fixtures::with(fixtures::with(fixtures::stats(), "captureFrames", JsonValue(1234)), "generation",
                          JsonValue(generation));
}

// The code, message and retryable flag come back in the CheckedEngineError that EventsByGeneration
// compares as a whole, so the default code and the message have to change in both places.
JsonObject error_event(std::uint64_t generation, bool retryable, const std::string& code = "E_CAMERA_LOST") {
    return {
        {"generation", generation}, {"code", code}, {"userMessage", "camera disconnected"}, {"retryable", retryable}};
}

// A session with a running engine whose output the test writes itself: frames are queued,
// then read by a reader of their own until the end, which counts as an expected one.
class ReaderOverPipe : public FakeEngine {
protected:
    // A real spawn fills the process record of the shared state, from which the test takes the
    // session key and the engine's identity. The lock lasts until the end of the method, so all of
    // them are read from the same process. If the spawn fails, the method returns before it
    // touches a record that may not be there.
    void SetUp() override {
        ASSERT_TRUE(engine_.spawn().has_value());
        auto state = shared().state.lock_ignoring_poison();
        key_ = state->process->key;
        // These values go into each state the test writes. They come from the spawned process, not
        // from the fixture, whose runtime and session id state() overwrites with them.
        runtime_ = {{"processId", state->process->process_id},
                    {"processCreationTime100ns", state->process->creation_time_100ns},
                    {"sessionId", *state->process->session_id}};
        session_ = *state->process->session_id;
    }
    // The result is dropped on purpose: by now read_all may have left the phase at ShuttingDown or
    // Failed, and how the shutdown ends is not what these tests are about.
    void TearDown() override { (void)engine_.shutdown(); }

    EngineShared& shared() { return *engine_.shared(); }

    // A state of this session; without `last_error` the state carries none.
    JsonObject state(std::uint64_t generation, bool output_active = true, bool last_error = false) const {
        // The fixture brings a lastError of its own, with the code E_BUSY that the PendingError
        // table expects. That is why it has to be taken out again below unless the caller asks for
        // it.
        JsonObject out = fixtures::engine_state();
        out.insert_or_assign("sessionId", session_);
        out.insert_or_assign("runtime", runtime_);
        out.insert_or_assign("generation", generation);
        // An idle output is told by three fields together; changing outputActive alone would leave
        // a state whose phase and pipeline still describe a running camera.
        if (!output_active) {
            out.insert_or_assign("outputActive", false);
            out.insert_or_assign("phase", "stopped");
            out.insert_or_assign("pipelineState", "idle");
        }
        // The key is removed, not set to null, so the reader sees a state in which the field is
        // absent.
        if (!last_error) out.erase("lastError");
        return out;
    }

    // Encodes one message under the session key and appends it to the queue; the reader sees
    // nothing until read_all. The request id is a parameter of its own so that EventNumbers can
    // send ids that are malformed or out of order. A failed assertion here leaves just this
    // helper, not the test that called it.
    void frame(const std::string& request_id, std::string_view name, JsonObject payload) {
        auto message = ControlMessage::make(request_id, std::string(name), std::move(payload));
        ASSERT_TRUE(message.has_value());
        auto bytes = encode_control_frame(*message, key_);
        ASSERT_TRUE(bytes.has_value());
        queued_.insert(queued_.end(), bytes->begin(), bytes->end());
    }
    // Numbers the events from 1, one by one, as the reader demands, so tests that are not about
    // numbering cannot fail on it. The count goes on across calls of read_all, as the reader's
    // last_event does.
    void event(std::string_view name, JsonObject payload) {
        frame("event-" + std::to_string(++events_), name, std::move(payload));
    }

    // Runs the reader loop on the test's own thread while a second thread feeds the pipe. When
    // this returns, the reader has gone through the queued bytes or given up on them, so the tests
    // can look at the shared state at once, without polling.
    void read_all() {
        std::array<int, 2> ends{};
        ASSERT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
        UniqueFd output(ends[0]);
        // Writing needs its own thread: a queue larger than the pipe would block the write for
        // good if nobody were reading yet. The thread owns the write end through the captured
        // descriptor, and the end of the thread closes it. That close is what gives the reader its
        // end of file; a copy of the descriptor left open elsewhere would keep the loop waiting.
        std::thread writer([input = UniqueFd(ends[1]), bytes = std::move(queued_)] {
            // A write to a pipe may take only part of the bytes, so the position moves by what was
            // accepted and the rest is offered again.
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t count = ::write(input.get(), bytes.data() + at, bytes.size() - at);
                if (count <= 0) return;
                at += static_cast<std::size_t>(count);
            }
        });
        // Has to come before the loop: in this phase the end of the output is no failure, so
        // last_failure afterwards tells only about the events themselves. The lock is a temporary
        // that is released at the end of the statement, which leaves the state free for the
        // reader.
        shared().state.lock_ignoring_poison()->phase = EngineClientState::ShuttingDown;
        engine_reader_loop(engine_.shared(), std::move(output), key_);
        writer.join();
        // The writer took the vector by move, which leaves its content unspecified; clearing it
        // makes the fixture ready for another batch of frames.
        queued_.clear();
    }

    // Gives the failure as text, which is why the tables can hold their expected failures as plain
    // strings. It is empty as long as the session has not failed.
    [[nodiscard]] std::optional<std::string> failure() { return shared().state.lock_ignoring_poison()->last_failure; }
    // Returns a copy made under the lock, so a test can inspect several fields without holding the
    // lock or seeing the state change between them.
    [[nodiscard]] std::optional<CheckedEngineState> held() {
        return shared().state.lock_ignoring_poison()->engine_state;
    }
    [[nodiscard]] std::optional<std::uint64_t> pending_generation() {
        const auto& pending = shared().state.lock_ignoring_poison()->pending_error;
        return pending ? std::optional(pending->generation) : std::nullopt;
    }

    CameraEngineClient engine_ = client();
    SessionKey key_{};
    JsonObject runtime_;
    std::string session_;
    std::vector<std::uint8_t> queued_;
    std::uint64_t events_ = 0;
};

// Statistics and asynchronous errors land on the held state only for its own generation;
// an error of a later one (or before any state) waits, one of an earlier one is dropped.
struct GenerationCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within its table; the same goes for the names in the other
    // parameter tables here.
    const char* name;
    std::optional<std::uint64_t> held;  // the generation of the state held before the event
    // Matters for retryable errors: the same error is dropped while the output is active and
    // applied while it is idle.
    bool output_active;
    bool stats;  // a stats event, else an error event
    std::uint64_t generation;
    bool retryable;
    bool applied;  // the stats, or the error as lastError, are on the held state
    // The generation of the error left waiting after the event; empty when nothing waits, be it
    // applied or dropped.
    std::optional<std::uint64_t> pending;
};

class EventsByGeneration : public ReaderOverPipe, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(EventsByGeneration, ApplyOnlyToTheirGeneration) {
    const auto& c = GetParam();
    // With a held generation the state travels as event-1 and the event under test as event-2;
    // without one the event under test is itself event-1 and meets a session that has no state
    // yet.
    if (c.held) event(message::state_changed, state(*c.held, c.output_active));
    event(c.stats ? message::stats : message::error,
          c.stats ? stats_event(c.generation) : error_event(c.generation, c.retryable));
    read_all();
    // An event of the wrong generation is ignored, not treated as a protocol violation, so no row
    // of this table may end the session.
    EXPECT_EQ(failure(), std::nullopt);
    const auto kept = held();
    // Statistics or an error alone must not bring a state into being. The check is an assertion
    // because the comparisons below only make sense once both sides agree.
    ASSERT_EQ(kept.has_value(), c.held.has_value());
    if (kept) {
        // Compares two booleans, so it works in both directions: the mark must be there when the
        // statistics apply, and must be missing when they are dropped or when the event was an
        // error.
        EXPECT_EQ(kept->stats.capture_frames == 1234, c.stats && c.applied);
        const std::optional<CheckedEngineError> lost =
            CheckedEngineError{"E_CAMERA_LOST", "camera disconnected", c.retryable};
        // state() took the fixture's lastError out, so any error found here can only have come
        // from the event. Where none applies the field has to stay empty.
        EXPECT_EQ(kept->last_error, !c.stats && c.applied ? lost : std::nullopt);
    }
    EXPECT_EQ(pending_generation(), c.pending);
}

// Statistics and errors part ways for a newer generation: with 5 held, statistics of 6 are lost,
// while an error of 6 waits. A retryable error of the held generation 5 with active output is
// neither applied nor left waiting, as its false and its empty last column say.
INSTANTIATE_TEST_SUITE_P(
    Reader, EventsByGeneration,
    ::testing::Values(
        GenerationCase{"StatsOfTheHeldGeneration", held_generation, true, true, 5, false, true, {}},
        GenerationCase{"StatsOfAnOlderGeneration", held_generation, true, true, 4, false, false, {}},
        GenerationCase{"StatsOfANewerGeneration", held_generation, true, true, 6, false, false, {}},
        GenerationCase{"StatsBeforeAnyState", std::nullopt, true, true, 1, false, false, {}},
        GenerationCase{"ErrorOfTheHeldGeneration", held_generation, true, false, 5, false, true, {}},
        GenerationCase{"RetryableErrorWhileOutputIsActive", held_generation, true, false, 5, true, false, {}},
        GenerationCase{"RetryableErrorWhileOutputIsIdle", held_generation, false, false, 5, true, true, {}},
        GenerationCase{"ErrorOfAnOlderGeneration", held_generation, true, false, 4, false, false, {}},
        GenerationCase{"ErrorOfANewerGeneration", held_generation, true, false, 6, false, false, 6},
        GenerationCase{"ErrorBeforeAnyState", std::nullopt, true, false, 1, false, false, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A pending error (the later of two) waits for the first state of its generation: it becomes
// that state's lastError unless the state brings its own, and is gone once a later
// generation is accepted.
struct PendingCase {
    const char* name;
    // The generation of the second state; the state before it has 5 and both errors belong to 6,
    // so 5, 6 and 7 stand for before, at and past the waiting error.
    std::uint64_t next_generation;
    bool next_has_error;
    // The code expected in the final state's lastError, or nothing if that state must end up
    // without an error.
    std::optional<std::string> last_error_code;
    bool still_pending;
};

class PendingError : public ReaderOverPipe, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingError, WaitsForTheStateOfItsGeneration) {
    const auto& c = GetParam();
    event(message::state_changed, state(held_generation));
    // Both errors are for generation 6 and differ in their code, which is how the final state
    // shows that the second one replaced E_FIRST.
    event(message::error, error_event(held_generation + 1, false, "E_FIRST"));
    event(message::error, error_event(held_generation + 1, false));
    event(message::state_changed, state(c.next_generation, true, c.next_has_error));
    read_all();
    EXPECT_EQ(failure(), std::nullopt);
    const auto kept = held();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->generation, c.next_generation);
    EXPECT_EQ(kept->last_error ? std::optional(kept->last_error->code) : std::nullopt, c.last_error_code);
    // If the error still waits it must be the one for generation 6; being taken, being beaten by
    // the state's own error and being passed by a later generation all leave nothing behind.
    EXPECT_EQ(pending_generation(), c.still_pending ? std::optional(held_generation + 1) : std::nullopt);
}

// In the second row the fixture's own E_BUSY wins and the waiting E_CAMERA_LOST is discarded, not
// kept for later. In the last row generation 5 comes once more, which neither shows the error nor
// clears it.
INSTANTIATE_TEST_SUITE_P(Reader, PendingError,
                         ::testing::Values(PendingCase{"ItsGenerationTakesIt", 6, false, "E_CAMERA_LOST", false},
                                           PendingCase{"ItsGenerationKeepsItsOwn", 6, true, "E_BUSY", false},
                                           PendingCase{"ALaterGenerationDropsIt", 7, false, std::nullopt, false},
                                           PendingCase{"TheHeldGenerationLeavesItWaiting", 5, false, std::nullopt,
                                                       true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ReaderOverPipe, AFailureDropsThePendingError) {
    // No state has arrived yet, so an error of any generation has to wait; 9 merely makes it easy
    // to recognise.
    event(message::error, error_event(9, false));
    read_all();
    ASSERT_EQ(pending_generation(), 9U);
    // Ends the session through the client and not through an event, so it shows that failing
    // itself clears the waiting error.
    engine_.fail(engine_error::EngineFailed{"test"});
    EXPECT_EQ(pending_generation(), std::nullopt);
}

// Event numbers: decimal without leading zeros, from 1, one by one; the last number stays
// where it was when one is refused.
struct EventIdCase {
    const char* name;
    // Written straight into the shared state, which lets a case begin next to the largest number
    // without sending all the events before it.
    std::uint64_t last_before;
    std::vector<std::string> ids;
    const char* failure;  // nullptr when every event is accepted
    std::uint64_t last_after;
};

class EventNumbers : public ReaderOverPipe, public ::testing::WithParamInterface<EventIdCase> {};

TEST_P(EventNumbers, CountOneByOne) {
    const auto& c = GetParam();
    shared().state.lock_ignoring_poison()->last_event = c.last_before;
    // Uses frame with the ids of the case, because event would number them correctly. No state is
    // held, so the statistics are dropped without effect and only the id decides whether a message
    // is accepted.
    for (const auto& id : c.ids) frame(id, message::stats, stats_event(1));
    read_all();
    EXPECT_EQ(failure(), c.failure ? std::optional<std::string>(c.failure) : std::nullopt);
    EXPECT_EQ(shared().state.lock_ignoring_poison()->last_event, c.last_after);
}

// Expected when the part after "event-" is not a proper number at all, while the next constant is
// for a proper number that is not the one due. Both are compared with last_failure as whole
// strings.
constexpr const char* invalid_id = "Protocol(\"invalid event requestId\")";
constexpr const char* out_of_order = "Protocol(\"non-monotonic event requestId\")";
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// StayAtTheLargest starts at 2^64 - 2: the first event brings the count to 2^64 - 1, and as no
// larger number exists the same one is accepted again. One more than that, in Overflow, is refused
// as invalid and does not wrap round to 0. In Gap event-1 is accepted, so the number rests at 1
// when event-3 is refused.
INSTANTIATE_TEST_SUITE_P(Reader, EventNumbers,
                         ::testing::Values(EventIdCase{"FromOne", 0, {"event-1", "event-2", "event-3"}, nullptr, 3},
                                           EventIdCase{"StayAtTheLargest",
                                                       most - 1,
                                                       {"event-18446744073709551615", "event-18446744073709551615"},
                                                       nullptr,
                                                       most},
                                           EventIdCase{"Zero", 0, {"event-0"}, invalid_id, 0},
                                           EventIdCase{"LeadingZero", 0, {"event-01"}, invalid_id, 0},
                                           EventIdCase{"TrailingLetter", 0, {"event-1a"}, invalid_id, 0},
                                           EventIdCase{"Empty", 0, {"event-"}, invalid_id, 0},
                                           EventIdCase{"Overflow", 0, {"event-18446744073709551616"}, invalid_id, 0},
                                           EventIdCase{"FirstIsTwo", 0, {"event-2"}, out_of_order, 0},
                                           EventIdCase{"Repeated", 0, {"event-1", "event-1"}, out_of_order, 1},
                                           EventIdCase{"Gap", 0, {"event-1", "event-3"}, out_of_order, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Events the reader cannot apply end the session.
struct RefusedEventCase {
    const char* name;
    // Sent as the message name exactly as written, so a case can use a name the reader does not
    // know.
    const char* event;
    JsonObject payload;
    const char* failure;
};

class RefusedEvents : public ReaderOverPipe, public ::testing::WithParamInterface<RefusedEventCase> {};

TEST_P(RefusedEvents, FailTheSession) {
    const auto& c = GetParam();
    // The event gets the valid number 1, so a refusal can only come from its name or its payload.
    event(c.event, c.payload);
    read_all();
    EXPECT_EQ(failure(), c.failure);
    // read_all had put the phase at ShuttingDown, so this also shows that a refused event turns a
    // session that is already closing into a failed one.
    EXPECT_EQ(shared().state.lock_ignoring_poison()->phase, EngineClientState::Failed);
}

// UnknownName carries a valid statistics payload, so only the name is at fault. In
// ErrorWithoutCode the two-argument call of with takes the field out. A missing code and an empty
// one fail with different texts: the first as a malformed payload, the second as a malformed
// error.
INSTANTIATE_TEST_SUITE_P(Reader, RefusedEvents,
                         ::testing::Values(RefusedEventCase{"UnknownName", "state", stats_event(1),
                                                            "Protocol(\"unsolicited control message: state\")"},
                                           RefusedEventCase{"StatsWithoutGeneration", "stats", fixtures::stats(),
                                                            "InvalidResponse(\"control payload\")"},
                                           RefusedEventCase{"ErrorWithoutCode", "error",
                                                            fixtures::with(error_event(1, false), "code"),
                                                            "InvalidResponse(\"control payload\")"},
                                           RefusedEventCase{"ErrorWithAnEmptyCode", "error", error_event(1, false, ""),
                                                            "InvalidResponse(\"engine error\")"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The same rules end to end: after a start the fake engine sends an error event, for the
// current generation or the next one, ahead of the reply to the next request; that reply
// shows the reader has handled it.
struct ErrorEventCase {
    const char* fault;
    // Text because it goes into an environment variable as it is: "0" aims the error at the
    // current generation, "1" at the one after it.
    const char* generations_ahead;
    bool after_first_start;  // the state holds the error after the first start
    bool after_second_start;
};

class ErrorEvents : public FakeEngine, public ::testing::WithParamInterface<ErrorEventCase> {
protected:
    // The variable belongs to the whole test process, so it is cleared in the destructor, which
    // also runs when an assertion has ended the test early; otherwise later engines would inherit
    // it.
    ~ErrorEvents() override { ::unsetenv("ZELVOCAM_FAKE_ERROR_GENERATION"); }
};

TEST_P(ErrorEvents, ReachTheStatus) {
    const auto& c = GetParam();
    // The fault and the generation have to be set before the spawn, because the engine is a
    // process of its own and gets its environment when it starts.
    with_fault(c.fault);
    ::setenv("ZELVOCAM_FAKE_ERROR_GENERATION", c.generations_ahead, 1);
    auto limits = fake::quick_limits();
    limits.heartbeat_interval = 60s;  // no ping between the start and the next request
    auto engine = client(system_random(), limits);
    ASSERT_TRUE(engine.spawn().has_value());
    // The listing at the end is the request whose reply follows the error event, so once it has
    // returned the held state can be checked without waiting. An assertion that fails in here
    // leaves only the lambda.
    const auto start = [&] {
        ASSERT_TRUE(engine.list_cameras().has_value());
        const auto started = engine.start_virtual_camera(
            {.camera_id = "camera-0123456789abcdef01234567", .live = start_settings(), .width = 640, .height = 360});
        ASSERT_TRUE(started.has_value()) << to_text(started.error());
        ASSERT_TRUE(engine.list_cameras().has_value());
    };
    const auto holds_error = [&] {
        const auto state = engine.snapshot().engine_state;
        return state && state->last_error && state->last_error->code == "E_CAMERA_LOST";
    };
    start();
    EXPECT_EQ(holds_error(), c.after_first_start);
    // Reading the generation through the optional relies on the start having left a state; the
    // stop names that generation.
    const auto stopped = engine.stop(engine.snapshot().engine_state->generation);
    ASSERT_TRUE(stopped.has_value()) << to_text(stopped.error());
    start();
    // With one generation ahead, the error sent after the first start waits through the stop and
    // shows up only now. The retryable one shows neither time, since it arrives while the output
    // is active.
    EXPECT_EQ(holds_error(), c.after_second_start);
    // An error event informs about the camera; it does not end the session with the engine.
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Ready);
    EXPECT_TRUE(engine.shutdown().has_value());
}

INSTANTIATE_TEST_SUITE_P(FakeEngineErrors, ErrorEvents,
                         ::testing::Values(ErrorEventCase{"error_event", "0", true, true},
                                           ErrorEventCase{"error_event_retryable", "0", false, false},
                                           ErrorEventCase{"error_event", "1", false, true}),
                         [](const auto& param_info) {
                             // The fault alone would give two tests the name error_event, so the
                             // distance is added: error_event_0 and error_event_1.
                             return std::string(param_info.param.fault) + "_" + param_info.param.generations_ahead;
                         });

// An engine that stops reading cannot hold a request past its limit: a frame larger than the
// pipe to the engine fails the request when its time is up.
TEST_F(FakeEngine, AWriteToAnEngineThatStoppedReadingEndsWithinTheLimit) {
    with_fault("stdin_never_read");
    auto limits = fake::quick_limits();
    // No ping may fall into the test: it would be a write of its own to the blocked engine and
    // could end the session before the request does.
    limits.heartbeat_interval = 60s;
    auto engine = client(system_random(), limits);
    ASSERT_TRUE(engine.spawn().has_value());
    // Kept from before the failure, for the check at the end that this very process is gone.
    const auto pid = engine.snapshot().process_id;
    // hub-2 carries the largest payload a frame allows, a little more than the pipe holds.
    const auto request_frame = [](std::size_t padding) {
        auto message = ControlMessage::make("hub-2", "update_live", {{"padding", std::string(padding, 'x')}});
        return encode_control_frame(*message, SessionKey{})->size();
    };
    // An empty padding gives the size of everything around it, and each x adds exactly one byte of
    // JSON. If the rest took 100 bytes of JSON, the padding would be max_control_json_bytes - 100.
    // This holds only while the request sent below has the same id, name and field as the frame
    // measured here.
    const std::size_t padding = control_prefix_bytes + max_control_json_bytes - request_frame(0);
    ASSERT_EQ(request_frame(padding), control_prefix_bytes + max_control_json_bytes);
    const int input = engine.shared()->state.lock_ignoring_poison()->process->writer->input.get();
    // The test depends on this: a frame that fitted into the pipe would be written at once, and
    // the request would then time out waiting for its reply instead of in the write.
    ASSERT_LT(::fcntl(input, F_GETPIPE_SZ), static_cast<int>(control_prefix_bytes + max_control_json_bytes));

    constexpr auto limit = 500ms;
    const auto began = std::chrono::steady_clock::now();
    // The request runs on another thread so that the test can notice when it does not come back.
    auto sent = std::async(std::launch::async, [&] {
        return engine.request("update_live", {{"padding", std::string(padding, 'x')}}, "live_updated", limit,
                              EngineClientState::Ready);
    });
    // The two extra seconds separate a request that is late from one that is stuck. A stuck one
    // must be ended before the test returns, since the destructor of a future from std::async
    // waits for its thread.
    if (sent.wait_for(limit + 2s) != std::future_status::ready) {
        engine.fail(engine_error::EngineFailed{"test"});  // ends the engine, and with it the write
        FAIL() << "the request outlived its limit";
    }
    const auto elapsed = std::chrono::steady_clock::now() - began;
    const auto result = sent.get();
    ASSERT_FALSE(result.has_value());
    // The id in the error confirms that this was hub-2, the id with which the padding was worked
    // out.
    EXPECT_EQ(result.error(), CameraEngineError(engine_error::RequestTimeout{"hub-2"}));
    // Allows 800 ms in all, the limit of 500 and 300 for scheduling, so a write that overran its
    // limit noticeably fails here even though it ended.
    EXPECT_LT(elapsed, limit + 300ms);
    // The timeout ends the whole session, not just the one request, and is recorded as its
    // failure.
    EXPECT_EQ(engine.snapshot().phase, EngineClientState::Failed);
    EXPECT_EQ(engine.snapshot().last_failure, "RequestTimeout(\"hub-2\")");
    (void)engine.shutdown();
    EXPECT_TRUE(fake::process_gone(pid));
}

}  // namespace
}  // namespace zelvo::camera
