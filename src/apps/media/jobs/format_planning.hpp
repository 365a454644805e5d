#pragma once
// Audio and image plans: every picked file gets one item whose copy takes the chosen format,
// named <source stem><suffix>.<format's extension> in the output folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "apps/media/audio.hpp"
#include "apps/media/jobs/batch_planning.hpp"
#include "apps/media/media_requests.hpp"

namespace zelvo::apps::media {

// "wav" for the three WAV formats, then "mp3", "flac", "opus", "m4a".
[[nodiscard]] std::string_view audio_output_extension(AudioOutputFormat format);
// "png", "jpg", "webp".
[[nodiscard]] std::string_view image_output_extension(ImageOutputFormat format);

// The shared planning with plan_audio_items: a file without a readable sound track, or one
// whose inspection fails, is planned blocked with the reason. A prepared audio_transform
// batch.
[[nodiscard]] MediaResult<PlannedBatch> plan_audio(MediaState& state, std::span<const std::string> tokens,
                                                   std::uint64_t selection_revision, AudioOutputFormat format,
                                                   std::string_view suffix);
// The same with plan_image_items, for an image_transform batch.
[[nodiscard]] MediaResult<PlannedBatch> plan_images(MediaState& state, std::span<const std::string> tokens,
                                                    std::uint64_t selection_revision, ImageOutputFormat format,
                                                    std::string_view suffix);

}  // namespace zelvo::apps::media
