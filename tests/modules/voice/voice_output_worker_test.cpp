// The render worker of a voice output on the simulated audio system: what the device clock
// receives, the start failures and the 8 s and 2 s waits (on a manual clock), failures while
// playing, stop (also one the system does not answer), the endpoint listing and the telemetry
// record.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

#include "core/json_write.hpp"
#include "modules/voice/voice_output.hpp"
#include "modules/voice/voice_output_worker.hpp"
#include "support/english_messages.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;

constexpr std::string_view speakers = "speakers";

// Sequence numbers start at 1, as 0 would wrap around in the unsigned subtraction. Block 2 with
// 480 frames holds 481 to 960. No sample is 0, which tells the stream from silence, and floats
// keep whole numbers exact up to 16777216.
SharedAudioBlock numbered_block(std::uint64_t sequence, std::uint32_t rate = 48000, std::size_t frames = 480) {
    std::vector<float> samples(frames);
    // Values that name their place in the stream: 1, 2, 3, ... across blocks.
    std::iota(samples.begin(), samples.end(), static_cast<float>((sequence - 1) * frames + 1));
    return *AudioBlock::create(sequence, 0, rate, samples);
}

// Holds one simulated output, a bus and the monitor role's subscription. Members are built in the
// order written and the subscription is made from the bus, so that order must stay. A block
// published before the worker starts waits in the subscription.
struct OutputRig {
    SimAudio audio;
    std::shared_ptr<ManualClock> manual = std::make_shared<ManualClock>();
    std::shared_ptr<AudioBusRegistry> bus = AudioBusRegistry::create_standard();
    std::shared_ptr<AudioBusSubscription> subscription = *bus->subscribe(output_label(VoiceOutputRole::Monitor));

    OutputRig() { audio.system->add(speaker(std::string(speakers))); }

    VoiceOutputContext context(std::shared_ptr<const Clock> clock) const {
        return {audio.system->render_endpoints(), std::move(clock),
                VoiceOutputTimings{.abandonAfter = std::chrono::milliseconds(50)}};
    }
    // Blocks the caller until the start has succeeded or failed, which is why a manual clock needs
    // a second thread to move it.
    auto spawn(std::shared_ptr<const Clock> clock) {
        return VoiceOutputWorker::spawn(context(std::move(clock)), VoiceOutputRole::Monitor, std::string(speakers),
                                        subscription);
    }
    // Spawns on the manual clock while a helper moves it on by a second every few milliseconds.
    auto spawn_on_racing_clock() {
        std::atomic<bool> done{false};
        std::jthread racer([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // One simulated second passes about every 5 ms, so an 8 s wait takes roughly 40
                // ms.
                manual->advance_ms(1000);
            }
        });
        auto worker = spawn(manual);
        // Ends the helper's loop. Without it the join at the end of this function would never
        // return.
        done = true;
        return worker;
    }
};

