// The files app's registration with the hub and the handlers of its routed commands.
#include <memory>

#include <nlohmann/json.hpp>

#include "apps/files/browse.hpp"
#include "apps/files/files.hpp"
#include "apps/files/files_contract.hpp"
#include "apps/files/files_records.hpp"
#include "apps/files/files_state.hpp"
#include "apps/files/files_tags.hpp"
#include "apps/files/handoff.hpp"
#include "apps/files/organise.hpp"
#include "apps/files/previews.hpp"
#include "apps/files/search.hpp"
#include "apps/files/watcher.hpp"
#include "apps/shared/plans.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

std::expected<void, std::string> start_files(const hub::StartContext& start) {
    auto work_port = start.states.find<app_work::AppWorkPort>();
    if (!work_port) return std::unexpected(std::string("the files app: the apps' work port is not built yet"));
    auto state = FilesState::create(start.data_folder, std::move(work_port), start.ports.environment,
                                    std::make_shared<MonotonicClock>(), start.ports.trash);
    TRY_VOID(start.manage(state));
    return start.manage<FilesIntentPort>(state);
}

using contract::files_contract;
using contract_forms::RootSelection;

// The request (every object's keys in ascending order), read before the objects are taken:
// the files state, then the handle store and the plan store for the commands that use them.
constexpr hub::Reading sorted_first{.order = hub::KeyOrder::Sorted, .request_first = true};
constexpr auto on_state = hub::bind<FilesState>({"files"}, sorted_first);
constexpr auto on_handles = hub::bind<FilesState, HandleStore>({"files", "handles"}, sorted_first);
constexpr auto on_plans = hub::bind<FilesState, PlanStore>({"files", "plans"}, sorted_first);
constexpr auto on_handles_and_plans =
    hub::bind<FilesState, HandleStore, PlanStore>({"files", "handles", "plans"}, sorted_first);

void attach_tag_commands(hub::CommandRegistry::Module& module) {
    on_state.attach<files_contract, "zelvo_files_list_tags">(
        module, [](hub::Call&, FilesState& files, const EmptyRequest&) { return list_tags(files); });
    on_handles.attach<files_contract, "zelvo_files_add_tag">(
        module, [](FilesState& files, HandleStore& handles, const AddTagRequest& request) {
            return add_tag(files, handles, request, now_unix_ms());
        });
    on_state.attach<files_contract, "zelvo_files_remove_tag">(
        module, [](hub::Call&, FilesState& files, const RemoveTagRequest& request) {
            return remove_tag(files, request.tag_id);
        });
}

hub::Outcome<RootSelection> choose_roots(hub::Call& call, FilesState& files, HandleStore& handles,
                                         const EmptyRequest&) {
    auto picked = TRY_MAP(pick_in_host_dialog(call.app(), PickedKind::Folders, files.environment()), hub::refusal_of);
    // A dialog that answered only entries without a path chose nothing.
    if (picked.empty())
        return std::unexpected(hub::refusal_of(PickerError{.code = PickerError::Code::NothingSelected}));
    ChosenFolders chosen = TRY(hub::in_words(files.choose_roots(handles, std::move(picked))));
    return RootSelection{chosen.revision, std::move(chosen.tokens), std::move(chosen.labels)};
}

// The folder a browsing request names, after its selection revision was checked.
hub::Outcome<std::filesystem::path> requested_folder(const HandleStore& handles, FilesState& files,
                                                     std::uint64_t revision, std::string_view folder_token) {
    TRY_VOID(check_selection_revision(handles, revision));
    return resolve_folder(handles, TRY(files.roots()), folder_token);
}

hub::Outcome<FolderListing> list_folder(FilesState& files, HandleStore& handles, const ListFolderRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto roots = TRY(files.roots());
    const auto folder = TRY(resolve_folder(handles, roots, request.folder_token));
    return hub::in_words(list_directory(roots, folder, request.options, files.environment()));
}

hub::Outcome<std::string> open_child(FilesState& files, HandleStore& handles, const OpenChildRequest& request) {
    const auto folder = TRY(requested_folder(handles, files, request.revision, request.folder_token));
    const auto tokens =
        TRY(files.issue_child_handles(handles, folder, std::span(&request.name, 1), HandleKind::Folder));
    if (tokens.empty()) return std::unexpected(Message::key("backend.files.main.couldNotOpenThis"));
    return tokens.front();
}

hub::Outcome<std::vector<std::string>> adopt_children(FilesState& files, HandleStore& handles,
                                                      const AdoptChildrenRequest& request) {
    const auto folder = TRY(requested_folder(handles, files, request.revision, request.folder_token));
    return files.issue_child_handles(handles, folder, request.names, HandleKind::File);
}

