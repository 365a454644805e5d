// The pieces of the voice outputs that stand alone: the output queue, the virtual-cable name
// rule, the device listing and latency records with their checks, and the PCM conversion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"
#include "modules/voice/voice_devices.hpp"
#include "modules/voice/voice_output_queue.hpp"
#include "support/english_messages.hpp"
#include "voice_test_support.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;

// Checks the queue, device and conversion code through return values and written JSON, using
// simulated endpoints instead of real sound hardware. The queue tests feed blocks from ramp, whose
// samples count upwards from a start value, so a sample that comes out tells its position in the
// stream and shows what was trimmed. The device tests add endpoints to a simulated audio system,
// choose a default and then call the blocking functions on it. No state passes between tests, but
// inside a test the order of pushes, pops and added devices decides the expected numbers.
std::vector<float> ramp(std::size_t count, float from = 0) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = from + static_cast<float>(i);
    return samples;
}

TEST(VoiceOutputQueue, KeepsWhatFitsAndCountsTheRest) {
    VoiceOutputQueue queue;
    // push returns how many samples were discarded, not how many were stored: 30000 offered -
    // 24576 kept = 5424.
    EXPECT_EQ(queue.push(48000, ramp(30000)), 5424u);
    EXPECT_EQ(queue.length(), 24576u);
    EXPECT_EQ(queue.push(48000, ramp(10)), 10u);  // full: a later block is discarded whole
}

TEST(VoiceOutputQueue, RefillsBeforeItPlaysAndTrimsToItsLevel) {
    VoiceOutputQueue queue;
    queue.set_target(960);
    // The refill level is the target plus the largest block pushed so far. Before the first push a
    // block counts as one sample, hence 960 + 1.
    EXPECT_EQ(queue.refill_level(), 961u);  // no block seen yet
    queue.push(48000, ramp(480));
    queue.push(48000, ramp(520, 480));
    EXPECT_EQ(queue.refill_level(), 1480u);  // largest block 520 + target 960
    // A fresh queue forgets the 520-sample block; with it the level would stay at 1480 and the
    // numbers below would not hold.
    queue = VoiceOutputQueue();
    queue.set_target(960);
    queue.push(48000, ramp(480));
    queue.push(48000, ramp(480, 480));
    queue.push(48000, ramp(40, 960));
    EXPECT_EQ(queue.refill_level(), 1440u);
    // Filled with 9 so that the zeros checked after the pop must have been written by the pop
    // itself.
    std::vector<float> out(480, 9.0f);
    EXPECT_EQ(queue.pop(out), 0u);  // 1000 queued while refilling: silence, not an underrun
    EXPECT_EQ(out, std::vector<float>(480, 0.0f));
    // The ramps continue where the last one ended, so each queued sample's value is its position,
    // 0 to 1999.
    queue.push(48000, ramp(480, 1000));
    queue.push(48000, ramp(480, 1480));
    queue.push(48000, ramp(40, 1960));
    EXPECT_EQ(queue.length(), 2000u);
    EXPECT_EQ(queue.pop(out), 0u);  // plays: the oldest 560 go so that 1440 remain
    EXPECT_FALSE(queue.refilling());
    EXPECT_EQ(out.front(), 560.0f);
    EXPECT_EQ(queue.length(), 960u);
    EXPECT_EQ(queue.pop(out), 0u);
    // 960 - 480 = 480 samples are left for a request of 1000. The return value counts only the
    // missing ones.
    std::vector<float> big(1000);
    EXPECT_EQ(queue.pop(big), 520u);  // ran dry: 480 played, 520 silence, refilling again
    EXPECT_TRUE(queue.refilling());
}

TEST(VoiceOutputQueue, AQueueThatRunsAheadDropsBackToItsLevel) {
    VoiceOutputQueue queue;
    queue.set_target(960);
    for (int i = 0; i < 4; ++i) queue.push(48000, ramp(480));
    std::vector<float> out(480);
    EXPECT_EQ(queue.pop(out), 0u);  // plays: 1920 trimmed to 1440, 480 played
    EXPECT_EQ(queue.length(), 960u);
    // The limit is 1440 + 2 × 960 = 3360; the push that passes it trims back to 1440.
    std::size_t dropped = 0;
    // 960 + 5 × 480 = 3360 reaches the limit without passing it, so nothing is dropped yet.
    for (int i = 0; i < 5; ++i) dropped += queue.push(48000, ramp(480));
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(queue.length(), 3360u);
    // 3360 + 480 = 3840 passes the limit, and cutting back to 1440 loses 2400 in one go.
    EXPECT_EQ(queue.push(48000, ramp(480)), 2400u);
    EXPECT_EQ(queue.length(), 1440u);
}

