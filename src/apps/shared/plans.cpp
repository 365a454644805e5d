#include "apps/shared/plans.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_ops.hpp"
#include "core/parallel.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"
#include "core/threads.hpp"
#include "hub/module.hpp"

namespace zelvo::apps {
namespace {

std::string text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

std::string text_with_error(std::string key, const std::error_code& error) {
    return text(std::move(key), {{"error", error.message()}});
}

// An item's temporary file: created empty and exclusively under a name no other run of this
// process uses (the counter) nor another process (the pid), a name an earlier run left behind
// passed over, and removed when the item ends. After a commit that moved it the name is gone
// and the removal finds nothing. The folder is made when the create finds it missing, so
// the items of a run that has it look at it no more than that.
class TempFile {
public:
    [[nodiscard]] static std::expected<TempFile, std::error_code> create(const std::filesystem::path& folder,
                                                                         std::uint64_t item_id) {
        const auto name_for = [&folder, item_id, pid = ::getpid()](std::uint64_t counter) {
            return (folder / fmt::format(".zelvo-plan-{}-{}-{}.tmp", item_id, pid, counter)).native();
        };
        auto created = file_ops::create_new_file(AT_FDCWD, name_for, O_RDWR, 0666);
        if (!created && created.error() == std::errc::no_such_file_or_directory) {
            std::error_code made;
            std::filesystem::create_directories(folder, made);
            if (made) return std::unexpected(made);
            created = file_ops::create_new_file(AT_FDCWD, name_for, O_RDWR, 0666);
        }
        if (!created) return std::unexpected(created.error());
        return TempFile(std::move(created->name), std::move(created->fd));
    }
    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), file_(std::move(other.file_)) {
        other.path_.clear();
    }
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        std::error_code ignored;  // a temporary file that cannot be removed changes no outcome
        if (!path_.empty()) std::filesystem::remove(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The name is gone (a commit renamed the file into place): nothing is left to remove.
    void moved_away() { path_.clear(); }
    // The file as created, open for reading and writing, once.
    [[nodiscard]] UniqueFd take_file() { return std::move(file_); }

private:
    TempFile(std::filesystem::path path, UniqueFd file) : path_(std::move(path)), file_(std::move(file)) {}
    std::filesystem::path path_;
    UniqueFd file_;
};

// An item staged and verified in its temporary file, waiting for its commit.
struct StagedItem {
    const PlanItem* item;
    TempFile temp;
};

// Steps from the temporary file to the verify; the item was checked and is doable. Its
// outcome when it ends before its commit.
std::variant<ItemOutcome, TempFile> stage_item(const PlanItem& item, const std::filesystem::path& temp_folder,
                                               PlanExecutor& executor, const std::atomic<bool>& stop) {
    const auto failed = [&](std::string message) {
        if (auto reason = executor.skip_reason_after_failure(item))
            return ItemOutcome::create(item, OutcomeKind::Skipped, std::move(reason));
        return ItemOutcome::create(item, OutcomeKind::Failed, std::move(message));
    };
    const auto stopped = [&] {
        return ItemOutcome::create(item, OutcomeKind::Cancelled, text("backend.shared.plan.stoppedBeforeThisItem"));
    };
    auto temp = TempFile::create(temp_folder, item.id);
    if (!temp) return failed(text_with_error("backend.shared.plan.couldNotPrepareTemporary", temp.error()));
    executor.adopt_temp(item, temp->take_file());
    // An executor that watches the stop breaks off within the item; its partial result goes
    // with the temporary file.
    if (auto staged = executor.stage(item, temp->path()); !staged)
        return stop.load() ? stopped() : failed(std::move(staged).error());
    if (stop.load()) return stopped();
    if (auto verified = executor.verify(item, temp->path()); !verified) return failed(std::move(verified).error());
    if (stop.load()) return stopped();
    return std::move(*temp);
}

// The item up to its commit: its outcome when it ends before, else its staged result.
std::variant<ItemOutcome, TempFile> prepare_item(const PlanItem& item, const std::filesystem::path& temp_folder,
                                                 PlanExecutor& executor, const std::atomic<bool>& stop,
                                                 bool& cancelled) {
    if (stop.load()) {
        cancelled = true;
        return ItemOutcome::create(item, OutcomeKind::Cancelled, text("backend.shared.plan.itWasNotStarted"));
    }
    if (item.blocked_reason) return ItemOutcome::create(item, OutcomeKind::Skipped, item.blocked_reason);
    if (auto doable = executor.check(item); !doable)
        return ItemOutcome::create(item, OutcomeKind::Skipped, std::move(doable).error());
    auto staged = stage_item(item, temp_folder, executor, stop);
    if (stop.load()) cancelled = true;
    return staged;
}

// The executor's commit of a staged item; a temporary file the commit moved away is let go.
std::expected<void, std::string> commit_staged(const PlanItem& item, TempFile& temp, PlanExecutor& executor) {
    auto committed = executor.commit(item, temp.path());
    if (committed && executor.commit_moves_temp()) temp.moved_away();
    return committed;
}

ItemOutcome commit_outcome(const PlanItem& item, std::expected<void, std::string> committed) {
    if (!committed) return ItemOutcome::create(item, OutcomeKind::Failed, std::move(committed).error());
    return ItemOutcome::create(item, OutcomeKind::Done, std::nullopt);
}

ItemOutcome run_item(const PlanItem& item, const std::filesystem::path& temp_folder, PlanExecutor& executor,
                     const std::atomic<bool>& stop, bool& cancelled) {
    auto prepared = prepare_item(item, temp_folder, executor, stop, cancelled);
    if (auto* outcome = std::get_if<ItemOutcome>(&prepared)) return std::move(*outcome);
    ItemOutcome outcome = commit_outcome(item, commit_staged(item, std::get<TempFile>(prepared), executor));
    if (stop.load()) cancelled = true;
    return outcome;
}

// For each item, the latest earlier item with the same destination, if any.
std::vector<std::optional<std::size_t>> earlier_same_destination(std::span<const PlanItem> items) {
    std::vector<std::optional<std::size_t>> earlier(items.size());
    std::map<std::filesystem::path, std::size_t> latest;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].destination) continue;
        const auto [at, added] = latest.try_emplace(*items[i].destination, i);
        if (!added) earlier[i] = std::exchange(at->second, i);
    }
    return earlier;
}

