/*
 * Turns a sound file into floating-point samples, cuts and levels them, and renders them as WAV
 * bytes that can be written to disk. Samples stay interleaved throughout, one per channel in each
 * frame, so positions are counted in frames and multiplied by the channel count to reach a sample.
 * The stages share no state and do not call one another: each takes the previous result as an
 * argument and reports failure as a MediaError. Edits work on unbounded floats, and limiting to
 * full scale happens only when integer WAV samples are written.
 */
#include "apps/media/audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/media_probe.hpp"

namespace zelvo::apps::media {

std::expected<AudioEdit, json::ReadError> AudioEdit::from_value(const json::Value& value) {
    return json::read<AudioEdit>(value);
}

namespace {

[[nodiscard]] MediaError could_not_read(const char* detail_key) {
    return MediaError::of(MediaError::Code::CouldNotRead, render(Message::key(detail_key)));
}
// Used both when the decoder reports TooLong and when the WAV data would pass its byte limit, so
// both cases show the same limit in seconds.
[[nodiscard]] MediaError sound_too_long() {
    return MediaError::with_number(MediaError::Code::SoundTooLong, max_sound_seconds);
}

// The texts of a sound the probe could not decode.
[[nodiscard]] MediaError decoding_error(platform::media::SoundFailure failure, std::optional<std::uint32_t> track) {
    using enum platform::media::SoundFailure;
    switch (failure) {
        case NotReadable: return could_not_read("backend.media.audio.soundFormatIsNot");
        case NoSuchTrack: return MediaError::with_number(MediaError::Code::NoSuchTrack, track.value_or(0));
        case NoSoundTrack: return MediaError::of(MediaError::Code::NoReadableAudio);
        case NoDecoder: return MediaError::of(MediaError::Code::NoDecoder);
        case DecodingFailed: return could_not_read("backend.media.audio.soundDecodingFailedMid");
        case ReadingStopped: return could_not_read("backend.media.audio.soundPlaybackStoppedMid");
        case FormatChanges: return could_not_read("backend.text.mediaAudio.oFicheiroMudaDe");
        case TooLong: return sound_too_long();
    }
    // Reached only if the failure holds a value outside the cases above; the switch has no
    // default.
    return MediaError::of(MediaError::Code::NoReadableAudio);
}

// Full scale is 1.0, so 1.0 gives 0 dBFS and 0.5 about -6.02. The test is made after narrowing to
// float, so a value too small for a float also counts as silence and gives minus infinity.
[[nodiscard]] float to_dbfs(double value) {
    if (static_cast<float>(value) <= 0.0f) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(20.0 * std::log10(value));
}

// Converts milliseconds to a frame count, rounded down and never above `frames`: at 44100 Hz, 1 ms
// is 44 frames. A product that would overflow is held at the largest 64-bit value instead of
// wrapping round to an early position; the `ms != 0` test guards the division.
[[nodiscard]] std::uint64_t frames_at(std::uint64_t rate, std::uint64_t ms, std::uint64_t frames) {
    const std::uint64_t product = ms != 0 && rate > std::numeric_limits<std::uint64_t>::max() / ms
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : rate * ms;
    return std::min(frames, product / 1000);
}

// Bytes are stored low first by shifting, which gives WAV's little-endian order whatever the
// host's own order.
void put_u16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

// A null result means the format is itself a WAV, and the encoder then adds no ffmpeg note.
[[nodiscard]] const char* ffmpeg_label(AudioOutputFormat format) {
    switch (format) {
        case AudioOutputFormat::Mp3: return "MP3";
        case AudioOutputFormat::Flac: return "FLAC";
        case AudioOutputFormat::Opus: return "Opus";
        case AudioOutputFormat::M4aAac: return "AAC (M4A)";
        case AudioOutputFormat::WavPcm16:
        case AudioOutputFormat::WavPcm24:
        case AudioOutputFormat::WavFloat32: break;
    }
    return nullptr;
}

}  // namespace

std::expected<DecodedAudio, MediaError> decode_audio_file(const std::filesystem::path& path,
                                                          std::optional<std::uint32_t> track,
                                                          std::uint64_t sample_limit) {
    {
        // Opening the file first lets a missing or locked file get its own message, apart from
        // decoding failures. The scope closes it before the decoder starts.
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return std::unexpected(could_not_read("backend.media.audio.couldNotOpenSound"));
    }
    auto sound = platform::media::decode_sound_track(path, track, sample_limit);
    if (!sound) return std::unexpected(decoding_error(sound.error(), track));
    DecodedAudio audio{
        .samples = std::move(sound->samples), .sample_rate = sound->sample_rate, .channels = sound->channels};
    if (audio.samples.empty() || audio.sample_rate == 0 || audio.channels == 0)
        return std::unexpected(MediaError::of(MediaError::Code::NoReadableAudio));
    return audio;
}

std::expected<DecodedAudio, MediaError> apply_audio_edit(DecodedAudio audio, const AudioEdit& edit) {
    const std::uint64_t c = audio.channels;
    if (c == 0) return std::unexpected(MediaError::of(MediaError::Code::NoReadableAudio));
    const std::uint64_t rate = audio.sample_rate;
    // Integer division drops an incomplete last frame, so every later index stays within whole
    // frames.
    const std::uint64_t frames = audio.samples.size() / c;
    const std::uint64_t s = edit.start_ms ? frames_at(rate, *edit.start_ms, frames) : 0;
    const std::uint64_t e = edit.end_ms ? frames_at(rate, *edit.end_ms, frames) : frames;
    // Also refuses a start at or past the end of the sound, since both positions are then clamped
    // to the frame count, and a sound with no frames. Past this point at least one frame is kept.
    if (s >= e)
        return std::unexpected(
            MediaError::of(MediaError::Code::NotPossible, render(Message::key("backend.media.audio.endOfCutMust"))));
    std::vector<float> kept(audio.samples.begin() + static_cast<std::ptrdiff_t>(s * c),
                            audio.samples.begin() + static_cast<std::ptrdiff_t>(e * c));
    const std::uint64_t m = e - s;
    const auto scale_frame = [&](std::uint64_t frame, float factor) {
        for (std::uint64_t k = 0; k < c; ++k) kept[frame * c + k] *= factor;
    };
    // Fades are measured on the kept part and cannot exceed it. The factor rises to exactly 1:
    // over 4 frames it is 0.25, 0.5, 0.75, 1. The fade out mirrors this from the last frame
    // backwards, and where the two overlap their factors multiply.
    const std::uint64_t fade_in = frames_at(rate, edit.fade_in_ms, m);
    for (std::uint64_t i = 0; i < fade_in; ++i) scale_frame(i, static_cast<float>(i + 1) / static_cast<float>(fade_in));
    const std::uint64_t fade_out = frames_at(rate, edit.fade_out_ms, m);
    for (std::uint64_t i = 0; i < fade_out; ++i)
        scale_frame(m - 1 - i, static_cast<float>(i + 1) / static_cast<float>(fade_out));
    if (edit.gain_decidb != 0) {
        // The gain is in tenths of a decibel, hence 200 rather than 20: 60 means 6 dB, a factor of
        // about 1.995.
        const float gain = std::pow(10.0f, static_cast<float>(edit.gain_decidb) / 200.0f);
        for (float& sample : kept) sample *= gain;
    }
    // Runs after fades and gain so that it measures the final peak; with a target set, the earlier
    // gain therefore barely affects the resulting level.
    if (edit.peak_target_decidbfs) {
        float peak = 0.0f;
        for (const float sample : kept) peak = std::max(peak, std::fabs(sample));
        // Silence has no finite level, so it is left as it is.
        if (peak > 0.0f) {
            // The measured peak is rounded to a tenth of a decibel. A peak of 0.5 measures -60;
            // with a target of -10 the factor is 10^(50/200), about 1.778, giving a peak near
            // 0.889.
            const auto measured =
                static_cast<std::int32_t>(std::lround(20.0 * std::log10(static_cast<double>(peak)) * 10.0));
            const float factor = std::pow(
                10.0f, static_cast<float>(static_cast<std::int64_t>(*edit.peak_target_decidbfs) - measured) / 200.0f);
            for (float& sample : kept) sample *= factor;
        }
    }
    audio.samples = std::move(kept);
    return audio;
}

std::expected<EncodedAudio, MediaError> encode_audio_output(const DecodedAudio& audio, AudioOutputFormat format) {
    if (audio.channels == 0 || audio.sample_rate == 0)
        return std::unexpected(MediaError::of(MediaError::Code::NoReadableAudio));
    // Formats other than 16-bit and 24-bit WAV, the compressed ones included, are rendered here as
    // 32-bit float WAV.
    const std::uint32_t bytes_per_sample = format == AudioOutputFormat::WavPcm16   ? 2
                                           : format == AudioOutputFormat::WavPcm24 ? 3
                                                                                   : 4;
    const std::uint64_t data_length = audio.samples.size() * bytes_per_sample;
    // Must come before the buffer is sized and the lengths are narrowed to the header's 32-bit
    // fields.
    if (data_length > max_wav_data_bytes) return std::unexpected(sound_too_long());
    EncodedAudio encoded;
    encoded.format = format;
    encoded.sample_rate = audio.sample_rate;
    encoded.channels = audio.channels;
    encoded.wav.resize(44 + data_length);
    std::uint8_t* header = encoded.wav.data();
    const std::uint32_t block_align = audio.channels * bytes_per_sample;
    std::copy_n("RIFF", 4, header);
    // The RIFF size excludes its own first 8 bytes, so the 44-byte header contributes 36.
    put_u32(header + 4, static_cast<std::uint32_t>(data_length + 36));
    std::copy_n("WAVEfmt ", 8, header + 8);
    put_u32(header + 16, 16);
    // Format tag 3 marks IEEE float samples and 1 marks integer PCM.
    put_u16(header + 20, bytes_per_sample == 4 ? 3 : 1);
    put_u16(header + 22, audio.channels);
    put_u32(header + 24, audio.sample_rate);
    put_u32(header + 28, audio.sample_rate * block_align);
    put_u16(header + 32, block_align);
    put_u16(header + 34, bytes_per_sample * 8);
    std::copy_n("data", 4, header + 36);
    put_u32(header + 40, static_cast<std::uint32_t>(data_length));

    std::uint8_t* out = header + 44;
    double peak = 0.0;
    double squares = 0.0;
    for (const float x : audio.samples) {
        // Peak and RMS use the sample before limiting, so the reported peak can be above 0 dBFS.
        const double magnitude = std::fabs(static_cast<double>(x));
        peak = std::max(peak, magnitude);
        squares += static_cast<double>(x) * static_cast<double>(x);
        // Float samples are stored bit for bit, even beyond full scale, and never set `clipped`.
        if (bytes_per_sample == 4) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &x, 4);
            put_u32(out, bits);
            out += 4;
            continue;
        }
        if (magnitude > 1.0) encoded.clipped = true;
        const float limited = std::clamp(x, -1.0f, 1.0f);
        if (bytes_per_sample == 2) {
            // Scaling by 32767 keeps both signs symmetric: 1.0 becomes 32767 and -1.0 becomes
            // -32767.
            const long value = std::clamp(std::lround(static_cast<double>(limited) * 32767.0), -32768L, 32767L);
            put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
            out += 2;
        } else {
            const double scaled = std::round(static_cast<double>(limited) * 8388607.0);
            // NaN passes through the clamp unchanged, and converting it to an integer would be
            // undefined, so it is written as silence.
            const auto value = std::isnan(scaled) ? 0 : static_cast<std::int32_t>(scaled);
            const auto bits = static_cast<std::uint32_t>(value);
            out[0] = static_cast<std::uint8_t>(bits);
            out[1] = static_cast<std::uint8_t>(bits >> 8);
            out[2] = static_cast<std::uint8_t>(bits >> 16);
            out += 3;
        }
    }
    encoded.peak_dbfs = to_dbfs(peak);
    encoded.rms_dbfs = audio.samples.empty() ? -std::numeric_limits<float>::infinity()
                                             : to_dbfs(std::sqrt(squares / static_cast<double>(audio.samples.size())));
    if (const char* label = ffmpeg_label(format))
        encoded.notes.push_back(render(Message::key("backend.media.audio.encodedInByFfmpeg", {{"format", label}})));
    if (encoded.clipped)
        encoded.notes.push_back(render(Message::key("backend.text.mediaAudio.algunsInstantesUltrapassavamO")));
    // Multiplying before dividing by the rate keeps fractions of a second: 66150 stereo samples at
    // 44100 Hz are 33075 frames, or 750 ms.
    encoded.duration_ms = audio.samples.size() / audio.channels * 1000 / audio.sample_rate;
    encoded.size_bytes = encoded.wav.size();
    return encoded;
}

std::expected<void, MediaError> write_new_copy(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Declared before the stream so that it outlives it, as the stream may still use this memory
    // while being destroyed.
    std::vector<char> buffer(8192);
    std::ofstream out;
    // Set before opening, because a library may ignore a buffer given to a file already open.
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // Truncation empties a file already at this path.
    out.open(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(MediaError::of(MediaError::Code::SaveFailed));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only here or on closing, so errors such as a full disk can
    // surface after `write` has succeeded; both steps are checked.
    out.flush();
    if (!out) return std::unexpected(MediaError::of(MediaError::Code::SaveFailed));
    out.close();
    if (!out) return std::unexpected(MediaError::of(MediaError::Code::SaveFailed));
    return {};
}

}  // namespace zelvo::apps::media
