#pragma once
// The planning of video jobs: every picked video becomes one plan item (an "every N frames"
// job one per frame, a join one for all) with a preview line and, where one can be made, a
// size estimate. A file that cannot be planned gets a blocked item with its reason and the
// others go on. Nothing here writes a file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/media/media_records.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/video/video_error.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// zelvo_media_plan_video: the shared planning steps around the video items, then the plan
// stored and a prepared batch queued that remembers the operation's kind.
[[nodiscard]] MediaResult<PlannedVideoBatch> plan_video(MediaState& state, std::span<const std::string> tokens,
                                                        std::uint64_t revision, const VideoOperation& operation,
                                                        std::string_view suffix);

// The preview of one item of any kind but extractFrames, replaceTrack and concat (which have
// their own planners); the video error refuses this one file.
[[nodiscard]] std::expected<PlannedVideoItem, VideoError> plan_video_item(std::uint64_t item_id,
                                                                          const VideoOperation& operation,
                                                                          const std::filesystem::path& source);

// The preview of replacing the sound track `index` of source with the sound of replacement.
[[nodiscard]] std::expected<PlannedVideoItem, VideoError> plan_replace_track(std::uint64_t item_id, std::uint32_t index,
                                                                             const std::filesystem::path& source,
                                                                             const std::filesystem::path& replacement);

// One item joining the files in their order into a copy named after the first; blocked with
// the first incompatibility met, every later file compared with the first.
[[nodiscard]] MediaResult<PlannedVideoBatch> plan_video_join(MediaState& state,
                                                             const std::vector<std::filesystem::path>& files,
                                                             const std::filesystem::path& output_folder,
                                                             std::string_view suffix);

// The length of decoded sound in whole milliseconds; 0 without a rate, whole frames only.
[[nodiscard]] std::uint64_t decoded_length_ms(std::uint64_t samples, std::uint16_t channels, std::uint32_t sample_rate);

}  // namespace zelvo::apps::media