// Runs the items of an executor that prepares several at once: `workers` threads take the
// items in plan order and prepare them, and this thread commits each in plan order as soon
// as it and every item before it are prepared. An item whose destination an earlier item
// also has waits until that one is committed, so its check finds the name as one by one
// would. A stop reaches the items not yet taken as "not started", as one by one. Without a
// thread to be had the items run one by one here.
void run_concurrently(std::span<const PlanItem> items, const std::filesystem::path& temp_folder, PlanExecutor& executor,
                      const std::atomic<bool>& stop, std::size_t workers, PlanRunReport& report) {
    struct Prepared {
        std::optional<std::variant<ItemOutcome, TempFile>> result;
        bool cancelled = false;
        bool settled = false;  // its outcome is in the report
    };
    std::vector<Prepared> prepared(items.size());
    const std::vector<std::optional<std::size_t>> earlier = earlier_same_destination(items);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            if (const auto before = earlier[i]) {
                std::unique_lock guard(lock);
                ready.wait(guard, [&] { return prepared[*before].settled; });
            }
            bool cancelled = false;
            auto result = prepare_item(items[i], temp_folder, executor, stop, cancelled);
            const std::lock_guard guard(lock);
            prepared[i].result.emplace(std::move(result));
            prepared[i].cancelled = cancelled;
            ready.notify_all();
        }
    };
    report.items.reserve(items.size());
    std::vector<std::jthread> threads;
    try {
        for (std::size_t i = 0; i < std::min(workers, items.size()); ++i)
            threads.push_back(start_named_thread("plans", "item", work));
    } catch (const std::system_error&) {
        if (threads.empty()) {
            for (const PlanItem& item : items)
                report.items.push_back(run_item(item, temp_folder, executor, stop, report.cancelled));
            return;
        }
    }
    for (Prepared& item : prepared) {
        {
            std::unique_lock guard(lock);
            ready.wait(guard, [&] { return item.result.has_value(); });
        }
        if (item.cancelled) report.cancelled = true;
        const PlanItem& plan_item = items[report.items.size()];
        if (auto* outcome = std::get_if<ItemOutcome>(&*item.result)) {
            report.items.push_back(std::move(*outcome));
        } else {
            TempFile temp = std::move(std::get<TempFile>(*item.result));
            report.items.push_back(commit_outcome(plan_item, commit_staged(plan_item, temp, executor)));
            if (stop.load()) report.cancelled = true;
        }
        const std::lock_guard guard(lock);
        item.result.reset();
        item.settled = true;
        ready.notify_all();
    }
}

