// The voice runtime's building blocks: device ids, audio blocks, the bus under overload, the
// DSP lane and the native capture producer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "modules/voice/audio_bus.hpp"
#include "modules/voice/dsp_lane.hpp"
#include "modules/voice/native_capture.hpp"
#include "modules/voice/runtime_errors.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Exercises the path of a captured block: device id, audio block, bus, DSP lane and the producer
// that feeds the bus from a simulated microphone. Blocks from steady_block carry their sequence
// and a capture time of ten times that number, so a test can tell which block arrived and whether
// its identity survived. Publishing and consuming happen on different threads in the lane and
// producer tests, which therefore wait with eventually for a result before they read it.
// Subscriptions have to exist before a block is published, since the bus delivers only to those it
// knows at that moment.
SharedAudioBlock steady_block(std::uint64_t sequence, std::uint32_t rate = 48000, std::size_t samples = 480) {
    std::vector<float> values(samples, 0.25f);
    return *AudioBlock::create(sequence, sequence * 10, rate, values);
}

TEST(NativeDeviceId, KeepsTheIdUntrimmedAndRefusesBlankLongOrNul) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The length limit of 1024 is inclusive. Blank covers Unicode spaces as well as the ASCII one.
    // The id with a NUL is built with an explicit length, because a plain C string would end at
    // the NUL and leave the valid id "a".
    const std::vector<Case> cases = {
        {"   ", false},
        {" x ", true},
        {std::string(1024, 'a'), true},
        {std::string(1025, 'a'), false},
        {std::string("a\0b", 3), false},
        {"\u00a0\u2003", false},
    };
    for (const Case& c : cases) {
        const auto id = NativeDeviceId::create(c.id);
        EXPECT_EQ(id.has_value(), c.valid) << c.id.size();
        if (id) {
            // Surrounding spaces may be part of a real id, so the text has to come back unchanged.
            EXPECT_EQ(id->text(), c.id);
        }
        if (!id) {
            // One message serves all three reasons, so a caller cannot tell them apart by the
            // error.
            EXPECT_EQ(id.error().display(), "invalid_device_id: device id is empty, too long, or contains a NUL byte");
        }
    }
}

TEST(AudioBlock, RefusesWhatNoCaptureCanProduce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::uint64_t sequence;
        std::uint32_t rate;
        std::vector<float> samples;
        bool valid;
    };
    // The first row sits on both upper limits at once: 384000 Hz and 8192 samples. The others
    // break one rule each: sequence 0, a rate of 0 or just too high, no samples, one sample too
    // many, and values that are not finite. A single bad sample refuses the whole block.
    const std::vector<Case> cases = {
        {1, 384000, std::vector<float>(8192, 0.0f), true},
        {0, 48000, {0.1f}, false},
        {1, 0, {0.1f}, false},
        {1, 384001, {0.1f}, false},
        {1, 48000, {}, false},
        {1, 48000, std::vector<float>(8193, 0.0f), false},
        {1, 48000, {0.1f, nan}, false},
        {1, 48000, {std::numeric_limits<float>::infinity()}, false},
    };
    // The capture time is 0 throughout, including in the accepted row, so unlike the sequence it
    // may be zero.
    for (const Case& c : cases)
        EXPECT_EQ(AudioBlock::create(c.sequence, 0, c.rate, c.samples).has_value(), c.valid)
            << c.sequence << " " << c.rate << " " << c.samples.size();
}

