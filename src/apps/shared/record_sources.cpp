/*
 * Gives the backup one record source for each of three apps. The sources share a single
 * ImportReaders, which apps fill through offer and import_records consults at each import, so an
 * offer made after the sources were built still counts. Its mutex guards the map on both paths.
 */
#include "apps/shared/record_sources.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace zelvo {
namespace {

struct SourceSpec {
    app_work::AppId app;
    std::vector<std::string> private_collections;
};

}  // namespace

void ImportReaders::offer(app_work::AppId app, std::vector<ImportReader> readers) {
    const std::scoped_lock lock(mutex_);
    readers_.insert_or_assign(app, std::move(readers));
}

std::optional<std::vector<ImportReader>> ImportReaders::of(app_work::AppId app) const {
    const std::scoped_lock lock(mutex_);
    const auto found = readers_.find(app);
    if (found == readers_.end()) return std::nullopt;
    // A copy, so the caller uses the readers without the lock and a later offer does not change
    // them under it.
    return found->second;
}

std::shared_ptr<ImportReaders> shared_import_readers(hub::StateRegistry& states) {
    if (auto found = states.find<ImportReaders>()) return found;
    auto made = std::make_shared<ImportReaders>();
    (void)states.manage(made);
    return made;
}

std::string RecordStoreSource::describe() const {
    return fmt::format("RecordStoreSource {{ app: {}, root: \"{}\", private_collections: [{}] }}",
                       app_work::app_key(store_.app()), store_.root().string(), fmt::join(private_collections_, ", "));
}

std::expected<StoreSnapshot, StoreError> RecordStoreSource::export_records() const {
    return store_.export_snapshot(private_collections_);
}

std::expected<CollectionsImport, StoreError> RecordStoreSource::import_records(StoreSnapshot snapshot) const {
    auto offered = readers_ ? readers_->of(store_.app()) : std::nullopt;
    // Reached with no ImportReaders at all or no offer from this app. An offered empty list is
    // kept, and then a snapshot holding any collection fails with UnknownCollection.
    if (!offered) offered = records_as_stored(store_.collections());
    return store_.import_collections(std::move(snapshot), *offered);
}

std::vector<std::unique_ptr<RecordSource>> data_snapshot_sources(const std::filesystem::path& data_folder,
                                                                 std::shared_ptr<const ImportReaders> readers) {
    // Private names are compared as exact text with the store's collection names during export, so
    // renaming a collection there means renaming it here too, or its records would be exported.
    const std::array<SourceSpec, 3> specs = {
        SourceSpec{app_work::AppId::House, {"repairs", "contacts"}},
        SourceSpec{app_work::AppId::Agenda, {"reminder-ledger"}},
        SourceSpec{app_work::AppId::Focus, {}},
    };
    std::vector<std::unique_ptr<RecordSource>> sources;
    for (const SourceSpec& spec : specs) {
        sources.push_back(std::make_unique<RecordStoreSource>(
            RecordStore(data_folder, spec.app, app_collection_names(spec.app), StoreLimits{}), spec.private_collections,
            readers));
    }
    return sources;
}

std::expected<Selection, json::ReadError> Selection::deserialize(const json::Value& value) {
    return json::read<Selection>(value);
}

}  // namespace zelvo
