#pragma once
// zelvo_media_run_images: a prepared image batch run with every item converted by
// convert_image under the request's operation and encoding.
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"

namespace zelvo::apps::media {

[[nodiscard]] MediaResult<PlanRunReport> run_image_batch(MediaState& state, const RunImageBatchRequest& request);

}  // namespace zelvo::apps::media
