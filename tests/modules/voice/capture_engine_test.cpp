/*
 * Runs the capture engine against simulated endpoints: a handle starts a control thread, the
 * thread opens the stream, and audio fed to the device comes out of the capture ring as mono
 * blocks. The Engine fixture goes through the handle, while ControlThreadHarness queues commands
 * straight to a control thread of its own that has no frame sink. Errors are checked both in the
 * replies and in the shared CaptureState. Several tests also check that no control thread or open
 * stream is left behind, counting threads through Linux's /proc.
 */
#include "modules/voice/capture_engine_handle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "modules/voice/control_thread.hpp"
#include "modules/voice/stream_builders.hpp"
#include "sim_audio.hpp"
#include "support/test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Threads of this process named as the control thread (the kernel keeps 15 bytes).
std::size_t control_threads() {
    // The count covers the whole process, so a thread left over from one test would disturb the
    // next.
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread can end between the listing and this read. The name then stays empty and is not
        // counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "zelvo-audio-con") ++count;
    }
    return count;
}

using zelvo::testing::eventually;

struct Engine {
    SimAudio audio;
    std::shared_ptr<CaptureRing> ring = std::make_shared<CaptureRing>();
    std::unique_ptr<CaptureEngineHandle> handle;

    // The limits let a test make a chosen timeout expire first, and the starter lets it replace
    // the creation of the thread. mic-a is the default; mic-b differs in format and channel count.
    explicit Engine(CaptureEngineLimits limits = {}, ThreadStarter starter = start_system_thread) {
        audio.system->add(microphone("mic-a"));
        audio.system->add(microphone("mic-b", SampleFormat::I16, 1));
        audio.system->set_default(DataFlow::Capture, "mic-a");
        handle = std::make_unique<CaptureEngineHandle>(audio.devices, ring, limits, std::move(starter));
    }
    ~Engine() {
        // The handle goes first, as it owns the control thread. A thread that was given up while
        // stuck may end later, so the count is polled and not read once.
        handle.reset();
        audio.system->clear_faults();
        EXPECT_TRUE(eventually([] { return control_threads() == 0; }));
    }
};

TEST(CaptureEngine, EverySampleFormatReachesTheCaptureRing) {
    for (const SampleFormat format : {SampleFormat::I8, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8,
                                      SampleFormat::U16, SampleFormat::F32}) {
        SCOPED_TRACE(platform::sample_format_name(format));
        Engine engine;
        // Replaces the mic-a added by the fixture with one in the format under test.
        engine.audio.system->add(microphone("mic-a", format, 2));
        const auto started = engine.handle->start("wasapi:mic-a");
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(started->capture);
        EXPECT_EQ(started->capture->sampleFormat, platform::sample_format_name(format));
        EXPECT_EQ(started->capture->deviceId, "wasapi:mic-a");
        EXPECT_EQ(control_threads(), 1U);

        // Both blocks of 480 frames are delivered before feed returns, so the ring and the
        // counters can be read at once. The status then shows 960 frames although only one block
        // has been popped.
        EXPECT_EQ(engine.audio.system->feed("mic-a", {platform::SimSignal::Shape::Sine, 1000, 0.5}, 480, 2), 1U);
        std::vector<float> block;
        const auto info = engine.ring->pop(block);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sequence, 1U);
        EXPECT_EQ(info->sampleRate, 48000U);
        ASSERT_EQ(block.size(), 480U);
        // The tolerance leaves room for the 8-bit formats, whose step is 1 / 128 = 0.0078.
        EXPECT_NEAR(*std::ranges::max_element(block), 0.5, 0.01);
        EXPECT_EQ(engine.handle->status().framesCaptured, 960U);

        const auto stopped = engine.handle->stop();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->capture, started->capture);  // still described after Stop
        EXPECT_TRUE((*engine.handle->captureState()->description.lock())->stoppedAt);
        EXPECT_FALSE(engine.handle->captureState()->running.load());
        // Read without polling: stop may not return before the thread has ended and its stream is
        // closed.
        EXPECT_EQ(control_threads(), 0U);
        EXPECT_TRUE(engine.audio.system->streams().empty());
    }
}

