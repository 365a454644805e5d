#pragma once
// What the backup's data snapshot sees of the apps' records: a list of sources, each one
// app's RecordStore with the collections that never leave the app through a source.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/shared/record_store.hpp"
#include "core/json.hpp"
#include "hub/state_registry.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo {

// The readers each app offers for its records, so that another app importing them (the
// backup's restore) reads them as the app itself would, without knowing the app's records.
// A managed state: each app offers its readers when it starts.
class ImportReaders {
public:
    // Replaces what the app offered before.
    void offer(app_work::AppId app, std::vector<ImportReader> readers);
    // The app's readers; none when it offered none in this run.
    [[nodiscard]] std::optional<std::vector<ImportReader>> of(app_work::AppId app) const;

private:
    mutable std::mutex mutex_;
    std::map<app_work::AppId, std::vector<ImportReader>> readers_;
};

// The readers of this run, registered by the first that asks: start-up runs on one thread.
[[nodiscard]] std::shared_ptr<ImportReaders> shared_import_readers(hub::StateRegistry& states);

class RecordSource {
public:
    virtual ~RecordSource() = default;
    [[nodiscard]] virtual std::string describe() const = 0;
    [[nodiscard]] virtual app_work::AppId app() const = 0;
    // The store's snapshot without the private collections; its excludedCollections are
    // exactly those. Store errors come back unchanged.
    [[nodiscard]] virtual std::expected<StoreSnapshot, StoreError> export_records() const = 0;
    // RecordStore::import_collections with all its checks and the readers the app offered
    // (every record taken as stored, and any collection emptied, for an app that offered
    // none); private collections may be written.
    [[nodiscard]] virtual std::expected<CollectionsImport, StoreError> import_records(StoreSnapshot snapshot) const = 0;
};

class RecordStoreSource final : public RecordSource {
public:
    RecordStoreSource(RecordStore store, std::vector<std::string> private_collections,
                      std::shared_ptr<const ImportReaders> readers = nullptr)
        : store_(std::move(store)),
          private_collections_(std::move(private_collections)),
          readers_(std::move(readers)) {}

    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] app_work::AppId app() const override { return store_.app(); }
    [[nodiscard]] std::expected<StoreSnapshot, StoreError> export_records() const override;
    [[nodiscard]] std::expected<CollectionsImport, StoreError> import_records(StoreSnapshot snapshot) const override;

    [[nodiscard]] const RecordStore& store() const { return store_; }
    [[nodiscard]] const std::vector<std::string>& private_collections() const { return private_collections_; }

private:
    RecordStore store_;
    std::vector<std::string> private_collections_;
    std::shared_ptr<const ImportReaders> readers_;
};

// The sources the backup state registers, in order: house (private "repairs", "contacts"),
// agenda (private "reminder-ledger"), focus (none), each over a new store of that app in
// data_folder with the standard limits, importing with the readers offered in `readers`.
// Touches no file.
[[nodiscard]] std::vector<std::unique_ptr<RecordSource>> data_snapshot_sources(
    const std::filesystem::path& data_folder, std::shared_ptr<const ImportReaders> readers = nullptr);

// Which apps a data snapshot or restore takes: {"apps": [AppId...], "includePrivate": bool},
// named DataSelection in the page contract (the companions have a Selection of their own),
// both required, nothing else; the two-element array form is read too.
struct Selection {
    std::vector<app_work::AppId> apps;
    bool include_private = false;

    [[nodiscard]] static std::expected<Selection, json::ReadError> deserialize(const json::Value& value);
    friend bool operator==(const Selection&, const Selection&) = default;
};

constexpr auto json_record(json::For<Selection>) {
    using json::field;
    return json::record("DataSelection", field("apps", &Selection::apps),
                        field("includePrivate", &Selection::include_private))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo
