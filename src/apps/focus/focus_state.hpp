#pragma once
// The focus app's managed state: its record store ("preparations", "sessions", "alerts"),
// the apps' work port, the focus clock, the material id counter and, under the focus lock,
// the live session with its alerts, its revision and the chosen materials.
//
// The focus lock is held only for in-memory steps, never while a collection is read or
// written, and never twice at once. A poisoned lock stays poisoned: every later attempt
// fails with the module's internal-state text.
//
// The "sessions" collection is a list from the oldest session to the newest, at most 500
// values. Each write replaces it whole, naming the revision it read, so of two overlapping
// writers the later one fails with the store's conflict text. A stored value that does not
// read as a session is left out of every answer and id, but kept in its place by every write
// (and counted towards the 500): a later version may read it.
//
// The state keeps the collection as it last read or wrote it, each value with its stored text,
// and uses it while the store finds the file unchanged since: a session's start, views and
// finish then neither parse the history nor encode its unchanged sessions again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/focus/focus_alerts.hpp"
#include "apps/focus/focus_records.hpp"
#include "apps/focus/focus_timer.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/message.hpp"
#include "core/poisonable.hpp"
#include "hub/empty_request.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_work.hpp"

namespace zelvo::apps::focus {

using hub::EmptyRequest;

inline constexpr std::size_t max_stored_sessions = 500;

// A record store failure as the user's text.
inline constexpr auto store_text = std::mem_fn(&StoreError::message);
// Empty once Unicode white space is trimmed from both ends.
[[nodiscard]] bool is_blank(std::string_view text);
// One more, held at the largest value.
[[nodiscard]] std::uint64_t plus_one(std::uint64_t value);

// The store's limits: 8 MiB per file, 20000 records, 256 KiB per record.
[[nodiscard]] StoreLimits focus_store_limits();

// How an import reads each collection of the focus app: preparations and sessions by id,
// never emptied; the alert policy, one record at most, which it may clear.
[[nodiscard]] std::vector<ImportReader> focus_import_readers();

// What the focus lock guards; empty at start-up whatever is stored.
struct LiveFocus {
    std::optional<SessionRecord> active_session{};
    std::optional<TimerStatusView> previous_view{};  // the live session's last observation
    std::vector<AlertEvent> pending_alerts{};        // raised, not yet handed over, in order
    std::uint64_t live_revision = 0;
    std::map<std::string, MaterialRecord> chosen_materials{};  // by material token
    std::uint64_t copies_taken = 0;  // copies of the live session taken to be stored, never reset
};

// A copy of the live session taken under the focus lock to be stored once the lock is
// released, numbered by LiveFocus::copies_taken in the order the copies were taken.
struct SessionCopy {
    SessionRecord record;
    std::uint64_t number = 0;
};

// The fault point just before a copy of the live session is stored, where a test acts between
// the copy and its write.
inline constexpr std::string_view storing_session_copy_point = "focus: storing a session copy";

// The collection as read: its revision, the records that read in stored order, and every
// stored value.
using StoredSessions = StoredRecords<SessionRecord>;

class FocusState {
public:
    // Touches no file and cannot fail; the clock is the system's unless a test gives one. The
    // environment is what chosen materials are checked against.
    FocusState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
               std::shared_ptr<const platform::Environment> environment,
               std::shared_ptr<const TimeSource> clock = std::make_shared<SystemTimeSource>());
    FocusState(const FocusState&) = delete;
    FocusState& operator=(const FocusState&) = delete;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const TimeSource& clock() const { return *clock_; }
    [[nodiscard]] const platform::Environment& environment() const { return *environment_; }

    // The guarded part, or the internal-state text when the lock is poisoned.
    [[nodiscard]] std::expected<Poisonable<LiveFocus>::Guard, Message> lock();
    // The next material id (from 1), without the lock.
    [[nodiscard]] std::uint64_t take_material_id() { return next_material_id_.fetch_add(1); }

