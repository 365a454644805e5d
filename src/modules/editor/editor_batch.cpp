/*
 * Carries a batch from a picked folder to written files: grant_folder trades the folder for a
 * token, plan spends the token and stores the decoded items, start moves them to the running map,
 * and write_batch_items writes them. Tokens, planned and running batches sit in three separately
 * locked maps; code that holds two locks takes planned_ first. The operation and the running map
 * share one cancel flag, so a cancel reaches the writing loop without a lock there.
 */
#include "modules/editor/editor_batch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::editor {
namespace {

namespace fs = std::filesystem;

// The catalogue keys of an item's outcome.
constexpr std::string_view collision_in_plan = "backend.editorBatch.collisionInPlan";
constexpr std::string_view collision_before_write = "backend.editorBatch.collisionBeforeWrite";
constexpr std::string_view folder_changed = "backend.editorBatch.folderChanged";
constexpr std::string_view write_failed = "backend.editorBatch.writeFailed";

// One process-wide counter for folder tokens and operation ids.
std::atomic<std::uint64_t> next_batch_number{1};

// Prefix ebf, process 4242 and counter 7 give ebf_4242_7; the shared counter keeps ids of one
// process apart.
std::string next_id(std::string_view prefix) {
    return fmt::format("{}_{}_{}", prefix, ::getpid(), next_batch_number.fetch_add(1));
}

std::string translated(std::string_view key) { return render(Message::key(std::string(key))); }

std::unexpected<EditorFileError> refuse(FileRefusal refusal) { return std::unexpected(EditorFileError(refusal)); }

// Whether something is at `name` in the folder, following links.
bool exists_in(int folder, const std::string& name) {
    struct stat status {};
    // A dangling link or a failed lookup also reads as absent, so false is no proof that the name
    // is free.
    return ::fstatat(folder, name.c_str(), &status, 0) == 0;
}

// The pinned descriptor still is the directory the path names.
bool grant_still_holds(const BatchFolderGrant& grant) {
    // Runs before the stat below, which follows links and would accept a link leading to the same
    // directory.
    if (!check_batch_folder(grant.path)) return false;
    struct stat status {};
    if (::stat(grant.path.c_str(), &status) != 0) return false;
    return status.st_dev == grant.device && status.st_ino == grant.inode;
}

BatchWriteStatus write_item(const BatchFolderGrant& grant, const PlannedBatchItem& item) {
    if (item.file_name.empty() || !is_valid_utf8(item.file_name)) return BatchWriteStatus::Failed;
    const int folder = grant.folder.get();
    const auto pid = ::getpid();
    // Created in the target folder, so the final rename stays within one directory. For a.txt,
    // process 4242 and counter 3 the name is .a.txt.4242-3.zelvobatchtmp.
    auto temporary = file_ops::create_new_file(
        folder,
        [&](std::uint64_t counter) { return fmt::format(".{}.{}-{}.zelvobatchtmp", item.file_name, pid, counter); },
        O_WRONLY | O_CLOEXEC, 0666);
    if (!temporary) return BatchWriteStatus::Failed;
    // The chain stops at the first failure and the rename comes last, so the item's own name
    // appears only once its bytes are written, synced and closed.
    const bool written = file_ops::write_all(temporary->fd.get(), item.bytes) && file_ops::sync(temporary->fd.get()) &&
                         file_ops::close_file(temporary->fd) &&
                         file_ops::rename_no_replace_at(folder, temporary->name, folder, item.file_name);
    // After a rename the name is gone already; after a failure this drops the partial copy.
    (void)::unlinkat(folder, temporary->name.c_str(), 0);
    return written ? BatchWriteStatus::Written : BatchWriteStatus::Failed;
}

std::string detail_of(BatchWriteStatus status, bool planned_collision, bool folder_refused) {
    switch (status) {
        case BatchWriteStatus::Written: return translated("backend.editorFiles.fileSavedAtomically");
        case BatchWriteStatus::Cancelled: return translated("backend.editorFiles.batchWasCancelledBefore");
        case BatchWriteStatus::Collision:
            return translated(planned_collision ? collision_in_plan : collision_before_write);
        case BatchWriteStatus::Failed: return translated(folder_refused ? folder_changed : write_failed);
    }
    return translated(write_failed);
}

}  // namespace

// Walks from the path up to its root: /data/out is examined as /data/out, /data and /. lstat looks
// at the component itself, where is_directory has followed the links.
std::expected<void, EditorFileError> check_batch_folder(const fs::path& path) {
    std::error_code error;
    if (!fs::is_directory(path, error)) return refuse(FileRefusal::InvalidDestination);
    for (fs::path component = path;; component = component.parent_path()) {
        struct stat followed {};
        if (::stat(component.c_str(), &followed) == 0) {
            struct stat own {};
            if (::lstat(component.c_str(), &own) != 0 || S_ISLNK(own.st_mode))
                return refuse(FileRefusal::InvalidDestination);
        }
        if (component == component.parent_path()) break;
    }
    return {};
}

