#pragma once
// The agenda's record store and the reading and writing of its collections, for the state's
// files only.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/record_store.hpp"
#include "apps/shared/stored_records.hpp"
#include "core/result.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps::agenda {

// Built afresh by every operation: "events", "meetings", "reminder-ledger", "preferences".
[[nodiscard]] inline RecordStore agenda_store(const std::filesystem::path& data_folder) {
    return RecordStore(data_folder, app_work::AppId::Agenda, app_collection_names(app_work::AppId::Agenda));
}

[[nodiscard]] inline AgendaError store_failure(const StoreError& error) {
    return AgendaError::text(AgendaError::Code::StoreText, error.message());
}

// What matches a record listed for a write with the one read: an appointment's or a meeting's
// id, a delivery's reminder; the preferences are one record.
[[nodiscard]] inline const std::string& record_key(const Event& event) { return event.id; }
[[nodiscard]] inline const std::string& record_key(const Meeting& meeting) { return meeting.id; }
[[nodiscard]] inline const ReminderKey& record_key(const DeliveryRecord& delivery) { return delivery.key; }
[[nodiscard]] inline int record_key(const Preferences&) { return 0; }

// The collection as stored: the values that read as Record, and every value in its place.
template <class Record>
[[nodiscard]] AgendaResult<StoredRecords<Record>> load_collection(const RecordStore& store, std::string_view name) {
    return TRY_MAP(read_records<Record>(store, name), store_failure);
}

// Writes `records` as the whole collection over the remembered revision, the values that did
// not read kept in their places; only a successful write installs the records and the new
// revision.
template <class Record>
[[nodiscard]] AgendaResult<void> write_collection(const RecordStore& store, std::string_view name,
                                                  StoredRecords<Record>& collection, std::vector<Record> records) {
    TRY_VOID_MAP(write_whole_list(store, name, collection, std::move(records),
                                  [](const Record& record) -> decltype(auto) { return record_key(record); }),
                 store_failure);
    return {};
}

// write_collection, storing only where the records differ from those read as one change when
// that is a short run of them (a removal, a few appended), so the others are not written again.
template <class Record>
[[nodiscard]] AgendaResult<void> write_collection_change(const RecordStore& store, std::string_view name,
                                                         StoredRecords<Record>& collection,
                                                         std::vector<Record> records) {
    TRY_VOID_MAP(write_list_as_change(store, name, collection, std::move(records),
                                      [](const Record& record) -> decltype(auto) { return record_key(record); }),
                 store_failure);
    return {};
}

// Writes `record` in place of the record read with its key, or after every stored value when
// none has it, as one change of the collection (the other records are not written again); only
// a successful write installs it and the new revision.
template <class Record>
[[nodiscard]] AgendaResult<void> write_record(const RecordStore& store, std::string_view name,
                                              StoredRecords<Record>& collection, Record record) {
    TRY_VOID_MAP(write_one(store, name, collection, std::move(record),
                           [](const Record& each) -> decltype(auto) { return record_key(each); }),
                 store_failure);
    return {};
}

}  // namespace zelvo::apps::agenda