// An item whose result is in place, waiting for the flush that makes it durable.
struct CommittedItem {
    const PlanItem* item;
    ItemOutcome* outcome;
};

// Runs a batching executor's items: each batch staged, then one flush that makes the batch's
// results and the previous batch's new names durable, then the previous batch settled and
// this one committed; a last flush covers the last batch. A flush that fails fails every item
// it covers (their temporary files go with the batch; a committed item's result stays in
// place, unsettled).
class BatchRun {
public:
    BatchRun(const std::filesystem::path& temp_folder, PlanExecutor& executor)
        : temp_folder_(temp_folder), executor_(executor) {}

    void run(std::span<const PlanItem> items, const std::atomic<bool>& stop, PlanRunReport& report) {
        report.items.resize(items.size());
        for (std::size_t first = 0; first < items.size();) {
            const std::span<const PlanItem> batch_items = items.subspan(first, batch_length(items.subspan(first)));
            std::vector<StagedItem> staged;
            std::vector<ItemOutcome*> outcomes;
            std::vector<std::variant<ItemOutcome, TempFile>> prepared = prepare_batch(batch_items, stop, report);
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                if (auto* outcome = std::get_if<ItemOutcome>(&prepared[i])) {
                    report.items[first + i] = std::move(*outcome);
                    continue;
                }
                staged.push_back(StagedItem{&batch_items[i], std::move(std::get<TempFile>(prepared[i]))});
                outcomes.push_back(&report.items[first + i]);
            }
            first += batch_items.size();
            if (staged.empty()) continue;
            if (!flush(&staged, outcomes)) continue;
            for (std::size_t i = 0; i < staged.size(); ++i) commit(*staged[i].item, staged[i].temp, *outcomes[i]);
        }
        if (!committed_.empty()) (void)flush(nullptr, {});
        if (stop.load()) report.cancelled = true;  // a stop during the last commits, as one by one
    }

