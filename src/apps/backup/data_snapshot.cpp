/*
 * Gathers the exports of the selected record sources into one bundle, stores it as JSON in a
 * version's folder, and reads it back for a preview or a restore. The functions that take a
 * BackupState resolve the plan and version to a folder and then hand over to those that take plain
 * sources, folders or bundles. A file passes its size, limit, parse and schema checks before a
 * store is touched. Failures up to the import abort the call, while a refusal during it is noted
 * for its app or collection and the next app goes on.
 */
#include "apps/backup/data_snapshot.hpp"

#include <algorithm>
#include <map>

#include "apps/backup/partial_file_guard.hpp"
#include "apps/backup/snapshot_scan.hpp"
#include "apps/backup/version_paths.hpp"
#include "apps/backup/version_writer.hpp"
#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"

namespace zelvo::apps::backup {

namespace {

namespace fs = std::filesystem;
using app_work::AppId;
using Code = BackupError::Code;

// Far above what the registered stores can export (sixteen sources of at most 8 MiB per
// collection), so only a file no snapshot wrote is refused.
constexpr std::uint64_t max_data_snapshot_bytes = 512ULL * 1024 * 1024;
constexpr json::ParseLimits data_snapshot_limits{.max_depth = 128};

// The first source serving the app, or none.
const RecordSource* source_of(const RecordSources& sources, AppId app) {
    const auto found = std::ranges::find_if(
        sources, [app](const std::unique_ptr<RecordSource>& source) { return source->app() == app; });
    // The pointer is borrowed from the unique_ptr in sources, so it is good only while that vector
    // keeps the source.
    return found == sources.end() ? nullptr : found->get();
}

// The clipboard test comes first, so naming the app is not enough: apps = {Clipboard} with
// include_private false still gives false. An empty list of apps takes the rest.
bool is_taken(AppId app, const Selection& selection) {
    if (app == AppId::Clipboard && !selection.include_private) return false;
    return selection.apps.empty() || std::ranges::find(selection.apps, app) != selection.apps.end();
}

BackupResult<fs::path> find_version(BackupState& state, std::string_view plan_id, std::string_view version_id) {
    const ResolvedPlan plan = TRY(state.resolve_plan(plan_id));
    return version_dir(plan, version_id);
}

// Why a collection of the copy was left as it is here: the store's own text, but for the
// checks of the copy's records, which name what stays.
Message collection_refusal(const StoreError& error) {
    // The reason holds one alternative at a time, so the order of these three tests does not
    // matter.
    if (const auto* unreadable = std::get_if<StoreError::UnreadableRecord>(&error.reason))
        return Message::key(
            "backend.backup.snapshots.recordUnreadable",
            {{"position", std::to_string(unreadable->position)}, {"collection", unreadable->collection}});
    if (const auto* repeated = std::get_if<StoreError::RepeatedId>(&error.reason))
        return Message::key("backend.backup.snapshots.repeatedId",
                            {{"id", repeated->id}, {"collection", repeated->collection}});
    if (const auto* emptied = std::get_if<StoreError::WouldEmpty>(&error.reason))
        return Message::key("backend.backup.snapshots.wouldEmpty",
                            {{"collection", emptied->collection}, {"count", std::to_string(emptied->stored_records)}});
    return error.message();
}

}  // namespace

std::string app_label(AppId app) {
    const auto name = [](const char* key) { return render(Message::key(key)); };
    switch (app) {
        case AppId::Files: return name("catalogue.files.name");
        case AppId::Media: return name("catalogue.media.name");
        case AppId::Desktop: return name("catalogue.desktop.name");
        case AppId::Link: return name("catalogue.link.name");
        case AppId::Clipboard: return name("catalogue.clipboard.name");
        case AppId::Focus: return name("catalogue.focus.name");
        case AppId::Backup: return name("catalogue.backup.name");
        case AppId::House: return name("catalogue.house.name");
        // Leaves the switch for the literal below. With no default label, a compiler that checks
        // enum switches can point out an app added without a case.
        case AppId::Agenda: break;
    }
    return "Zelvo Agenda";
}

std::expected<DataBundle, BackupError> collect_data_bundle(const RecordSources& sources, const Selection& selection,
                                                           std::uint64_t now_ms) {
    // Counts the sources whether taken or not, before any export: 16 pass, and 17 fail even when
    // the selection names a single app.
    if (sources.size() > max_snapshot_sources)
        return std::unexpected(BackupError::too_many(Code::TooManySources, sources.size(), max_snapshot_sources));
    DataBundle bundle{.created_at_ms = now_ms, .included_private = selection.include_private};
    for (const auto& source : sources) {
        const AppId app = source->app();
        // A source left out is not asked to export; only its label enters the bundle.
        if (!is_taken(app, selection)) {
            bundle.excluded_apps.push_back(app_label(app));
            continue;
        }
        // The first failed export ends the collection and drops the parts already gathered, so a
        // returned bundle is never short of a taken app.
        auto exported = TRY_MAP(source->export_records(), BackupError::from);
        bundle.apps.push_back({.app = app, .module_id = app_module_id(app), .snapshot = std::move(exported)});
    }
    // An app whose export holds no records still counts as taken; this is reached when there are
    // no sources or the selection took none.
    if (bundle.apps.empty()) return std::unexpected(BackupError::of(Code::NoAppRecords));
    return bundle;
}

std::expected<void, BackupError> write_data_snapshot(const fs::path& version_folder, const DataBundle& bundle) {
    const auto not_recorded = [] { return std::unexpected(BackupError::of(Code::ManifestNotRecorded)); };
    const fs::path target = version_folder / data_snapshot_file_name;
    // Kept in a local until the return so that it spans both the write and the rename; two writers
    // would otherwise share one partial name.
    const auto claim = PartialFileGuard::claim(target);
    if (!claim) return std::unexpected(BackupError::of(Code::CannotWrite, path_display_name(version_folder)));
    const auto text = json::write_pretty(json::to_value(bundle), 2);
    if (!text) return not_recorded();
    // The partial file sits in the target's own folder, so the rename stays within one file system
    // and can swap the names in a single step.
    fs::path partial = target;
    partial += ".parcial";
    // The rename is tried only after a whole write, so a half-written file never gets the final
    // name.
    if (!write_whole_file(partial, *text) || !file_ops::rename_replacing(partial, target)) return not_recorded();
    return {};
}

BackupResult<DataBundle> snapshot_data(BackupState& state, std::string_view plan_id, std::string_view version_id,
                                       const Selection& selection) {
    // Resolved before the export, so a wrong plan or version fails without asking the stores for
    // anything. The bundle is returned only once its file has its final name.
    const fs::path version_folder = TRY(find_version(state, plan_id, version_id));
    auto bundle = TRY(collect_data_bundle(state.record_sources(), selection, state.clock().now_ms()));
    TRY_VOID(write_data_snapshot(version_folder, bundle));
    return bundle;
}

std::expected<DataBundle, BackupError> read_data_snapshot(const fs::path& version_folder) {
    const auto bytes = read_limited(version_folder / data_snapshot_file_name, max_data_snapshot_bytes);
    // A file that is too large does exist, so it is told apart from the other read failures, which
    // answer that the version has no records.
    if (!bytes && bytes.error() == DocumentError::Kind::TooLarge)
        return std::unexpected(BackupError::of(Code::CannotReadVersionRecords));
    if (!bytes) return std::unexpected(BackupError::of(Code::NoRecordsInVersion));
    // Works on the raw text, ahead of the parse, so a document beyond the stores' limits is
    // refused before a bundle is built from it.
    if (!snapshot_within_limits(*bytes, store_snapshot_limits()))
        return std::unexpected(BackupError::of(Code::CannotReadVersionRecords));
    auto bundle = json::read_text<DataBundle>(*bytes, data_snapshot_limits);
    if (!bundle) return std::unexpected(BackupError::of(Code::CannotReadVersionRecords));
    // With the current schema 1, a file marked 2 is refused and the error carries the 2. The
    // number is known only after the whole document has been read as a bundle.
    if (bundle->schema_version > data_bundle_schema_version)
        return std::unexpected(BackupError::with_number(Code::VersionFromNewerRelease, bundle->schema_version));
    return std::move(*bundle);
}

std::expected<std::vector<AppRestorePreview>, BackupError> preview_app_snapshots(const RecordSources& sources,
                                                                                 const DataBundle& bundle) {
    std::vector<AppRestorePreview> previews;
    for (const AppSnapshot& part : bundle.apps) {
        const RecordSource* source = source_of(sources, part.app);
        std::map<std::string, std::uint64_t, std::less<>> current;
        if (source) {
            // Counts come from a fresh export of the store. A failure here ends the whole preview,
            // unlike a restore, where it would concern one app.
            const auto exported = TRY_MAP(source->export_records(), BackupError::from);
            for (const auto& envelope : exported.collections)
                current.emplace(envelope.collection, envelope.records.size());
        }
        AppRestorePreview preview{.app = part.app, .module_id = part.module_id, .unavailable = source == nullptr};
        // Walks the copy's collections, so one that exists only in the store is not listed. With 3
        // records stored and 5 in the copy the entry says 3 and 5; a collection the store does not
        // export shows 0 current.
        for (const auto& envelope : part.snapshot.collections) {
            const auto found = current.find(envelope.collection);
            preview.collections.push_back({.collection = envelope.collection,
                                           .current_records = found == current.end() ? 0 : found->second,
                                           .incoming_records = envelope.records.size()});
        }
        previews.push_back(std::move(preview));
    }
    return previews;
}

std::vector<AppRestoreOutcome> restore_app_snapshots(const RecordSources& sources, const DataBundle& bundle) {
    std::vector<AppRestoreOutcome> outcomes;
    // Gives one outcome per part, in the bundle's order. Nothing returns early, so what was
    // imported for earlier apps stands when a later one is refused.
    for (const AppSnapshot& part : bundle.apps) {
        const RecordSource* source = source_of(sources, part.app);
        if (!source) {
            outcomes.push_back({.app = part.app,
                                .refusal = render(Message::key("backend.backup.snapshots.thisCopyContainsRecords",
                                                               {{"app", app_label(part.app)}}))});
            continue;
        }
        // Answers on two levels: an error refuses the whole app, while a success may still carry
        // collections that were refused one by one.
        auto imported = source->import_records(part.snapshot);
        if (!imported) {
            outcomes.push_back({.app = part.app, .refusal = render(imported.error().message())});
            continue;
        }
        AppRestoreOutcome outcome{.app = part.app, .restored_collections = std::move(imported->written)};
        for (const auto& [collection, error] : imported->refused)
            outcome.refused_collections.push_back({collection, render(collection_refusal(error))});
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

BackupResult<std::vector<AppRestorePreview>> preview_data_restore(BackupState& state, std::string_view plan_id,
                                                                  std::string_view version_id) {
    // Takes no work ticket, since a preview only exports and counts.
    const fs::path version_folder = TRY(find_version(state, plan_id, version_id));
    const DataBundle bundle = TRY(read_data_snapshot(version_folder));
    return preview_app_snapshots(state.record_sources(), bundle);
}

BackupResult<std::vector<AppRestoreOutcome>> restore_data(BackupState& state, std::string_view plan_id,
                                                          std::string_view version_id) {
    const fs::path version_folder = TRY(find_version(state, plan_id, version_id));
    const DataBundle bundle = TRY(read_data_snapshot(version_folder));
    // Not used again, but it must have a name: it lives until the return and so covers the whole
    // import. Taking it after the read means an unreadable version fails without asking for a
    // ticket.
    const auto work = TRY(state.begin_work());
    return restore_app_snapshots(state.record_sources(), bundle);
}

}  // namespace zelvo::apps::backup