TEST(VoiceOutputWorker, TheDeviceClockReceivesTheProcessedBlocksInOrder) {
    OutputRig rig;
    std::atomic<bool> feeding{true};
    // 480 frames at 48 kHz last 10 ms, so one block every 10 ms feeds the output at about real
    // time.
    std::jthread feeder([&] {
        for (std::uint64_t sequence = 1; feeding; ++sequence) {
            rig.bus->publish(numbered_block(sequence));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto worker = rig.spawn(std::make_shared<MonotonicClock>());
    ASSERT_TRUE(worker) << worker.error();
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 1u);
    ASSERT_TRUE(eventually([&] { return rig.audio.system->rendered(speakers).size() > 9600; }));

    const VoiceOutputTelemetry live = worker->stats()->snapshot();
    EXPECT_TRUE(live.running);
    EXPECT_EQ(live.sampleRate, 48000u);
    EXPECT_EQ(live.inputBlockFrames, 480u);
    EXPECT_EQ(live.queueTargetFrames, 960u);  // one block and one 10 ms period
    EXPECT_EQ(live.devicePeriodMs, 10.0);
    EXPECT_GT(live.renderedFrames, 0u);

    // The worker is stopped while blocks still arrive, so the stop itself is tested and not a
    // stream that ran dry.
    ASSERT_TRUE(worker->stop());
    feeding = false;
    EXPECT_TRUE(worker->stop());  // a second stop succeeds at once
    EXPECT_FALSE(worker->stats()->snapshot().running);
    EXPECT_EQ(worker->stats()->snapshot().error, std::nullopt);
    EXPECT_FALSE(rig.subscription->active());
    EXPECT_EQ(threads_named("zelvo-voice-hub"), 0u);

    // Silence while priming, then the stream's own values; any gap left by an underrun is silence.
    std::vector<float> heard;
    for (const float sample : rig.audio.system->rendered(speakers))
        if (sample != 0) heard.push_back(sample);
    ASSERT_GT(heard.size(), 4800u);
    // With less_equal, is_sorted also fails on equal neighbours, so the values must strictly rise:
    // 480 then 481 passes, 480 twice does not. A skipped block still passes, since drops are
    // allowed, but a repeated or swapped one fails.
    EXPECT_TRUE(std::ranges::is_sorted(heard, std::less_equal<>{}) && std::ranges::adjacent_find(heard) == heard.end());
}

TEST(VoiceOutputWorker, AStartThatFailsLeavesNoThreadAndClosesTheSubscription) {
    // The first row has no fault, only missing sound. The others have a block waiting, so the
    // error for missing sound cannot hide the fault under test.
    const struct {
        std::string name;
        std::function<void(platform::SimAudioSystem&)> fault;
        bool sound;
        std::string expected;
    } cases[] = {
        {"no processed sound within 2 s", {}, false, english_key("backend.voiceOutput.noProcessedSoundYet")},
        {"the stream cannot be opened", [](auto& s) { s.fail_build(speakers, "initialise refused"); }, true,
         "initialise refused"},
        {"the stream does not start", [](auto& s) { s.fail_start(speakers, "start refused"); }, true, "start refused"},
        {"the opening stalls past 8 s", [](auto& s) { s.stall_builds(speakers); }, true,
         english_key("backend.voiceOutput.outputDidNotRespond")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        // The first row's function is empty, and calling an empty std::function throws.
        if (c.fault) c.fault(*rig.audio.system);
        if (c.sound) rig.bus->publish(numbered_block(1));
        const auto worker = rig.spawn_on_racing_clock();
        ASSERT_FALSE(worker);
        EXPECT_EQ(worker.error(), c.expected);
        EXPECT_FALSE(rig.subscription->active());  // also while a stalled worker still hangs
        // Subscribing again under the same label shows that the role is free for a new attempt.
        EXPECT_TRUE(rig.bus->subscribe(output_label(VoiceOutputRole::Monitor)).has_value());
        // Lets a stalled opening go, but only after the checks above. Without it that worker's
        // thread could not end and the next wait would fail.
        rig.audio.system->release_builds();
        EXPECT_TRUE(eventually([] { return threads_named("zelvo-voice-hub") == 0; }));
    }
}

TEST(VoiceOutputWorker, AFailureWhilePlayingIsRecordedAndEndsPlayback) {
    const struct {
        std::string name;
        std::function<void(OutputRig&)> fault;
        std::string detail;
    } cases[] = {
        {"the endpoint is unplugged", [](OutputRig& r) { r.audio.system->remove(speakers); },
         "The audio device was unplugged (device invalidated)."},
        {"the microphone's rate changes", [](OutputRig& r) { r.bus->publish(numbered_block(2, 44100)); },
         english_key("backend.voiceOutput.microphoneFormatChanged")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        rig.audio.system->silence_render_events(speakers);  // the 5 ms wait carries the loop alone
        // One block is enough to start. No others follow, so the output has nothing new to play
        // until the fault comes.
        rig.bus->publish(numbered_block(1));
        auto worker = rig.spawn(std::make_shared<MonotonicClock>());
        ASSERT_TRUE(worker) << worker.error();
        c.fault(rig);
        // The worker finds the fault on its own thread, so the test polls for the change instead
        // of checking once.
        ASSERT_TRUE(eventually([&] { return !worker->stats()->snapshot().running; }));
        EXPECT_EQ(worker->stats()->snapshot().error,
                  english_key("backend.voiceOutput.outputStopped", {{"message", c.detail}}));
        // Stopping still succeeds when playback has already ended by itself.
        EXPECT_TRUE(worker->stop());
        EXPECT_FALSE(rig.subscription->active());
    }
}

// A stop whose stream does not answer (a sound server that stopped answering) comes back after
// the worker's time, says so and frees the role's subscription; the thread ends once released.
TEST(VoiceOutputWorker, AStopTheSoundSystemDoesNotAnswerIsLetGoAfterItsTime) {
    OutputRig rig;
    rig.bus->publish(numbered_block(1));
    auto worker = rig.spawn(std::make_shared<MonotonicClock>());
    ASSERT_TRUE(worker) << worker.error();
    rig.audio.system->stall_stops(speakers);
    // Runs on another thread so that a stop that hangs is noticed after 10 s instead of blocking
    // the test here.
    auto stopped = std::async(std::launch::async, [&] { return worker->stop(); });
    const bool answered = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must come before the assertion: a future from std::async waits in its destructor, so leaving
    // the test with the stop still blocked would hang. The answer is already stored above, so this
    // release cannot turn a late stop into a pass.
    rig.audio.system->release_builds();
    ASSERT_TRUE(answered) << "the stop waited for the stream";
    const auto outcome = stopped.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), english_key("backend.voiceOutput.outputDidNotRespond"));
    EXPECT_FALSE(rig.subscription->active());
    EXPECT_TRUE(eventually([] { return threads_named("zelvo-voice-hub") == 0; }));
    EXPECT_TRUE(worker->stop());  // let go: nothing is left to stop
}

device_leases::LeaseOwner owner(std::string instance, std::string name_space = "com.zelvo.voice") {
    return *device_leases::LeaseOwner::create(std::move(name_space), std::move(instance));
}

device_leases::LeaseClaim speaker_claim() {
    return {*device_leases::ResourceKey::create(device_leases::ResourceKind::AudioOutput, std::string(speakers)),
            std::nullopt, 0, device_leases::LeaseMode::ExclusiveWrite};
}

// Finds out by trying: it takes the lease and gives it back at once, so a free output stays free.
// A refused attempt took nothing and must not release anything. The tests ask for an owner that
// holds no lease on the output.
bool free_for(device_leases::DeviceLeaseCoordinator& leases, const device_leases::LeaseOwner& who) {
    const device_leases::LeaseClaim claim = speaker_claim();
    const bool granted = leases.acquire({claim}, who).has_value();
    if (granted) (void)leases.release_one(claim.key, who);
    return granted;
}

// Voice's own other output is said as such; another tool holding the output is named.
TEST(VoiceOutput, AnEndpointLeasedByAnotherOwnerIsInUse) {
    const std::pair<device_leases::LeaseOwner, std::string> cases[] = {
        {owner("virtual-cable-output"), english_key("backend.voiceOutput.outputInUse")},
        {owner("preview", "com.zelvo.media"),
         "Zelvo Media is using the sound output. To free it, stop what that tool is doing and try again."},
    };
    for (const auto& [holder, refusal] : cases) {
        SCOPED_TRACE(holder.text());
        OutputRig rig;
        const auto leases = device_leases::DeviceLeaseCoordinator::create();
        const device_leases::LeaseClaim claim = speaker_claim();
        ASSERT_TRUE(leases->acquire({claim}, holder));
        // With sound already waiting, the lease is the one obstacle this start should meet.
        rig.bus->publish(numbered_block(1));
        const auto output = VoiceOutput::start(leases, rig.context(std::make_shared<MonotonicClock>()),
                                               VoiceOutputRole::Monitor, std::string(speakers), rig.subscription);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error(), refusal);
        // A refused start closes the subscription as well, so another attempt needs a new one.
        EXPECT_FALSE(rig.subscription->active());
    }
}

TEST(VoiceOutput, TheLeaseIsReleasedOnceAndAfterAWorkerThatDidNotStart) {
    OutputRig rig;
    const auto leases = device_leases::DeviceLeaseCoordinator::create();
    const auto context = rig.context(std::make_shared<MonotonicClock>());
    rig.bus->publish(numbered_block(1));
    auto output =
        VoiceOutput::start(leases, context, VoiceOutputRole::Monitor, std::string(speakers), rig.subscription);
    ASSERT_TRUE(output) << output.error();
    EXPECT_FALSE(free_for(*leases, owner("virtual-cable-output")));
    ASSERT_TRUE((*output)->stop());
    // The role leases the endpoint again (a new start); the old output's second stop leaves it.
    const device_leases::LeaseClaim claim = speaker_claim();
    ASSERT_TRUE(leases->acquire({claim}, owner("monitor-output")));
    // The old output must remember that it has already released. The new lease has the same key
    // and role, so releasing twice would take it from its new holder.
    EXPECT_TRUE((*output)->stop());
    EXPECT_FALSE(free_for(*leases, owner("virtual-cable-output")));
    // Given back by hand so that the next start gets past the lease and fails at the stream.
    ASSERT_TRUE(leases->release_one(claim.key, owner("monitor-output")));

    rig.audio.system->fail_build(speakers, "initialise refused");
    // The first output closed the rig's subscription, so this start needs a new one, and a block
    // published after it was made.
    auto again = rig.bus->subscribe("again");
    rig.bus->publish(numbered_block(2));
    const auto failed = VoiceOutput::start(leases, context, VoiceOutputRole::Monitor, std::string(speakers), *again);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "initialise refused");
    // A failed start must give its lease back, or the output would stay blocked for other owners.
    EXPECT_TRUE(free_for(*leases, owner("virtual-cable-output")));
}