private:
    // How many of the items the next batch takes: up to the executor's bounds, at least one.
    [[nodiscard]] std::size_t batch_length(std::span<const PlanItem> items) const {
        const std::size_t most_items = std::max<std::size_t>(1, executor_.flush_batch_items());
        const std::uint64_t most_bytes = executor_.flush_batch_bytes();
        std::uint64_t bytes = 0;
        std::size_t length = 0;
        while (length < std::min(most_items, items.size())) {
            bytes = saturating_add(bytes, items[length].bytes);
            if (length > 0 && bytes > most_bytes) break;
            ++length;
        }
        return length;
    }

    // The batch's items up to their commits, in plan order: one by one, or on the executor's
    // threads when it prepares several at once (a batch's items are all prepared before any
    // of them is committed, so none of their checks can see another's result either way).
    std::vector<std::variant<ItemOutcome, TempFile>> prepare_batch(std::span<const PlanItem> batch,
                                                                   const std::atomic<bool>& stop,
                                                                   PlanRunReport& report) {
        std::vector<std::optional<std::variant<ItemOutcome, TempFile>>> results(batch.size());
        std::vector<char> cancelled(batch.size(), 0);
        const auto prepare = [&](std::size_t i) {
            bool stopped = false;
            results[i].emplace(prepare_item(batch[i], temp_folder_, executor_, stop, stopped));
            cancelled[i] = stopped ? 1 : 0;
        };
        for_each_index("plans", batch.size(), executor_.concurrent_items(), prepare);
        std::vector<std::variant<ItemOutcome, TempFile>> prepared;
        prepared.reserve(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (cancelled[i] != 0) report.cancelled = true;
            prepared.push_back(std::move(*results[i]));
        }
        return prepared;
    }

    // One flush; settles what it made durable, or fails it with the staged items.
    bool flush(const std::vector<StagedItem>* staged, std::span<ItemOutcome* const> outcomes) {
        auto flushed = executor_.flush(temp_folder_);
        std::vector<CommittedItem> covered = std::exchange(committed_, {});
        if (!flushed) {
            for (const CommittedItem& done : covered)
                *done.outcome = ItemOutcome::create(*done.item, OutcomeKind::Failed, flushed.error());
            for (std::size_t i = 0; staged && i < staged->size(); ++i)
                *outcomes[i] = ItemOutcome::create(*(*staged)[i].item, OutcomeKind::Failed, flushed.error());
            return false;
        }
        for (const CommittedItem& done : covered)
            *done.outcome = commit_outcome(*done.item, executor_.settle(*done.item));
        return true;
    }

    void commit(const PlanItem& item, TempFile& temp, ItemOutcome& outcome) {
        auto done = commit_staged(item, temp, executor_);
        if (done) committed_.push_back(CommittedItem{&item, &outcome});
        else outcome = commit_outcome(item, std::move(done));
    }

    const std::filesystem::path& temp_folder_;
    PlanExecutor& executor_;
    std::vector<CommittedItem> committed_;
};

PlanError error(PlanError::Code code) { return PlanError{.code = code}; }

// What a plan holds in memory, roughly: its items and their texts and paths.
std::uint64_t plan_bytes(const Plan& plan) {
    const auto path_bytes = [](const std::optional<std::filesystem::path>& path) {
        return path ? path->native().size() : 0;
    };
    std::uint64_t bytes = sizeof(Plan);
    for (const PlanItem& item : plan.items) {
        bytes += sizeof(PlanItem) + item.label.size() + item.destination_label.value_or("").size() +
                 item.blocked_reason.value_or("").size() + path_bytes(item.source) + path_bytes(item.destination) +
                 path_bytes(item.destination_root);
    }
    return bytes;
}

}  // namespace

PlanStore::OpenPlan* PlanStore::State::use(std::uint64_t plan_id) {
    const auto found = plans.find(plan_id);
    if (found == plans.end()) return nullptr;
    found->second.last_used = ++use_tick;
    return &found->second;
}

void PlanStore::State::evict_beyond(KeepBounds bounds, std::uint64_t kept) {
    std::vector<KeptEntry> entries;
    entries.reserve(plans.size());
    for (const auto& [id, open] : plans)
        entries.push_back(KeptEntry{.id = id,
                                    .last_used = open.last_used,
                                    .bytes = open.bytes,
                                    .evictable = id != kept && !running.contains(id)});
    for (const std::uint64_t id : least_recent_beyond(std::move(entries), bounds)) plans.erase(id);
}

PlanItem PlanItem::create(std::uint64_t id, PlanAction action, std::filesystem::path source,
                          std::optional<std::filesystem::path> destination) {
    PlanItem item;
    item.id = id;
    item.action = action;
    item.label = path_display_name(source);
    if (destination) item.destination_label = path_display_name(*destination);
    item.source = std::move(source);
    item.destination = std::move(destination);
    return item;
}