TEST(AudioBus, SubscriberIdsAndTheLimitOfEight) {
    auto bus = AudioBusRegistry::create_standard();
    EXPECT_EQ(bus->subscribe("").error(), SubscriberRegistryError::BadConsumerId);
    EXPECT_EQ(bus->subscribe(std::string(65, 'c')).error(), SubscriberRegistryError::BadConsumerId);
    EXPECT_EQ(bus->subscribe(std::string("a\0", 2)).error(), SubscriberRegistryError::BadConsumerId);
    // The subscription is dropped at the end of this statement. The registry does not keep it
    // alive, so it must not use up one of the eight places filled below.
    ASSERT_TRUE(bus->subscribe(std::string(64, 'c')).has_value());  // released at once: pruned later

    std::vector<std::shared_ptr<AudioBusSubscription>> held;
    held.push_back(*bus->subscribe("a"));
    held.push_back(*bus->subscribe(" a"));  // ids are not trimmed
    EXPECT_EQ(bus->subscribe("a").error(), SubscriberRegistryError::ConsumerIdInUse);
    // "a" and " a" plus these six make eight, the standard limit.
    for (int i = 0; i < 6; ++i) held.push_back(*bus->subscribe("consumer-" + std::to_string(i)));
    EXPECT_EQ(bus->subscribe("ninth").error(), SubscriberRegistryError::LimitReached);
    EXPECT_EQ(text(SubscriberRegistryError::LimitReached), "the processed-audio subscriber limit was reached");

    held.front()->close();  // a closed subscription gives its place and its id back
    // Both refusals seen above, the id in use and the full registry, would apply here if closing
    // had not freed the place.
    EXPECT_TRUE(bus->subscribe("a").has_value());
    // The first argument is the capacity of each queue and the second the number of subscribers;
    // each is refused with its own error.
    EXPECT_EQ(AudioBusRegistry::create(5, 8).error(), SubscriberRegistryError::CapacityOutOfRange);
    EXPECT_EQ(AudioBusRegistry::create(2, 9).error(), SubscriberRegistryError::LimitOutOfRange);
}

// Walks through each way a publish can fail to deliver, and each is reported in the outcome
// instead of blocking the publisher. The steps build on one another: which blocks lie in the two
// open queues depends on every publish and pop before.
TEST(AudioBus, OverloadIsCountedNeverWaitedFor) {
    auto bus = AudioBusRegistry::create_standard();
    EXPECT_EQ(bus->publish(steady_block(1)), PublishOutcome{});  // nobody listens

    auto slow = *bus->subscribe("slow");
    auto stalled = *bus->subscribe("stalled");
    auto closed = *bus->subscribe("closed");
    closed->close();
    // A closed subscription is counted as inactive once, by the publish that finds and removes it.
    EXPECT_EQ(bus->publish(steady_block(1)), (PublishOutcome{.delivered = 2, .inactive = 1}));
    EXPECT_EQ(bus->publish(steady_block(2)), (PublishOutcome{.delivered = 2}));  // the closed one was pruned
    // Each queue holds two blocks, so the third pushes out block 1 in both. The new block still
    // counts as delivered.
    EXPECT_EQ(bus->publish(steady_block(3)), (PublishOutcome{.delivered = 2, .droppedOldest = 2}));
    // The slow subscriber lost its oldest block and keeps the two newest, in order.
    EXPECT_EQ(slow->pop()->sequence(), 2u);
    EXPECT_EQ(slow->pop()->sequence(), 3u);
    EXPECT_EQ(slow->pop(), nullptr);
    {
        // A consumer stalled inside a pop holds one slot; the publisher goes round the ring
        // without waiting and meets that slot again only after a whole lap.
        auto held = stalled->stall_take_for_test();
        // Without a claimed slot the loop below would never see a busy outcome and would run to
        // its bound.
        ASSERT_TRUE(held.claimed());
        std::uint64_t sequence = 4;
        PublishOutcome outcome;
        // Stops at the first busy outcome. The bound of 20 ends the loop if none comes, and the
        // comparison after it then fails.
        for (; outcome.busy == 0 && sequence < 20; ++sequence) outcome = bus->publish(steady_block(sequence));
        EXPECT_EQ(outcome,
                  (PublishOutcome{.delivered = 1, .droppedOldest = 1, .busy = 1}));  // the slow one still drops
        // After the loop, sequence is one past the last block sent. That last one, sequence - 1,
        // met the busy slot and was lost, so sequence - 3 and sequence - 2 remain and the older is
        // popped first.
        EXPECT_EQ(stalled->pop()->sequence(), sequence - 3);                         // the newest two it could take
    }
    {
        // Held only inside this scope; the steps after it need the registry free again to show the
        // effect of poisoning alone.
        auto writer = bus->hold_for_test();  // a subscribe holds the registry
        EXPECT_EQ(bus->publish(steady_block(30)), (PublishOutcome{.unavailable = true}));
    }
    // Unlike the held registry, this state does not pass: publishing and subscribing both report
    // it, each in its own way.
    bus->poison_for_test();
    EXPECT_EQ(bus->publish(steady_block(31)), (PublishOutcome{.unavailable = true}));
    EXPECT_EQ(bus->subscribe("late").error(), SubscriberRegistryError::RegistryUnavailable);
}

