#pragma once
// The start of a prepared video batch: the plan, the selection and the files checked again
// against the preview, the per-item inputs prepared, then the run item by item.
#include <cstdint>
#include <span>
#include <string>

#include "apps/media/media_records.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/video_operation.hpp"

namespace zelvo::apps::media {

// zelvo_media_run_video. The operation sent runs (it may differ from the planned one in its
// values), but one of another kind than planned is refused: the planned names carry its
// extension.
[[nodiscard]] MediaResult<VideoRunAnswer> start_video_batch(MediaState& state, std::uint64_t batch_id,
                                                            std::uint64_t revision, std::span<const std::string> tokens,
                                                            std::uint64_t token_revision,
                                                            const VideoOperation& operation);

}  // namespace zelvo::apps::media