TEST(CaptureEngine, NoiseClippingAndNaNArriveAsFiniteMono) {
    Engine engine;
    ASSERT_TRUE(engine.handle->start(std::nullopt));
    using Shape = platform::SimSignal::Shape;
    engine.audio.system->feed("mic-a", {Shape::Noise, 0, 0.25}, 256);
    engine.audio.system->feed("mic-a", {Shape::Clipping}, 256);
    engine.audio.system->feed("mic-a", {Shape::NaN}, 256);
    std::vector<float> block;
    // The blocks leave the ring in the order they were fed, so after the loop the vector holds the
    // NaN block, which must have become silence.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(engine.ring->pop(block));
        for (const float v : block) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1);
    }
    EXPECT_EQ(block, std::vector<float>(256, 0.0f));
    // Only the clipping block counts, with all its 256 frames; noise at 0.25 and NaN add nothing.
    EXPECT_EQ(engine.handle->captureState()->clippedFrames.load(), 256U);
}

TEST(CaptureEngine, AtRealPaceBlocksKeepArriving) {
    Engine engine;
    ASSERT_TRUE(engine.handle->start("default"));
    engine.audio.system->pace("mic-a", {}, 480);
    std::vector<float> block;
    // Each poll pops at most one block, and it succeeds only if a block was there and at least
    // three callbacks have run. A single block is therefore not enough.
    EXPECT_TRUE(
        eventually([&] { return engine.ring->pop(block).has_value() && engine.handle->status().callbacks >= 3; }));
    ASSERT_TRUE(engine.handle->stop());
}

