// The files app's registration with the hub and the handlers of its routed commands.
#include <memory>

#include <nlohmann/json.hpp>

#include "apps/files/browse.hpp"
#include "apps/files/files.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/files_records.hpp"
#include "apps/files/files_tags.hpp"
#include "apps/files/handoff.hpp"
#include "apps/files/organise.hpp"
#include "apps/files/previews.hpp"
#include "apps/files/search.hpp"
#include "apps/files/watcher.hpp"
#include "apps/shared/picker.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/handler_kit.hpp"
#include "hub/host.hpp"
#include "hub/module.hpp"
#include "platform/dialogs.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

std::expected<void, std::string> start_files(const hub::StartContext& start) {
    auto work_port = start.states.find<app_work::AppWorkPort>();
    if (!work_port) return std::unexpected(std::string("the files app: the apps' work port is not built yet"));
    auto state = FilesState::create(start.data_folder, std::move(work_port), start.ports.environment);
    TRY_VOID(start.manage(state));
    return start.manage<FilesIntentPort>(state);
}

// A handler that reads `request` as Request, takes the files state and hands both to `work`.
template <class Request, class Work>
hub::Handler on_files(Work work) {
    return [work = std::move(work)](hub::Call& call) -> hub::Reply {
        const Request request = TRY(call.request<Request>(hub::KeyOrder::Sorted));
        const auto files = TRY(call.state<FilesState>("files"));
        return work(call, *files, request);
    };
}

void attach_tag_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_list_tags", on_files<EmptyRequest>([](hub::Call&, FilesState& files, const EmptyRequest&) {
                      return hub::reply(list_tags(files), tags_to_json);
                  }));
    module.attach("zelvo_files_add_tag",
                  on_files<AddTagRequest>([](hub::Call& call, FilesState& files,
                                             const AddTagRequest& request) -> hub::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handles"));
                      return hub::reply(add_tag(files, *handles, request, now_unix_ms()), tags_to_json);
                  }));
    module.attach("zelvo_files_remove_tag",
                  on_files<RemoveTagRequest>([](hub::Call&, FilesState& files, const RemoveTagRequest& request) {
                      return hub::reply(remove_tag(files, request.tag_id), tags_to_json);
                  }));
}

json::Value root_selection(const ChosenFolders& chosen) {
    return json::Value::object(
        {{"revision", chosen.revision}, {"rootTokens", chosen.tokens}, {"rootLabels", chosen.labels}});
}

hub::Reply choose_roots(hub::Call& call, FilesState& files) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    hub::Host* host = call.app().host();
    auto picked = TRY_MAP(pick_folders(call.app().runtime(), host ? host->dialogs() : nullptr,
                                       platform::OpenDialogRequest{}, files.environment()),
                          hub::message_of);
    return hub::reply(files.choose_roots(*handles, std::move(picked)), root_selection);
}

// The folder a browsing request names, after its selection revision was checked.
std::expected<std::filesystem::path, std::string> requested_folder(const HandleStore& handles, FilesState& files,
                                                                   std::uint64_t revision,
                                                                   std::string_view folder_token) {
    TRY_VOID(check_selection_revision(handles, revision));
    return resolve_folder(handles, TRY(files.roots()), folder_token);
}

hub::Reply list_folder(hub::Call& call, FilesState& files, const ListFolderRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    TRY_VOID(check_selection_revision(*handles, request.revision));
    const auto roots = TRY(files.roots());
    const auto folder = TRY(resolve_folder(*handles, roots, request.folder_token));
    return hub::reply(list_directory(roots, folder, request.options, files.environment()));
}

hub::Reply open_child(hub::Call& call, FilesState& files, const OpenChildRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    const auto folder = TRY(requested_folder(*handles, files, request.revision, request.folder_token));
    const auto tokens = TRY(files.issue_child_handles(*handles, folder, std::span(&request.name, 1), HandleKind::Folder));
    if (tokens.empty()) return std::unexpected(i18n::translate("backend.files.main.couldNotOpenThis"));
    return json::Value(tokens.front());
}

hub::Reply adopt_children(hub::Call& call, FilesState& files, const AdoptChildrenRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    const auto folder = TRY(requested_folder(*handles, files, request.revision, request.folder_token));
    return json::to_value(TRY(files.issue_child_handles(*handles, folder, request.names, HandleKind::File)));
}

