#include "apps/focus/focus_state.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::focus {
namespace {

constexpr std::string_view sessions_collection = "sessions";

// One place of the list written: a record of the new list, or a kept value.
struct Slot {
    const SessionRecord* record = nullptr;
    const json::Value* kept = nullptr;
};

// The new records with the values that did not read put back, each after as many records as
// it followed when read (or at the end of a shorter list); past the limit the oldest places
// are dropped.
std::vector<Slot> slots_of(const std::vector<SessionRecord>& records, const StoredSessions& read) {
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

}  // namespace

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

std::uint64_t plus_one(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

StoreLimits focus_store_limits() {
    return StoreLimits{.max_bytes = 8'388'608, .max_records = 20'000, .max_record_bytes = 262'144};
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

std::expected<StoredSessions, StoreError> FocusState::read_sessions() const {
    return read_records<SessionRecord>(store_, sessions_collection);
}

std::expected<SessionRecord, Message> FocusState::find_session_record(std::uint64_t id) const {
    const StoredSessions read = TRY_MAP(read_sessions(), store_text);
    const auto found = std::ranges::find(read.records, id, &SessionRecord::id);
    if (found == read.records.end()) return std::unexpected(Message::key("backend.focus.main.thisSessionIsNo"));
    return *found;
}

std::expected<std::uint64_t, Message> FocusState::next_session_id() const {
    const StoredSessions read = TRY_MAP(read_sessions(), store_text);
    const std::optional<std::uint64_t> id = read.next_id();
    if (!id) return std::unexpected(Message::key("backend.focus.main.sessionNumbersUsedUp"));
    return *id;
}

std::expected<void, Message> FocusState::save_session_record(const SessionRecord& record) const {
    TRY_VOID_MAP(store_session_record(record), store_text);
    return {};
}

std::expected<void, StoreError> FocusState::store_session_record(const SessionRecord& record) const {
    StoredSessions read = TRY(read_sessions());
    std::vector<SessionRecord> records = read.records;
    const auto same = std::ranges::find(records, record.id, &SessionRecord::id);
    if (same != records.end()) *same = record;
    else records.push_back(record);
    (void)TRY(write_sessions(read, std::move(records)));
    return {};
}

std::expected<std::vector<SessionRecord>, StoreError> FocusState::write_sessions(
    const StoredSessions& read, std::vector<SessionRecord> records) const {
    std::vector<json::Value> values;
    std::vector<SessionRecord> written;
    for (const Slot& slot : slots_of(records, read)) {
        values.push_back(slot.record != nullptr ? slot.record->to_stored() : *slot.kept);
        if (slot.record != nullptr) written.push_back(*slot.record);
    }
    (void)TRY(store_.save_collection(sessions_collection, read.revision, std::move(values)));
    return written;
}

}  // namespace zelvo::apps::focus
