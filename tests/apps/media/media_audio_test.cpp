/*
 * Checks the path a sound takes from a media file to a written copy: decoding to interleaved float
 * samples, reading an edit record, applying the edit, encoding to WAV bytes and saving them. Input
 * files are made on the spot with ffmpeg, while the arithmetic tests start from constant-valued
 * buffers so that the expected samples can be worked out by hand. Failures are compared as
 * complete error values, including the English text or the number they carry. The tests share no
 * state; those that touch the disk work in a temporary folder of their own.
 */
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/audio.hpp"
#include "media_fixtures.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

using testing::english;

// Every sample has the same value, so gains and fades show up directly in the result. The buffer
// counts samples, not frames: 100 stereo frames give 200 floats, and zero channels give an empty
// buffer.
DecodedAudio ramp(std::uint32_t rate, std::uint16_t channels, std::size_t frames, float value = 0.5f) {
    return DecodedAudio{std::vector<float>(frames * channels, value), rate, channels};
}

TEST(DecodeAudioFile, ReadsTheListedFormats) {
    testing::TempDir dir;
    const struct {
        std::string name;
        std::vector<std::string> codec;
    } cases[] = {
        {"a.mp3", {"-c:a", "libmp3lame"}}, {"a.aac", {"-c:a", "aac"}},       {"a.m4a", {"-c:a", "aac"}},
        {"a.flac", {"-c:a", "flac"}},      {"a.ogg", {"-c:a", "libvorbis"}}, {"a.wav", {"-c:a", "pcm_s24le"}},
        {"f.wav", {"-c:a", "pcm_f32le"}},  {"u.wav", {"-c:a", "pcm_u8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One second at 44100 Hz makes 44100 frames. The codec options are appended before the
        // path because ffmpeg applies output options to the output file that follows them.
        std::vector<std::string> arguments{"-f",  "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                           "-ac", "2"};
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        arguments.push_back((dir / c.name).string());
        testing::make_media(arguments);
        auto audio = decode_audio_file(dir / c.name);
        ASSERT_TRUE(audio.has_value()) << english(audio.error().message());
        EXPECT_EQ(audio->sample_rate, 44100u);
        EXPECT_EQ(audio->channels, 2);
        // The encoder's delay and padding are trimmed as the container declares them; MP3
        // declares both, so its second is exact.
        EXPECT_EQ(audio->samples.size() / 2, testing::ffmpeg_decoded_frames(dir / c.name, 2));
        // The other formats are held to the frame count ffmpeg itself decodes, not to a fixed
        // number.
        if (c.name == "a.mp3") {
            EXPECT_EQ(audio->samples.size() / 2, 44100u);
        }
        float peak = 0;
        for (const float sample : audio->samples) peak = std::max(peak, std::fabs(sample));
        // The tone peaks at 0.125, and the mono to stereo spread scales it by 1/√2, which gives
        // 0.0884. The tolerance leaves room for lossy codecs and for 8-bit steps of 1/128, about
        // 0.008.
        EXPECT_NEAR(peak, 0.0884, 0.01);  // 1/8 of full scale, spread over two channels
    }
}

TEST(DecodeAudioFile, ReportsWhatItCannotRead) {
    testing::TempDir dir;
    const auto could_not_read = [](const char* key) {
        return testing::HoldsError(MediaError::of(MediaError::Code::CouldNotRead, english(Message::key(key))));
    };
    EXPECT_THAT(decode_audio_file(dir / "absent.mp3"), could_not_read("backend.media.audio.couldNotOpenSound"));
    // This file exists and opens but holds no known format, so it must give a different text from
    // the absent file above.
    testing::write_text(dir / "noise.mp3", std::string(4096, 'x'));
    EXPECT_THAT(decode_audio_file(dir / "noise.mp3"), could_not_read("backend.media.audio.soundFormatIsNot"));

    // A readable container with a video stream alone is a case of its own: the error is the lack
    // of audio, not a failed read.
    testing::make_media(
        {"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1", "-c:v", "libx264", (dir / "v.mp4").string()});
    EXPECT_THAT(decode_audio_file(dir / "v.mp4"),
                testing::HoldsError(MediaError::of(MediaError::Code::NoReadableAudio)));
    testing::make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", (dir / "a.m4a").string()});
    // The file has a single stream, so track 4 does not exist, and the error carries the number
    // that was asked for.
    EXPECT_THAT(decode_audio_file(dir / "a.m4a", 4),
                testing::HoldsError(MediaError::with_number(MediaError::Code::NoSuchTrack, 4)));
}

TEST(DecodeAudioFile, StopsAsSoonAsTheSampleLimitIsCrossed) {
    testing::TempDir dir;
    testing::make_media({"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=1", "-ac", "2", "-c:a", "pcm_s16le",
                         (dir / "a.wav").string()});
    // The limit counts samples over both channels: 8000 frames × 2 = 16000. It is inclusive, so
    // 16000 passes and 15999 refuses the same file.
    const std::uint64_t samples = 8000 * 2;
    auto whole = decode_audio_file(dir / "a.wav", std::nullopt, samples);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->samples.size(), samples);
    // The number in the error is 7200 even though the limit passed here is 15999: it is the fixed
    // length in seconds, not a value derived from the argument.
    EXPECT_THAT(decode_audio_file(dir / "a.wav", std::nullopt, samples - 1),
                testing::HoldsError(MediaError::with_number(MediaError::Code::SoundTooLong, 7'200)));
    // Two hours of 48 kHz stereo, 691,200,000 samples. The ULL suffix keeps the product in 64
    // bits.
    EXPECT_EQ(max_decoded_samples, 7'200ULL * 48'000 * 2);
}

TEST(AudioEditFromValue, ReadsTheRecord) {
    // A parse failure and a refused record come back as the same error type, so the checks below
    // need only ask whether there is a value.
    auto read = [](std::string_view text) -> std::expected<AudioEdit, json::ReadError> {
        auto document = json::parse(text);
        if (!document) return std::unexpected(document.error());
        return AudioEdit::from_value(document->value());
    };
    // A null end reads as no end, the unknown key "x" is ignored, and the gain and the peak target
    // may be negative, unlike the fade lengths.
    auto full = read(
        R"({"startMs":1000,"endMs":null,"fadeInMs":5,"fadeOutMs":0,"gainDecidb":-60,"peakTargetDecidbfs":-10,"x":1})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->start_ms, 1000u);
    EXPECT_FALSE(full->end_ms.has_value());
    EXPECT_EQ(full->gain_decidb, -60);
    EXPECT_EQ(full->peak_target_decidbfs, -10);
    EXPECT_FALSE(read(R"({"fadeInMs":0,"fadeOutMs":0})").has_value());                              // gain missing
    EXPECT_FALSE(read(R"({"fadeInMs":-1,"fadeOutMs":0,"gainDecidb":0})").has_value());              // negative
    EXPECT_FALSE(read(R"({"fadeInMs":0,"fadeInMs":0,"fadeOutMs":0,"gainDecidb":0})").has_value());  // twice
}

TEST(ApplyAudioEdit, FollowsTheEditArithmetic) {
    // A default edit must return the samples exactly, hence the comparison without a tolerance.
    auto none = apply_audio_edit(ramp(48000, 2, 100), AudioEdit{});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->samples, ramp(48000, 2, 100).samples);

    // At 48 kHz, 1000 to 1500 ms covers frames 48000 to 72000, which leaves 24000. Below, an end
    // of 99 s is pulled back to the two seconds that exist, which leaves 96000 - 48000 = 48000.
    auto cut = apply_audio_edit(ramp(48000, 1, 96000), AudioEdit{.start_ms = 1000, .end_ms = 1500});
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->samples.size(), 24000u);
    auto to_end = apply_audio_edit(ramp(48000, 1, 96000), AudioEdit{.start_ms = 1000, .end_ms = 99'000});
    ASSERT_TRUE(to_end.has_value());
    EXPECT_EQ(to_end->samples.size(), 48000u);
    const auto cut_order = testing::HoldsError(
        MediaError::of(MediaError::Code::NotPossible, english(Message::key("backend.media.audio.endOfCutMust"))));
    // A start at 2000 ms is frame 96000, exactly the length, so the cut would be empty and is
    // refused.
    EXPECT_THAT(apply_audio_edit(ramp(48000, 1, 96000), AudioEdit{.start_ms = 2000}), cut_order);
    // Without channels there are no frames to count, so even an edit that changes nothing is
    // refused.
    EXPECT_THAT(apply_audio_edit(ramp(48000, 0, 0), AudioEdit{}),
                testing::HoldsError(MediaError::of(MediaError::Code::NoReadableAudio)));

    // At 1000 Hz one frame lasts 1 ms. The 10 ms fade-in is shortened to the 4 frames present,
    // giving 0.25, 0.5, 0.75, 1; the fade-out multiplies the last two by 1 and 0.5. Where the
    // fades overlap, their gains multiply.
    auto faded = apply_audio_edit(ramp(1000, 1, 4, 1.0f), AudioEdit{.fade_in_ms = 10, .fade_out_ms = 2});
    ASSERT_TRUE(faded.has_value());
    EXPECT_THAT(faded->samples, ::testing::ElementsAre(0.25f, 0.5f, 0.75f * 1.0f, 1.0f * 0.5f));

    // Gains are in tenths of a decibel: 60 is 6 dB, a factor of 10^(60/200), about 1.995.
    auto louder = apply_audio_edit(ramp(1000, 1, 1, 0.5f), AudioEdit{.gain_decidb = 60});
    ASSERT_TRUE(louder.has_value());
    EXPECT_NEAR(louder->samples[0], 0.5 * std::pow(10.0, 0.3), 1e-5);

    // The gain is a whole number of tenths. A peak of 0.5 is about -60.2 tenths, so reaching -10
    // takes 50, not 50.2. That gives 0.8891 instead of 0.8913, a difference the tolerance can see.
    auto normalised = apply_audio_edit(ramp(1000, 1, 2, 0.5f), AudioEdit{.peak_target_decidbfs = -10});
    ASSERT_TRUE(normalised.has_value());
    EXPECT_NEAR(normalised->samples[0], 0.5 * std::pow(10.0, 50.0 / 200.0), 1e-5);
    // Silence has no peak to raise, so it must stay zero and not turn into infinity or NaN.
    auto silent = apply_audio_edit(ramp(1000, 1, 2, 0.0f), AudioEdit{.peak_target_decidbfs = -10});
    ASSERT_TRUE(silent.has_value());
    EXPECT_EQ(silent->samples[0], 0.0f);
}

// Reads little-endian. The bytes promote to int, so the top one is cast to unsigned first: 0x80 or
// more shifted by 24 would not fit a signed int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(EncodeAudioOutput, WritesTheHeaderAndSamplesByteExact) {
    // WAV tag 1 is integer PCM and 3 is float. For 24 bits, 0.5 × 8388607 = 4194303.5 rounds to
    // 0x400000, stored low byte first. The MP3 case expects the same float WAV, since the wav
    // field holds the samples in that form.
    const struct {
        AudioOutputFormat format;
        std::uint16_t channels;
        std::uint16_t tag;
        std::uint16_t bits;
        std::vector<std::uint8_t> first_sample;
    } cases[] = {
        {AudioOutputFormat::WavPcm16, 2, 1, 16, {0x00, 0x40}},  // 0.5 × 32767 = 16383.5, away from zero
        {AudioOutputFormat::WavPcm24, 3, 1, 24, {0x00, 0x00, 0x40}},
        {AudioOutputFormat::WavFloat32, 1, 3, 32, {0x00, 0x00, 0x00, 0x3F}},
        {AudioOutputFormat::Mp3, 1, 3, 32, {0x00, 0x00, 0x00, 0x3F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const DecodedAudio audio = ramp(44100, c.channels, 3, 0.5f);  // 3 frames: an odd length for 3 × 24 bits
        auto encoded = encode_audio_output(audio, c.format);
        ASSERT_TRUE(encoded.has_value());
        const std::vector<std::uint8_t>& wav = encoded->wav;
        // For three channels of 24 bits a block is 9 bytes, the data 27 and the file 71.
        const std::uint32_t block = c.channels * c.bits / 8u;
        const std::uint32_t data = 3 * block;
        ASSERT_EQ(wav.size(), 44u + data);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // The RIFF size leaves out its own 8-byte chunk header, so it counts 36 of the 44 header
        // bytes.
        EXPECT_EQ(u32_at(wav, 4), data + 36);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32_at(wav, 16), 16u);
        EXPECT_EQ(u16_at(wav, 20), c.tag);
        EXPECT_EQ(u16_at(wav, 22), c.channels);
        EXPECT_EQ(u32_at(wav, 24), 44100u);
        EXPECT_EQ(u32_at(wav, 28), 44100u * block);
        EXPECT_EQ(u16_at(wav, 32), block);
        EXPECT_EQ(u16_at(wav, 34), c.bits);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        EXPECT_EQ(u32_at(wav, 40), data);
        EXPECT_EQ(
            std::vector<std::uint8_t>(wav.begin() + 44, wav.begin() + 44 + static_cast<long>(c.first_sample.size())),
            c.first_sample);
        EXPECT_EQ(encoded->size_bytes, wav.size());
        // 20·log10(0.5) is -6.0206, and for a constant signal the RMS level equals the peak.
        EXPECT_NEAR(encoded->peak_dbfs, -6.0206, 1e-3);
        EXPECT_NEAR(encoded->rms_dbfs, -6.0206, 1e-3);
    }
}

TEST(EncodeAudioOutput, LimitsIntegerSamplesAndSaysSo) {
    const DecodedAudio loud{{1.2f, -1.5f}, 48000, 1};
    auto pcm16 = encode_audio_output(loud, AudioOutputFormat::WavPcm16);
    ASSERT_TRUE(pcm16.has_value());
    // Samples are limited to ±1 before scaling by 32767, so the lowest value is -32767 and not
    // -32768.
    EXPECT_EQ(u16_at(pcm16->wav, 44), 32767);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(pcm16->wav, 46)), -32767);
    EXPECT_TRUE(pcm16->clipped);
    EXPECT_THAT(pcm16->notes, ::testing::ElementsAre("Some moments exceeded the format maximum and were limited. Lower "
                                                     "the level if you want to avoid this."));
    // Float output can hold values above 1, so 1.2 survives bit for bit and no note about limiting
    // appears. The MP3 below starts from float too and carries just the note about its encoding.
    auto as_float = encode_audio_output(loud, AudioOutputFormat::WavFloat32);
    ASSERT_TRUE(as_float.has_value());
    float first = 0;
    std::memcpy(&first, as_float->wav.data() + 44, 4);
    EXPECT_EQ(first, 1.2f);
    EXPECT_TRUE(as_float->notes.empty());
    auto mp3 = encode_audio_output(loud, AudioOutputFormat::Mp3);
    ASSERT_TRUE(mp3.has_value());
    EXPECT_THAT(mp3->notes, ::testing::ElementsAre(
                                "Encoded in MP3 by the FFmpeg included in Zelvo, from the audio edited by Zelvo."));
    auto silent = encode_audio_output(DecodedAudio{{0.0f}, 48000, 1}, AudioOutputFormat::WavPcm24);
    ASSERT_TRUE(silent.has_value());
    // The logarithm of zero has to come out as minus infinity, not NaN.
    EXPECT_TRUE(std::isinf(silent->peak_dbfs) && silent->peak_dbfs < 0);
    EXPECT_EQ(encode_audio_output(ramp(48000, 2, 96000), AudioOutputFormat::WavPcm16)->duration_ms, 2000u);
}

TEST(WriteNewCopy, ReplacesTheFileAndReportsFailure) {
    testing::TempDir dir;
    testing::write_text(dir / "out.wav", std::string(20000, 'o'));
    std::vector<std::uint8_t> bytes(20000 + 123);
    // The multiplier is odd, so the pattern runs through all 256 byte values, zero and line
    // endings included. A text-mode write or a stop at zero would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(write_new_copy(dir / "out.wav", bytes).has_value());
    const std::string written = testing::read_text(dir / "out.wav");
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), bytes);
    // The parent folder is not created here: a missing one is a failed save.
    EXPECT_THAT(write_new_copy(dir / "missing" / "out.wav", bytes),
                testing::HoldsError(MediaError::of(MediaError::Code::SaveFailed)));
}

}  // namespace
}  // namespace zelvo::apps::media
