// The media app's queue commands and its place in start-up: the state, the stop of running
// batches at exit and the chosen output folder for the intents. Every command reads its
// `request`, runs one operation of the media state and answers its JSON, or the sentence of
// its MediaError; each is bound to its entry of media_contract.hpp, whose answer type its
// work must give.
#include <expected>
#include <string>
#include <type_traits>

#include "apps/media/bg_remove/bg_remove.hpp"
#include "apps/media/capabilities.hpp"
#include "apps/media/compose/gif_tools.hpp"
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"
#include "apps/media/images/image_batch.hpp"
#include "apps/media/inspection.hpp"
#include "apps/media/jobs/audio_batch_job.hpp"
#include "apps/media/jobs/format_planning.hpp"
#include "apps/media/jobs/video_batch_start.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "apps/media/media.hpp"
#include "apps/media/media_contract.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/subtitles/subtitles.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"

namespace zelvo::apps::media {
namespace {

// An operation that needs only the call and its request.
constexpr auto on_call = hub::bind<>({});

// The media state, taken before the request is read.
constexpr auto on_state = hub::bind<MediaState>({"state"});

using Paths = std::vector<std::filesystem::path>;

// The chosen paths of a file or folder dialog, or the picker's own sentence.
hub::Outcome<Paths> pick(hub::Call& call, const MediaState& state, bool folders) {
    // This request sets no file filters and names no starting folder. Files and folders share it;
    // only the PickedKind passed along with it differs.
    platform::OpenDialogRequest request{.title = "Zelvo", .filters = {}, .starting_folder = std::nullopt};
    auto paths = TRY_MAP(pick_in_host_dialog(call.app(), folders ? PickedKind::Folders : PickedKind::Files,
                                             state.environment(), std::move(request)),
                         hub::refusal_of);
    // A dialog that returns an empty selection counts as a refusal, so a caller that gets paths
    // has at least one. The output folder command relies on this when it takes front() without a
    // check of its own.
    if (paths.empty()) return std::unexpected(hub::refusal_of(PickerError{.code = PickerError::Code::NothingSelected}));
    return paths;
}

// The token's file path, or the not-possible "no longer available" when it names no file.
MediaResult<std::filesystem::path> resolve_one_file(const MediaState& state, const std::string& token) {
    // The span covers the caller's one string in place, so the resolver for many tokens serves a
    // single one without a temporary vector. An error from it leaves through TRY; the check below
    // is for a success that holds no path.
    auto paths = TRY(state.resolve_file_tokens(std::span(&token, 1)));
    if (paths.empty())
        return std::unexpected(
            MediaError::of(MediaError::Code::NotPossible, render(Message::key("backend.media.main.thisFileIsNo"))));
    // The vector is local, so its first path can be moved out. front() is undefined on an empty
    // vector, which is why the empty case has to return before this point.
    return std::move(paths.front());
}

// Handlers that use TRY need a written return type, because the macro's early return and the final
// return have different types. Handlers that make one call can let it be deduced.
void attach_inspection_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::inspect, [](hub::Call&, MediaState& state, const TokensRequest& request) {
        return inspect_selected_files(state, request.tokens);
    });
    on_state(module, contract::inspect_video,
             [](hub::Call&, MediaState& state, const InspectVideoRequest& request) -> MediaResult<VideoProbeAnswer> {
                 const auto file = TRY(resolve_one_file(state, request.token));
                 return inspect_video_file(file);
             });
    // Bound with on_call, so this answer does not depend on the media state. A model that fails to
    // load is no error here: the load result goes whole into the report, and a missing ffmpeg only
    // turns the first argument to false.
    on_call(module, contract::capabilities, [](hub::Call&, const EmptyRequest&) -> MediaResult<MediaCapabilities> {
        return build_media_capabilities(ffmpeg_executable().has_value(),
                                        background_model_report(load_builtin_bg_model()));
    });
    // Uses the same loader as the capabilities command, but here a failed load ends the command
    // with that error instead of becoming part of a report.
    on_call(module, contract::bg_remove_status, [](hub::Call&, const EmptyRequest&) -> MediaResult<BgModelStatus> {
        const auto model = TRY(load_builtin_bg_model());
        return bg_model_status(model);
    });
    on_state(module, contract::bg_remove_preview,
             [](hub::Call&, MediaState& state, const BgRemovePreviewRequest& request) {
                 return preview_selected_image(state, request);
             });
    on_state(module, contract::bg_remove_run, [](hub::Call&, MediaState& state, const BgRemoveRunRequest& request) {
        return remove_background_of_selected_image(state, request);
    });
    on_call(module, contract::video_capabilities,
            [](hub::Call&, const EmptyRequest&) -> MediaResult<VideoCapabilities> {
                return build_video_capabilities(video_capability_report());
            });
}