TEST(VoiceOutputTelemetry, FreshRecordIsNullAndFiguresBecomeMilliseconds) {
    VoiceOutputStats stats;
    // Figures unknown before a stream opens are null, while counters start at 0. The text is
    // compared whole, which also fixes the names and order of the keys.
    EXPECT_EQ(json::write_lossy(json::to_value(stats.snapshot())),
              R"({"running":false,"sampleRate":null,"bufferFrames":null,"bufferMs":null,"devicePeriodMs":null,)"
              R"("streamLatencyMs":null,"inputBlockFrames":null,"queueTargetFrames":null,"estimatedLatencyMs":null,)"
              R"("renderedFrames":0,"underrunFrames":0,"droppedFrames":0,"error":null})");
    stats.sampleRate = 48000;
    stats.bufferFrames = 960;
    // Device times count in units of 100 ns, so 100'000 is 10 ms. Frame counts become time through
    // the rate: 960 / 48000 is 20 ms.
    stats.devicePeriod = 100'000;
    stats.streamLatency = 50'000;
    stats.inputBlockFrames = 480;
    stats.queueTargetFrames = 960;
    const VoiceOutputTelemetry t = stats.snapshot();
    EXPECT_EQ(t.bufferMs, 20.0);
    EXPECT_EQ(t.devicePeriodMs, 10.0);
    EXPECT_EQ(t.streamLatencyMs, 5.0);
    // The queue target and the buffer give 20 ms each, and with 10 and 5 the estimate is 55 ms.
    EXPECT_EQ(t.estimatedLatencyMs, 20.0 + 20.0 + 10.0 + 5.0);
    stats.record_error("first");
    stats.record_error("second");
    // The first error is kept, so a follow-up failure cannot hide the original cause.
    EXPECT_EQ(stats.snapshot().error, "first");
}

