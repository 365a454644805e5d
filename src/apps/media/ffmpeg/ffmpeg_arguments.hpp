#pragma once
// The FFmpeg command lines of the media app: fixed text around one or two paths, each path one
// argument passed unchanged. run_ffmpeg puts its leading arguments in front of them.
#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/media/audio.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

using FfmpegArguments = std::vector<std::string>;

// Sound from the intermediate WAV into the format, without picture streams or metadata; none
// for the WAV formats, which are written in process.
[[nodiscard]] std::optional<FfmpegArguments> audio_output_arguments(AudioOutputFormat format,
                                                                    const std::filesystem::path& source,
                                                                    const std::filesystem::path& output);
// A video converted to WebM (the first video stream and every sound stream, re-encoded) or to
// Matroska (every video, sound and subtitle stream copied).
[[nodiscard]] FfmpegArguments video_conversion_arguments(ConvertTarget target, const std::filesystem::path& source,
                                                         const std::filesystem::path& output);
// Every stream of a converted video read through and discarded.
[[nodiscard]] FfmpegArguments video_read_back_arguments(const std::filesystem::path& input);
// An FFmpeg sound output decoded and discarded.
[[nodiscard]] FfmpegArguments audio_read_back_arguments(const std::filesystem::path& input);

// Encodes the intermediate WAV into the format with the process's FFmpeg; a raised stop flag
// ends the run. The sentence of the failure, or "this format does not require FFmpeg" for a
// WAV format, without starting anything.
[[nodiscard]] std::expected<void, std::string> encode_audio_with_ffmpeg(const std::filesystem::path& source,
                                                                        AudioOutputFormat format,
                                                                        const std::filesystem::path& output,
                                                                        const std::atomic<bool>& stop);

}  // namespace zelvo::apps::media
