/*
 * Checks the device listing and the default microphone's buffer range against a simulated audio
 * system, also when a device or a whole enumeration cannot be read. Each test owns a SimAudio,
 * puts endpoints and faults into its system, then passes its devices to the function under test.
 */
#include "modules/voice/audio_device_enumeration.hpp"

#include <gtest/gtest.h>

#include "sim_audio.hpp"

namespace zelvo::voice {
namespace {

using namespace testing;

TEST(EnumerateAudioDevices, ListsEachDirectionWithLabelsRatesAndDefaults) {
    SimAudio audio;
    auto wide = microphone("mic-a");
    // Both ranges reach 48000, yet the expected rates hold it once: {44100, 48000, 96000}. The
    // channel count is the larger of 2 and 8.
    wide.ranges = {ConfigRange{2, 44100, 48000, SampleFormat::I16}, ConfigRange{8, 48000, 96000, SampleFormat::F32}};
    audio.system->add(wide);
    auto unreadable = microphone("mic-b");
    // A device whose details all fail to read stays in the list, with placeholder names, no id, no
    // rates and zero channels, and does not spoil the entry before it.
    unreadable.ranges_fail = true;
    unreadable.description_fails = true;
    unreadable.id_unreadable = true;
    audio.system->add(unreadable);
    audio.system->add(speaker("out-a"));
    audio.system->set_default(DataFlow::Capture, "mic-a");

    const auto list = enumerate_audio_devices(*audio.devices);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->host, "Simulated");
    ASSERT_EQ(list->inputs.size(), 2U);
    EXPECT_EQ(
        list->inputs[0],
        (AudioDeviceInfo{
            "Microfone mic-a", "wasapi:mic-a", "Zelvo Labs", "Microphone", "Usb", true, {44100, 48000, 96000}, 8}));
    EXPECT_EQ(list->inputs[1],
              (AudioDeviceInfo{"Unnamed device", std::nullopt, std::nullopt, "Unknown", "Unknown", false, {}, 0}));
    ASSERT_EQ(list->outputs.size(), 1U);
    EXPECT_EQ(list->outputs[0].device_type, "Speaker");
    EXPECT_EQ(list->outputs[0].interface_type, "Hdmi");
    EXPECT_FALSE(list->outputs[0].is_default);  // no default output
}

TEST(EnumerateAudioDevices, AFailedEnumerationNamesItsDirection) {
    SimAudio audio;
    audio.system->fail_enumeration("Failed to enumerate audio endpoints");
    EXPECT_EQ(enumerate_audio_devices(*audio.devices).error(),
              "The sound inputs could not be listed: Failed to enumerate audio endpoints");
    // With 1 the failure falls on the outputs, so the inputs must have been listed without error
    // first.
    audio.system->fail_enumeration("Failed to enumerate audio endpoints", 1);
    EXPECT_EQ(enumerate_audio_devices(*audio.devices).error(),
              "The sound outputs could not be listed: Failed to enumerate audio endpoints");
}

TEST(DefaultMicrophoneConfig, AnswersTheBufferRangeInMilliseconds) {
    SimAudio audio;
    EXPECT_EQ(default_microphone_config(*audio.devices).error(), "The system has no default microphone.");
    audio.system->add(microphone("mic-a"));
    audio.system->set_default(DataFlow::Capture, "mic-a");
    const auto floor = default_microphone_config(*audio.devices);
    ASSERT_TRUE(floor);
    EXPECT_EQ(floor->device, "Microfone mic-a");
    EXPECT_EQ(floor->sample_rate, 48000U);
    EXPECT_EQ(floor->min_frames, 128U);
    EXPECT_EQ(floor->max_frames, 4096U);
    // 128 frames at 48000 Hz last 128 / 48 = 2.67 ms and 4096 last 85.33 ms. The comparison is
    // exact, so even a change in rounding shows.
    EXPECT_EQ(floor->min_buffer_ms, 2.6666666666666665);
    EXPECT_EQ(floor->max_buffer_ms, 85.33333333333333);
}

TEST(DefaultMicrophoneConfig, FallsBackOnWhatCannotBeRead) {
    SimAudio audio;
    auto mic = microphone("mic-a");
    mic.description_fails = true;
    // An unknown buffer range is no error: the four range values stay empty and the rest is still
    // answered.
    mic.default_config.buffer.reset();
    audio.system->add(mic);
    audio.system->set_default(DataFlow::Capture, "mic-a");
    const auto floor = default_microphone_config(*audio.devices);
    ASSERT_TRUE(floor);
    EXPECT_EQ(floor->device, "Default microphone");
    EXPECT_FALSE(floor->min_frames || floor->max_frames || floor->min_buffer_ms || floor->max_buffer_ms);
    mic.default_config_fails = true;
    // Adding the same id again puts the changed endpoint in force, while the default still names
    // mic-a. Unlike a missing name or buffer range, a configuration that cannot be read fails the
    // call.
    audio.system->add(mic);
    EXPECT_EQ(default_microphone_config(*audio.devices).error(),
              "The microphone's settings could not be read: "
              "The requested stream configuration is not supported by the device.");
}

}  // namespace
}  // namespace zelvo::voice