TEST(RenderEndpointListing, BlankNamesAreUnnamedUnreadableIdsAreLeftOutAndFailuresAreWrapped) {
    SimAudio audio;
    auto blank = speaker("blank");
    blank.name = "   ";
    auto unreadable = speaker("hidden");
    // An endpoint without a readable id is left out, but it does not make the whole listing fail.
    unreadable.id_unreadable = true;
    audio.system->add(speaker("hdmi"));
    audio.system->add(blank);
    audio.system->add(unreadable);
    const auto port = audio.system->render_endpoints();

    auto rows = list_render_endpoints(*port);  // no default endpoint: none is marked
    ASSERT_TRUE(rows) << rows.error();
    // Fatal because the rows are indexed next: hdmi is at 0 and blank at 1.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1].name, english_key("backend.voiceOutput.unnamedOutput"));
    EXPECT_FALSE((*rows)[0].isDefault || (*rows)[1].isDefault);
    audio.system->set_default(platform::DataFlow::Render, "blank");
    EXPECT_TRUE((*list_render_endpoints(*port))[1].isDefault);

    audio.system->fail_enumeration("no enumerator");
    // When the enumeration itself fails there is no partial list; the system's text is placed
    // inside Voice's own message.
    EXPECT_EQ(list_render_endpoints(*port).error(),
              english_key("backend.voiceOutput.couldNotListOutputs", {{"message", "no enumerator"}}));
}

}  // namespace
}  // namespace zelvo::voice