ItemOutcome ItemOutcome::create(const PlanItem& item, OutcomeKind outcome, std::optional<std::string> message) {
    return ItemOutcome{.item_id = item.id, .label = item.label, .outcome = outcome, .message = std::move(message)};
}

Message PlanError::message() const {
    switch (code) {
        case Code::NotOpen: return Message::key("backend.shared.plan.thisPlanIsNo");
        case Code::SetChanged:
            return Message::fixed("O conjunto mudou depois de teres confirmado. Revê o plano e confirma de novo.");
        case Code::TooManyItems:
            return Message::key("backend.shared.plan.planHandlesMaximumOf", {{"maximum", std::to_string(maximum)}});
        case Code::NothingToDo: return Message::key("backend.shared.plan.thereIsNothingTo");
        case Code::OtherAppConfirmation: return Message::key("backend.shared.plan.thisConfirmationBelongsTo");
        case Code::InternalState: return Message::key("backend.shared.plan.internalStateOfZelvo");
        case Code::AlreadyRunning: return Message::key("backend.shared.plan.thisPlanIsAlready");
    }
    return Message::key("backend.shared.plan.internalStateOfZelvo");
}

PlanStore::PlanStore(KeepBounds bounds) : shared_(std::make_shared<Shared>(bounds)) {}

std::expected<Plan, PlanError> PlanStore::insert(app_work::AppId app, std::vector<PlanItem> items,
                                                 std::uint64_t max_items) {
    if (items.empty()) return std::unexpected(PlanError{.code = PlanError::Code::NothingToDo, .maximum = max_items});
    if (items.size() > max_items)
        return std::unexpected(
            PlanError{.code = PlanError::Code::TooManyItems, .count = items.size(), .maximum = max_items});
    const std::uint64_t id = shared_->id_counter.fetch_add(1);
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(error(PlanError::Code::InternalState));
    Plan plan{.id = id, .revision = 1, .app = app, .items = std::move(items)};
    const std::uint64_t bytes = plan_bytes(plan);
    (*state)->plans.insert_or_assign(id, OpenPlan{.plan = plan, .last_used = ++(*state)->use_tick, .bytes = bytes});
    (*state)->evict_beyond(shared_->bounds, id);
    return plan;
}

std::expected<Plan, PlanError> PlanStore::get(std::uint64_t plan_id) const {
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(error(PlanError::Code::InternalState));
    const OpenPlan* open = (*state)->use(plan_id);
    if (open == nullptr) return std::unexpected(PlanError{.code = PlanError::Code::NotOpen, .plan_id = plan_id});
    return open->plan;
}

bool PlanStore::holds(std::uint64_t plan_id) const {
    auto state = shared_->state.lock();
    return state && (*state)->plans.contains(plan_id);
}

std::expected<PlanHeader, PlanError> PlanStore::check(std::uint64_t plan_id, std::uint64_t expected_revision) const {
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(error(PlanError::Code::InternalState));
    const OpenPlan* open = (*state)->use(plan_id);
    if (open == nullptr) return std::unexpected(PlanError{.code = PlanError::Code::NotOpen, .plan_id = plan_id});
    const Plan& plan = open->plan;
    if (plan.revision != expected_revision)
        return std::unexpected(
            PlanError{.code = PlanError::Code::SetChanged, .expected = expected_revision, .actual = plan.revision});
    return PlanHeader{.id = plan.id, .revision = plan.revision, .app = plan.app};
}

std::expected<void, PlanError> PlanStore::remove(std::uint64_t plan_id) {
    auto state = shared_->state.lock();
    if (!state) return std::unexpected(error(PlanError::Code::InternalState));
    if ((*state)->plans.erase(plan_id) == 0)
        return std::unexpected(PlanError{.code = PlanError::Code::NotOpen, .plan_id = plan_id});
    return {};
}

