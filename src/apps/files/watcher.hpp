#pragma once
// Folder watches: one folder inside the base folders, watched for plain files added or
// changed directly in it, each evaluated against the watch's organise rules into an event
// ("pending" when a clean move into a subfolder is possible). The watch never moves
// anything; a pending event is prepared into a one-item move plan on request, and the
// operation run from that plan reports back how it ended.
//
// A watch is a WatcherState shared by the files state's table and one `zelvo-files-watcher`
// thread. The change notification's own thread hands names to that thread through a queue
// of 256 messages and never waits on it. Each watch has three locks (status, events, thread
// slot); no path holds two of them at once, and the files state lock is only ever taken
// before one of them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "apps/files/files_state.hpp"
#include "apps/files/organise.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "platform/folder_changes.hpp"

namespace zelvo::apps::files {

inline constexpr std::size_t max_watch_events = 256;
inline constexpr std::size_t watch_queue_capacity = 256;
inline constexpr std::size_t max_names_per_message = 32;
inline constexpr std::size_t max_watch_name_characters = 255;
inline constexpr std::size_t max_batch_names = 256;
inline constexpr std::size_t max_watch_table_entries = 4;
inline constexpr std::chrono::milliseconds watch_gather_window{300};
inline constexpr std::chrono::milliseconds watch_idle_wait{250};

// Fixed texts, the same in every locale.
inline constexpr std::string_view watch_table_full_text =
    "O histórico de vigias atingiu o limite; reinicia o Zelvo antes de criar outra.";
inline constexpr std::string_view watch_worker_failed_text = "O trabalhador da vigia terminou de forma inesperada.";

enum class WatchEventStatus { Pending, Ignored, Failed, Completed };
constexpr auto json_enum(json::For<WatchEventStatus>) {
    using enum WatchEventStatus;
    return json::enum_names<WatchEventStatus>(
        {{Pending, "pending"}, {Ignored, "ignored"}, {Failed, "failed"}, {Completed, "completed"}});
}

// The event message of a rule issue, in the locale active when the event happens.
[[nodiscard]] std::string rule_issue_message(RuleIssue issue);

struct WatcherEvent {
    std::uint64_t event_id = 0;
    std::string name;
    WatchEventStatus status = WatchEventStatus::Pending;
    std::optional<std::string> destination_folder;
    std::optional<RuleIssue> issue;
    std::optional<std::string> message;
    std::int64_t at_ms = 0;
    std::filesystem::path path;                // never answered
    std::optional<RuleSimulation> evaluation;  // of the event's one file; never answered
};
constexpr auto json_record(json::For<WatcherEvent>) {
    using json::field;
    using E = WatcherEvent;
    return json::record("WatcherEvent", field("eventId", &E::event_id), field("name", &E::name),
                        field("status", &E::status), field("destinationFolder", &E::destination_folder),
                        field("issue", &E::issue), field("message", &E::message), field("atMs", &E::at_ms));
}

struct WatcherStatus {
    std::uint64_t watcher_id = 0;
    std::string root_label;
    bool running = false;
    bool starting = false;
    bool stopping = false;
    std::uint64_t event_count = 0;
    std::uint64_t pending_count = 0;
    std::uint64_t dropped_event_count = 0;
    std::optional<std::string> last_error;
    friend bool operator==(const WatcherStatus&, const WatcherStatus&) = default;
};
constexpr auto json_record(json::For<WatcherStatus>) {
    using json::field;
    using S = WatcherStatus;
    return json::record("WatcherStatus", field("watcherId", &S::watcher_id), field("rootLabel", &S::root_label),
                        field("running", &S::running), field("starting", &S::starting), field("stopping", &S::stopping),
                        field("eventCount", &S::event_count), field("pendingCount", &S::pending_count),
                        field("droppedEventCount", &S::dropped_event_count), field("lastError", &S::last_error));
}

struct WatcherEventList {
    std::vector<WatcherEvent> events;  // oldest first
};
constexpr auto json_record(json::For<WatcherEventList>) {
    using json::computed;
    using json::field;
    return json::record("WatcherEventList", field("events", &WatcherEventList::events),
                        computed<WatcherEventList>("maximum", [](const WatcherEventList&) {
                            return static_cast<std::uint64_t>(max_watch_events);
                        }));
}

// What the notification thread hands to the watch's thread.
struct WatchMessage {
    bool failed = false;  // the notification reported an error; no names
    std::vector<std::string> names;
    bool overflow = false;  // names were left out
    bool rescan = false;    // the system lost changes: every name of the folder is looked at again
};

// A bounded queue between one producer that never waits and one consumer.
class WatchQueue {
public:
    enum class Push { Queued, Full, Closed };
    enum class End { TimedOut, Closed };