TEST(CaptureEngine, ResolvesTheRequestedDevice) {
    // An absent or empty request and "default" with spaces around it all choose the default
    // microphone. Other text is trimmed and looked up as a full id: "Default" fails because case
    // matters, and "mic-b" because the "wasapi:" prefix is missing.
    const struct {
        std::optional<std::string> request;
        std::string answer;  // the device's name, or the error text
    } cases[] = {
        {std::nullopt, "Microfone mic-a"},
        {"", "Microfone mic-a"},
        {" default ", "Microfone mic-a"},
        {"wasapi:mic-b", "Microfone mic-b"},
        {"  wasapi:mic-b\t", "Microfone mic-b"},
        {"Default", "Could not find the microphone “Default”. Was it disconnected?"},
        {"mic-b", "Could not find the microphone “mic-b”. Was it disconnected?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.value_or("(absent)"));
        Engine engine;
        const auto started = engine.handle->start(c.request);
        EXPECT_EQ(started ? started->capture->name : started.error(), c.answer);
        if (!started) {
            EXPECT_EQ(control_threads(), 0U);  // a failed start leaves no thread
            // The failure is returned to the caller and also recorded, so a later status still
            // shows it.
            EXPECT_EQ(engine.handle->status().streamErrors, 1U);
            EXPECT_EQ(**engine.handle->captureState()->lastError.lock(), c.answer);
        }
    }
}

TEST(CaptureEngine, ExplainsWhyADeviceCannotBeOpened) {
    const std::string build_failed = "Could not open the microphone: The device is busy.";
    // The rows fail at successive stages: finding the default, listing the inputs, choosing a
    // configuration, building the stream and starting it.
    const struct {
        std::string_view name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*arrange)(platform::SimAudioSystem&);
        std::string text;
    } cases[] = {
        {"no default", [](platform::SimAudioSystem& s) { s.set_default(DataFlow::Capture, std::nullopt); },
         "The system has no default microphone."},
        {"enumeration", [](platform::SimAudioSystem& s) { s.fail_enumeration("Failed to enumerate audio endpoints"); },
         "Could not list the inputs: Failed to enumerate audio endpoints"},
        {"only I24",
         [](platform::SimAudioSystem& s) {
             auto mic = microphone("mic-b", SampleFormat::I24);
             // The default configuration has to be I24 as well. The engine falls back to it when
             // no range qualifies, so a readable default would let the device open.
             mic.default_config.format = SampleFormat::I24;
             s.add(mic);
         },
         "The device “Microfone mic-b” offers no input configuration that can be read."},
        {"build", [](platform::SimAudioSystem& s) { s.fail_build("mic-b", "The device is busy."); }, build_failed},
        {"start", [](platform::SimAudioSystem& s) { s.fail_start("mic-b", "The device was unplugged."); },
         "Could not start the capture: The device was unplugged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        c.arrange(*engine.audio.system);
        // The default is looked up only when no device is named, so this row alone sends no
        // request.
        const auto request = c.name == "no default" ? std::nullopt : std::optional<std::string>("wasapi:mic-b");
        EXPECT_EQ(engine.handle->start(request).error(), c.text);
        // Matters most for the start row, where a stream has already been built and must be closed
        // again.
        EXPECT_TRUE(engine.audio.system->streams().empty());
        EXPECT_EQ(engine.handle->status().streamErrors, 1U);
    }
}

TEST(ChooseStreamConfig, RanksExactRateThenFormatThenFewerChannels) {
    using R = ConfigRange;
    // The wanted rate is 48000 in all rows. A range that contains it runs at exactly that rate;
    // otherwise the nearer end is used, 96000 for 96000-192000 and 16000 for 8000-16000. In the
    // last row each range is ruled out for its own reason: a format that cannot be read, zero
    // channels, and a minimum rate above the maximum.
    const struct {
        std::string_view name;
        std::vector<R> ranges;
        std::optional<ChosenStreamConfig> chosen;
    } cases[] = {
        {"exact rate beats format",
         {R{2, 44100, 44100, SampleFormat::F32}, R{1, 48000, 48000, SampleFormat::I16}},
         ChosenStreamConfig{48000, 1, SampleFormat::I16}},
        {"fewer channels",
         {R{2, 8000, 96000, SampleFormat::F32}, R{1, 8000, 96000, SampleFormat::F32}},
         ChosenStreamConfig{48000, 1, SampleFormat::F32}},
        {"clamped up", {R{2, 96000, 192000, SampleFormat::F32}}, ChosenStreamConfig{96000, 2, SampleFormat::F32}},
        {"clamped down", {R{2, 8000, 16000, SampleFormat::U8}}, ChosenStreamConfig{16000, 2, SampleFormat::U8}},
        {"format order",
         {R{2, 48000, 48000, SampleFormat::U16}, R{2, 48000, 48000, SampleFormat::I32},
          R{2, 48000, 48000, SampleFormat::I16}},
         ChosenStreamConfig{48000, 2, SampleFormat::I32}},
        {"later equal wins",
         {R{2, 48000, 48000, SampleFormat::I8}, R{2, 48000, 48000, SampleFormat::U8}},
         ChosenStreamConfig{48000, 2, SampleFormat::U8}},
        {"none qualifies",
         {R{2, 48000, 48000, SampleFormat::I24}, R{0, 48000, 48000, SampleFormat::F32},
          R{2, 96000, 48000, SampleFormat::F32}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_stream_config(c.ranges, 48000), c.chosen);
    }
}

TEST(CaptureEngine, FallsBackToTheDefaultConfigurationWhenNoRangeQualifies) {
    Engine engine;
    auto mic = microphone("mic-a");
    // The only range is I24, so no choice can be made from the ranges and the default
    // configuration is taken as it is, including its 44100 Hz and single channel.
    mic.ranges = {ConfigRange{2, 48000, 48000, SampleFormat::I24}};
    mic.default_config = platform::DefaultConfig{1, 44100, SampleFormat::U16, std::nullopt};
    engine.audio.system->add(mic);
    const auto started = engine.handle->start("default");
    ASSERT_TRUE(started);
    EXPECT_EQ(*started->capture, (CaptureStreamDescription{"Microfone mic-a", "U16", "wasapi:mic-a", 44100, 1}));
}

TEST(CaptureEngine, CountsStreamErrorsAndKeepsAnswering) {
    Engine engine;
    ASSERT_TRUE(engine.handle->start("default"));
    // The error arrives while the stream runs. It is only recorded: the control thread lives on
    // and serves the start below.
    EXPECT_EQ(engine.audio.system->raise_error("mic-a", "The device was invalidated."), 1U);
    const CaptureState& capture = *engine.handle->captureState();
    EXPECT_EQ(engine.handle->status().streamErrors, 1U);
    EXPECT_EQ(**engine.handle->captureState()->lastError.lock(), "The device was invalidated.");
    EXPECT_GT(capture.lastErrorAtUs.load(), 0U);
    const auto again = engine.handle->start("wasapi:mic-b");  // a second start reuses the thread
    ASSERT_TRUE(again);
    // A new start counts errors from zero, so the one raised on mic-a is gone.
    EXPECT_EQ(again->streamErrors, 0U);
    EXPECT_EQ(again->capture->name, "Microfone mic-b");
    // The stream on mic-a must be closed when mic-b opens, or two would be listed.
    EXPECT_EQ(engine.audio.system->streams().size(), 1U);
}

TEST(CaptureEngine, AStalledBuildHitsTheBuildLimit) {
    // The reply limit is far longer than the build limit, so it is the build that times out and
    // the thread itself reports it.
    Engine engine({.reply = 10s, .build = 50ms, .letGo = 2s});
    engine.audio.system->stall_builds("mic-a");
    EXPECT_EQ(engine.handle->start("default").error(),
              "Could not open the microphone: Timed out while building the audio stream.");
}

TEST(CaptureEngine, NoReplyHitsTheReplyLimitAndLetsAStuckThreadGo) {
    // The limits are the other way round here: the caller gives up after 50 ms while the build
    // could wait ten minutes. letGo is short too, so start does not hang on a thread that cannot
    // end.
    Engine engine({.reply = 50ms, .build = 10min, .letGo = 50ms});
    engine.audio.system->stall_builds("mic-a");
    EXPECT_EQ(engine.handle->start("default").error(), "The capture engine did not reply in time.");
    EXPECT_EQ(engine.audio.system->stalled_builds(), 1U);  // still stuck in the device call
    // Once released, the abandoned thread finishes its build with nobody waiting for the answer.
    // It must still close what it opened and end.
    engine.audio.system->release_builds();
    EXPECT_TRUE(eventually([] { return control_threads() == 0; }));
    EXPECT_TRUE(eventually([&] { return engine.audio.system->streams().empty(); }));
    engine.audio.system->add(microphone("mic-a"));
    EXPECT_TRUE(engine.handle->start("default"));  // a new thread
}

TEST(CaptureEngineHandle, StopWithoutStartSendsNothing) {
    Engine engine;
    // No thread exists before the first start, and stop must not create one just to have something
    // to stop. It succeeds with an empty description.
    const auto stopped = engine.handle->stop();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->capture);
    EXPECT_EQ(control_threads(), 0U);
}

TEST(CaptureEngineHandle, ShutdownEndsTheThreadAndKeepsTheDescription) {
    Engine engine;
    ASSERT_TRUE(engine.handle->start("default"));
    // Unlike stop, shutdown does not clear the running flag, so that flag alone does not prove
    // that a thread is alive.
    engine.handle->shutdown();
    EXPECT_EQ(control_threads(), 0U);
    EXPECT_TRUE(engine.handle->captureState()->running.load());  // Shutdown leaves it as it was
    EXPECT_TRUE(engine.handle->status().capture);
    EXPECT_TRUE(engine.audio.system->streams().empty());
}

TEST(CaptureEngineHandle, PoisonedLocksAnswerTheirTexts) {
    // Each row poisons one lock of a fresh engine. start must answer with that lock's own text and
    // not go on with state that may be half changed.
    const struct {
        CaptureEngineHandle::Lock lock;
        std::string text;
    } cases[] = {
        {CaptureEngineHandle::Lock::StartStop, "The capture lifecycle became unavailable."},
        {CaptureEngineHandle::Lock::Lifecycle, "The capture engine was left in an inconsistent state."},
        {CaptureEngineHandle::Lock::ThreadSlot, "The audio thread was left in an inconsistent state."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Engine engine;
        engine.handle->poison_for_test(c.lock);
        EXPECT_EQ(engine.handle->start("default").error(), c.text);
    }
    Engine engine;
    ASSERT_TRUE(engine.handle->start("default"));
    // A poisoned description does not make status fail: the status just comes without a capture.
    engine.handle->captureState()->description.poison_for_test();
    EXPECT_FALSE(engine.handle->status().capture);
}

TEST(CaptureEngineHandle, ReportsAThreadThatCannotBeCreatedOrDoesNotListen) {
    // Stands for a system that refuses to create the thread; its text is passed on after the
    // engine's own words.
    Engine refused({}, [](ThreadBody) -> std::expected<std::thread, std::string> {
        return std::unexpected("Resource temporarily unavailable");
    });
    EXPECT_EQ(refused.handle->start("default").error(),
              "Could not create the audio thread: Resource temporarily unavailable");
    // This thread runs an empty function in place of the body it was handed, so nothing ever takes
    // the start command from the queue.
    Engine deaf({}, [](ThreadBody) -> std::expected<std::thread, std::string> { return std::thread([] {}); });
    EXPECT_EQ(deaf.handle->start("default").error(), "The audio thread is not responding.");
}

// The output commands are sent by no handle yet; they are driven on the thread directly.
struct ControlThreadHarness {
    SimAudio audio;
    std::shared_ptr<CaptureState> capture = std::make_shared<CaptureState>();
    std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>();
    std::shared_ptr<RingBuffer> ring = std::make_shared<RingBuffer>();
    std::shared_ptr<CommandQueue> queue = std::make_shared<CommandQueue>();
    std::thread thread;

    ControlThreadHarness() {
        audio.system->add(microphone("mic-a", SampleFormat::F32, 1));
        audio.system->set_default(DataFlow::Capture, "mic-a");
        // The null pointer is the frame sink: without one, captured audio runs through the DSP
        // chain into the ring that the output plays. The thread starts last, when all the objects
        // it shares exist.
        thread = std::thread(run_control_thread, ControlThreadItems{CommandReceiver(queue), audio.devices, capture,
                                                                    settings, ring, nullptr, 5s});
    }
    ~ControlThreadHarness() {
        // The command ends the thread's loop, so the join can return. Destroying a std::thread
        // that is still joinable would end the whole program.
        queue->send(ShutdownCommand{});
        thread.join();
    }
    template <class Command>
    auto ask(Command command) {
        // The future must be taken before the command is moved into the queue, as the promise goes
        // with it. get then waits without a time limit until the control thread answers.
        auto reply = command.reply.get_future();
        queue->send(std::move(command));
        return reply.get();
    }
};

TEST(ControlThread, StartOutputPlaysTheProcessedMicrophone) {
    ControlThreadHarness harness;
    harness.audio.system->add(speaker("out-a"));
    harness.audio.system->set_default(DataFlow::Render, "out-a");
    // The output plays what the capture produces, so without a running capture the request is
    // refused even though the device exists.
    EXPECT_EQ(harness.ask(StartOutputCommand{"default", {}}).error(),
              "Open the capture stream first: the output plays what it produces.");
    ASSERT_TRUE(harness.ask(StartCommand{std::nullopt, {}}));
    EXPECT_GT(harness.settings->dspLatencySamples.load(), 0U);  // no frame sink: a chain runs
    const auto output = harness.ask(StartOutputCommand{" default ", {}});
    ASSERT_TRUE(output);
    EXPECT_EQ(*output, (CaptureStreamDescription{"Colunas out-a", "I16", "wasapi:out-a", 48000, 2}));
    EXPECT_TRUE(harness.ring->outputActive.load());
    // Three blocks bring 1440 mono samples, more than the 960 the output wants before it plays.
    harness.audio.system->feed("mic-a", {platform::SimSignal::Shape::Sine, 440, 0.5}, 480, 3);
    (void)harness.audio.system->pull("out-a", 480);  // priming: 960 samples wanted
    const auto played = harness.audio.system->pull("out-a", 480);
    // 480 frames on two channels are 960 interleaved samples.
    ASSERT_EQ(played.size(), 960U);
    EXPECT_EQ(played[0], played[1]);  // both channels
    // Waiting for the reply makes it certain that the description has been cleared before it is
    // read.
    harness.ask(StopOutputCommand{});
    EXPECT_FALSE(**harness.ring->outputDescription.lock());
}

TEST(ControlThread, StartOutputExplainsWhyAnOutputCannotPlay) {
    const struct {
        std::string_view name;
        std::optional<std::string> request;
        void (*arrange)(platform::SimAudioSystem&);
        std::string text;
    } cases[] = {
        {"no default", std::nullopt, [](platform::SimAudioSystem&) {}, "The system has no default output."},
        {"not found", "wasapi:nada", [](platform::SimAudioSystem&) {},
         "Could not find the output “wasapi:nada”. Was it disconnected?"},
        {"enumeration", "wasapi:out-a",
         [](platform::SimAudioSystem& s) { s.fail_enumeration("Failed to enumerate audio endpoints"); },
         "Could not list the outputs: Failed to enumerate audio endpoints"},
        {"rate", "wasapi:out-44", [](platform::SimAudioSystem&) {},
         "The output “Colunas out-44” only accepts 44100 Hz and the capture runs at 48000 Hz. The native engine "
         "cannot convert the rate yet."},
        {"no configuration", "wasapi:out-24",
         [](platform::SimAudioSystem& s) {
             // The output offers nothing but I24, so no configuration qualifies.
             auto out = speaker("out-24", 48000, SampleFormat::I24);
             s.add(out);
         },
         "The output “Colunas out-24” offers no configuration that can be written."},
        {"build", "wasapi:out-a", [](platform::SimAudioSystem& s) { s.fail_build("out-a", "Busy."); },
         "Could not open the output: Busy."},
        {"start", "wasapi:out-a", [](platform::SimAudioSystem& s) { s.fail_start("out-a", "Gone."); },
         "Could not start the output: Gone."},
    };
    // Each row gets a new harness with the capture already running at 48000 Hz. Without it, every
    // row would stop at the refusal to play before a capture is open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlThreadHarness harness;
        harness.audio.system->add(speaker("out-a"));
        harness.audio.system->add(speaker("out-44", 44100));
        ASSERT_TRUE(harness.ask(StartCommand{std::nullopt, {}}));
        // The fault is set only after the capture has started, so that it hits the output and not
        // the microphone.
        c.arrange(*harness.audio.system);
        EXPECT_EQ(harness.ask(StartOutputCommand{c.request, {}}).error(), c.text);
        EXPECT_EQ(harness.capture->streamErrors.load(), 0U);  // output failures are not recorded
    }
    ControlThreadHarness harness;
    ASSERT_TRUE(harness.ask(StartCommand{std::nullopt, {}}));
    // The output takes the capture's rate from this description. If it cannot be read, the output
    // is refused even though the capture is running.
    harness.capture->description.poison_for_test();
    EXPECT_EQ(harness.ask(StartOutputCommand{std::nullopt, {}}).error(),
              "The capture does not describe the stream that is running.");
}

TEST(StreamBuilders, RefuseAFormatWithoutABuilder) {
    SimAudio audio;
    audio.system->add(microphone("mic-a"));
    const platform::AudioEndpoint endpoint{"mic-a", DataFlow::Capture};
    // An empty callback state will do, as no stream is built that could call it.
    auto capture = build_capture_stream(*audio.devices, endpoint, {2, 48000, std::nullopt}, SampleFormat::I24,
                                        CaptureCallbackState{}, 1s);
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture_build_failure_text(capture.error(), SampleFormat::I24), "Unsupported sample format: I24");
    // The capture endpoint serves for the output as well, because the format alone is the reason
    // for the refusal.
    auto output = build_output_stream(*audio.devices, endpoint, {2, 48000, std::nullopt}, SampleFormat::F64,
                                      OutputCallbackState{}, 1s);
    ASSERT_FALSE(output);
    EXPECT_EQ(output_build_failure_text(output.error(), SampleFormat::F64),
              "Unsupported sample format on the output: F64");
}

TEST(StreamBuilders, AnOutputErrorGoesToStandardErrorOnly) {
    ::testing::internal::CaptureStderr();
    output_stream_error("Device lost.");
    // The text is matched whole, with its prefix and line end. Reading it also ends the
    // redirection of standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Erro na saída nativa: Device lost.\n");
}

}  // namespace
}  // namespace zelvo::voice
