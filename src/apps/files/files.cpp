#include "apps/files/files_state.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "apps/files/browse.hpp"
#include "apps/files/inside_roots.hpp"
#include "apps/files/staging_folder.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "platform/folder_changes.hpp"
#include "platform/trash.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

std::string internal_state_text() { return i18n::translate("backend.files.main.zelvoInternalStateHas"); }

std::string closing_text(StartKind kind) {
    switch (kind) {
        case StartKind::Operation: return i18n::translate("backend.files.main.zelvoFilesIsClosing");
        case StartKind::Search: return i18n::translate("backend.files.main.zelvoFilesIsClosing2");
        case StartKind::Watch: return i18n::translate("backend.files.main.zelvoFilesIsClosing3");
        case StartKind::Roots: break;
    }
    return {};
}

// The largest `id` of the stored history entries; 0 when there are none or the history
// cannot be read.
std::uint64_t largest_history_id(const RecordStore& store) {
    auto history = store.load_collection("history");
    if (!history) {
        log_warn("files: the history could not be read, history ids start at 1: {}", history.error().describe());
        return 0;
    }
    std::uint64_t largest = 0;
    for (const json::Value& record : history->records) {
        if (!record.is_object()) continue;
        const auto id = record.find("id");
        if (id != record.end() && id->is_number_unsigned()) largest = std::max(largest, id->get<std::uint64_t>());
    }
    return largest;
}

std::expected<std::filesystem::path, hub::Refusal> resolve_path(const HandleStore& handles,
                                                                std::span<const std::filesystem::path> roots,
                                                                std::string_view token, HandleKind kind,
                                                                std::string_view not_a_path_key) {
    auto target = handles.resolve(token, app_work::AppId::Files, kind);
    if (!target) return std::unexpected(target.error().message());
    const auto* path = std::get_if<std::filesystem::path>(&*target);
    if (!path) return std::unexpected(Message::key(std::string(not_a_path_key)));
    if (auto reachable = check_reachable(roots, *path); !reachable) return std::unexpected(reachable.error().message());
    return *path;
}

}  // namespace

std::expected<void, hub::Refusal> check_selection_revision(const HandleStore& handles, std::uint64_t revision) {
    const auto generation = handles.current_generation(app_work::AppId::Files);
    if (!generation) return std::unexpected(generation.error().message());
    if (*generation != revision) return std::unexpected(Message::key("backend.files.main.selectionHasChangedReview"));
    return {};
}

std::expected<std::filesystem::path, hub::Refusal> resolve_file(const HandleStore& handles,
                                                                std::span<const std::filesystem::path> roots,
                                                                std::string_view token) {
    return resolve_path(handles, roots, token, HandleKind::File, "backend.files.main.thisItemIsNot2");
}

std::expected<std::filesystem::path, hub::Refusal> resolve_folder(const HandleStore& handles,
                                                                  std::span<const std::filesystem::path> roots,
                                                                  std::string_view token) {
    return resolve_path(handles, roots, token, HandleKind::Folder, "backend.files.main.thisItemIsNot");
}

RecordStore files_record_store(const std::filesystem::path& data_folder) {
    return RecordStore(data_folder, app_work::AppId::Files, app_collection_names(app_work::AppId::Files),
                       StoreLimits{.max_bytes = 8 * 1024 * 1024, .max_records = 20'000, .max_record_bytes = 262'144});
}

std::shared_ptr<FilesState> FilesState::create(const std::filesystem::path& data_folder,
                                               std::shared_ptr<app_work::AppWorkPort> work_port,
                                               std::shared_ptr<const platform::Environment> environment,
                                               std::shared_ptr<const Clock> clock,
                                               std::shared_ptr<platform::Trash> trash,
                                               std::shared_ptr<platform::FolderChanges> folder_changes) {
    RecordStore store = files_record_store(data_folder);
    const std::uint64_t next_history_id = saturating_add(largest_history_id(store), 1);
    if (!folder_changes) folder_changes = platform::make_inotify_folder_changes();
    if (!trash) trash = platform::make_freedesktop_trash();
    return std::shared_ptr<FilesState>(new FilesState(std::move(store), std::move(work_port), std::move(environment),
                                                      std::move(clock), std::move(trash), std::move(folder_changes),
                                                      next_history_id));
}

FilesState::FilesState(RecordStore store, std::shared_ptr<app_work::AppWorkPort> work_port,
                       std::shared_ptr<const platform::Environment> environment, std::shared_ptr<const Clock> clock,
                       std::shared_ptr<platform::Trash> trash, std::shared_ptr<platform::FolderChanges> folder_changes,
                       std::uint64_t next_history_id)
    : store_(std::move(store)),
      work_port_(std::move(work_port)),
      environment_(std::move(environment)),
      clock_(std::move(clock)),
      trash_(std::move(trash)),
      folder_changes_(std::move(folder_changes)),
      next_history_id_(next_history_id) {}

FilesState::~FilesState() { (void)close(); }  // a poisoned lock leaves nothing to stop

