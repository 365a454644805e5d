#pragma once
// The FFmpeg the installation carries in resources/engines/ffmpeg beside the hub's program:
// its files checked once per process against the digests the build pinned, and one blocking
// run of it with an argument list. A run executes the very file that was hashed (kept open
// since the check), loads its libraries from the same folder, ends when the caller's stop
// flag is raised and dies with the thread that started it.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/unique_fd.hpp"

namespace zelvo::apps::media {

// One pinned file: its name in the FFmpeg folder and the SHA-256 of its whole content as 64
// upper-case hexadecimal digits.
struct FfmpegPin {
    std::string_view name;
    std::string_view digest;
};
// The program first, then the libraries it loads, as this build staged them.
[[nodiscard]] std::span<const FfmpegPin> ffmpeg_file_pins();
// The folder beside the running program.
inline constexpr std::string_view ffmpeg_folder_name = "resources/engines/ffmpeg";

// A checked FFmpeg: the program, open since it was hashed, and the folder of its libraries.
struct FfmpegProgram {
    std::filesystem::path folder{};
    std::shared_ptr<const UniqueFd> program{};
};
// The checked program, or the translated reason it cannot be used.
using FfmpegLocation = std::expected<FfmpegProgram, std::string>;

// Checks the files of the pins in their order in the folder, stopping at the first that is
// missing, unreadable or different. The first pin names the program.
[[nodiscard]] FfmpegLocation locate_ffmpeg(const std::filesystem::path& folder, std::span<const FfmpegPin> pins);
// The process's FFmpeg: located beside the running program at the first call (concurrent
// first callers wait for it) and never again, whatever it found.
[[nodiscard]] const FfmpegLocation& ffmpeg_executable();

struct FfmpegOutcome {
    enum class Kind : std::uint8_t { Completed, Stopped, Failed };
    Kind kind = Kind::Failed;
    std::string text{};  // Failed: the translated sentence
    friend bool operator==(const FfmpegOutcome&, const FfmpegOutcome&) = default;
};

// Runs FFmpeg with the fixed leading arguments ("-hide_banner", "-nostdin", "-loglevel",
// "error", "-y") and then these, each one argument as given; no standard input or output,
// the error output collected. Looks at the stop flag every 150 ms, and at once when FFmpeg
// ends; a raised stop flag kills it. Exit code 0 is Completed whatever it wrote; any other
// end is Failed with its last non-blank error line.
[[nodiscard]] FfmpegOutcome run_ffmpeg(const FfmpegLocation& location, std::span<const std::string> arguments,
                                       const std::atomic<bool>& stop);
// The same with the process's FFmpeg.
[[nodiscard]] FfmpegOutcome run_ffmpeg(std::span<const std::string> arguments, const std::atomic<bool>& stop);

// The sentence of an outcome that is not Completed.
[[nodiscard]] std::string ffmpeg_outcome_message(const FfmpegOutcome& outcome);

// The sentence FFmpeg's error output gives a failed run: its last line with visible content,
// cut to 200 characters; the bare refusal when there is none or the text is not UTF-8.
[[nodiscard]] std::string ffmpeg_refusal_text(std::string_view error_output);

// A run keeps only the end of FFmpeg's error output: a damaged input can make it write
// megabytes, and only the last line is ever shown.
inline constexpr std::size_t max_ffmpeg_error_output = 64 * 1024;
// Adds `more` to `kept`, then drops from the front whatever exceeds the bound, up to the
// next line start when one is left.
void append_error_output(std::string& kept, std::string_view more);

}  // namespace zelvo::apps::media
