/*
 * Runs one folder watch from start to end: run_watch_loop sets up the change notifier, saves the
 * rules, then turns queued names into events until the stop flag is seen. Names travel from
 * handle_notification through the queue into a sorted batch, and from there evaluate_changed_name
 * records an event for each file worth reporting. Callers on other threads read those events, have
 * a pending one evaluated again with recheck_event and report how its move ended. A lock that
 * yields no guard is treated as unavailable state, so every method that locks has a fallback for
 * it. Setup order matters: the notifier must be watching before the watch is marked running, and
 * the notifier must be gone before the work it refers to is released.
 */
#include "apps/files/watcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>

#include "apps/files/worker_support.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/threads.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::files {
namespace {

using Steady = std::chrono::steady_clock;

std::string unavailable_text() { return i18n::translate("backend.files.watcher.watcherStateBecameUnavailable"); }

// The entry's own attributes, a link not followed.
std::expected<struct stat, std::error_code> own_attributes(const std::filesystem::path& path) {
    // `struct` is needed here because `stat` is also the name of a function.
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return attributes;
}

std::string name_of(const std::filesystem::path& path) {
    // A path such as "/data/in/" ends in a separator and has no filename, so it gets the
    // translated placeholder instead of an empty name.
    if (!path.has_filename()) return i18n::translate("backend.files.watcher.unnamedItem");
    return utf8_lossy(path.filename().native());
}

// Both evaluate_changed_name and recheck_event build their item here, so an unchanged file gives
// the same item both times and the fingerprints of the two evaluations can be compared.
RuleItem rule_item(const std::filesystem::path& path, const struct stat& attributes) {
    return RuleItem{.path = path,
                    .name = name_of(path),
                    .bytes = static_cast<std::uint64_t>(attributes.st_size),
                    .modified_ms = unix_ms_of_file_time(attributes.st_mtim.tv_sec, attributes.st_mtim.tv_nsec)};
}

// ASCII letters without regard to case, every other byte exactly.
bool same_text_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Folding by hand keeps the result independent of the C locale. "/Data/In" equals "/data/in",
    // while "É" and "é" differ because their UTF-8 bytes lie outside A to Z.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Order and count matter: {A, B} and {B, A} are different roots. The comparison is on path text
// alone, without a look at the disk.
bool same_roots(std::span<const std::filesystem::path> a, std::span<const std::filesystem::path> b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.compare(y) == 0; });
}

// The move of the evaluation's first outcome that has a target.
const RuleOutcome* first_move(const RuleSimulation& evaluation) {
    // The result points into the evaluation's own outcomes, so it is valid only while that
    // evaluation stays alive and unchanged; null means that no outcome has a target.
    const auto found =
        std::ranges::find_if(evaluation.outcomes, [](const RuleOutcome& o) { return o.target.has_value(); });
    return found == evaluation.outcomes.end() ? nullptr : &*found;
}

// The names of everything directly in the folder, for a look at all of it after lost changes.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code failed;
    // The error_code overloads keep a folder that cannot be read from throwing. An error ends the
    // loop, and the names gathered so far, perhaps none, are returned.
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        names.push_back(utf8_lossy(it->path().filename().native()));
    return names;
}

// Names that find the batch full are counted as dropped, never lost unsaid.
void absorb(WatcherState& watch, std::set<std::string>& batch, WatchMessage message) {
    if (message.failed)
        watch.set_last_error(i18n::translate("backend.files.watcher.watcherReceivedInvalidNotification"));
    if (message.overflow) watch.count_dropped();
    // The rescan adds to the names the message already carries; the set merges those that occur in
    // both.
    if (message.rescan) std::ranges::move(names_in(watch.root()), std::back_inserter(message.names));
    std::uint64_t left_out = 0;
    for (std::string& name : message.names) {
        // A name already in the batch takes no new room, so it is accepted even when the batch is
        // full. With 250 names held and 10 new ones arriving, 6 go in and 4 are counted as
        // dropped.
        if (batch.size() < max_batch_names || batch.contains(name)) batch.insert(std::move(name));
        else ++left_out;
    }
    if (left_out > 0) watch.count_dropped(left_out);
}

