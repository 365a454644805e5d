/*
 * Keeps an in-memory copy of the stored "sessions" collection in step with its file and writes
 * changes back through the record store. Readers take the guard with known_sessions(), then call
 * refreshed(), which reuses the copy while the store still reports its revision. Single sessions
 * go through store_known() and save_known() as small changes, while write_sessions() replaces the
 * whole list. Both kinds of write name a revision, so a file changed elsewhere shows up as a
 * conflict. The live session sits behind a separate lock, `live_`, which none of the store
 * functions here take.
 */
#include "apps/focus/focus_state.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/faults.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::focus {
namespace {

constexpr std::string_view sessions_collection = "sessions";

// One place of the list written: a record of the new list, or a kept value.
struct Slot {
    // Exactly one of the two pointers is set. Both point into lists owned by the caller, so a Slot
    // must not outlive them.
    const SessionRecord* record = nullptr;
    const json::Value* kept = nullptr;
};

// The new records with the values that did not read put back, each after as many records as
// it followed when read (or at the end of a shorter list); past the limit the oldest places
// are dropped.
std::vector<Slot> slots_of(const std::vector<SessionRecord>& records, const StoredSessions& read) {
    // With stored values A, x, B, where x did not read, and new records A, B, C, x has `followed`
    // at 1: A is placed, then x, and the last loop adds B and C. The result is A, x, B, C. With no
    // new records, only x remains.
    std::vector<Slot> slots;
    slots.reserve(records.size() + read.values.size() - read.records.size());
    std::size_t placed = 0;    // records of the new list already in `slots`
    std::size_t followed = 0;  // records read before the value at hand
    for (std::size_t index = 0; index < read.values.size(); ++index) {
        if (read.record_at[index]) {
            ++followed;
            continue;
        }
        for (; placed < std::min(followed, records.size()); ++placed) slots.push_back(Slot{.record = &records[placed]});
        slots.push_back(Slot{.kept = &read.values[index]});
    }
    for (; placed < records.size(); ++placed) slots.push_back(Slot{.record = &records[placed]});
    if (slots.size() > max_stored_sessions)
        slots.erase(slots.begin(), slots.end() - static_cast<std::ptrdiff_t>(max_stored_sessions));
    return slots;
}

// The places of the list beyond the limit, counted from the oldest.
std::size_t places_over_limit(std::size_t places) {
    return places > max_stored_sessions ? places - max_stored_sessions : 0;
}

// The collection without its `count` oldest places.
void drop_oldest(StoredSessions& read, std::size_t count) {
    // `count` must not exceed the number of values, since it is used directly as an iterator
    // offset.
    if (count == 0) return;
    const auto first = [](auto& list, std::size_t n) { list.erase(list.begin(), list.begin() + std::ptrdiff_t(n)); };
    // Counted before `record_at` is cut, because kept values among the dropped places have no
    // record. Dropping 2 places from indexes 0, none, 1, 2 removes one record; the remaining 1 and
    // 2 then become 0 and 1.
    const auto records =
        static_cast<std::size_t>(std::count_if(read.record_at.begin(), read.record_at.begin() + std::ptrdiff_t(count),
                                               [](const std::optional<std::size_t>& at) { return at.has_value(); }));
    first(read.values, count);
    first(read.record_at, count);
    first(read.records, records);
    for (std::optional<std::size_t>& at : read.record_at)
        if (at) *at -= records;
}

// The place of the record at `index` among the stored values.
std::size_t value_place(const StoredSessions& read, std::size_t index) {
    // `index` must be that of a record that was read; for an unknown one the search ends at the
    // number of values.
    return static_cast<std::size_t>(std::ranges::find(read.record_at, std::optional(index)) - read.record_at.begin());
}

}  // namespace

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::uint64_t plus_one(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

StoreLimits focus_store_limits() {
    return StoreLimits{.max_bytes = 8'388'608, .max_records = 20'000, .max_record_bytes = 262'144};
}

std::vector<ImportReader> focus_import_readers() {
    const auto id_text = [](const auto& record) { return std::to_string(record.id); };
    return {
        import_reader<Preparation>("preparations", id_text),
        import_reader<SessionRecord>(sessions_collection, id_text),
        import_reader<AlertPolicy>(
            "alerts", [](const AlertPolicy&) { return std::string("alerts"); }, Emptying::Allowed),
    };
}

FocusState::FocusState(const std::filesystem::path& data_folder, std::shared_ptr<app_work::AppWorkPort> work,
                       std::shared_ptr<const platform::Environment> environment,
                       std::shared_ptr<const TimeSource> clock)
    : store_(data_folder, app_work::AppId::Focus, app_collection_names(app_work::AppId::Focus), focus_store_limits()),
      work_(std::move(work)),
      environment_(std::move(environment)),
      clock_(std::move(clock)) {}

std::expected<Poisonable<LiveFocus>::Guard, Message> FocusState::lock() {
    return TRY_MAP(live_.lock(), [](Poisoned) { return Message::key("backend.focus.main.zelvoInternalStateBecame"); });
}

Message FocusState::failed_read(const StoreError& error, StoreReader reader) {
    Message text = error.message();
    if (reader == StoreReader::Backend && error.is<StoreError::Quarantined>()) {
        // The first untold explanation is kept until it is taken; a later one does not overwrite
        // it. If this lock is poisoned nothing is kept, but the caller still gets the text.
        if (auto untold = untold_quarantine_.lock(); untold && !**untold) **untold = text;
    }
    return text;
}

std::optional<Message> FocusState::take_untold_quarantine() {
    auto untold = untold_quarantine_.lock();
    if (!untold) return std::nullopt;
    // The exchange empties the slot under the lock, so two callers cannot both be given the same
    // explanation.
    return std::exchange(**untold, std::nullopt);
}

std::expected<FocusState::KnownGuard, StoreError> FocusState::known_sessions() const {
    return TRY_MAP(sessions_.lock(), [](Poisoned) { return StoreError{StoreError::InternalState{}}; });
}

std::expected<FocusState::KnownSessions*, StoreError> FocusState::refreshed(std::optional<KnownSessions>& known) const {
    if (known) {
        // A failed check or read returns before `known` is replaced, so the earlier copy stays and
        // is checked again next time. The pointer handed back leads into `known` and may be used
        // only while the caller holds the guard.
        const std::optional<std::uint64_t> stored = TRY(store_.unchanged_revision(sessions_collection));
        if (stored == known->read.revision) return &*known;
    }
    remember(known, TRY(read_records<SessionRecord>(store_, sessions_collection)));
    return &*known;
}

void FocusState::remember(std::optional<KnownSessions>& known, StoredSessions read) const {
    known = KnownSessions{.read = std::move(read)};
}

std::expected<StoredSessions, StoreError> FocusState::read_sessions() const {
    auto file = TRY(known_sessions());
    // The collection is copied into the result while `file` still holds the guard, so the caller's
    // copy is unaffected by later saves.
    return TRY(refreshed(file->known))->read;
}

std::expected<SessionRecord, Message> FocusState::find_session_record(std::uint64_t id) const {
    auto file = TRY_MAP(known_sessions(), store_text);
    const StoredSessions& read = TRY_MAP(refreshed(file->known), store_text)->read;
    const auto found = std::ranges::find(read.records, id, &SessionRecord::id);
    if (found == read.records.end()) return std::unexpected(Message::key("backend.focus.main.thisSessionIsNo"));
    return *found;
}

std::expected<std::uint64_t, Message> FocusState::next_session_id() const {
    auto file = TRY_MAP(known_sessions(), store_text);
    // The id is computed, not reserved: two calls with no change to the collection between them
    // give the same number.
    const std::optional<std::uint64_t> id = TRY_MAP(refreshed(file->known), store_text)->read.next_id();
    if (!id) return std::unexpected(Message::key("backend.focus.main.sessionNumbersUsedUp"));
    return *id;
}

std::expected<void, Message> FocusState::save_session_record(const SessionRecord& record) const {
    TRY_VOID_MAP(store_session_record(record), store_text);
    return {};
}

// Only the record saved is written, as one change of the collection.
// The known collection is used without asking the store first: the save names its revision,
// so a file changed since fails it, and the collection is then read again for one more try.
std::expected<void, StoreError> FocusState::store_session_record(const SessionRecord& record) const {
    auto guard = TRY(known_sessions());
    return store_known(guard->known, record);
}

std::expected<void, StoreError> FocusState::store_session_copy(const SessionCopy& copy) const {
    (void)faults::take(storing_session_copy_point);
    auto guard = TRY(known_sessions());
    // If copy 4 is stored while copy 3 waits for the guard, 3 is less than 4 and counts as done
    // without a write. The same number may be stored again.
    if (copy.number < guard->newest_copy_stored) return {};
    TRY_VOID(store_known(guard->known, copy.record));
    // Raised only after the write succeeded; otherwise a failed newer copy would block an older
    // one that could still be stored.
    guard->newest_copy_stored = copy.number;
    return {};
}

std::expected<void, StoreError> FocusState::store_known(std::optional<KnownSessions>& known,
                                                        const SessionRecord& record) const {
    if (!known) (void)TRY(refreshed(known));
    auto saved = save_known(known, record);
    // Only a revision conflict earns a second try. Other failures, and a second conflict, go back
    // to the caller.
    if (saved || !saved.error().is<StoreError::RevisionConflict>()) return saved;
    // Emptying the copy makes refreshed() read the file without first asking for its revision. If
    // that read fails, the next call starts from a fresh read too.
    known.reset();
    (void)TRY(refreshed(known));
    return save_known(known, record);
}

std::expected<void, StoreError> FocusState::save_known(std::optional<KnownSessions>& current,
                                                       const SessionRecord& record) const {
    StoredSessions& read = current->read;
    const std::optional<std::size_t> same = read.index_of(record.id);
    // An existing session replaces one value at its place; a new one replaces none at the end.
    // With indexes 0, none, 1, record 1 sits at place 2, because the unread value takes a place as
    // well.
    const std::size_t place = same ? value_place(read, *same) : read.values.size();
    json::Value value = record.to_stored();
    // A failure returns here before the copy is touched, so its revision and contents still belong
    // together.
    read.revision = TRY(store_.save_change(sessions_collection, read.revision, place, same ? 1 : 0,
                                           std::span<const json::Value>(&value, 1)));
    if (same) {
        read.records[*same] = record;
        read.values[place] = std::move(value);
    } else {
        // The index is taken before the record is appended, when the list's size equals the new
        // record's position.
        read.record_at.emplace_back(read.records.size());
        read.records.push_back(record);
        read.values.push_back(std::move(value));
    }
    // Past the limit the oldest places go as one more change. A failure of it leaves the session
    // stored and the history over the limit, which the next save brings back within it.
    const std::size_t dropped = places_over_limit(read.values.size());
    if (dropped == 0) return {};
    // With 501 values one place is dropped. This change must name the revision the first save just
    // returned, and its empty list puts nothing in place of what it removes.
    const auto trimmed = store_.save_change(sessions_collection, read.revision, 0, dropped, {});
    if (!trimmed) {
        log_warn("focus: the oldest sessions past the limit stay stored until the next save: {}",
                 trimmed.error().describe());
        return {};
    }
    // The copy is cut only once the store has accepted the trim, so it matches the file in either
    // case.
    drop_oldest(read, dropped);
    read.revision = *trimmed;
    return {};
}

std::expected<std::vector<SessionRecord>, StoreError> FocusState::write_sessions(
    const StoredSessions& read, std::vector<SessionRecord> records) const {
    auto guard = TRY(known_sessions());
    return write_known(guard->known, read, std::move(records));
}

std::expected<std::vector<SessionRecord>, StoreError> FocusState::write_known(
    std::optional<KnownSessions>& known, const StoredSessions& read, std::vector<SessionRecord> records) const {
    std::vector<json::Value> values;
    StoredSessions written;
    for (const Slot& slot : slots_of(records, read)) {
        values.push_back(slot.record != nullptr ? slot.record->to_stored() : *slot.kept);
        if (slot.record != nullptr) {
            written.record_at.emplace_back(written.records.size());
            written.records.push_back(*slot.record);
        } else {
            written.record_at.emplace_back(std::nullopt);
        }
    }
    // The revision is the caller's, not that of the known copy, so any write since the caller's
    // read is a conflict. It is not retried: `records` were prepared from that older read.
    RecordEnvelope stored = TRY(store_.save_collection(sessions_collection, read.revision, std::move(values)));
    written.revision = stored.revision;
    // `record_at` refers to these values by position, so they must come back in the order they
    // were sent.
    written.values = std::move(stored.records);
    // Copied before `written` is moved into the known collection.
    std::vector<SessionRecord> answer = written.records;
    remember(known, std::move(written));
    return answer;
}

}  // namespace zelvo::apps::focus