void attach_gif_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::encode_gif, [](hub::Call&, MediaState& state, const EncodeGifRequest& request) {
        return encode_selected_images(state, request);
    });
    on_state(module, contract::decode_gif, [](hub::Call&, MediaState& state, const DecodeGifRequest& request) {
        return summarise_selected_gif(state, request);
    });
    on_state(module, contract::reverse_gif, [](hub::Call&, MediaState& state, const ReverseGifRequest& request) {
        return reverse_selected_gif(state, request);
    });
}

// Audio works in two steps: the plan takes the tokens, a revision, a format and a suffix; the run
// takes no tokens but names the batch by its batch_id and sends the revision and format again, now
// with the edit.
void attach_batch_commands(hub::CommandRegistry::Module& module) {
    on_state(module, contract::plan_audio, [](hub::Call&, MediaState& state, const PlanAudioRequest& request) {
        return plan_audio(state, request.tokens, request.revision, request.format, request.suffix);
    });
    on_state(module, contract::run_audio, [](hub::Call&, MediaState& state, const RunAudioBatchRequest& request) {
        return run_audio_batch(state, request.batch_id, request.revision, request.format, request.edit);
    });
    on_state(module, contract::adjust_subtitles, [](hub::Call&, MediaState& state, const SubtitlesRequest& request) {
        return adjust_subtitles(state, request);
    });
    on_state(module, contract::plan_images, [](hub::Call&, MediaState& state, const PlanImagesRequest& request) {
        return plan_images(state, request.tokens, request.revision, request.format, request.suffix);
    });
    on_state(module, contract::run_images, [](hub::Call&, MediaState& state, const RunImageBatchRequest& request) {
        return run_image_batch(state, request);
    });
}

void attach_queue_commands(hub::CommandRegistry::Module& module) {
    // Inside the handler plan_video is the planning function, while contract::plan_video is the
    // command entry; the nested namespace lets both carry the same name.
    on_state(module, contract::plan_video, [](hub::Call&, MediaState& state, const PlanVideoRequest& request) {
        return plan_video(state, request.tokens, request.revision, request.operation, request.suffix);
    });
    // The planned batch remembers the operation's kind, and the run brings the full operation
    // again. It also sends the tokens with a token_revision of their own, separate from the
    // revision that goes with the batch_id.
    on_state(module, contract::run_video, [](hub::Call&, MediaState& state, const RunVideoBatchRequest& request) {
        return start_video_batch(state, request.batch_id, request.revision, request.tokens, request.token_revision,
                                 request.operation);
    });
    on_state(module, contract::list_batches,
             [](hub::Call&, MediaState& state, const EmptyRequest&) { return state.queue().list(); });
    // This command and the two after it find their batch by batch_id alone and pass on no
    // revision, unlike the video run above.
    on_state(module, contract::failed_items, [](hub::Call&, MediaState& state, const BatchRequest& request) {
        return state.queue().failed_items(request.batch_id);
    });
    on_state(module, contract::stop_batch, [](hub::Call&, MediaState& state, const BatchRequest& request) {
        return state.queue().request_stop(request.batch_id);
    });
    on_state(module, contract::discard_batch, [](hub::Call&, MediaState& state, const BatchRequest& request) {
        return state.queue().discard(request.batch_id);
    });
}