std::expected<PlanRunReport, PlanError> PlanStore::run(const PlanConfirmation& confirmation,
                                                       const std::filesystem::path& temp_folder, PlanExecutor& executor,
                                                       const std::atomic<bool>& stop) {
    PlanRunReport report;
    std::vector<PlanItem> items;
    {
        auto state = shared_->state.lock();
        if (!state) return std::unexpected(error(PlanError::Code::InternalState));
        const OpenPlan* open = (*state)->use(confirmation.plan_id);
        if (open == nullptr)
            return std::unexpected(PlanError{.code = PlanError::Code::NotOpen, .plan_id = confirmation.plan_id});
        const Plan& plan = open->plan;
        if (plan.app != confirmation.app) return std::unexpected(error(PlanError::Code::OtherAppConfirmation));
        if (plan.revision != confirmation.revision)
            return std::unexpected(PlanError{
                .code = PlanError::Code::SetChanged, .expected = confirmation.revision, .actual = plan.revision});
        // Two runs of one plan would apply every item twice, racing on the same destinations.
        if (!(*state)->running.insert(plan.id).second)
            return std::unexpected(PlanError{.code = PlanError::Code::AlreadyRunning, .plan_id = plan.id});
        items = plan.items;
        report.plan_id = plan.id;
        report.revision = plan.revision;
        report.app = plan.app;
    }
    struct Running {
        Shared& shared;
        std::uint64_t id;
        ~Running() { shared.state.lock_ignoring_poison()->running.erase(id); }
    } running{*shared_, report.plan_id};

    if (executor.batches_flushes()) {
        BatchRun(temp_folder, executor).run(items, stop, report);
        return report;
    }
    if (const std::size_t workers = executor.concurrent_items(); workers > 1) {
        run_concurrently(items, temp_folder, executor, stop, workers, report);
        return report;
    }
    report.items.reserve(items.size());
    for (const PlanItem& item : items)
        report.items.push_back(run_item(item, temp_folder, executor, stop, report.cancelled));
    return report;
}

namespace {

// publish_item_result with the destination's folder opened by `open_folder(root, relative)`.
template <typename OpenFolder>
std::expected<void, PublishFailure> publish_through(const PlanItem& item, const std::filesystem::path& temp,
                                                    ReplaceExisting replace, FlushFolder flush,
                                                    OpenFolder open_folder) {
    const std::filesystem::path& destination = *item.destination;
    const auto failure = [](PublishFailure::Step step, std::error_code error) {
        return std::unexpected(PublishFailure{.step = step, .error = error});
    };
    // Without a root the destination's own folder is the root: nothing above it is the
    // interface's choice.
    std::filesystem::path root = item.destination_root.value_or(destination.parent_path());
    if (root.empty()) root = ".";
    auto relative = item.destination_root
                        ? relative_below(root, destination)
                        : std::expected<std::filesystem::path, std::error_code>(destination.filename());
    if (!relative) return failure(PublishFailure::Step::Publish, relative.error());
    const auto folder = open_folder(root, relative->parent_path());
    if (!folder) return failure(PublishFailure::Step::Folder, folder.error());
    const UniqueFd& opened = *folder;
    auto published = publish_into(temp, opened, relative->filename().native(), replace, flush);
    if (published) return {};
    if (published.error() == std::errc::file_exists && replace == ReplaceExisting::No)
        return failure(PublishFailure::Step::Exists, published.error());
    return failure(PublishFailure::Step::Publish, published.error());
}

}  // namespace

std::expected<void, PublishFailure> publish_item_result(const PlanItem& item, const std::filesystem::path& temp,
                                                        ReplaceExisting replace, FlushFolder flush) {
    return publish_through(item, temp, replace, flush, [](const auto& root, const auto& relative) {
        return open_folder_beneath(root, relative, CreateMissing::Yes);
    });
}