void attach_browse_commands(hub::CommandRegistry::Module& module) {
    on_handles.attach<files_contract, "zelvo_files_choose_roots">(module, choose_roots);
    on_handles.attach<files_contract, "zelvo_files_list_folder">(module, list_folder);
    on_handles.attach<files_contract, "zelvo_files_open_child">(module, open_child);
    on_handles.attach<files_contract, "zelvo_files_adopt_children">(module, adopt_children);
}

// The status first, then the outcome: the status may still say running when the outcome is there.
hub::Outcome<SearchResults> search_results(hub::Call&, FilesState& files, const SearchRequest& request) {
    const SearchStatus status = TRY(files.search_status(request.search_id));
    const auto outcome = TRY(files.search_results(request.search_id));
    return search_results_of(status, outcome);
}

// Tokens for the hits of an ended search, so the page can act on them as on listed files
// and open the folder each is in: a folder token per name of its trail, then its own.
hub::Outcome<HitPlace> place_of(HandleStore& handles, FilesState& files, std::span<const std::filesystem::path> roots,
                                const SearchHit& hit) {
    const auto root = hit_root(roots, hit);
    if (!root) return std::unexpected(Message::key("backend.files.main.selectionHasChangedReview"));
    HitPlace place{.hit_id = hit.id, .root_index = *root, .folder_tokens = {}, .file_token = {}};
    std::filesystem::path folder = roots[*root];
    for (const std::string& name : hit.folder_trail) {
        place.folder_tokens.push_back(
            TRY(files.issue_child_handles(handles, folder, std::span(&name, 1), HandleKind::Folder)).at(0));
        folder /= name;
    }
    place.file_token = TRY(files.issue_child_handles(handles, folder, std::span(&hit.name, 1), HandleKind::File)).at(0);
    return place;
}

hub::Outcome<std::vector<HitPlace>> place_hits(FilesState& files, HandleStore& handles,
                                               const PlaceHitsRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    const auto outcome = TRY(files.search_results(request.search_id));
    const auto roots = TRY(files.roots());
    std::vector<HitPlace> places;
    for (const std::uint64_t id : request.hit_ids) {
        // Hits are numbered from 1 in the order found, and kept in that order.
        if (!outcome || id == 0 || id > outcome->hits.size())
            return std::unexpected(Message::key("backend.files.main.thisResultIsNo"));
        places.push_back(TRY(place_of(handles, files, roots, outcome->hits[id - 1])));
    }
    return places;
}

void attach_search_commands(hub::CommandRegistry::Module& module) {
    on_handles.attach<files_contract, "zelvo_files_start_search">(
        module, [](FilesState& files, HandleStore& handles, const StartSearchRequest& request) {
            return files.start_search(handles, request);
        });
    on_state.attach<files_contract, "zelvo_files_search_status">(
        module, [](hub::Call&, FilesState& files, const SearchRequest& request) {
            return files.search_status(request.search_id);
        });
    on_state.attach<files_contract, "zelvo_files_search_results">(module, search_results);
    on_handles.attach<files_contract, "zelvo_files_place_hits">(module, place_hits);
    on_state.attach<files_contract, "zelvo_files_cancel_search">(
        module, [](hub::Call&, FilesState& files, const SearchRequest& request) {
            return files.cancel_search(request.search_id);
        });
}

// A preview: reads the request, takes the files state, the handle store and the plan store.
template <hub::CommandName name, class Request, class Answer>
void on_preview(hub::CommandRegistry::Module& module,
                std::expected<Answer, std::string> (*preview)(const HandleStore&, PlanStore&, FilesState&,
                                                              const Request&)) {
    on_handles_and_plans.template attach<files_contract, name>(
        module, [preview](FilesState& files, HandleStore& handles, PlanStore& plans, const Request& request) {
            return preview(handles, plans, files, request);
        });
}

hub::Outcome<OperationStatus> start_operation(FilesState& files, HandleStore& handles, PlanStore& plans,
                                              const StartOperationRequest& request) {
    const auto destination = TRY(resolve_folder(handles, TRY(files.roots()), request.destination_token));
    return hub::in_words(files.start_operation(plans, request.plan_id, request.revision, destination));
}

// Reads the request before it takes the plan store; needs no files state.
void attach_discard_plan(hub::CommandRegistry::Module& module) {
    constexpr auto on_plan_store = hub::bind<PlanStore>({"plans"}, sorted_first);
    on_plan_store.attach<files_contract, "zelvo_files_discard_plan">(
        module, [](PlanStore& plans, const PlanRequest& request) { return plans.remove(request.plan_id); });
}