TEST(AudioBus, AConsumerPoppingBesideThePublisherLosesNothingWhileItHasRoom) {
    // The publisher offers a block only when the consumer's queue has room; whatever the two
    // threads meet, every block arrives once and in order.
    auto bus = AudioBusRegistry::create_standard();
    auto reader = *bus->subscribe("reader");
    constexpr std::uint64_t blocks = 20000;
    std::atomic<std::uint64_t> taken{0};
    // Written only by the consumer and read here only after the join, so it needs no lock.
    std::vector<std::uint64_t> order;
    order.reserve(blocks);
    std::jthread consumer([&] {
        while (taken.load() < blocks) {
            if (auto next = reader->pop()) {
                order.push_back(next->sequence());
                // Counted after the pop, so the publisher may believe the queue fuller than it is,
                // but never emptier.
                taken.fetch_add(1);
            }
        }
    });
    const SharedAudioBlock one = steady_block(1, 48000, 1);
    std::uint64_t losses = 0;
    for (std::uint64_t sequence = 1; sequence <= blocks; ++sequence) {
        // sequence - 1 blocks have been sent so far; minus those taken, this is the most that can
        // still be queued. Sending only below the capacity means that any loss is a fault of the
        // bus and not an overload.
        ASSERT_TRUE(eventually([&] { return sequence - 1 - taken.load() < AudioBusRegistry::standard_capacity; }));
        const auto outcome = bus->publish(*AudioBlock::create(sequence, 0, 48000, one->samples()));
        losses += outcome.busy + outcome.droppedOldest;
    }
    // The join makes the consumer's writes to order visible before they are checked.
    consumer.join();
    EXPECT_EQ(losses, 0u);
    ASSERT_EQ(order.size(), blocks);
    // Comparing position by position catches a missing, repeated or swapped block at the first
    // place it shows.
    for (std::uint64_t i = 0; i < blocks; ++i) ASSERT_EQ(order[i], i + 1);
}

// A running DSP lane between two buses: tests publish on raw and read the result from out. The
// order of the members matters. out is made from processed, and lane comes last, so it is
// destroyed first, while the buses and the reader still exist.
struct Lane {
    std::shared_ptr<AudioBusRegistry> raw = AudioBusRegistry::create_standard();
    std::shared_ptr<AudioBusRegistry> processed = AudioBusRegistry::create_standard();
    std::shared_ptr<AudioBusSubscription> out = *processed->subscribe("out");
    std::unique_ptr<DspLane> lane;

    // The id of the raw subscription also names the lane's thread: "zelvo-mic-a" becomes
    // "zelvo-mic-a-dsp", which the tests count. out already listens when the lane starts, so the
    // first processed block is not missed.
    explicit Lane(audio_dsp::VoiceDspSettings settings = {}) {
        auto profile = DspLaneProfile::create("hub-mica-clean", 1, settings);
        lane = std::move(*DspLane::start(0, *profile, *raw->subscribe("zelvo-mic-a"), processed));
    }
    // Waits for the next processed block, as the lane works on its own thread. After a timeout it
    // records a failure and returns null; a fatal assertion is not possible in a function that
    // returns a value.
    SharedAudioBlock next() {
        SharedAudioBlock found;
        EXPECT_TRUE(eventually([&] { return (found = out->pop()) != nullptr; }));
        return found;
    }
};