std::expected<void, PublishFailure> publish_item_result(const PlanItem& item, const std::filesystem::path& temp,
                                                        ReplaceExisting replace, FlushFolder flush,
                                                        KeptFolders& folders) {
    return publish_through(item, temp, replace, flush, [&folders](const auto& root, const auto& relative) {
        return folders.reach(root, relative, CreateMissing::Yes);
    });
}

namespace {

// A regular file's length, links followed; a folder or another kind is not a file.
std::expected<std::uint64_t, std::error_code> regular_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return std::unexpected(error);
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::unexpected(error);
    return size;
}

bool something_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::expected<void, std::string> PlanCopyOperation::check(const PlanItem& item) {
    if (!item.source || !regular_file_size(*item.source))
        return std::unexpected(text("backend.shared.plan.sourceIsNoLonger"));
    if (!item.destination)
        return std::unexpected(
            text_with_error("backend.shared.plan.couldNotSaveTo", std::make_error_code(std::errc::invalid_argument)));
    if (replace_ == ReplaceExisting::No && something_at(*item.destination))
        return std::unexpected(text("backend.shared.plan.fileWithThisName"));
    return {};
}

std::expected<void, std::string> PlanCopyOperation::stage(const PlanItem& item, const std::filesystem::path& temp) {
    const auto unread = [](std::error_code error) {
        return text_with_error("backend.shared.plan.couldNotReadSource", error);
    };
    auto source = file_ops::open_regular(AT_FDCWD, *item.source);
    if (!source) return std::unexpected(unread(source.error()));
    auto target = file_ops::open_file(temp, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (!target) return std::unexpected(unread(target.error()));
    // Flushed with its batch.
    if (auto copied = file_ops::copy_bytes(source->fd.get(), target->get(), source->size); !copied)
        return std::unexpected(unread(copied.error()));
    return {};
}

std::expected<void, std::string> PlanCopyOperation::verify(const PlanItem& item, const std::filesystem::path& temp) {
    const auto original = regular_file_size(*item.source);
    if (!original) return std::unexpected(text_with_error("backend.shared.plan.couldNotReRead", original.error()));
    std::error_code error;
    const std::uintmax_t copied = std::filesystem::file_size(temp, error);
    if (error) return std::unexpected(text_with_error("backend.shared.plan.couldNotVerifyCopy", error));
    if (copied != *original) return std::unexpected(text("backend.shared.plan.copyHasDifferentSize"));
    return {};
}

std::expected<void, std::string> PlanCopyOperation::commit(const PlanItem& item, const std::filesystem::path& temp) {
    auto published = publish_item_result(item, temp, replace_, FlushFolder::Later);
    if (published) return {};
    return std::unexpected(
        publish_failure_text(published.error(), {.folder = "backend.shared.plan.couldNotCreateDestination",
                                                 .taken = "backend.shared.plan.fileWithThisName",
                                                 .publish = "backend.shared.plan.couldNotSaveTo"}));
}

std::expected<void, std::string> PlanCopyOperation::flush(const std::filesystem::path& temp_folder) {
    auto folder = file_ops::open_file(temp_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto flushed = folder ? file_ops::sync_file_system(folder->get()) : std::unexpected(folder.error());
    if (!flushed) return std::unexpected(text_with_error("backend.shared.plan.couldNotSaveTo", flushed.error()));
    return {};
}

std::string publish_failure_text(const PublishFailure& failure, const PublishTexts& keys) {
    switch (failure.step) {
        case PublishFailure::Step::Folder: return text_with_error(std::string(keys.folder), failure.error);
        case PublishFailure::Step::Exists: return text(std::string(keys.taken));
        case PublishFailure::Step::Publish: break;
    }
    return text_with_error(std::string(keys.publish), failure.error);
}

namespace {

// The shared plan store, empty.
std::expected<void, std::string> start_plans(const hub::StartContext& start) {
    return start.manage(std::make_shared<PlanStore>());
}

}  // namespace

constinit const hub::ModuleDescriptor plans_descriptor{.name = "plans", .start = start_plans};

}  // namespace zelvo::apps
