#pragma once
// The data snapshot: what the apps' record stores export, gathered into "zelvo-dados.json" in
// a version's folder and answered as the same document; and its way back, a preview that
// counts what a restore would replace and the restore through each store's import.
//
// Private collections never leave their app: every source exports without them. The file is
// written under "zelvo-dados.json.parcial" and renamed over the final name; one writer of
// this process at a time per version (partial_file_guard.hpp).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/backup/backup_state.hpp"
#include "apps/shared/record_sources.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_table.hpp"
#include "services/app_work/app_id.hpp"

namespace zelvo::apps::backup {

inline constexpr std::uint32_t data_bundle_schema_version = 1;
// The most record sources a snapshot takes.
inline constexpr std::uint64_t max_snapshot_sources = 16;
inline constexpr std::string_view data_bundle_sentence =
    "Isto é uma fotografia dos registos que cada app do Zelvo exportou. Não é uma cópia bruta de bases de dados em "
    "escrita, e não inclui credenciais.";
inline constexpr std::string_view data_snapshot_file_name = "zelvo-dados.json";

// One app's part of a snapshot.
struct AppSnapshot {
    app_work::AppId app = app_work::AppId::House;
    std::string module_id;
    StoreSnapshot snapshot;
    friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};
constexpr auto json_record(json::For<AppSnapshot>) {
    using json::field;
    return json::record("AppSnapshot", field("app", &AppSnapshot::app), field("moduleId", &AppSnapshot::module_id),
                        field("snapshot", &AppSnapshot::snapshot))
        .with(json::ArrayForm::Accept);
}

struct DataBundle {
    std::uint32_t schema_version = data_bundle_schema_version;
    std::uint64_t created_at_ms = 0;
    std::vector<AppSnapshot> apps{};           // in the order of the sources
    std::vector<std::string> excluded_apps{};  // labels of the sources not taken
    bool included_private = false;             // as asked; private collections stay out regardless
    std::string sentence{data_bundle_sentence};
    friend bool operator==(const DataBundle&, const DataBundle&) = default;
};
constexpr auto json_record(json::For<DataBundle>) {
    using json::field;
    using B = DataBundle;
    return json::record("DataBundle", field("schemaVersion", &B::schema_version),
                        field("createdAtMs", &B::created_at_ms), field("apps", &B::apps),
                        field("excludedApps", &B::excluded_apps), field("includedPrivate", &B::included_private),
                        field("sentence", &B::sentence))
        .with(json::ArrayForm::Accept);
}

struct CollectionRestorePreview {
    std::string collection;
    std::uint64_t current_records = 0;
    std::uint64_t incoming_records = 0;
    friend bool operator==(const CollectionRestorePreview&, const CollectionRestorePreview&) = default;
};
constexpr auto json_record(json::For<CollectionRestorePreview>) {
    using json::field;
    using C = CollectionRestorePreview;
    return json::record("CollectionRestorePreview", field("collection", &C::collection),
                        field("currentRecords", &C::current_records), field("incomingRecords", &C::incoming_records));
}

struct AppRestorePreview {
    app_work::AppId app = app_work::AppId::House;
    std::string module_id;  // as in the file
    std::vector<CollectionRestorePreview> collections{};
    bool unavailable = false;  // no source serves the app
    friend bool operator==(const AppRestorePreview&, const AppRestorePreview&) = default;
};
constexpr auto json_record(json::For<AppRestorePreview>) {
    using json::field;
    using P = AppRestorePreview;
    return json::record("AppRestorePreview", field("app", &P::app), field("moduleId", &P::module_id),
                        field("collections", &P::collections), field("unavailable", &P::unavailable));
}

// A collection of the copy that was left as it is here, and why.
struct CollectionRefusal {
    std::string collection;
    std::string reason;
    friend bool operator==(const CollectionRefusal&, const CollectionRefusal&) = default;
};
constexpr auto json_record(json::For<CollectionRefusal>) {
    using json::field;
    return json::record("CollectionRefusal", field("collection", &CollectionRefusal::collection),
                        field("reason", &CollectionRefusal::reason));
}

struct AppRestoreOutcome {
    app_work::AppId app = app_work::AppId::House;
    std::vector<std::string> restored_collections{};       // in the order written; empty when refused
    std::optional<std::string> refusal{};                  // why the app was not restored
    std::vector<CollectionRefusal> refused_collections{};  // of an app restored, in the copy's order
    friend bool operator==(const AppRestoreOutcome&, const AppRestoreOutcome&) = default;
};
constexpr auto json_record(json::For<AppRestoreOutcome>) {
    using json::field;
    using O = AppRestoreOutcome;
    return json::record("AppRestoreOutcome", field("app", &O::app),
                        field("restoredCollections", &O::restored_collections), field("refusal", &O::refusal),
                        field("refusedCollections", &O::refused_collections));
}

using RecordSources = std::vector<std::unique_ptr<RecordSource>>;

// An app's name as the user sees it; the agenda's is always "Zelvo Agenda".
[[nodiscard]] std::string app_label(app_work::AppId app);

// Takes the apps the selection names (every source when it names none; the clipboard only
// with includePrivate). TooManySources past 16 sources, Other with the store's text when an
// export fails, NoAppRecords when no app was taken.
[[nodiscard]] std::expected<DataBundle, BackupError> collect_data_bundle(const RecordSources& sources,
                                                                         const Selection& selection,
                                                                         std::uint64_t now_ms);
// Writes the bundle, indented, into the version folder: CannotWrite (naming the version)
// while another writer of this process writes it, ManifestNotRecorded when it cannot be
// written or renamed. An earlier snapshot is replaced only by a whole new one.
[[nodiscard]] std::expected<void, BackupError> write_data_snapshot(const std::filesystem::path& version_folder,
                                                                   const DataBundle& bundle);
// The plan's and version's failures, then those of the two steps above.
[[nodiscard]] BackupResult<DataBundle> snapshot_data(BackupState& state, std::string_view plan_id,
                                                     std::string_view version_id, const Selection& selection);

// The version's snapshot: NoRecordsInVersion when it cannot be read, CannotReadVersionRecords
// when it is not a bundle (or larger than any written one), VersionFromNewerRelease.
[[nodiscard]] std::expected<DataBundle, BackupError> read_data_snapshot(const std::filesystem::path& version_folder);
// What a restore would replace, app by app; Other when a store's export fails.
[[nodiscard]] std::expected<std::vector<AppRestorePreview>, BackupError> preview_app_snapshots(
    const RecordSources& sources, const DataBundle& bundle);
// Imports each app's part into its store, collection by collection; a refusal is the app's
// alone (a part of another app or schema, or naming a collection the app lacks), or the
// collection's: its records do not read as the app's, repeat an id, or would empty a
// collection the app keeps.
[[nodiscard]] std::vector<AppRestoreOutcome> restore_app_snapshots(const RecordSources& sources,
                                                                   const DataBundle& bundle);
[[nodiscard]] BackupResult<std::vector<AppRestorePreview>> preview_data_restore(BackupState& state,
                                                                                std::string_view plan_id,
                                                                                std::string_view version_id);
// Also Work when the ticket is refused, before anything is written.
[[nodiscard]] BackupResult<std::vector<AppRestoreOutcome>> restore_data(BackupState& state, std::string_view plan_id,
                                                                        std::string_view version_id);

}  // namespace zelvo::apps::backup