TEST(DspLane, ProcessesEachBlockKeepingItsIdentityAndCountsIt) {
    Lane lane;
    EXPECT_TRUE(eventually([] { return threads_named("zelvo-mic-a-dsp") == 1; }));
    // No block has been taken yet, so the level must start at zero.
    EXPECT_EQ(lane.lane->peaks().input, 0.0f);
    lane.raw->publish(steady_block(7, 48000, 480));
    const auto processed = lane.next();
    EXPECT_EQ(processed->sequence(), 7u);
    // steady_block stamps a block with sequence × 10, so 7 gives 70; the lane must pass that time
    // on and not set its own.
    EXPECT_EQ(processed->capturedAtNs(), 70u);
    EXPECT_EQ(processed->sampleRate(), 48000u);
    EXPECT_EQ(processed->samples().size(), 480u);
    lane.raw->publish(steady_block(8, 44100, 441));  // a new rate builds a new chain
    EXPECT_EQ(lane.next()->sampleRate(), 44100u);
    // Two blocks, 480 + 441 = 921 samples, and 8 as the last sequence. Reading this right after
    // the pop relies on a block being counted before its processed copy can be received.
    EXPECT_EQ(lane.lane->counters(), (DspLaneCounterValues{2, 921, 0, 8}));
    EXPECT_FLOAT_EQ(lane.lane->peaks().input, 0.25f);  // the level of the last block taken

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(lane.lane->stop().has_value());
    // The lane is idle here, so this bounds how long a thread waiting for input takes to notice
    // the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    // Checked without waiting: once stop has returned, the thread must already be gone.
    EXPECT_EQ(threads_named("zelvo-mic-a-dsp"), 0u);
    // A second stop has nothing left to end and still reports success.
    EXPECT_TRUE(lane.lane->stop().has_value());
}

TEST(DspLane, NewSettingsReachTheChainAndAPoisonedSlotIsReported) {
    audio_dsp::VoiceDspSettings muted;
    // -120 dB is a factor of 0.000001, so samples of 0.25 end far below the 0.0001 checked later.
    // With the gate and limiter off, the output gain alone accounts for the silence.
    muted.outputGainDb = -120;
    muted.limiterEnabled = false;
    muted.gateEnabled = false;
    Lane lane;
    const auto profile = *DspLaneProfile::create("hub-mica-clean", 2, muted);
    // Updated before the block is published, so the very next block must already use the new
    // settings.
    ASSERT_TRUE(lane.lane->update_profile(profile).has_value());
    lane.raw->publish(steady_block(1));
    const auto processed = lane.next();
    // Every sample is checked, the first included, so the old gain may not fade out into this
    // block.
    EXPECT_TRUE(std::ranges::all_of(processed->samples(), [](float s) { return std::abs(s) < 1e-4f; }));

    // Makes the slot that hands settings to the lane unusable; the update must come back with an
    // error and not appear to succeed.
    lane.lane->poison_settings_for_test();
    const auto refused = lane.lane->update_profile(profile);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              (MultiRouteError{"the DSP lane settings slot was unavailable", MultiRouteErrorCode::DspLaneStopFailed}));
}

TEST(DspLane, AProfileMustHaveARevisionAndFiniteSettings) {
    audio_dsp::VoiceDspSettings infinite;
    infinite.pitchRatio = std::numeric_limits<float>::infinity();
    audio_dsp::VoiceDspSettings flags_off;
    // Switching stages off is a valid choice, so only the revision and finite numbers decide
    // whether a profile is accepted.
    flags_off.gateEnabled = flags_off.compEnabled = flags_off.deEsserEnabled = flags_off.limiterEnabled = false;
    EXPECT_EQ(DspLaneProfile::create("p", 0, {}).error().code, MultiRouteErrorCode::InvalidProfile);
    EXPECT_EQ(DspLaneProfile::create("p", 1, infinite).error().message,
              "DSP profile revision must be non-zero and every setting must be finite");
    EXPECT_TRUE(DspLaneProfile::create("p", 1, flags_off).has_value());
}

TEST(DspLane, AThreadThatCannotStartLeavesNothing) {
    auto raw = AudioBusRegistry::create_standard();
    auto subscription = *raw->subscribe("zelvo-mic-a");
    // Takes the place of the function that starts the thread and always fails, so the error path
    // runs without exhausting real system resources.
    const auto refuse = [](ThreadBody) -> std::expected<std::thread, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    const auto lane = DspLane::start(0, *DspLaneProfile::create("p", 1, {}), subscription,
                                     AudioBusRegistry::create_standard(), refuse);
    ASSERT_FALSE(lane.has_value());
    EXPECT_EQ(lane.error(), (MultiRouteError{"could not create the bounded DSP lane: Resource temporarily unavailable",
                                             MultiRouteErrorCode::DspLaneStartFailed}));
    // The failed start must give back its share of the subscription, leaving this variable as the
    // only owner; otherwise the consumer's place on the bus would stay taken.
    EXPECT_EQ(subscription.use_count(), 1);
}

// A simulated microphone and a raw bus with a reader already subscribed, so the first captured
// block has somewhere to go. Tests ask for the device as "wasapi:mic", the endpoint's id with its
// host in front.
struct Producer {
    SimAudio audio;
    std::shared_ptr<AudioBusRegistry> raw = AudioBusRegistry::create_standard();
    std::shared_ptr<AudioBusSubscription> reader = *raw->subscribe("reader");
    Producer() { audio.system->add(microphone("mic")); }
    CaptureSetup setup() const { return {audio.devices, {}}; }
};

TEST(NativeCapture, PublishesCapturedBlocksAndCountsEveryLoss) {
    Producer p;
    auto producer = NativeCaptureDispatcher::start(p.setup(), "wasapi:mic", p.raw);
    ASSERT_TRUE(producer.has_value()) << producer.error().message;
    // A thread names itself once it runs, which may be after the start returned.
    EXPECT_TRUE(eventually([] { return threads_named("zelvo-mic-raw-d") == 1u; }));
    ASSERT_EQ(p.audio.system->feed("mic", platform::SimSignal{}, 480, 1), 1u);
    // Read once dispatched: the bus never waits, so a pop during its offer would lose the block.
    ASSERT_TRUE(eventually([&] { return (*producer)->telemetry().framesDispatched == 1u; }));
    const SharedAudioBlock published = p.reader->pop();
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->samples().size(), 480u);

    // Two different kinds of loss follow, one reported by the stream and one by the ring, so that
    // the total can be told apart from the rejected count alone.
    p.audio.system->raise_error("mic", "glitch");
    (*producer)->ring().reject(10);
    const auto telemetry = (*producer)->telemetry();
    EXPECT_TRUE(telemetry.capturing);
    EXPECT_EQ(telemetry.sampleRate, 48000u);
    EXPECT_EQ(telemetry.channels, 2u);
    EXPECT_EQ(telemetry.framesDispatched, 1u);
    // One call to reject counts as one block, whatever number it was given.
    EXPECT_EQ(telemetry.rejected, 1u);
    EXPECT_EQ(telemetry.dropped, 2u);  // one stream error and one rejected block

    EXPECT_TRUE((*producer)->stop().has_value());
    EXPECT_TRUE((*producer)->stop().has_value());
    EXPECT_TRUE(eventually(no_runtime_threads));
}

TEST(NativeCapture, BlocksLeftInTheRingArePublishedBeforeTheThreadEnds) {
    Producer p;
    auto producer = std::move(*NativeCaptureDispatcher::start(p.setup(), "wasapi:mic", p.raw));
    const std::vector<float> samples(64, 0.5f);
    // Blocks go straight into the ring, faster than the dispatcher may empty it, so how many fit
    // varies from run to run.
    for (std::uint64_t sequence = 1; sequence <= 10; ++sequence)
        producer->ring().push(samples, sequence, 0, 48000);  // what the ring cannot hold is dropped
    // stop returns only after the thread has emptied the ring, which makes the counters below
    // final.
    EXPECT_TRUE(producer->stop().has_value());
    const auto telemetry = producer->telemetry();
    EXPECT_EQ(telemetry.queued, 0u);
    // Only the sum is fixed: each of the ten blocks was either dispatched or dropped at a full
    // ring. At least 8 must get through even if the thread takes nothing until the end.
    EXPECT_EQ(telemetry.framesDispatched + telemetry.fullDrops, 10u);
    EXPECT_GE(telemetry.framesDispatched, 8u);
    // The reader took nothing: it keeps the two newest blocks, and every older one is a loss.
    EXPECT_EQ(telemetry.busLosses, telemetry.framesDispatched - AudioBusRegistry::standard_capacity);
}