    // "sessions" read whole (the store's text on failure).
    [[nodiscard]] std::expected<StoredSessions, StoreError> read_sessions() const;
    // The first record with that id; "This session is no longer in the history." when none.
    [[nodiscard]] std::expected<SessionRecord, Message> find_session_record(std::uint64_t id) const;
    // The largest id read plus one, 1 for an empty collection; refused once the largest id is
    // the 64-bit maximum, since a new session must never take a stored session's id.
    [[nodiscard]] std::expected<std::uint64_t, Message> next_session_id() const;
    // Replaces the first record of the same id in its place, or appends it.
    [[nodiscard]] std::expected<void, Message> save_session_record(const SessionRecord& record) const;
    [[nodiscard]] std::expected<void, StoreError> store_session_record(const SessionRecord& record) const;
    // store_session_record of a copy of the live session, unless a copy taken after it is stored
    // already: the stored record is then the newer one, and nothing is written.
    [[nodiscard]] std::expected<void, StoreError> store_session_copy(const SessionCopy& copy) const;
    // Writes `records` as the whole collection over the revision `read` was read at, the
    // values it kept put back in their places; past 500 values the oldest are dropped.
    // Gives the records written.
    [[nodiscard]] std::expected<std::vector<SessionRecord>, StoreError> write_sessions(
        const StoredSessions& read, std::vector<SessionRecord> records) const;

    // A store failure met by `reader`, as its text. A damaged file the backend's own observation
    // put in quarantine is kept for the page, which would otherwise find it empty unexplained.
    [[nodiscard]] Message failed_read(const StoreError& error, StoreReader reader);
    // The kept explanation of a quarantine, once; none when there is none.
    [[nodiscard]] std::optional<Message> take_untold_quarantine();

    // Test hook: poisons the focus lock as a failed holder would.
    void poison_for_test() { live_.poison_for_test(); }

private:
    // "sessions" as last read or written here.
    struct KnownSessions {
        StoredSessions read;
    };
    // What the guard around store work holds.
    struct SessionsFile {
        std::optional<KnownSessions> known;
        std::uint64_t newest_copy_stored = 0;  // the number of the latest copy stored, 0 for none
    };
    using KnownGuard = Poisonable<SessionsFile>::Guard;
    [[nodiscard]] std::expected<KnownGuard, StoreError> known_sessions() const;
    // Under the guard: the known collection, read again unless the store finds the file unchanged.
    [[nodiscard]] std::expected<KnownSessions*, StoreError> refreshed(std::optional<KnownSessions>& known) const;
    // Under the guard: `read` as the known collection.
    void remember(std::optional<KnownSessions>& known, StoredSessions read) const;
    // Under the guard: store_session_record, the known collection read first when there is none,
    // and again for one more try when the file changed since.
    [[nodiscard]] std::expected<void, StoreError> store_known(std::optional<KnownSessions>& known,
                                                              const SessionRecord& record) const;
    // Under the guard: store_session_record from the known collection, which the write updates.
    [[nodiscard]] std::expected<void, StoreError> save_known(std::optional<KnownSessions>& known,
                                                             const SessionRecord& record) const;
    // write_sessions under the guard, the collection written then known.
    [[nodiscard]] std::expected<std::vector<SessionRecord>, StoreError> write_known(
        std::optional<KnownSessions>& known, const StoredSessions& read, std::vector<SessionRecord> records) const;

    RecordStore store_;
    std::shared_ptr<app_work::AppWorkPort> work_;  // kept for the state's life
    std::shared_ptr<const platform::Environment> environment_;
    std::shared_ptr<const TimeSource> clock_;
    Poisonable<LiveFocus> live_;
    Poisonable<std::optional<Message>> untold_quarantine_;  // taken alone
    mutable Poisonable<SessionsFile> sessions_;             // held only by the calls above, around store work
    std::atomic<std::uint64_t> next_material_id_{1};
};

}  // namespace zelvo::apps::focus