void attach_browse_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_choose_roots", on_files<EmptyRequest>([](hub::Call& call, FilesState& files,
                                                                         const EmptyRequest&) { return choose_roots(call, files); }));
    module.attach("zelvo_files_list_folder", on_files<ListFolderRequest>(list_folder));
    module.attach("zelvo_files_open_child", on_files<OpenChildRequest>(open_child));
    module.attach("zelvo_files_adopt_children", on_files<AdoptChildrenRequest>(adopt_children));
}

// The status first, then the outcome: the status may still say running when the outcome is there.
hub::Reply search_results(FilesState& files, std::uint64_t search_id) {
    const SearchStatus status = TRY(files.search_status(search_id));
    const auto outcome = TRY(files.search_results(search_id));
    return json::to_value(search_results_of(status, outcome));
}

void attach_search_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_start_search",
                  on_files<StartSearchRequest>([](hub::Call& call, FilesState& files,
                                                  const StartSearchRequest& request) -> hub::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handles"));
                      return hub::reply(files.start_search(*handles, request));
                  }));
    module.attach("zelvo_files_search_status",
                  on_files<SearchRequest>([](hub::Call&, FilesState& files, const SearchRequest& request) {
                      return hub::reply(files.search_status(request.search_id));
                  }));
    module.attach("zelvo_files_search_results",
                  on_files<SearchRequest>([](hub::Call&, FilesState& files, const SearchRequest& request) {
                      return search_results(files, request.search_id);
                  }));
    module.attach("zelvo_files_cancel_search",
                  on_files<SearchRequest>([](hub::Call&, FilesState& files, const SearchRequest& request) {
                      return hub::reply(files.cancel_search(request.search_id));
                  }));
}

// A preview: reads the request, takes the handle store, the plan store and the files state.
template <class Request>
hub::Handler on_preview(std::expected<json::Value, std::string> (*preview)(const HandleStore&, PlanStore&,
                                                                             FilesState&, const Request&)) {
    return on_files<Request>([preview](hub::Call& call, FilesState& files, const Request& request) -> hub::Reply {
        const auto handles = TRY(call.state<HandleStore>("handles"));
        const auto plans = TRY(call.state<PlanStore>("plans"));
        return hub::reply(preview(*handles, *plans, files, request));
    });
}

hub::Reply start_operation(hub::Call& call, FilesState& files, const StartOperationRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    const auto plans = TRY(call.state<PlanStore>("plans"));
    const auto destination = TRY(resolve_folder(*handles, TRY(files.roots()), request.destination_token));
    return hub::reply(files.start_operation(*plans, request.plan_id, request.revision, destination));
}

hub::Reply discard_plan(hub::Call& call) {
    const PlanRequest request = TRY(call.request<PlanRequest>(hub::KeyOrder::Sorted));
    const auto plans = TRY(call.state<PlanStore>("plans"));
    return hub::reply(plans->remove(request.plan_id));
}

void attach_plan_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_preview_transfer", on_preview<PreviewTransferRequest>(preview_transfer));
    module.attach("zelvo_files_preview_compress", on_preview<PreviewCompressRequest>(preview_compress));
    module.attach("zelvo_files_preview_extract", on_preview<PreviewExtractRequest>(preview_extract));
    module.attach("zelvo_files_preview_recycle", on_preview<PreviewRecycleRequest>(preview_recycle));
    module.attach("zelvo_files_preview_rename", on_preview<PreviewRenameRequest>(preview_rename));
    module.attach("zelvo_files_start_operation", on_files<StartOperationRequest>(start_operation));
    module.attach("zelvo_files_operation_status",
                  on_files<OperationRequest>([](hub::Call&, FilesState& files, const OperationRequest& request) {
                      return hub::reply(files.operation_status(request.operation_id));
                  }));
    module.attach("zelvo_files_cancel_operation",
                  on_files<OperationRequest>([](hub::Call&, FilesState& files, const OperationRequest& request) {
                      return hub::reply(files.cancel_operation(request.operation_id));
                  }));
    module.attach("zelvo_files_discard_plan", discard_plan);
}

void attach_history_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_history", on_files<EmptyRequest>([](hub::Call&, FilesState& files, const EmptyRequest&) {
                      return hub::reply(history_list(files));
                  }));
    module.attach("zelvo_files_evaluate_undo",
                  on_files<UndoRequest>([](hub::Call&, FilesState& files, const UndoRequest& request) {
                      return hub::reply(evaluate_history_undo(files, request));
                  }));
    module.attach("zelvo_files_preview_undo",
                  on_files<UndoRequest>([](hub::Call& call, FilesState& files,
                                           const UndoRequest& request) -> hub::Reply {
                      const auto plans = TRY(call.state<PlanStore>("plans"));
                      return hub::reply(preview_undo(*plans, files, request));
                  }));
}