std::expected<FilesState::Guard, std::string> FilesState::lock() {
    auto guard = data_.lock();
    if (!guard) return std::unexpected(internal_state_text());
    return std::move(*guard);
}

std::expected<std::vector<std::filesystem::path>, std::string> FilesState::roots() {
    auto data = TRY(lock());
    if (!data->roots) return std::unexpected(i18n::translate("backend.files.main.youHaveNotYet"));
    return *data->roots;
}

std::expected<std::vector<std::filesystem::path>, std::string> FilesState::roots_or_none() {
    auto data = TRY(lock());
    return data->roots.value_or(std::vector<std::filesystem::path>{});
}

std::expected<void, std::string> FilesState::remember_plan(const PlanStore& plans, std::uint64_t plan_id,
                                                           PlanKind kind) {
    auto data = TRY(lock());
    std::erase_if(data->plans, [&](const auto& kept) { return !plans.holds(kept.first); });
    data->plans.insert_or_assign(plan_id, std::move(kind));
    return {};
}

std::shared_ptr<FolderWatch> FilesState::find_watch(std::uint64_t watch_id) {
    auto data = data_.lock();
    if (!data) return nullptr;
    const auto found = (*data)->watches.find(watch_id);
    return found == (*data)->watches.end() ? nullptr : found->second;
}

std::expected<ChosenFolders, Message> FilesState::choose_roots(HandleStore& handles,
                                                               std::vector<std::filesystem::path> folders) {
    auto start = begin_start(StartKind::Roots);
    if (!start) return std::unexpected(Message::fixed(start.error()));
    auto roots = validate_picked_roots(std::move(folders), *environment_);
    if (!roots) return std::unexpected(roots.error().message());
    {
        auto data = data_.lock();
        if (!data) return std::unexpected(Message::key("backend.files.main.zelvoInternalStateHas"));
        for (const auto& [id, watch] : (*data)->watches) watch->request_stop();
    }
    if (auto renewed = handles.renew_selection(app_work::AppId::Files); !renewed)
        return std::unexpected(renewed.error().message());
    auto issued =
        issue_picked_file_handles(handles, app_work::AppId::Files, HandleKind::Folder, *roots, *roots, *environment_);
    if (!issued) return std::unexpected(issued.error().message());
    sweep_base_folders(*roots, started_);
    auto data = data_.lock();
    if (!data) return std::unexpected(Message::key("backend.files.main.zelvoInternalStateHas"));
    (*data)->roots = std::move(*roots);
    return ChosenFolders{std::move(issued->tokens), std::move(issued->labels), issued->revision};
}

std::expected<std::vector<std::string>, std::string> FilesState::issue_child_handles(
    HandleStore& handles, const std::filesystem::path& folder, std::span<const std::string> names, HandleKind kind) {
    const auto current_roots = TRY(roots());
    std::vector<std::string> tokens;
    for (const std::string& name : names) {
        auto child = child_path_in_roots(current_roots, folder, name, *environment_);
        if (!child) return std::unexpected(child.error().message());
        auto token = handles.issue(app_work::AppId::Files, kind, std::move(*child), handle_lifetime_ms);
        if (!token) return std::unexpected(render(token.error().message()));
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

std::expected<FilesState::StartGuard, std::string> FilesState::begin_start(StartKind kind) {
    auto start = start_lock_.lock();
    if (!start) return std::unexpected(internal_state_text());
    const bool closing = TRY(lock())->closing;
    if (closing && kind != StartKind::Roots) return std::unexpected(closing_text(kind));
    return std::move(*start);
}

std::expected<void, std::string> FilesState::close() {
    // Waiting for the start lock lets a start under way finish first.
    auto start = start_lock_.lock();
    if (!start) return std::unexpected(internal_state_text());
    auto data = TRY(lock());
    data->closing = true;
    for (const auto& [id, search] : data->searches) search->cancel.store(true);
    for (const auto& [id, operation] : data->operations) {
        if (auto progress = operation->progress.lock()) operation->cancel.store(true);
    }
    for (const auto& [id, watch] : data->watches) watch->request_stop();
    return {};
}

std::expected<void, std::string> FilesState::shutdown(std::chrono::milliseconds grace) {
    TRY_VOID(close());
    std::vector<std::shared_ptr<FolderWatch>> watches;
    {
        auto data = TRY(lock());
        for (const auto& [id, watch] : data->watches) watches.push_back(watch);
    }
    const std::uint64_t deadline =
        saturating_add(clock_->now_ms(), static_cast<std::uint64_t>(std::max<std::int64_t>(grace.count(), 0)));
    std::expected<void, std::string> first_failure;
    for (const auto& watch : watches) {
        const std::uint64_t now = clock_->now_ms();
        const auto left = std::chrono::milliseconds(deadline > now ? deadline - now : 0);
        auto waited = watch->wait_for_thread(left);
        if (!waited && first_failure) first_failure = std::unexpected(std::move(waited).error());
    }
    return first_failure;
}

}  // namespace zelvo::apps::files
