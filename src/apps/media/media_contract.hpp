#pragma once
// The media commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp): each takes its record under `request`.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "apps/media/bg_remove/bg_model.hpp"
#include "apps/media/bg_remove/bg_remove.hpp"
#include "apps/media/capabilities.hpp"
#include "apps/media/compose/gif_tools.hpp"
#include "apps/media/inspection.hpp"
#include "apps/media/media_records.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/subtitles/subtitles.hpp"
#include "apps/shared/picker.hpp"
#include "apps/shared/plans.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::media {

inline constexpr auto media_contract = std::tuple{
    shell::command<shell::InRequest<EmptyRequest>, PickedItems>("zelvo_media_pick_files"),
    shell::command<shell::InRequest<EmptyRequest>, std::string>("zelvo_media_pick_output_folder"),
    shell::command<shell::InRequest<TokensRequest>, MediaInspectionReport>("zelvo_media_inspect"),
    shell::command<shell::InRequest<InspectVideoRequest>, VideoProbeAnswer>("zelvo_media_inspect_video"),
    shell::command<shell::InRequest<EmptyRequest>, MediaCapabilities>("zelvo_media_capabilities"),
    shell::command<shell::InRequest<EmptyRequest>, BgModelStatus>("zelvo_media_bg_remove_status"),
    shell::command<shell::InRequest<BgRemovePreviewRequest>, BgPreviewAnswer>("zelvo_media_bg_remove_preview"),
    shell::command<shell::InRequest<BgRemoveRunRequest>, BgRunAnswer>("zelvo_media_bg_remove_run"),
    shell::command<shell::InRequest<EmptyRequest>, VideoCapabilities>("zelvo_media_video_capabilities"),
    shell::command<shell::InRequest<EncodeGifRequest>, EncodeGifResult>("zelvo_media_encode_gif"),
    shell::command<shell::InRequest<DecodeGifRequest>, GifSummary>("zelvo_media_decode_gif"),
    shell::command<shell::InRequest<ReverseGifRequest>, ReverseGifResult>("zelvo_media_reverse_gif"),
    shell::command<shell::InRequest<PlanAudioRequest>, PlannedBatch>("zelvo_media_plan_audio"),
    shell::command<shell::InRequest<RunAudioBatchRequest>, PlanRunReport>("zelvo_media_run_audio"),
    shell::command<shell::InRequest<SubtitlesRequest>, SubtitleAdjustment>("zelvo_media_adjust_subtitles"),
    shell::command<shell::InRequest<PlanImagesRequest>, PlannedBatch>("zelvo_media_plan_images"),
    shell::command<shell::InRequest<RunImageBatchRequest>, PlanRunReport>("zelvo_media_run_images"),
    shell::command<shell::InRequest<PlanVideoRequest>, PlannedVideoBatch>("zelvo_media_plan_video"),
    shell::command<shell::InRequest<RunVideoBatchRequest>, VideoRunAnswer>("zelvo_media_run_video"),
    shell::command<shell::InRequest<EmptyRequest>, std::vector<MediaBatchView>>("zelvo_media_list_batches"),
    shell::command<shell::InRequest<BatchRequest>, std::vector<std::uint64_t>>("zelvo_media_failed_items"),
    shell::command<shell::InRequest<BatchRequest>, MediaBatchView>("zelvo_media_stop_batch"),
    shell::command<shell::InRequest<BatchRequest>, MediaBatchView>("zelvo_media_discard_batch"),
};

}  // namespace zelvo::apps::media
