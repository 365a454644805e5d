/*
 * Turns a requested output format or conversion target into an FFmpeg argument list and, for
 * sound, also runs it. Each conversion list names the input first, then the fixed options, then
 * the output path, because FFmpeg applies options to the next file named after them. The two
 * read-back lists send an existing file to FFmpeg's null output, so they need no output path.
 * Nothing here is quoted for a shell: every string is one argument.
 */
#include "apps/media/ffmpeg/ffmpeg_arguments.hpp"

#include <initializer_list>

#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

[[nodiscard]] FfmpegArguments ffmpeg_list(std::initializer_list<std::string> parts) { return FfmpegArguments(parts); }

// No list means the format has no FFmpeg encoder here, which the callers below pass on as a
// refusal. Each list names its container with -f, so the extension of the output path does not
// decide it.
[[nodiscard]] std::optional<FfmpegArguments> audio_format_arguments(AudioOutputFormat format) {
    switch (format) {
        case AudioOutputFormat::WavPcm16:
        case AudioOutputFormat::WavPcm24:
        case AudioOutputFormat::WavFloat32: return std::nullopt;
        case AudioOutputFormat::Mp3: return ffmpeg_list({"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"});
        case AudioOutputFormat::Flac: return ffmpeg_list({"-c:a", "flac", "-compression_level", "5", "-f", "flac"});
        case AudioOutputFormat::Opus: return ffmpeg_list({"-c:a", "libopus", "-b:a", "160k", "-f", "opus"});
        // ipod is FFmpeg's name for its M4A container. +faststart moves the index to the front
        // once encoding is done, so the output must be a seekable file.
        case AudioOutputFormat::M4aAac:
            return ffmpeg_list({"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "ipod"});
    }
    // Reached only by a value outside the enumerators; with no default case the compiler can still
    // warn about a new format that has no entry.
    return std::nullopt;
}

[[nodiscard]] FfmpegArguments conversion_target_arguments(ConvertTarget target) {
    switch (target) {
        case ConvertTarget::WebmVp9:
            // The question mark in 0:a? lets a silent video through, while a missing 0:v:0 fails
            // the run. For VP9, -b:v 0 makes -crf 32 a constant quality instead of a quality limit
            // under a target bit rate.
            return ffmpeg_list({"-map", "0:v:0",   "-map",    "0:a?", "-c:v",      "libvpx-vp9", "-crf",      "32",
                                "-b:v", "0",       "-row-mt", "1",    "-deadline", "good",       "-cpu-used", "4",
                                "-c:a", "libopus", "-b:a",    "128k", "-f",        "webm"});
        case ConvertTarget::WebmAv1:
            return ffmpeg_list({"-map", "0:v:0", "-map", "0:a?", "-c:v", "libsvtav1", "-crf", "35", "-preset", "8",
                                "-c:a", "libopus", "-b:a", "128k", "-f", "webm"});
        case ConvertTarget::Mkv:
            return ffmpeg_list({"-map", "0:v", "-map", "0:a?", "-map", "0:s?", "-c", "copy", "-f", "matroska"});
    }
    return {};
}

}  // namespace

std::optional<FfmpegArguments> audio_output_arguments(AudioOutputFormat format, const std::filesystem::path& source,
                                                      const std::filesystem::path& output) {
    auto tail = audio_format_arguments(format);
    if (!tail) return std::nullopt;
    // -vn also drops embedded cover art, which FFmpeg treats as a video stream.
    FfmpegArguments arguments{"-i", source.string(), "-vn", "-map_metadata", "-1"};
    arguments.insert(arguments.end(), tail->begin(), tail->end());
    arguments.push_back(output.string());
    return arguments;
}

FfmpegArguments video_conversion_arguments(ConvertTarget target, const std::filesystem::path& source,
                                           const std::filesystem::path& output) {
    FfmpegArguments arguments{"-i", source.string()};
    const FfmpegArguments tail = conversion_target_arguments(target);
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    arguments.push_back(output.string());
    return arguments;
}

FfmpegArguments video_read_back_arguments(const std::filesystem::path& input) {
    // With -c copy the packets are read but not decoded, and without -map 0 FFmpeg would pick just
    // one stream of each kind.
    return {"-i", input.string(), "-map", "0", "-c", "copy", "-f", "null", "-"};
}

FfmpegArguments audio_read_back_arguments(const std::filesystem::path& input) {
    return {"-i", input.string(), "-f", "null", "-"};
}

std::expected<void, std::string> encode_audio_with_ffmpeg(const std::filesystem::path& source, AudioOutputFormat format,
                                                          const std::filesystem::path& output,
                                                          const std::atomic<bool>& stop) {
    const auto arguments = audio_output_arguments(format, source, output);
    if (!arguments) return std::unexpected(render(Message::key("backend.media.ffmpeg.thisFormatDoesNot")));
    const FfmpegOutcome outcome = run_ffmpeg(*arguments, stop);
    // A run ended by the stop flag is an error here too, told apart only by its sentence.
    if (outcome.kind == FfmpegOutcome::Kind::Completed) return {};
    return std::unexpected(ffmpeg_outcome_message(outcome));
}

}  // namespace zelvo::apps::media
