/*
 * Ties each media command's public name to its request and answer types at compile time, so that a
 * handler bound to an entry is checked against both. The entries are separate constants, which the
 * handlers in media_commands.cpp use one by one, and a tuple at the end gathers them for use as a
 * whole. A change to a type here therefore reaches both the handler and whatever reads the tuple.
 * The constants are inline, so the header can be included in many places and still define each
 * entry once.
 */
#pragma once
// The media commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and its handlers are bound to them: each takes its record
// under `request`.
#include <cstdint>
#include <optional>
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
#include "apps/shared/plans.hpp"
#include "hub/command_contract.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::media {

// One entry per command; its handler reads the request and answers the type named here.
namespace contract {
// Commands without arguments still take an EmptyRequest, so the call has the same shape as for the
// others. The public name is zelvo_media_ followed by the constant's name, a pattern that holds
// for every entry here.
inline constexpr auto pick_files = hub::command<hub::InRequest<EmptyRequest>, PickedItems>("zelvo_media_pick_files");
inline constexpr auto pick_output_folder =
    hub::command<hub::InRequest<EmptyRequest>, std::string>("zelvo_media_pick_output_folder");
// The optional lets the interface tell that no folder is set from a failed command; picking a
// folder, by contrast, answers a plain string because it either yields one or fails.
inline constexpr auto output_folder =
    hub::command<hub::InRequest<EmptyRequest>, std::optional<std::string>>("zelvo_media_output_folder");
inline constexpr auto inspect =
    hub::command<hub::InRequest<TokensRequest>, MediaInspectionReport>("zelvo_media_inspect");
// Unlike inspect, which takes a list of tokens, this request carries a single token, and its
// handler resolves exactly one file.
inline constexpr auto inspect_video =
    hub::command<hub::InRequest<InspectVideoRequest>, VideoProbeAnswer>("zelvo_media_inspect_video");
inline constexpr auto capabilities =
    hub::command<hub::InRequest<EmptyRequest>, MediaCapabilities>("zelvo_media_capabilities");
inline constexpr auto bg_remove_status =
    hub::command<hub::InRequest<EmptyRequest>, BgModelStatus>("zelvo_media_bg_remove_status");
inline constexpr auto bg_remove_preview =
    hub::command<hub::InRequest<BgRemovePreviewRequest>, BgPreviewAnswer>("zelvo_media_bg_remove_preview");
inline constexpr auto bg_remove_run =
    hub::command<hub::InRequest<BgRemoveRunRequest>, BgRunAnswer>("zelvo_media_bg_remove_run");
inline constexpr auto video_capabilities =
    hub::command<hub::InRequest<EmptyRequest>, VideoCapabilities>("zelvo_media_video_capabilities");
inline constexpr auto encode_gif =
    hub::command<hub::InRequest<EncodeGifRequest>, EncodeGifResult>("zelvo_media_encode_gif");
inline constexpr auto decode_gif = hub::command<hub::InRequest<DecodeGifRequest>, GifSummary>("zelvo_media_decode_gif");
inline constexpr auto reverse_gif =
    hub::command<hub::InRequest<ReverseGifRequest>, ReverseGifResult>("zelvo_media_reverse_gif");
// Audio and image commands share their answer types: PlannedBatch for a plan and PlanRunReport for
// a run. Video has its own pair further down, so code written for one group does not fit the
// other.
inline constexpr auto plan_audio =
    hub::command<hub::InRequest<PlanAudioRequest>, PlannedBatch>("zelvo_media_plan_audio");
inline constexpr auto run_audio =
    hub::command<hub::InRequest<RunAudioBatchRequest>, PlanRunReport>("zelvo_media_run_audio");
inline constexpr auto adjust_subtitles =
    hub::command<hub::InRequest<SubtitlesRequest>, SubtitleAdjustment>("zelvo_media_adjust_subtitles");
inline constexpr auto plan_images =
    hub::command<hub::InRequest<PlanImagesRequest>, PlannedBatch>("zelvo_media_plan_images");
inline constexpr auto run_images =
    hub::command<hub::InRequest<RunImageBatchRequest>, PlanRunReport>("zelvo_media_run_images");
inline constexpr auto plan_video =
    hub::command<hub::InRequest<PlanVideoRequest>, PlannedVideoBatch>("zelvo_media_plan_video");
inline constexpr auto run_video =
    hub::command<hub::InRequest<RunVideoBatchRequest>, VideoRunAnswer>("zelvo_media_run_video");
inline constexpr auto list_batches =
    hub::command<hub::InRequest<EmptyRequest>, std::vector<MediaBatchView>>("zelvo_media_list_batches");
// Answers bare 64-bit numbers, not item records, so a caller has to match them with items it
// already holds.
inline constexpr auto failed_items =
    hub::command<hub::InRequest<BatchRequest>, std::vector<std::uint64_t>>("zelvo_media_failed_items");
// Stopping and discarding both answer a MediaBatchView, the same type the list holds, so one
// reading of a batch serves all three commands.
inline constexpr auto stop_batch = hub::command<hub::InRequest<BatchRequest>, MediaBatchView>("zelvo_media_stop_batch");
inline constexpr auto discard_batch =
    hub::command<hub::InRequest<BatchRequest>, MediaBatchView>("zelvo_media_discard_batch");
}  // namespace contract

// A tuple lets every entry keep its own request and answer types, which an array could not.
// Declaring a constant above does not add it here: a new command needs a line in both places, and
// a handler as well.
inline constexpr auto media_contract = std::tuple{
    contract::pick_files,         contract::pick_output_folder, contract::inspect,           contract::inspect_video,
    contract::capabilities,       contract::bg_remove_status,   contract::bg_remove_preview, contract::bg_remove_run,
    contract::video_capabilities, contract::encode_gif,         contract::decode_gif,        contract::reverse_gif,
    contract::plan_audio,         contract::run_audio,          contract::adjust_subtitles,  contract::plan_images,
    contract::run_images,         contract::plan_video,         contract::run_video,         contract::list_batches,
    contract::failed_items,       contract::stop_batch,         contract::discard_batch,     contract::output_folder,
};

}  // namespace zelvo::apps::media