// Registers the whole command set on one module, so all handlers share one sentence for an
// unavailable state. That sentence is given as a lambda and is therefore rendered when it is asked
// for, not at registration.
void attach_media_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return render(MediaError::of(MediaError::Code::StateUnavailable).message()); });
    // pick already fails with a hub refusal, while the state fails with an error of its own that
    // hub::message_of converts. Both meet in hub::Outcome, which is why the folder and file
    // commands here do not return a MediaResult.
    on_state(module, contract::pick_files,
             [](hub::Call& call, MediaState& state, const EmptyRequest&) -> hub::Outcome<PickedItems> {
                 Paths files = TRY(pick(call, state, false));
                 return TRY_MAP(state.adopt_picked_files(std::move(files)), hub::message_of);
             });
    on_state(module, contract::pick_output_folder,
             [](hub::Call& call, MediaState& state, const EmptyRequest&) -> hub::Outcome<std::string> {
                 const Paths folders = TRY(pick(call, state, true));
                 // Only the first folder is used if several come back. front() needs no check
                 // because pick refuses an empty selection.
                 return TRY_MAP(state.set_output_folder(folders.front()), hub::message_of);
             });
    // An empty optional is a valid answer here and is kept apart from a failure, which arrives as
    // an error sentence.
    on_state(module, contract::output_folder,
             [](hub::Call&, MediaState& state, const EmptyRequest&) -> hub::Outcome<std::optional<std::string>> {
                 return TRY_MAP(state.output_folder_label(), hub::message_of);
             });
    attach_inspection_commands(module);
    attach_gif_commands(module);
    attach_batch_commands(module);
    attach_queue_commands(module);
}

// What the intents ask of the media state.
class MediaNeighbours final : public MediaIntentPort {
public:
    explicit MediaNeighbours(std::shared_ptr<MediaState> state) : state_(std::move(state)) {}
    // There are three outcomes: a path, an empty optional, or a Message. Turning the error into a
    // Message here keeps MediaError out of what the intents have to know.
    std::expected<std::optional<std::filesystem::path>, Message> chosen_output_folder() override {
        auto folder = state_->chosen_output_folder();
        if (!folder) return std::unexpected(folder.error().message());
        // The expected is known to hold a value by now, so only its optional is moved out; an
        // empty one stays empty and is still a success.
        return std::move(*folder);
    }

private:
    // Shared ownership keeps the state alive for as long as the port exists, whatever order the
    // two are released in.
    std::shared_ptr<MediaState> state_;
};

// Builds the state and hands over two objects: the state itself, which the commands and the exit
// step look up, and the narrower port for the intents.
std::expected<void, std::string> start_media(const hub::StartContext& start) {
    // The work port goes into the state's constructor, so it has to exist first. Without it the
    // start fails before anything of the media app has been handed over.
    auto work = start.states.find<app_work::AppWorkPort>();
    if (!work) return std::unexpected(std::string("the media app: the apps' work port is not built yet"));
    auto state = std::make_shared<MediaState>(start.data_folder, std::move(work), start.ports.environment);
    // This has to come before the state is moved into manage below; a moved-from shared_ptr is
    // empty, and the port would then hold no state.
    auto neighbours = std::make_shared<MediaNeighbours>(state);
    // A failure returns at once, so the intents' port is not offered when the state itself could
    // not be handed over.
    TRY_VOID(start.manage(std::move(state)));
    return start.manage<MediaIntentPort>(neighbours);
}

// Raises the stop flag of every running batch (queued and finished ones stay as they are).
void stop_batches_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<MediaState>();
    // Without a state there is no queue and so nothing to stop; this case adds no failure.
    if (!state) return;
    // A failed stop is appended to the list, leaving entries already there untouched.
    // into_message() can only be called on an rvalue, hence the std::move on the error, and its
    // text becomes the inner part of the app's own sentence.
    if (auto stopped = state->queue().stop_running_batches(); !stopped)
        failures.push_back(render(Message::key("backend.apps.main.zelvoMultimedia",
                                               {{"failure", std::move(stopped.error()).into_message()}})));
}

}  // namespace

constexpr hub::SettingsFile media_settings[] = {{"com.zelvo.media", "media"}};

// constinit makes the build fail unless the descriptor can be initialised at compile time, so its
// use does not depend on the order in which translation units are initialised. The extern
// declaration in media.hpp gives this const object external linkage; without it the name would be
// local to this file.
constinit const hub::ModuleDescriptor media_descriptor{
    .name = "media",
    .id = "com.zelvo.media",
    .tab_place = 11,
    .start = start_media,
    .attach_commands = attach_media_commands,
    .exit = {.ask_to_stop = {60, stop_batches_for_exit}},
    .settings = media_settings,
};

}  // namespace zelvo::apps::media
