/*
 * Starts a prepared batch through MediaState, giving its job a converter for single sources.
 */
#include "apps/media/images/image_batch.hpp"

#include "apps/media/images/convert_image.hpp"
#include "apps/media/jobs/image_batch_job.hpp"

namespace zelvo::apps::media {

MediaResult<PlanRunReport> run_image_batch(MediaState& state, const RunImageBatchRequest& request) {
    // Borrows request, so the callback is valid only while the request lives.
    ImageBatchJob job([&request](const std::filesystem::path& source) {
        return convert_image(source, request.operation, request.spec);
    });
    return state.start_batch(request.batch_id, request.revision, job);
}

}  // namespace zelvo::apps::media