    explicit WatchQueue(std::size_t capacity = watch_queue_capacity) : capacity_(capacity) {}
    [[nodiscard]] Push try_push(WatchMessage message);
    // The next message, waiting until `deadline`; Closed once closed and drained.
    [[nodiscard]] std::expected<WatchMessage, End> pop_until(std::chrono::steady_clock::time_point deadline);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WatchMessage> messages_;
    std::size_t capacity_;
    bool closed_ = false;
};

// Kind of the entry at `path`, from its own attributes: a link (not followed), a folder or a
// file; the system's text when they cannot be read.
[[nodiscard]] std::expected<EntryKind, std::string> entry_kind(const std::filesystem::path& path);

// The watch's worker thread as its slot holds it.
struct WatchThread {
    struct End {
        std::atomic<bool> ended{false};
        std::atomic<bool> failed{false};  // the body ended by an exception
    };
    std::jthread thread;
    std::shared_ptr<End> end = std::make_shared<End>();
};

class WatcherState final : public FolderWatch {
public:
    WatcherState(std::uint64_t id, std::filesystem::path root, std::vector<OrganiseRule> rules,
                 std::vector<std::filesystem::path> roots);
    // The stop flag is raised; the thread is joined only when it has already ended.
    ~WatcherState() override;
    WatcherState(const WatcherState&) = delete;
    WatcherState& operator=(const WatcherState&) = delete;

    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::vector<OrganiseRule>& rules() const { return rules_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& roots() const { return roots_; }
    [[nodiscard]] bool stop_flag() const { return stop_.load(); }

    // Raises the stop flag; marks the watch stopping while it runs or starts.
    void request_stop() override;
    // The worker's watch is in place: running, unless a stop was asked for.
    void mark_running();
    // The worker ended: no longer running, starting or stopping.
    void mark_finished();
    // Not running, starting or stopping (also when the status lock is poisoned).
    [[nodiscard]] bool is_finished();
    [[nodiscard]] WatcherStatus status();
    [[nodiscard]] WatcherEventList events();
    // Keeps the newest 256 events; a pending event pushed out counts as dropped.
    void add_event(const std::filesystem::path& path, std::optional<RuleSimulation> evaluation,
                   std::optional<RuleIssue> issue, std::optional<std::string> message, WatchEventStatus status);
    void set_last_error(std::string text);
    // Notifications or names lost: counted, and said as the last error.
    void count_dropped(std::uint64_t count = 1);

    // A fresh evaluation of the pending event's file when the watch, the roots, the event and
    // the file are still those evaluated; its text otherwise.
    [[nodiscard]] std::expected<RuleSimulation, std::string> recheck_event(
        std::uint64_t event_id, std::span<const std::filesystem::path> current_roots,
        const platform::Environment& environment);
    // How the operation prepared from the event ended; nothing when the event is gone.
    void report_outcome(std::uint64_t event_id, bool success, std::optional<std::string> message);
    void report_event_outcome(std::uint64_t event_id, std::expected<void, std::string> outcome) override;

    // The slot takes the thread; refused when it holds one already (the thread is then let go).
    [[nodiscard]] std::expected<void, std::string> attach_thread(WatchThread thread);
    // Joins the thread when it has ended.
    void reap_if_finished();
    [[nodiscard]] bool has_no_thread();
    // Waits for the thread to end until `deadline`, looking every 5 ms, then joins it.
    [[nodiscard]] std::expected<void, std::string> join_until(std::chrono::steady_clock::time_point deadline);
    [[nodiscard]] std::expected<void, std::string> wait_for_thread(std::chrono::milliseconds left) override;

    void poison_status_for_test() { status_.poison_for_test(); }
    void poison_events_for_test() { events_.poison_for_test(); }

private:
    struct Flags {
        std::optional<std::string> last_error;
        bool running = false;
        bool starting = true;
        bool stopping = false;
        bool stop_requested = false;
    };

    const std::uint64_t id_;
    const std::filesystem::path root_;
    const std::vector<OrganiseRule> rules_;
    const std::vector<std::filesystem::path> roots_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> next_event_id_{1};
    std::atomic<std::uint64_t> dropped_{0};
    Poisonable<Flags> status_;
    Poisonable<std::deque<WatcherEvent>> events_;
    Poisonable<std::optional<WatchThread>> slot_;
};

// The change notification's handler: the paths' names (at most 32 per notification, each
// of at most 255 characters; the rest set the overflow flag) queued without waiting. Changes
// the system lost also ask the watch's thread to look at every name of the folder again.
void handle_notification(WatcherState& watch, WatchQueue& queue, platform::FolderNotification notification);

// Everything the watch's thread works with.
struct WatchWork {
    std::shared_ptr<WatcherState> watch;
    std::shared_ptr<platform::FolderChanges> changes;
    RecordStore store;
    std::uint64_t rules_revision = 0;  // of the stored rules when the watch started
    std::shared_ptr<app_work::AppWorkPort> work_port;
    app_work::WorkTicket ticket;
};

// The body of the `zelvo-files-watcher` thread: watches, saves the rules, gathers and
// evaluates changed names until stopped; closes the work ticket on every way out.
void run_watch_loop(WatchWork work);

// What a watch would record for the name now, evaluated against its rules.
void evaluate_changed_name(WatcherState& watch, const std::string& name);

}  // namespace zelvo::apps::files
