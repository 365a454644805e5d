// The sound taken out of a video: copied, re-encoded from the decoded sound, or written as
// WAV; and the steps of writing decoded sound to an encoder.
#include <cmath>

#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/remux.hpp"
#include "apps/media/video/remux_steps.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

using namespace remux;

// Renders the key at once, so the error carries a finished sentence and whoever receives it needs
// neither the key nor the values.
[[nodiscard]] VideoError could_not_read(std::string_view key, Message::Values values = {}) {
    return VideoError::of(VideoError::Kind::CouldNotRead, render(Message::key(std::string(key), std::move(values))));
}

// The first sound stream, which must have this index.
[[nodiscard]] std::expected<StreamInfo, VideoError> audio_stream_with_index(MfSourceReader& reader,
                                                                            std::uint32_t index) {
    // A file without sound gives NoAudioTrack, kept apart from the wrong index below, which names
    // the stream that was asked for.
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    if (!audio) return std::unexpected(VideoError::of(VideoError::Kind::NoAudioTrack));
    // A later sound stream is refused as well: when streams 1 and 2 both carry sound, asking for 2
    // ends here with MissingTrack and index 2.
    if (audio->index != index)
        return std::unexpected(VideoError{.kind = VideoError::Kind::MissingTrack, .index = index});
    return *audio;
}

// The whole sound of the file, decoded in process; a failure reads as CouldNotRead.
[[nodiscard]] std::expected<DecodedAudio, VideoError> decode_whole_sound(const std::string& source) {
    // The decoder is given only the path, neither a stream index nor a stop flag. That is why
    // callers check the index beforehand and test the stop flag around this call.
    auto decoded = decode_audio_file(source);
    if (!decoded)
        return std::unexpected(VideoError::of(VideoError::Kind::CouldNotRead, render(decoded.error().message())));
    return std::move(*decoded);
}