// Until the stop flag: a message opens a batch that gathers for one window, then each name
// of it is evaluated in byte order.
void gather_and_evaluate(WatcherState& watch, WatchQueue& queue) {
    while (!watch.stop_flag()) {
        // The wait is bounded so that the stop flag is looked at again at least every 250 ms in a
        // quiet folder; a timeout just starts the next turn.
        auto first = queue.pop_until(Steady::now() + watch_idle_wait);
        if (!first) {
            if (first.error() == WatchQueue::End::Closed) return;
            continue;
        }
        // A set, so a file that changes ten times within one window is evaluated once.
        std::set<std::string> batch;
        absorb(watch, batch, std::move(*first));
        // The window is measured from the first message and not extended by later ones, so a
        // steadily changing folder cannot put off evaluation. A full batch ends it early.
        const auto deadline = Steady::now() + watch_gather_window;
        while (Steady::now() < deadline && batch.size() < max_batch_names) {
            auto next = queue.pop_until(deadline);
            // Timed out or closed, the batch gathered so far is still evaluated; a closed queue is
            // noticed by the next outer pop.
            if (!next) break;
            absorb(watch, batch, std::move(*next));
        }
        for (const std::string& name : batch) {
            // A stop leaves the rest of the batch unevaluated, so stopping need not wait for up to
            // 256 file look-ups.
            if (watch.stop_flag()) break;
            evaluate_changed_name(watch, name);
        }
    }
}

void run_watch(const WatchWork& work) {
    WatcherState& watch = *work.watch;
    auto queue = std::make_shared<WatchQueue>();
    // The handler holds the watch by reference, which works because `work` owns a share of it for
    // the whole of this function. The notifier is declared after the queue and is therefore
    // destroyed first on each early return.
    auto notifier = work.changes->create([&watch, queue](platform::FolderNotification notification) {
        handle_notification(watch, *queue, std::move(notification));
    });
    if (!notifier) {
        watch.set_last_error(i18n::translate("backend.files.watcher.couldNotStartWatching"));
        watch.mark_finished();
        return;
    }
    if (!(*notifier)->watch(watch.root())) {
        watch.set_last_error(i18n::translate("backend.files.watcher.couldNotObserveThis"));
        watch.mark_finished();
        return;
    }
    watch.mark_running();
    // mark_running changes nothing once a stop was asked for, so this check is what takes such a
    // watch out of starting or stopping.
    if (watch.stop_flag()) {
        watch.mark_finished();
        return;
    }
    const auto& rules = watch.rules();
    // The min keeps the end iterator inside the list when there are fewer rules than the limit.
    const std::vector<OrganiseRule> kept(
        rules.begin(), rules.begin() + static_cast<std::ptrdiff_t>(std::min(rules.size(), max_active_rules)));
    // Changes that arrive during the save wait in the queue, since the notifier is already
    // watching. A failed save ends the watch before any name is evaluated.
    if (auto saved = work.store.save_collection("rules", work.rules_revision, serialize_organise_rules(kept)); !saved) {
        watch.set_last_error(
            text("backend.files.watcher.watcherStartedButRules", {{"error", render(saved.error().message())}}));
        // The stop request stays recorded after mark_finished clears the other flags, so
        // recheck_event refuses events of this watch from here on.
        watch.request_stop();
        watch.mark_finished();
        return;
    }
    gather_and_evaluate(watch, *queue);
    watch.mark_finished();
    notifier->reset();  // no handler call runs past this
    queue->close();
}

}  // namespace

// A value without a case ends in the empty text, so a new RuleIssue needs its own case here.
std::string rule_issue_message(RuleIssue issue) {
    switch (issue) {
        case RuleIssue::DestinationNotASingleName: return i18n::translate("backend.files.watcher.destinationNotAName");
        case RuleIssue::DestinationReserved: return i18n::translate("backend.files.watcher.destinationReserved");
        case RuleIssue::NoRuleMatched: return i18n::translate("backend.files.watcher.noActiveRuleHandles");
        case RuleIssue::OverlappingRules: return i18n::translate("backend.files.watcher.overlappingRules");
    }
    return {};
}

// ---- Queue ----