hub::Reply start_watcher(hub::Call& call, FilesState& files, const StartWatcherRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    const auto folder = TRY(requested_folder(*handles, files, request.revision, request.folder_token));
    return hub::reply(files.start_watcher(folder, request.rules));
}

hub::Reply prepare_watcher_event(hub::Call& call, FilesState& files, const WatcherEventRequest& request) {
    const auto handles = TRY(call.state<HandleStore>("handles"));
    const auto plans = TRY(call.state<PlanStore>("plans"));
    TRY_VOID(check_selection_revision(*handles, request.revision));
    return hub::reply(files.prepare_watcher_event(*plans, request.watcher_id, request.event_id));
}

void attach_watch_commands(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_files_simulate_rules",
                  on_files<SimulateRulesRequest>([](hub::Call& call, FilesState& files,
                                                    const SimulateRulesRequest& request) -> hub::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handles"));
                      return hub::reply(simulate_rules(*handles, files, request));
                  }));
    module.attach("zelvo_files_start_watcher", on_files<StartWatcherRequest>(start_watcher));
    module.attach("zelvo_files_stop_watcher",
                  on_files<WatcherRequest>([](hub::Call&, FilesState& files, const WatcherRequest& request) {
                      return hub::reply(files.stop_watch(request.watcher_id));
                  }));
    module.attach("zelvo_files_watcher_status",
                  on_files<WatcherRequest>([](hub::Call&, FilesState& files, const WatcherRequest& request) {
                      return hub::reply(files.watcher_status(request.watcher_id));
                  }));
    module.attach("zelvo_files_watcher_events",
                  on_files<WatcherRequest>([](hub::Call&, FilesState& files, const WatcherRequest& request) {
                      return hub::reply(files.watcher_events(request.watcher_id));
                  }));
    module.attach("zelvo_files_prepare_watcher_event", on_files<WatcherEventRequest>(prepare_watcher_event));
}

// A read-only command on the selection: reads the request, takes the handle store and the
// base folders of the files state.
template <class Request, class Answer>
hub::Handler on_selection(std::expected<Answer, std::string> (*work)(const HandleStore&,
                                                                       std::span<const std::filesystem::path>,
                                                                       const Request&)) {
    return on_files<Request>([work](hub::Call& call, FilesState& files, const Request& request) -> hub::Reply {
        const auto handles = TRY(call.state<HandleStore>("handles"));
        return hub::reply(work(*handles, TRY(files.roots()), request));
    });
}

void attach_files_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return i18n::translate("backend.files.main.zelvoInternalStateHas"); });
    attach_browse_commands(module);
    attach_tag_commands(module);
    attach_search_commands(module);
    attach_plan_commands(module);
    attach_history_commands(module);
    attach_watch_commands(module);
    module.attach("zelvo_files_compare_folders", on_selection<CompareRequest>(compare_selected_folders));
    module.attach("zelvo_files_prepare_handoff", on_selection<HandoffRequest>(prepare_handoff));
}

// How long the exit waits for the file workers to end.
constexpr std::chrono::milliseconds workers_shutdown_limit = std::chrono::seconds(5);

void stop_watchers_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<FilesState>();
    if (!state) return;
    if (auto stopped = state->stop_watcher(); !stopped)
        failures.push_back(i18n::translate_with("backend.apps.main.zelvoFiles", {{"failure", stopped.error()}}));
}

void shut_down_workers_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    const auto state = app.states().find<FilesState>();
    if (!state) return;
    if (auto stopped = state->shutdown(workers_shutdown_limit); !stopped)
        failures.push_back(i18n::translate_with("backend.appLifecycle.zelvoFiles", {{"error", stopped.error()}}));
}

void end_for_exit(const hub::AppHandle& app, std::vector<std::string>& failures) {
    stop_watchers_for_exit(app, failures);
    shut_down_workers_for_exit(app, failures);
}

}  // namespace

constexpr hub::SettingsFile files_settings[] = {{"com.zelvo.files", "files"}};

constinit const hub::ModuleDescriptor files_descriptor{
    .name = "files",
    .id = "com.zelvo.files",
    .page_folder = "files",
    .tab_place = 10,
    .start = start_files,
    .attach_commands = attach_files_commands,
    .exit = {.ask_to_stop = {50, stop_watchers_for_exit},
             .wind_down = {20, shut_down_workers_for_exit},
             .loop_end = {40, end_for_exit}},
    .settings = files_settings,
};

}  // namespace zelvo::apps::files