[[nodiscard]] std::uint64_t size_or_zero(const std::filesystem::path& file) {
    // The error_code form of file_size does not throw, so a failed size query reports 0 bytes and
    // does not lose an extraction that is already finished.
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

[[nodiscard]] std::int16_t pcm16_of(float value) {
    // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
    // becomes silence first.
    if (std::isnan(value)) return 0;
    // Both ends scale by 32767: 1.0 gives 32767, -1.0 gives -32767, and 0.5 gives 16383.5, which
    // rounds away from zero to 16384. Input beyond the range is clipped, not wrapped.
    const double scaled = std::round(static_cast<double>(std::clamp(value, -1.0F, 1.0F)) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The codec's name in the engine label.
[[nodiscard]] std::expected<std::string_view, VideoError> recoding_format(MediaCodec target) {
    // Also the list of accepted targets: recode_audio_track calls this before it opens a file, so
    // any other codec is refused before decoding starts.
    if (target == MediaCodec::Aac) return "AAC";
    if (target == MediaCodec::Mp3) return "MP3";
    return std::unexpected(VideoError::of(VideoError::Kind::UnsupportedAudio, std::string(label(target))));
}

}  // namespace

std::expected<void, VideoError> check_audio_track_index(const std::string& file, std::uint32_t index) {
    // The reader belongs to this call and is released on return, so a caller that goes on to
    // decode the same path does not hold it open.
    MfSourceReader reader = TRY(open_source(file));
    TRY(audio_stream_with_index(reader, index));
    return {};
}

std::expected<std::uint64_t, VideoError> count_audio_samples(const std::string& file) {
    MfSourceReader reader = TRY(open_source(file));
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    if (!audio) return std::unexpected(VideoError::of(VideoError::Kind::NoAudioTrack));
    // next_sample wants a stop flag; this one stays false, so a count runs to the end of the
    // stream or to the first read error.
    const std::atomic<bool> never{false};
    std::uint64_t count = 0;
    while (TRY(next_sample(reader, audio->index, never))) ++count;
    return count;
}

// first and count are frames, each holding one value per channel, and the result is interleaved.
// For stereo, first 2 and count 3 read samples 4 to 9 and return 12 bytes.
std::vector<std::uint8_t> pcm16_chunk(const DecodedAudio& audio, std::uint64_t first, std::uint64_t count) {
    const std::uint64_t channels = audio.channels;
    std::vector<std::uint8_t> bytes(count * channels * 2, 0);
    for (std::uint64_t i = 0; i < count * channels; ++i) {
        const std::uint64_t at = first * channels + i;
        // Past the end the buffer keeps its zeros, so a chunk that overruns the sound is padded
        // with silence and still has the full length asked for.
        if (at >= audio.samples.size()) break;
        // The unsigned cast keeps the bit pattern, so the shift below moves plain bits: -2 becomes
        // 0xFFFE and is stored low byte first as FE FF.
        const auto value = static_cast<std::uint16_t>(pcm16_of(audio.samples[at]));
        bytes[i * 2] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[i * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

// Times are in units of 100 ns. Each start is computed from the frame position, not by adding up
// durations, so truncation does not build up: at 48000 Hz, frame 24000 starts at 5000000, half a
// second.
std::expected<void, VideoError> write_pcm_chunk(MfSinkWriter& writer, std::uint32_t stream, const DecodedAudio& audio,
                                                std::uint64_t first, std::uint64_t count) {
    // A rate of 0 counts as 1, which keeps the two divisions below defined.
    const std::uint64_t rate = std::max<std::uint32_t>(audio.sample_rate, 1);
    const auto time = static_cast<std::int64_t>(first * 10'000'000 / rate);
    const auto duration = static_cast<std::int64_t>(count * 10'000'000 / rate);
    TRY_VOID_MAP(writer.write_sample(stream, sample_from_bytes(pcm16_chunk(audio, first, count), time, duration)),
                 VideoError::from);
    return {};
}

// The two codes that mean there is no usable sound become NoAudioTrack; any other decoder error
// keeps its own text inside CouldNotRead.
VideoError decode_error_to_video_error(const MediaError& error) {
    if (error.code == MediaError::Code::NoReadableAudio || error.code == MediaError::Code::NoSuchTrack)
        return VideoError::of(VideoError::Kind::NoAudioTrack);
    return VideoError::of(VideoError::Kind::CouldNotRead, render(error.message()));
}

std::expected<AudioExtractOutcome, VideoError> extract_audio_copy(const std::string& source, std::uint32_t index,
                                                                  const std::filesystem::path& output,
                                                                  const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    MfSourceReader reader = TRY(open_source(source));
    const StreamInfo audio = TRY(audio_stream_with_index(reader, index));
    // Declared before the writer, so on an early return the writer is destroyed first and the
    // guard acts after it.
    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    const std::uint32_t stream = TRY(add_copied_stream(writer, reader, audio.index));
    TRY_VOID_MAP(writer.begin(), VideoError::from);
    std::uint64_t written = 0;
    std::int64_t track_end = 0;
    while (auto next = TRY(next_sample(reader, audio.index, stop))) {
        TRY_VOID_MAP(writer.write_sample(stream, next->sample), VideoError::from);
        // Keeps the furthest end seen, so a sample that ends earlier than a previous one cannot
        // shorten the track. A negative duration counts as 0.
        track_end = std::max(track_end, next->time + std::max<std::int64_t>(next->duration, 0));
        ++written;
    }
    // Checked before finalize, so a track without samples reports that reason and not whatever
    // finalizing an empty file would give.
    if (written == 0) return std::unexpected(could_not_read("backend.media.remux.audioTrackIsEmpty"));
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    // Reads the file back as proof of the copy, so it has to follow finalize. Samples pass through
    // unchanged, hence the counts must match exactly: 500 written and 499 read back is an error.
    const std::uint64_t reopened = TRY(count_audio_samples(output.string()));
    if (reopened != written)
        return std::unexpected(
            could_not_read("backend.media.remux.extractionHasAudioSamples",
                           {{"reopened", std::to_string(reopened)}, {"audioSamples", std::to_string(written)}}));
    guard.keep();
    // audio_samples counts the container's samples here and in recode_audio_track, but frames in
    // extract_audio_wav, so the numbers are not comparable between formats.
    return AudioExtractOutcome{.engine = render(Message::key("backend.media.remux.windowsFileRecorderAudio")),
                               .duration_ms = whole_ms(track_end),
                               .measured_bytes = size_or_zero(output),
                               .audio_samples = count32(written),
                               .format = AudioExtractFormat::Copy};
}

std::expected<AudioExtractOutcome, VideoError> recode_audio_track(const std::string& source, std::uint32_t index,
                                                                  MediaCodec target,
                                                                  const std::filesystem::path& output,
                                                                  const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    const std::string_view format = TRY(recoding_format(target));
    TRY_VOID(check_audio_track_index(source, index));
    const DecodedAudio sound = TRY(decode_whole_sound(source));
    // The type calls below need a rate and a channel count, so sound lacking either, or holding no
    // samples, ends here before the output is touched.
    if (sound.sample_rate == 0 || sound.channels == 0 || sound.samples.empty())
        return std::unexpected(VideoError::of(VideoError::Kind::NoAudioTrack));

    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    const MediaType encoded =
        TRY_MAP(compressed_audio_type(target, sound.sample_rate, sound.channels, 16'000), VideoError::from);
    const std::uint32_t stream = TRY_MAP(writer.add_stream(encoded), VideoError::from);
    // The sink writer takes its calls in this order: the encoded type creates the stream, the PCM
    // type then describes what will be fed to it, and only after both may writing begin.
    TRY_VOID_MAP(writer.set_input_type(stream, pcm_audio_type(sound.sample_rate, sound.channels)), VideoError::from);
    TRY_VOID_MAP(writer.begin(), VideoError::from);
    TRY_VOID(write_sound_in_seconds(writer, stream, sound, stop));
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    const std::uint64_t reopened = TRY(count_audio_samples(output.string()));
    // The encoder divides the sound into samples of its own, so there is no expected count to
    // compare with; only an empty result fails.
    if (reopened == 0) return std::unexpected(could_not_read("backend.media.remux.audioRecodingProducedNo"));
    guard.keep();
    return AudioExtractOutcome{.engine = render(Message::key("backend.media.remux.decoderAndWindowsEncoder",
                                                             {{"format", std::string(format)}})),
                               .duration_ms = sound_duration_ms(sound),
                               .measured_bytes = size_or_zero(output),
                               .audio_samples = count32(reopened),
                               .format = target == MediaCodec::Aac ? AudioExtractFormat::Aac : AudioExtractFormat::Mp3};
}

std::expected<AudioExtractOutcome, VideoError> extract_audio_wav(const std::string& source, std::uint32_t index,
                                                                 const std::filesystem::path& output,
                                                                 const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    TRY_VOID(check_audio_track_index(source, index));
    const DecodedAudio sound = TRY(decode_whole_sound(source));
    // Decoding cannot be interrupted through the flag, so a stop requested meanwhile takes effect
    // here, before anything is encoded or written.
    TRY_VOID(check_stop(stop));
    // Samples are interleaved: 96000 values in stereo are 48000 frames. The test avoids dividing
    // by zero channels.
    const std::uint64_t frames = sound.channels == 0 ? 0 : sound.samples.size() / sound.channels;
    // The whole WAV is built in memory before the guard and the file exist, so a failed encoding
    // leaves the output path alone.
    const EncodedAudio wav =
        TRY_MAP(encode_audio_output(sound, AudioOutputFormat::WavPcm16), [](const MediaError& error) {
            return VideoError::of(VideoError::Kind::CouldNotRead, render(error.message()));
        });
    OutputGuard guard(output);
    if (!write_new_copy(output, wav.wav))
        return std::unexpected(could_not_read("backend.media.remux.extractedWavFileCould"));
    guard.keep();
    return AudioExtractOutcome{.engine = render(Message::key("backend.media.remux.zelvoDecoderAndWavWriter")),
                               .duration_ms = sound_duration_ms(sound),
                               .measured_bytes = wav.wav.size(),
                               .audio_samples = count32(frames),
                               .format = AudioExtractFormat::Wav};
}

}  // namespace zelvo::apps::media
