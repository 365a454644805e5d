#pragma once
// In-process audio: decoding a sound file into 32-bit float samples, the edit (cut, fades,
// gain, peak normalisation), the WAV writer with its levels and notes, and the buffered
// write of a new copy. Nothing here writes to the source file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/media/media_error.hpp"
#include "core/json.hpp"
#include "core/json_read.hpp"

namespace zelvo::apps::media {

// Two hours of 48 kHz stereo.
inline constexpr std::uint64_t max_decoded_samples = 691'200'000;
// So that the data and the 44-byte header fit 32 bits.
inline constexpr std::uint64_t max_wav_data_bytes = 4'294'967'251;

struct AudioEdit {
    std::optional<std::uint64_t> start_ms{};
    std::optional<std::uint64_t> end_ms{};
    std::uint64_t fade_in_ms = 0;
    std::uint64_t fade_out_ms = 0;
    std::int32_t gain_decidb = 0;
    std::optional<std::int32_t> peak_target_decidbfs{};

    // {startMs, endMs, fadeInMs, fadeOutMs, gainDecidb, peakTargetDecidbfs}; unknown keys
    // are ignored, a missing required key or a key given twice is refused.
    [[nodiscard]] static std::expected<AudioEdit, json::ReadError> from_value(const json::Value& value);
    friend bool operator==(const AudioEdit&, const AudioEdit&) = default;
};
constexpr auto json_record(json::For<AudioEdit>) {
    using json::field;
    return json::record("AudioEdit", field("startMs", &AudioEdit::start_ms), field("endMs", &AudioEdit::end_ms),
                        field("fadeInMs", &AudioEdit::fade_in_ms), field("fadeOutMs", &AudioEdit::fade_out_ms),
                        field("gainDecidb", &AudioEdit::gain_decidb),
                        field("peakTargetDecidbfs", &AudioEdit::peak_target_decidbfs))
        .with(json::UnknownFields::Ignore);
}

enum class AudioOutputFormat : std::uint8_t { WavPcm16, WavPcm24, WavFloat32, Mp3, Flac, Opus, M4aAac };
constexpr auto json_enum(json::For<AudioOutputFormat>) {
    using enum AudioOutputFormat;
    return json::enum_names<AudioOutputFormat>({{WavPcm16, "wav_pcm16"},
                                                {WavPcm24, "wav_pcm24"},
                                                {WavFloat32, "wav_float32"},
                                                {Mp3, "mp3"},
                                                {Flac, "flac"},
                                                {Opus, "opus"},
                                                {M4aAac, "m4a_aac"}});
}

struct DecodedAudio {
    std::vector<float> samples{};  // interleaved by frame
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

struct EncodedAudio {
    std::vector<std::uint8_t> wav{};
    std::vector<std::string> notes{};
    std::uint64_t duration_ms = 0;
    std::uint64_t size_bytes = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    float peak_dbfs = 0;
    float rms_dbfs = 0;
    bool clipped = false;
    AudioOutputFormat format = AudioOutputFormat::WavPcm16;
};

// The first track with a known sound codec, or the track of that index. Reads MP3, AAC
// (ADTS and MP4), FLAC, Vorbis in Ogg and PCM in WAV, trims encoder delay and padding,
// passes over damaged packets, and refuses a stream whose codec parameters change halfway.
// More than sample_limit samples (tests give a smaller limit) stop the decoding as too long.
[[nodiscard]] std::expected<DecodedAudio, MediaError> decode_audio_file(
    const std::filesystem::path& path, std::optional<std::uint32_t> track = std::nullopt,
    std::uint64_t sample_limit = max_decoded_samples);
[[nodiscard]] std::expected<DecodedAudio, MediaError> apply_audio_edit(DecodedAudio audio, const AudioEdit& edit);
[[nodiscard]] std::expected<EncodedAudio, MediaError> encode_audio_output(const DecodedAudio& audio,
                                                                          AudioOutputFormat format);
// Creates or truncates the file and writes the bytes through an 8 KiB buffer; SaveFailed
// when it cannot be created, written or flushed.
[[nodiscard]] std::expected<void, MediaError> write_new_copy(const std::filesystem::path& path,
                                                             std::span<const std::uint8_t> bytes);

}  // namespace zelvo::apps::media