TEST(VoiceOutputQueue, AnotherFormatIsNeverQueued) {
    VoiceOutputQueue queue;
    queue.push(48000, ramp(480));
    // A return of 0 does not mean the block was stored: a block at another rate is turned away
    // uncounted, and format_changed is what reports it.
    EXPECT_EQ(queue.push(44100, ramp(441)), 0u);
    EXPECT_TRUE(queue.format_changed());
    EXPECT_EQ(queue.length(), 480u);
}

TEST(VoiceDevices, VirtualCableNames) {
    struct Case {
        std::string name;
        bool cable;
    };
    // "Cable" alone is not enough, as the last row shows, while "Virtual" needs no "cable" beside
    // it.
    const std::vector<Case> cases = {{"CABLE Input (VB-Audio Virtual Cable)", true},
                                     {"Voicemeeter Input", true},
                                     {"Virtual Microphone", true},
                                     {"Speakers (High Definition Audio Device)", false},
                                     {"Cable modem speakers", false}};
    for (const Case& c : cases) EXPECT_EQ(is_virtual_cable_name(c.name), c.cable) << c.name;
}

TEST(VoiceDevices, TheListingHasNoIdsAndRefusesWebAddresses) {
    SimAudio audio;
    audio.system->add(microphone("a"));
    audio.system->add(speaker("out"));
    audio.system->set_default(DataFlow::Capture, "a");
    const auto listed = list_voice_devices_blocking(*audio.devices);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    const JsonValue written = json::to_value(*listed);
    EXPECT_EQ(written["host"], "Simulated");
    ASSERT_EQ(written["inputs"].size(), 1u);
    const JsonValue& input = written["inputs"][0];
    EXPECT_FALSE(input.contains("id"));
    std::vector<std::string> keys;
    // The exact key list makes a newly added member fail here, so nothing reaches the written
    // listing unnoticed. The keys come out in alphabetical order.
    for (const auto& [key, value] : input.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"device_type", "interface_type", "is_default", "manufacturer",
                                              "max_channels", "name", "sample_rates"}));
    EXPECT_EQ(input["is_default"], true);
    EXPECT_FALSE(written["outputs"][0].contains("id"));

    auto named = microphone("b");
    named.name = "HTTPS://mic";
    audio.system->add(named);
    EXPECT_TRUE(list_voice_devices_blocking(*audio.devices).has_value());  // the check is case-sensitive
    // The address need not start the name, and one such name refuses the whole listing rather than
    // just that device.
    named.name = "see https://mic";
    audio.system->add(named);
    EXPECT_EQ(list_voice_devices_blocking(*audio.devices).error(),
              zelvo::testing::english_key("backend.voiceRuntime.voiceEngineReturnedField"));
}

TEST(VoiceDevices, TheLatencyFloorInFramesAndMilliseconds) {
    SimAudio audio;
    audio.system->add(microphone("a"));  // 48 kHz, buffers of 128 to 4096 frames
    // A microphone exists but none is the default yet, and the measurement does not fall back to
    // the one it could find.
    EXPECT_EQ(measure_voice_latency_floor_blocking(*audio.devices).error(),
              zelvo::testing::english_key("backend.voiceRuntime.noDefaultMicrophone"));
    audio.system->set_default(DataFlow::Capture, "a");
    const auto floor = measure_voice_latency_floor_blocking(*audio.devices);
    ASSERT_TRUE(floor.has_value()) << floor.error();
    // Milliseconds are frames / rate × 1000: 128 / 48000 gives 2.67 and 4096 / 48000 gives 85.33.
    EXPECT_EQ(json::to_value(*floor).dump(),
              R"({"device":"Microfone a","max_buffer_ms":85.33333333333333,"max_frames":4096,)"
              R"("min_buffer_ms":2.6666666666666665,"min_frames":128,"sample_rate":48000})");

    // Unknown limits are written as null members, not left out, so a reader finds the same keys in
    // both cases.
    const MicrophoneLatencyFloor unknown{"Mic", 48000, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_value(unknown).dump(),
              R"({"device":"Mic","max_buffer_ms":null,"max_frames":null,"min_buffer_ms":null,"min_frames":null,)"
              R"("sample_rate":48000})");
    // JSON has no infinity, so a value that is not finite has to become null when the record is
    // written.
    const MicrophoneLatencyFloor odd{"Mic", 0, 128, 4096, std::numeric_limits<double>::infinity(), 1.5};
    EXPECT_TRUE(json::to_value(odd)["min_buffer_ms"].is_null());
}

TEST(VoiceDevices, SixteenBitSamples) {
    // Samples are little-endian byte pairs: FF 7F is 32767 and 00 80 is -32768. The fifth byte has
    // no partner and is dropped.
    const std::vector<std::uint8_t> bytes = {0xFF, 0x7F, 0x00, 0x80, 0x01};
    const auto samples = pcm16_to_f32(bytes);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], 1.0f);
    // Both signs are divided by 32767, so the lowest sample lands slightly below -1 and is not
    // clamped.
    EXPECT_EQ(samples[1], static_cast<float>(-32768 / 32767.0));
}

}  // namespace
}  // namespace zelvo::voice