void attach_plan_commands(hub::CommandRegistry::Module& module) {
    on_preview<"zelvo_files_preview_transfer">(module, preview_transfer);
    on_preview<"zelvo_files_preview_compress">(module, preview_compress);
    on_preview<"zelvo_files_preview_extract">(module, preview_extract);
    on_preview<"zelvo_files_preview_recycle">(module, preview_recycle);
    on_preview<"zelvo_files_preview_rename">(module, preview_rename);
    on_handles_and_plans.attach<files_contract, "zelvo_files_start_operation">(module, start_operation);
    on_state.attach<files_contract, "zelvo_files_operation_status">(
        module, [](hub::Call&, FilesState& files, const OperationRequest& request) {
            return files.operation_status(request.operation_id);
        });
    on_state.attach<files_contract, "zelvo_files_cancel_operation">(
        module, [](hub::Call&, FilesState& files, const OperationRequest& request) {
            return files.cancel_operation(request.operation_id);
        });
    attach_discard_plan(module);
}

void attach_history_commands(hub::CommandRegistry::Module& module) {
    on_state.attach<files_contract, "zelvo_files_history">(
        module, [](hub::Call&, FilesState& files, const EmptyRequest&) { return history_list(files); });
    on_state.attach<files_contract, "zelvo_files_evaluate_undo">(
        module, [](hub::Call&, FilesState& files, const UndoRequest& request) {
            return evaluate_history_undo(files, request);
        });
    on_plans.attach<files_contract, "zelvo_files_preview_undo">(
        module, [](FilesState& files, PlanStore& plans, const UndoRequest& request) {
            return preview_undo(plans, files, request);
        });
}

hub::Outcome<WatcherStatus> start_watcher(FilesState& files, HandleStore& handles, const StartWatcherRequest& request) {
    const auto folder = TRY(requested_folder(handles, files, request.revision, request.folder_token));
    return hub::in_words(files.start_watcher(folder, request.rules));
}

hub::Outcome<Plan> prepare_watcher_event(FilesState& files, HandleStore& handles, PlanStore& plans,
                                         const WatcherEventRequest& request) {
    TRY_VOID(check_selection_revision(handles, request.revision));
    return hub::in_words(files.prepare_watcher_event(plans, request.watcher_id, request.event_id));
}

void attach_watch_commands(hub::CommandRegistry::Module& module) {
    on_handles.attach<files_contract, "zelvo_files_simulate_rules">(
        module, [](FilesState& files, HandleStore& handles, const SimulateRulesRequest& request) {
            return simulate_rules(handles, files, request);
        });
    on_handles.attach<files_contract, "zelvo_files_start_watcher">(module, start_watcher);
    on_state.attach<files_contract, "zelvo_files_stop_watcher">(
        module, [](hub::Call&, FilesState& files, const WatcherRequest& request) {
            return files.stop_watch(request.watcher_id);
        });
    on_state.attach<files_contract, "zelvo_files_watcher_status">(
        module, [](hub::Call&, FilesState& files, const WatcherRequest& request) {
            return files.watcher_status(request.watcher_id);
        });
    on_state.attach<files_contract, "zelvo_files_watcher_events">(
        module, [](hub::Call&, FilesState& files, const WatcherRequest& request) {
            return files.watcher_events(request.watcher_id);
        });
    on_handles_and_plans.attach<files_contract, "zelvo_files_prepare_watcher_event">(module, prepare_watcher_event);
}

// A read-only command on the selection: reads the request, takes the files state and the
// handle store, and works on the base folders (none before a choice: the command's own checks
// of its request come first).
template <hub::CommandName name, class Request, class Answer>
void on_selection(hub::CommandRegistry::Module& module,
                  std::expected<Answer, std::string> (*work)(const HandleStore&, std::span<const std::filesystem::path>,
                                                             const Request&)) {
    on_handles.template attach<files_contract, name>(
        module, [work](FilesState& files, HandleStore& handles, const Request& request) -> hub::Outcome<Answer> {
            return work(handles, TRY(files.roots_or_none()), request);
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
    on_handles.attach<files_contract, "zelvo_files_compare_folders">(
        module,
        [](FilesState& files, HandleStore& handles,
           const CompareRequest& request) -> std::expected<OperationStatus, std::string> {
            return compare_selected_folders(files, handles, TRY(files.roots_or_none()), request);
        });
    on_selection<"zelvo_files_prepare_handoff">(module, prepare_handoff);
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
    .tab_place = 10,
    .start = start_files,
    .attach_commands = attach_files_commands,
    .exit = {.ask_to_stop = {50, stop_watchers_for_exit},
             .wind_down = {20, shut_down_workers_for_exit},
             .loop_end = {40, end_for_exit}},
    .settings = files_settings,
};

}  // namespace zelvo::apps::files