TEST(NativeCapture, AStreamOfAnotherEndpointIsRefusedAndLeavesNoThread) {
    Producer p;
    // The device opens normally but then reports another id, as when an endpoint is replaced
    // between listing and opening. Capturing from it would record the wrong microphone.
    p.audio.system->swap_identity_on_open("mic", "mic-replaced");
    const auto mismatch = NativeCaptureDispatcher::start(p.setup(), "wasapi:mic", p.raw);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(),
              (MultiRouteError{"the native capture stream did not confirm the requested endpoint identity",
                               MultiRouteErrorCode::ProducerIdentityMismatch}));
    // The failed start returned no producer that could be stopped, so it has to end its own
    // threads.
    EXPECT_TRUE(eventually(no_runtime_threads));

    // Clears the swapped identity first; otherwise the mismatch could hide the start failure
    // tested next.
    p.audio.system->clear_faults();
    p.audio.system->fail_start("mic", "device unplugged");
    const auto failed = NativeCaptureDispatcher::start(p.setup(), "wasapi:mic", p.raw);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, MultiRouteErrorCode::ProducerStartFailed);
    // Only the prefix is fixed, since the rest of the text comes from the platform.
    EXPECT_TRUE(failed.error().message.starts_with("native capture start failed: ")) << failed.error().message;
    EXPECT_TRUE(eventually(no_runtime_threads));
}

TEST(NativeCapture, ListsCaptureInputsWithIdentifiersOnly) {
    SimAudio audio;
    audio.system->add(microphone("a"));
    platform::SimEndpoint unreadable = microphone("b");
    // A device whose id cannot be read could not be opened later, so it is left out without
    // failing the list. The speaker is left out as well, and one input remains.
    unreadable.id_unreadable = true;
    audio.system->add(unreadable);
    audio.system->add(speaker("out"));
    audio.system->set_default(DataFlow::Capture, "a");
    const auto inputs = NativeCaptureDispatcher::list_inputs(*audio.devices);
    ASSERT_TRUE(inputs.has_value());
    ASSERT_EQ(inputs->size(), 1u);
    EXPECT_EQ(inputs->front().id.text(), "wasapi:a");
    EXPECT_EQ(inputs->front().name, "Microfone a");
    EXPECT_TRUE(inputs->front().isDefault);

    // A failed enumeration is an error and not an empty list, so a caller can tell it from a
    // machine without microphones.
    audio.system->fail_enumeration("no audio service");
    const auto failed = NativeCaptureDispatcher::list_inputs(*audio.devices);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, MultiRouteErrorCode::ProducerEnumerationFailed);
    EXPECT_TRUE(failed.error().message.starts_with("native input enumeration failed: ")) << failed.error().message;
}

TEST(RuntimeErrors, MessagesAreCutAtFiveHundredTwelveCharacters) {
    std::string long_text;
    // Each é takes two bytes in UTF-8, so 600 of them make 1200 bytes. A limit counted in bytes
    // would leave 512 here, while one counted in characters leaves 1024.
    for (int i = 0; i < 600; ++i) long_text += "é";
    const auto error = MultiRouteError::make(MultiRouteErrorCode::LeaseAcquireFailed, long_text);
    EXPECT_EQ(error.message.size(), 1024u);  // 512 two-byte characters, none cut in half
}

}  // namespace
}  // namespace zelvo::voice
