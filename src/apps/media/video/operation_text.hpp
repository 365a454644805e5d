#pragma once
// What a planned video item will do, in one sentence, and where its new file goes.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/media/media_error.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// The translated sentence of the operation.
[[nodiscard]] std::string describe_video_operation(const VideoOperation& operation);
// "AAC", "MP3", "WAV" or the words for keeping the track's own format: the format as the
// sentences name it, in the active locale.
[[nodiscard]] std::string audio_extract_format_label(AudioExtractFormat format);
// The conversion target as the sentences name it, in the active locale.
[[nodiscard]] std::string convert_target_label(ConvertTarget target);
// The extension of the file the operation produces, without its dot.
[[nodiscard]] std::string_view output_extension(const VideoOperation& operation);
// <output folder>/<source stem><suffix>.<extension>. A name longer than 255 UTF-16 units,
// with a control character or one of " * / < > ? \ |, or one the path-segment rules refuse
// (":", reserved device names, a trailing dot or space) gives NotPossible with the
// invalid-filename detail. Whether the file exists is not looked at.
[[nodiscard]] std::expected<std::filesystem::path, MediaError> build_output_path(
    const std::filesystem::path& source, const std::filesystem::path& output_folder, std::string_view suffix,
    std::string_view extension);

// Writes the bytes into a new temporary file of the folder (created exclusively, never through
// a link) and gives it the destination's name only when complete and only when nothing is
// there: destinationFileAlreadyExists leaves the file there untouched. Any other failure is
// failure_key's text with the system's description as {err}; nothing is left behind.
[[nodiscard]] std::expected<void, MediaError> publish_new_output(const std::filesystem::path& folder,
                                                                 const std::filesystem::path& destination,
                                                                 std::string_view bytes, const char* failure_key);

}  // namespace zelvo::apps::media