BatchWriteResult write_batch_items(const std::string& operation_id, const BatchOperation& operation) {
    BatchWriteResult result{operation_id, false, {}};
    result.items.reserve(operation.items.size());
    bool stop = false;
    for (const PlannedBatchItem& item : operation.items) {
        BatchWriteStatus status = BatchWriteStatus::Cancelled;
        bool folder_refused = false;
        // Tested ahead of the collision, so after a stop even a planned collision is reported as
        // Cancelled. The flag is read once per item: a write under way is finished first.
        if (stop || operation.cancel->load()) {
            stop = true;
        } else if (item.collision) {
            status = BatchWriteStatus::Collision;
        } else if (!grant_still_holds(*operation.grant)) {
            status = BatchWriteStatus::Failed;
            // Ends the batch, unlike a failed write: with three ready items and the folder moved
            // before the second, the outcomes are Written, Failed, Cancelled.
            folder_refused = stop = true;
        } else if (exists_in(operation.grant->folder.get(), item.file_name)) {
            status = BatchWriteStatus::Collision;
        } else {
            status = write_item(*operation.grant, item);
        }
        result.items.push_back({item.index, item.file_name, status, detail_of(status, item.collision, folder_refused)});
    }
    // Also true after a folder refusal, and still false when the cancel comes during the last
    // item, as no later item reads the flag.
    result.cancelled = stop;
    return result;
}

EditorBatches::RunningGuard::~RunningGuard() {
    // A moved-from guard holds a null pointer, so the entry is erased once, by the guard that took
    // it over.
    if (running_ == nullptr) return;
    running_->lock_ignoring_poison()->erase(id_);
}

