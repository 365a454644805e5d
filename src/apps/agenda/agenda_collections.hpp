#pragma once
// The agenda's record store and the reading and writing of its collections, for the state's
// files only.
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/agenda/agenda_error.hpp"
#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_state.hpp"
#include "apps/shared/record_store.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps::agenda {

// Built afresh by every operation: "events", "meetings", "reminder-ledger", "preferences".
[[nodiscard]] inline RecordStore agenda_store(const std::filesystem::path& data_folder) {
    return RecordStore(data_folder, app_work::AppId::Agenda, app_collection_names(app_work::AppId::Agenda));
}

[[nodiscard]] inline AgendaError store_failure(const StoreError& error) {
    return AgendaError::text(AgendaError::Code::StoreText, error.message());
}

// The collection as stored: the values that read as Record, and the others kept as they are.
template <class Record>
[[nodiscard]] AgendaResult<StoredCollection<Record>> load_collection(const RecordStore& store, std::string_view name) {
    auto envelope = store.load_collection(name);
    if (!envelope) return std::unexpected(store_failure(envelope.error()));
    StoredCollection<Record> collection{.records = {}, .unreadable = {}, .revision = envelope->revision};
    for (json::Value& value : envelope->records) {
        if (auto record = read_record_value<Record>(value)) collection.records.push_back(std::move(*record));
        else collection.unreadable.push_back(std::move(value));
    }
    return collection;
}

// Writes `records`, then the unreadable values kept, over the remembered revision; only a
// successful write installs the records and the new revision.
template <class Record>
[[nodiscard]] AgendaResult<void> write_collection(const RecordStore& store, std::string_view name,
                                                  StoredCollection<Record>& collection, std::vector<Record> records) {
    std::vector<json::Value> values;
    values.reserve(records.size() + collection.unreadable.size());
    for (const Record& record : records) values.push_back(to_record_value(record));
    values.insert(values.end(), collection.unreadable.begin(), collection.unreadable.end());
    auto written = store.save_collection(name, collection.revision, std::move(values));
    if (!written) return std::unexpected(store_failure(written.error()));
    collection.records = std::move(records);
    collection.revision = written->revision;
    return {};
}

}  // namespace zelvo::apps::agenda
