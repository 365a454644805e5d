// The media app's queue commands and its place in start-up: the state, the stop of running
// batches at exit and the chosen output folder for the intents. Every command reads its
// `request`, runs one operation of the media state and answers its JSON, or the sentence of
// its MediaError.
#include "apps/media/bg_remove/bg_remove.hpp"
#include "apps/media/capabilities.hpp"
#include "apps/media/compose/gif_tools.hpp"
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "apps/media/inspection.hpp"
#include "apps/media/images/image_batch.hpp"
#include "apps/media/jobs/audio_batch_job.hpp"
#include "apps/media/jobs/format_planning.hpp"
#include "apps/media/jobs/video_batch_start.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/subtitles/subtitles.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "services/lifecycle/module_exit.hpp"

namespace zelvo::apps::media {
namespace {

// A handler that reads `request` as Request, takes the media state and hands both to `work`.
template <class Request, class Work>
shell::Handler on_media(Work work) {
    return [work = std::move(work)](shell::Call& call) -> shell::Reply {
        const auto state = TRY(call.state<MediaState>("state"));
        const Request request = TRY(call.request<Request>());
        return work(call, *state, request);
    };
}

using Paths = std::vector<std::filesystem::path>;

// The chosen paths of a file or folder dialog, or the picker's own sentence.
std::expected<Paths, std::string> pick(shell::Call& call, const MediaState& state, bool folders) {
    shell::Host* host = call.app().host();
    auto dialogs = host != nullptr ? host->dialogs() : nullptr;
    platform::OpenDialogRequest request{.title = "Zelvo", .filters = {}, .starting_folder = std::nullopt};
    auto paths = TRY_MAP(folders ? pick_folders(call.app().runtime(), std::move(dialogs), request, state.environment())
                                 : pick_files(call.app().runtime(), std::move(dialogs), request, state.environment()),
                         shell::message_of);
    if (paths.empty()) return std::unexpected(shell::message_of(PickerError{.code = PickerError::Code::NothingSelected}));
    return paths;
}

// The token's file path, or the not-possible "no longer available" when it names no file.
MediaResult<std::filesystem::path> resolve_one_file(const MediaState& state, const std::string& token) {
    auto paths = TRY(state.resolve_file_tokens(std::span(&token, 1)));
    if (paths.empty())
        return std::unexpected(MediaError::of(MediaError::Code::NotPossible, render(Message::key("backend.media.main.thisFileIsNo"))));
    return std::move(paths.front());
}

void attach_inspection_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_media_inspect",
                  on_media<TokensRequest>([](shell::Call&, MediaState& state, const TokensRequest& request) {
                      return shell::reply(inspect_selected_files(state, request.tokens));
                  }));
    module.attach("zelvo_media_inspect_video",
                  on_media<InspectVideoRequest>([](shell::Call&, MediaState& state,
                                                   const InspectVideoRequest& request) -> shell::Reply {
                      const auto file = TRY_MAP(resolve_one_file(state, request.token), shell::message_of);
                      return shell::reply(inspect_video_file(file));
                  }));
    module.attach("zelvo_media_capabilities", [](shell::Call& call) -> shell::Reply {
        TRY_VOID(call.request<EmptyRequest>());
        return json::to_value(
            build_media_capabilities(ffmpeg_executable().has_value(), background_model_report(load_builtin_bg_model())));
    });
    module.attach("zelvo_media_bg_remove_status", [](shell::Call& call) -> shell::Reply {
        TRY_VOID(call.request<EmptyRequest>());
        return shell::reply(load_builtin_bg_model(), bg_model_status);
    });
    module.attach("zelvo_media_bg_remove_preview",
                  on_media<BgRemovePreviewRequest>([](shell::Call&, MediaState& state, const BgRemovePreviewRequest& request) {
                      return shell::reply(preview_selected_image(state, request));
                  }));
    module.attach("zelvo_media_bg_remove_run",
                  on_media<BgRemoveRunRequest>([](shell::Call&, MediaState& state, const BgRemoveRunRequest& request) {
                      return shell::reply(remove_background_of_selected_image(state, request));
                  }));
    module.attach("zelvo_media_video_capabilities", [](shell::Call& call) -> shell::Reply {
        TRY_VOID(call.request<EmptyRequest>());
        return json::to_value(build_video_capabilities(video_capability_report()));
    });
}

void attach_gif_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_media_encode_gif",
                  on_media<EncodeGifRequest>([](shell::Call&, MediaState& state, const EncodeGifRequest& request) {
                      return shell::reply(encode_selected_images(state, request));
                  }));
    module.attach("zelvo_media_decode_gif",
                  on_media<DecodeGifRequest>([](shell::Call&, MediaState& state, const DecodeGifRequest& request) {
                      return shell::reply(summarise_selected_gif(state, request));
                  }));
    module.attach("zelvo_media_reverse_gif",
                  on_media<ReverseGifRequest>([](shell::Call&, MediaState& state, const ReverseGifRequest& request) {
                      return shell::reply(reverse_selected_gif(state, request));
                  }));
}

