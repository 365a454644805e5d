#pragma once
// The sound side of a media file as the media inspection reports it: the container's name
// (after the file's extension), its duration, one entry per sound track and how many video
// streams it holds, from the audio module's header-only inspection.
#include <filesystem>
#include <optional>

#include "apps/media/media_records.hpp"

namespace zelvo::apps::media {

// None when the file cannot be read as media or holds no sound track.
[[nodiscard]] std::optional<AudioDetails> inspect_audio_summary(const std::filesystem::path& path);

}  // namespace zelvo::apps::media