std::expected<std::string, EditorFileError> EditorBatches::grant_folder(const fs::path& path) {
    if (shutting_down_.load()) return refuse(FileRefusal::BatchBusy);
    if (!path.is_absolute()) return refuse(FileRefusal::InvalidDestination);
    TRY_VOID(check_batch_folder(path));
    // O_NOFOLLOW refuses a link at the last component only; the checks before and after the open
    // cover the parents, the second one catching a link put there in between.
    auto folder = file_ops::open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (!folder || ::fstat(folder->get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return refuse(FileRefusal::InvalidDestination);
    TRY_VOID(check_batch_folder(path));
    auto grant = std::make_shared<const BatchFolderGrant>(
        BatchFolderGrant{path, std::move(*folder), status.st_dev, status.st_ino});
    std::string token = next_id("ebf");
    auto tokens = tokens_.lock();
    if (!tokens) return refuse(FileRefusal::DataFolderUnavailable);
    // The map is ordered by the tokens' bytes: the first is the one that goes.
    if ((*tokens)->size() >= max_folder_tokens) (*tokens)->erase((*tokens)->begin());
    (*tokens)->emplace(token, std::move(grant));
    return token;
}

// Single use: the grant leaves the map with the lookup. An unknown, a spent and a displaced token
// all give BatchFolderGone.
std::expected<std::shared_ptr<const BatchFolderGrant>, EditorFileError> EditorBatches::take_folder(
    std::string_view token) {
    if (token.empty() || token.size() > max_folder_token_bytes) return refuse(FileRefusal::InvalidFolderToken);
    auto tokens = tokens_.lock();
    if (!tokens) return refuse(FileRefusal::DataFolderUnavailable);
    const auto found = (*tokens)->find(std::string(token));
    if (found == (*tokens)->end()) return refuse(FileRefusal::BatchFolderGone);
    auto grant = std::move(found->second);
    (*tokens)->erase(found);
    return grant;
}

std::expected<BatchPlan, EditorFileError> EditorBatches::plan(const BeginBatchRequest& request) {
    // Held to the end of the method, so two plans cannot both find the map empty; start and cancel
    // wait meanwhile.
    auto planned = planned_.lock();
    if (!planned) return refuse(FileRefusal::DataFolderUnavailable);
    if (shutting_down_.load() || !(*planned)->empty()) return refuse(FileRefusal::BatchBusy);
    {
        // May be released early: start needs planned_ to add a running entry, and that lock is
        // held here.
        auto running = running_->lock();
        if (!running) return refuse(FileRefusal::DataFolderUnavailable);
        if (!(*running)->empty()) return refuse(FileRefusal::BatchBusy);
    }
    // Spent before the items are judged, so a refusal further down costs the token and the folder
    // must be picked again.
    auto grant = TRY(take_folder(request.folder_token));
    TRY_VOID(check_batch_folder(grant->path));
    if (request.items.empty() || request.items.size() > max_batch_items) return refuse(FileRefusal::InvalidItemCount);

    BatchPlan plan;
    BatchOperation operation{{}, grant};
    plan.items.reserve(request.items.size());
    operation.items.reserve(request.items.size());
    std::uint64_t total = 0;
    std::unordered_set<std::string> folded_names;
    for (std::size_t index = 0; index < request.items.size(); ++index) {
        const BatchItemInput& item = request.items[index];
        // Bounds the text before decoding. 89478488 characters without padding still hold 67108866
        // bytes, two over the limit, hence the second test on the decoded size.
        if (item.base64.size() > max_batch_base64_chars) return refuse(FileRefusal::FileTooLarge);
        auto bytes = decode_base64(item.base64);
        if (!bytes || bytes->empty()) return refuse(FileRefusal::InvalidContent);
        if (bytes->size() > max_batch_bytes) return refuse(FileRefusal::FileTooLarge);
        total += bytes->size();
        if (total > max_batch_bytes) return refuse(FileRefusal::BatchPayloadTooLarge);
        std::string name = export_file_name(item.file_name, item.format);
        // The insert stands left of || so that the name is recorded even when the file exists. Of
        // Notes.txt and notes.txt the second is a Collision, also on a case-sensitive disk.
        const bool collision =
            !folded_names.insert(ascii_lowercase(name)).second || exists_in(grant->folder.get(), name);
        plan.items.push_back(
            {index, name, collision ? BatchPlanStatus::Collision : BatchPlanStatus::Ready,
             translated(collision ? "backend.editorFiles.nameAlreadyExistsOr" : "backend.editorFiles.readyToSaveTo")});
        if (!collision) ++plan.ready_count;
        operation.items.push_back({std::move(name), std::string(bytes->begin(), bytes->end()), index, collision});
    }
    plan.collision_count = plan.items.size() - plan.ready_count;
    // Stored even when ready_count is 0; the batch then blocks further plans until it is run or
    // cancelled.
    plan.operation_id = next_id("ebw");
    (*planned)->emplace(plan.operation_id, std::move(operation));
    return plan;
}

std::expected<std::pair<BatchOperation, EditorBatches::RunningGuard>, EditorFileError> EditorBatches::start(
    const std::string& operation_id) {
    auto planned = planned_.lock();
    if (!planned) return refuse(FileRefusal::DataFolderUnavailable);
    if (shutting_down_.load()) return refuse(FileRefusal::BatchBusy);
    const auto found = (*planned)->find(operation_id);
    if (found == (*planned)->end()) return refuse(FileRefusal::BatchOperationMissing);
    auto running = running_->lock();
    if (!running) return refuse(FileRefusal::DataFolderUnavailable);  // the operation stays planned
    (*running)->emplace(operation_id, found->second.cancel);
    // Follows the copy of the cancel flag into the running map, as the move empties the planned
    // entry's pointer.
    BatchOperation operation = std::move(found->second);
    (*planned)->erase(found);
    return std::pair{std::move(operation), RunningGuard(operation_id, running_)};
}

// Looks in planned_ first, in the direction start moves a batch. The other way round, a batch
// started between the two lookups would be found in neither map.
std::expected<void, EditorFileError> EditorBatches::cancel(const std::string& operation_id) {
    {
        auto planned = planned_.lock();
        if (!planned) return refuse(FileRefusal::DataFolderUnavailable);
        if (const auto found = (*planned)->find(operation_id); found != (*planned)->end()) {
            found->second.cancel->store(true);
            (*planned)->erase(found);
            return {};
        }
    }
    auto running = running_->lock();
    if (!running) return refuse(FileRefusal::DataFolderUnavailable);
    const auto found = (*running)->find(operation_id);
    if (found == (*running)->end()) return refuse(FileRefusal::BatchOperationMissing);
    found->second->store(true);
    return {};
}

std::expected<void, EditorFileError> EditorBatches::cancel_all() {
    // Set before the locks: a plan or start either sees it and refuses, or has stored its batch by
    // the time the lock is free, where the loops below reach it.
    shutting_down_.store(true);
    {
        auto planned = planned_.lock();
        if (!planned) return refuse(FileRefusal::DataFolderUnavailable);
        for (auto& [id, operation] : **planned) operation.cancel->store(true);
    }
    auto running = running_->lock();
    if (!running) return refuse(FileRefusal::DataFolderUnavailable);
    for (auto& [id, flag] : **running) flag->store(true);
    return {};
}

}  // namespace zelvo::editor