WatchQueue::Push WatchQueue::try_push(WatchMessage message) {
    {
        const std::lock_guard lock(mutex_);
        // Closed is tested before Full, so a push to a queue that is both reports Closed, which
        // handle_notification does not count as a loss.
        if (closed_) return Push::Closed;
        if (messages_.size() >= capacity_) return Push::Full;
        messages_.push_back(std::move(message));
    }
    ready_.notify_one();
    return Push::Queued;
}

std::expected<WatchMessage, WatchQueue::End> WatchQueue::pop_until(Steady::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before any waiting, so a message already queued is returned even
    // when the deadline has passed. It also absorbs spurious wake-ups.
    if (!ready_.wait_until(lock, deadline, [this] { return !messages_.empty() || closed_; }))
        return std::unexpected(End::TimedOut);
    // Only an empty queue reports Closed; messages pushed before close() are still handed out
    // first.
    if (messages_.empty()) return std::unexpected(End::Closed);
    WatchMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

void WatchQueue::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::expected<EntryKind, std::string> entry_kind(const std::filesystem::path& path) {
    const auto attributes = own_attributes(path);
    if (!attributes) return std::unexpected(attributes.error().message());
    // The attributes come from lstat, so a link to a folder is a Link and not a Folder. Whatever
    // is neither of the two is reported as File.
    if (S_ISLNK(attributes->st_mode)) return EntryKind::Link;
    return S_ISDIR(attributes->st_mode) ? EntryKind::Folder : EntryKind::File;
}

// ---- The watch ----

WatcherState::WatcherState(std::uint64_t id, std::filesystem::path root, std::vector<OrganiseRule> rules,
                           std::vector<std::filesystem::path> roots)
    : id_(id), root_(std::move(root)), rules_(std::move(rules)), roots_(std::move(roots)) {}

WatcherState::~WatcherState() {
    stop_.store(true);
    auto slot = slot_.lock();
    if (!slot || !**slot) return;
    // A jthread that is still joinable joins in its own destructor. One that has not ended is
    // therefore detached here, or destroying the watch would block on it.
    WatchThread& held = ***slot;
    // The last holder may be the worker itself, which cannot join its own thread.
    if (held.end->ended.load() && held.thread.joinable()) held.thread.join();
    else held.thread.detach();
}

void WatcherState::request_stop() {
    // Raised before the lock is tried, so the worker sees the stop even when the status cannot be
    // locked.
    stop_.store(true);
    if (auto flags = status_.lock()) {
        (*flags)->stop_requested = true;
        // A watch that has already finished is not marked stopping: no worker would be left to
        // clear the mark, and is_finished would stay false.
        if ((*flags)->running || (*flags)->starting) (*flags)->stopping = true;
    }
}

void WatcherState::mark_running() {
    auto flags = status_.lock();
    if (!flags || (*flags)->stop_requested || stop_.load()) return;
    (*flags)->running = true;
    (*flags)->starting = false;
    (*flags)->stopping = false;
}

// last_error and stop_requested are left alone, so status() can still tell why the watch ended.
void WatcherState::mark_finished() {
    if (auto flags = status_.lock()) {
        (*flags)->running = false;
        (*flags)->starting = false;
        (*flags)->stopping = false;
    }
}

bool WatcherState::is_finished() {
    auto flags = status_.lock();
    if (!flags) return true;
    // `starting` is true from construction, so a watch whose worker has not run yet does not count
    // as finished.
    return !(*flags)->running && !(*flags)->starting && !(*flags)->stopping;
}

// The flags, the events and the dropped count are read one after the other, not under one lock, so
// they may belong to slightly different moments. If the events cannot be locked, both event counts
// stay 0.
WatcherStatus WatcherState::status() {
    WatcherStatus status;
    status.watcher_id = id_;
    status.root_label = path_display_name(root_);
    if (auto flags = status_.lock()) {
        status.running = (*flags)->running;
        status.starting = (*flags)->starting;
        status.stopping = (*flags)->stopping;
        status.last_error = (*flags)->last_error;
    } else {
        status.last_error = unavailable_text();
    }
    if (auto events = events_.lock()) {
        status.event_count = (*events)->size();
        status.pending_count = static_cast<std::uint64_t>(std::ranges::count_if(
            **events, [](const WatcherEvent& event) { return event.status == WatchEventStatus::Pending; }));
    }
    status.dropped_event_count = dropped_.load();
    return status;
}

WatcherEventList WatcherState::events() {
    auto events = events_.lock();
    if (!events) return {};
    // The list is a copy, so the caller can use it without the lock while the worker goes on
    // adding events.
    return WatcherEventList{{(*events)->begin(), (*events)->end()}};
}

void WatcherState::add_event(const std::filesystem::path& path, std::optional<RuleSimulation> evaluation,
                             std::optional<RuleIssue> issue, std::optional<std::string> message,
                             WatchEventStatus status) {
    WatcherEvent event{.event_id = 0,
                       .name = name_of(path),
                       .status = status,
                       .destination_folder = std::nullopt,
                       .issue = issue,
                       .message = std::move(message),
                       .at_ms = 0,
                       .path = path,
                       .evaluation = std::move(evaluation)};
    if (event.evaluation && !event.evaluation->outcomes.empty())
        event.destination_folder = event.evaluation->outcomes.front().destination_folder;
    // The id is taken before the lock; if the events turn out to be unavailable it is used up, so
    // ids may have gaps but do not repeat.
    event.event_id = next_event_id_.fetch_add(1);
    event.at_ms = now_unix_ms();
    // Carries the finding out of the locked block, because count_dropped takes the status lock and
    // must not do so while the events lock is held. With 256 events held, the next one pushes out
    // the oldest, which counts as dropped if Pending but not if Completed.
    bool pending_dropped = false;
    {
        auto events = events_.lock();
        if (!events) return;
        if ((*events)->size() >= max_watch_events) {
            pending_dropped = (*events)->front().status == WatchEventStatus::Pending;
            (*events)->pop_front();
        }
        (*events)->push_back(std::move(event));
    }
    // A pending event pushed out before anyone saw it to its end is a lost change.
    if (pending_dropped) count_dropped();
}

void WatcherState::set_last_error(std::string text) {
    if (auto flags = status_.lock()) (*flags)->last_error = std::move(text);
}

void WatcherState::count_dropped(std::uint64_t count) {
    // Replaces whatever last_error held before.
    set_last_error(i18n::translate("backend.files.watcher.watcherReceivedTooMany"));
    dropped_.fetch_add(count);  // after the text, so a count that grew finds it
}

// Checks go from cheap to costly: the watch's state, the roots, the event, then the file on disk.
// The event itself is not changed, so it stays Pending until report_outcome is called.
std::expected<RuleSimulation, std::string> WatcherState::recheck_event(
    std::uint64_t event_id, std::span<const std::filesystem::path> current_roots,
    const platform::Environment& environment) {
    {
        // The inner block releases the status lock before the events lock is taken.
        auto flags = status_.lock();
        if (!flags) return std::unexpected(unavailable_text());
        if ((*flags)->stop_requested || (*flags)->stopping || stop_.load())
            return std::unexpected(i18n::translate("backend.files.watcher.thisWatcherHasAlready"));
        if (!same_roots(current_roots, roots_) || !roots_contain_path(current_roots, root_))
            return std::unexpected(i18n::translate("backend.files.watcher.observedFolderNoLonger"));
    }
    // Held to the end, because `found`, `move` and `source` all refer into the deque and add_event
    // could remove the element. The worker may wait here to add an event; the notification thread
    // does not, since it takes only the status lock.
    auto events = events_.lock();
    if (!events) return std::unexpected(unavailable_text());
    const auto found =
        std::ranges::find_if(**events, [&](const WatcherEvent& event) { return event.event_id == event_id; });
    if (found == (*events)->end()) return std::unexpected(i18n::translate("backend.files.watcher.thisEventIsNo"));
    if (found->status != WatchEventStatus::Pending)
        return std::unexpected(i18n::translate("backend.files.watcher.thisEventNoLonger"));
    if (!found->evaluation) return std::unexpected(i18n::translate("backend.files.watcher.thisEventDoesNot"));
    const RuleOutcome* move = first_move(*found->evaluation);
    if (move == nullptr) return std::unexpected(i18n::translate("backend.files.watcher.thisEventIsNo2"));
    const std::filesystem::path& source = move->path;
    if (!check_picked_path(source, environment) || !roots_contain_path(current_roots, source))
        return std::unexpected(i18n::translate("backend.files.watcher.observedFileNoLonger"));
    const auto attributes = own_attributes(source);
    if (!attributes) return std::unexpected(i18n::translate("backend.files.watcher.observedFileChangedOr"));
    const auto kind = entry_kind(source);
    if (!kind) return std::unexpected(i18n::translate("backend.files.watcher.observedFileIsNo"));
    if (*kind != EntryKind::File) return std::unexpected(i18n::translate("backend.files.watcher.observedFileIsNo2"));
    if (!source.has_filename()) return std::unexpected(i18n::translate("backend.files.watcher.observedFileNoLonger2"));
    const RuleItem item = rule_item(source, *attributes);
    // Uses the rules fixed when the watch was constructed, as the first evaluation did, so a
    // differing fingerprint shows that the evaluation no longer matches the recorded one.
    RuleSimulation fresh = evaluate_rules(std::span(&item, 1), rules_, root_);
    if (fresh.set_fingerprint != found->evaluation->set_fingerprint)
        return std::unexpected(i18n::translate("backend.files.watcher.fileOrRulesHave"));
    return fresh;
}

// Takes the event in whatever status it has, so a later report replaces an earlier one. A success
// reported without a message clears the old text.
void WatcherState::report_outcome(std::uint64_t event_id, bool success, std::optional<std::string> message) {
    auto events = events_.lock();
    if (!events) return;
    const auto found =
        std::ranges::find_if(**events, [&](const WatcherEvent& event) { return event.event_id == event_id; });
    if (found == (*events)->end()) return;
    found->status = success ? WatchEventStatus::Completed : WatchEventStatus::Failed;
    found->message = std::move(message);
}

void WatcherState::report_event_outcome(std::uint64_t event_id, std::expected<void, std::string> outcome) {
    if (outcome) report_outcome(event_id, true, std::nullopt);
    else report_outcome(event_id, false, std::move(outcome).error());
}

std::expected<void, std::string> WatcherState::attach_thread(WatchThread thread) {
    auto slot = slot_.lock();
    if (!slot) {
        // Letting the thread go keeps the jthread parameter from joining on return, which would
        // block the caller until the watch ended. The same holds for the refusal below.
        thread.thread.detach();
        return std::unexpected(unavailable_text());
    }
    if (**slot) {
        thread.thread.detach();
        return std::unexpected(i18n::translate("backend.files.watcher.watcherAlreadyHasAssociated"));
    }
    **slot = std::move(thread);
    return {};
}

void WatcherState::reap_if_finished() {
    auto slot = slot_.lock();
    // `ended` is checked first so that the join does not wait for a watch still at work while the
    // slot lock is held. The emptied slot can take a new thread.
    if (!slot || !**slot || !(**slot)->end->ended.load()) return;
    if ((**slot)->thread.joinable()) (**slot)->thread.join();
    (*slot)->reset();
}

bool WatcherState::has_no_thread() {
    auto slot = slot_.lock();
    // A slot that cannot be locked answers false, since nothing is known about what it holds.
    return slot && !**slot;
}

// On a timeout the thread stays in the slot, so the call can be repeated. After a successful take
// the slot is empty, so a `failed` end is told only to the caller that took the thread; the next
// call returns success.
std::expected<void, std::string> WatcherState::join_until(Steady::time_point deadline) {
    std::optional<WatchThread> taken;
    for (;;) {
        {
            // Locked anew on each turn and released before the sleep, so other users of the slot
            // are not kept out during the wait.
            auto slot = slot_.lock();
            if (!slot) return std::unexpected(unavailable_text());
            if (!**slot) return {};
            if ((**slot)->end->ended.load()) {
                taken = std::move(**slot);
                (*slot)->reset();
                break;
            }
        }
        // Tested after the look at the slot, so even a deadline already past, as with a wait of 0
        // ms, still joins a thread that has ended.
        if (Steady::now() >= deadline)
            return std::unexpected(i18n::translate("backend.files.watcher.watcherDidNotFinish"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The join happens on the moved-out thread, with the slot lock already released.
    if (taken->thread.joinable()) taken->thread.join();
    if (taken->end->failed.load()) return std::unexpected(std::string(watch_worker_failed_text));
    return {};
}

std::expected<void, std::string> WatcherState::wait_for_thread(std::chrono::milliseconds left) {
    return join_until(Steady::now() + left);
}

// ---- The notification path and the worker ----

void handle_notification(WatcherState& watch, WatchQueue& queue, platform::FolderNotification notification) {
    WatchMessage message;
    if (notification.error) {
        message.failed = true;
    } else {
        message.overflow = notification.changes_lost;
        // Lost changes set both flags: absorb counts one drop and also lists the whole folder. The
        // paths that did arrive are still passed on.
        message.rescan = notification.changes_lost;
        std::size_t taken = 0;
        for (const std::filesystem::path& path : notification.paths) {
            // The limit counts paths looked at, including those skipped below. Of 40 paths the
            // first 32 are taken, and the other 8 together raise the overflow flag once.
            if (taken == max_names_per_message) {
                message.overflow = true;
                break;
            }
            ++taken;
            if (!path.has_filename()) continue;
            std::string name = utf8_lossy(path.filename().native());
            if (character_count(name) > max_watch_name_characters) {
                message.overflow = true;
                // Only the overlong name is left out; the paths after it are still looked at.
                continue;
            }
            message.names.push_back(std::move(name));
        }
    }
    // A full queue loses the whole message, which counts as one drop however many names it held.
    if (queue.try_push(std::move(message)) == WatchQueue::Push::Full) watch.count_dropped();
}

void evaluate_changed_name(WatcherState& watch, const std::string& name) {
    // An absolute `name` would replace the root in this join, and one with a separator would lead
    // below it; the parent check that follows turns both away.
    const std::filesystem::path path = watch.root() / name;
    // A root given with a trailing separator is the same folder.
    std::string root_text = utf8_lossy(watch.root().native());
    while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
    // For root "/data/in/" and name "a.txt", the parent "/data/in" matches the trimmed root text.
    // For "x/a.txt" the parent is "/data/in/x", so nothing is recorded.
    if (!same_text_ignoring_ascii_case(utf8_lossy(path.parent_path().native()), root_text) ||
        !roots_contain_path(watch.roots(), path))
        return;
    const auto kind = entry_kind(path);
    // The entry may have gone since the notification, as after a delete or a rename, and that is
    // recorded as a Failed event.
    if (!kind) {
        if (path.has_filename())
            watch.add_event(path, std::nullopt, std::nullopt, i18n::translate("backend.files.watcher.itemIsNoLonger"),
                            WatchEventStatus::Failed);
        return;
    }
    if (*kind == EntryKind::Folder) return;
    if (*kind == EntryKind::Link) {
        watch.add_event(path, std::nullopt, std::nullopt,
                        i18n::translate("backend.files.watcher.connectionsAreNotFollowed"), WatchEventStatus::Ignored);
        return;
    }
    const auto attributes = own_attributes(path);
    // A second read of the attributes, which can fail although the kind was just read, because the
    // file may vanish in between.
    if (!attributes) {
        watch.add_event(path, std::nullopt, std::nullopt, i18n::translate("backend.files.watcher.couldNotReadItem"),
                        WatchEventStatus::Failed);
        return;
    }
    const RuleItem item = rule_item(path, *attributes);
    RuleSimulation evaluation = evaluate_rules(std::span(&item, 1), watch.rules(), watch.root());
    // Copied out before the evaluation is moved into add_event. front() relies on evaluate_rules
    // giving at least one outcome for the one item.
    const std::optional<RuleIssue> issue = evaluation.outcomes.front().issue;
    if (issue)
        watch.add_event(path, std::move(evaluation), issue, rule_issue_message(*issue), WatchEventStatus::Ignored);
    else watch.add_event(path, std::move(evaluation), std::nullopt, std::nullopt, WatchEventStatus::Pending);
}

void run_watch_loop(WatchWork work) {
    // run_watch returns from several places; finishing the ticket here covers each of those
    // returns. `work` is held by value, so the watch and the ports live until this function ends.
    run_watch(work);
    (void)work.work_port->finish(work.ticket);  // the ledger's entry stays when it fails; nothing else to do
}

}  // namespace zelvo::apps::files