void attach_batch_commands(shell::CommandRegistry::Module& module) {
    module.attach("zelvo_media_plan_audio",
                  on_media<PlanAudioRequest>([](shell::Call&, MediaState& state, const PlanAudioRequest& request) {
                      return shell::reply(plan_audio(state, request.tokens, request.revision, request.format, request.suffix));
                  }));
    module.attach("zelvo_media_run_audio",
                  on_media<RunAudioBatchRequest>([](shell::Call&, MediaState& state, const RunAudioBatchRequest& request) {
                      return shell::reply(
                          run_audio_batch(state, request.batch_id, request.revision, request.format, request.edit));
                  }));
    module.attach("zelvo_media_adjust_subtitles",
                  on_media<SubtitlesRequest>([](shell::Call&, MediaState& state, const SubtitlesRequest& request) {
                      return shell::reply(adjust_subtitles(state, request));
                  }));
    module.attach("zelvo_media_plan_images",
                  on_media<PlanImagesRequest>([](shell::Call&, MediaState& state, const PlanImagesRequest& request) {
                      return shell::reply(plan_images(state, request.tokens, request.revision, request.format, request.suffix));
                  }));
    module.attach("zelvo_media_run_images",
                  on_media<RunImageBatchRequest>([](shell::Call&, MediaState& state, const RunImageBatchRequest& request) {
                      return shell::reply(run_image_batch(state, request));
                  }));
}

void attach_media_commands(shell::CommandRegistry& commands) {
    auto module = commands.module([] { return shell::message_of(MediaError::of(MediaError::Code::StateUnavailable)); });
    module.attach("zelvo_media_pick_files",
                  on_media<EmptyRequest>([](shell::Call& call, MediaState& state, const EmptyRequest&) -> shell::Reply {
                      Paths files = TRY(pick(call, state, false));
                      return shell::reply(state.adopt_picked_files(std::move(files)));
                  }));
    module.attach("zelvo_media_pick_output_folder",
                  on_media<EmptyRequest>([](shell::Call& call, MediaState& state, const EmptyRequest&) -> shell::Reply {
                      const Paths folders = TRY(pick(call, state, true));
                      return shell::reply(state.set_output_folder(folders.front()));
                  }));
    attach_inspection_commands(module);
    attach_gif_commands(module);
    attach_batch_commands(module);
    module.attach("zelvo_media_plan_video",
                  on_media<PlanVideoRequest>([](shell::Call&, MediaState& state, const PlanVideoRequest& request) {
                      return shell::reply(plan_video(state, request.tokens, request.revision, request.operation, request.suffix));
                  }));
    module.attach("zelvo_media_run_video",
                  on_media<RunVideoBatchRequest>([](shell::Call&, MediaState& state, const RunVideoBatchRequest& request) {
                      return shell::reply(start_video_batch(state, request.batch_id, request.revision, request.tokens,
                                                      request.token_revision, request.operation));
                  }));
    module.attach("zelvo_media_list_batches",
                  on_media<EmptyRequest>([](shell::Call&, MediaState& state, const EmptyRequest&) {
                      return shell::reply(state.queue().list());
                  }));
    module.attach("zelvo_media_failed_items",
                  on_media<BatchRequest>([](shell::Call&, MediaState& state, const BatchRequest& request) {
                      return shell::reply(state.queue().failed_items(request.batch_id));
                  }));
    module.attach("zelvo_media_stop_batch",
                  on_media<BatchRequest>([](shell::Call&, MediaState& state, const BatchRequest& request) {
                      return shell::reply(state.queue().request_stop(request.batch_id));
                  }));
    module.attach("zelvo_media_discard_batch",
                  on_media<BatchRequest>([](shell::Call&, MediaState& state, const BatchRequest& request) {
                      return shell::reply(state.queue().discard(request.batch_id));
                  }));
}

// What the stop for exit and the intents ask of the media state.
class MediaNeighbours final : public MediaExit, public MediaIntentPort {
public:
    explicit MediaNeighbours(std::shared_ptr<MediaState> state) : state_(std::move(state)) {}
    std::expected<std::size_t, std::string> stop_running_batches() override {
        auto stopped = state_->queue().stop_running_batches();
        if (!stopped) return std::unexpected(std::move(stopped.error()).into_message());
        return *stopped;
    }
    std::expected<std::optional<std::filesystem::path>, Message> chosen_output_folder() override {
        auto folder = state_->chosen_output_folder();
        if (!folder) return std::unexpected(folder.error().message());
        return std::move(*folder);
    }

private:
    std::shared_ptr<MediaState> state_;
};

std::expected<void, std::string> start_media(const shell::StartContext& start) {
    auto work = start.states.find<AppWorkPort>();
    if (!work) return std::unexpected(std::string("the media app: the apps' work port is not built yet"));
    auto state = std::make_shared<MediaState>(start.data_folder, std::move(work), start.ports.environment);
    auto neighbours = std::make_shared<MediaNeighbours>(state);
    TRY_VOID(start.manage(std::move(state)));
    TRY_VOID(start.manage<MediaExit>(neighbours));
    return start.manage<MediaIntentPort>(neighbours);
}

}  // namespace

constinit const shell::ModuleDescriptor media_descriptor{"media", start_media, attach_media_commands};

}  // namespace zelvo::apps::media
