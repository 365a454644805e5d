// The data snapshot of the house, agenda and focus stores into a version, and its preview
// and restore: the selection, private collections, the file and its one writer at a time,
// the reader's refusals and each app's refusal on its own.
#include "apps/backup/data_snapshot.hpp"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_fixtures.hpp"
#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::backup {
namespace {

namespace fs = std::filesystem;
using app_work::AppId;
using Code = BackupError::Code;
using zelvo::testing::HoldsError;
using zelvo::testing::read_text;
using zelvo::testing::TempDir;
using zelvo::testing::write_text;

// Runs the write, read, preview and restore of one bundle file, zelvo-dados.json, against real
// stores in temporary folders. The fixture saves a plan, makes its version folder and fills
// collections of three apps; the tests then take a snapshot, change the stores or the bundle, and
// compare what comes back. The counting work tells which operations register as work: a restore
// does, while a snapshot and a preview do not. The limits test at the end needs no stores and
// feeds generated bundles straight to the reader.
json::Value record(std::string id) { return json::Value::object({{"id", std::move(id)}}); }

// Members are built in declaration order before the constructor body, so the folders and the state
// exist when the body writes. The helpers write to the same data folder through stores of their
// own, which is how a test changes records between two calls on the state.
class DataSnapshotTest : public ::testing::Test {
protected:
    DataSnapshotTest() {
        const RecordStore plans(data.path(), AppId::Backup, app_collection_names(AppId::Backup));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(plans
                        .save_collection("plans", 0,
                                         {write_plan_record(testing::saved_plan("plano", destination.path().string()))})
                        .has_value());
        version = destination / "zelvo-salvaguarda" / "plano" / "versions" / "v000001";
        fs::create_directories(version);
        // House and Agenda get a private collection with records in it, repairs and
        // reminder-ledger, beside an ordinary one. A snapshot that omits them therefore leaves out
        // real data.
        fill(AppId::House, "items", 2);
        fill(AppId::House, "repairs", 1);
        fill(AppId::Agenda, "events", 3);
        fill(AppId::Agenda, "reminder-ledger", 1);
        fill(AppId::Focus, "sessions", 1);
    }

    RecordStore store(AppId app) const { return RecordStore(data.path(), app, app_collection_names(app)); }
    // Replaces the collection whole, passing the revision just loaded: a fill of 5 over the two
    // House items leaves items0 to items4, not seven records. The ASSERT leaves this helper alone,
    // so the calling test carries on after a failure.
    void fill(AppId app, const std::string& collection, int count) const {
        std::vector<json::Value> records;
        for (int i = 0; i < count; ++i) records.push_back(record(collection + std::to_string(i)));
        const auto current = store(app).load_collection(collection);
        ASSERT_TRUE(store(app).save_collection(collection, current->revision, std::move(records)).has_value());
    }
    RecordEnvelope loaded(AppId app, const std::string& collection) const {
        return store(app).load_collection(collection).value();
    }
    // Writes to the one version the constructor made, so repeated calls in a test replace the same
    // file.
    BackupResult<DataBundle> snapshot(Selection selection) {
        return snapshot_data(state, "plano", "v000001", selection);
    }

    TempDir data;
    TempDir destination;
    fs::path version;
    std::shared_ptr<testing::CountingWork> work = std::make_shared<testing::CountingWork>();
    BackupState state{data.path(), work, std::make_shared<ManualClock>(1'700'000'000'000)};
    faults::Scope faults;
};

TEST_F(DataSnapshotTest, TakesTheSelectedAppsInSourceOrderWithoutPrivateCollections) {
    // An empty app list selects all three apps. The third case names Focus before House and still
    // gets House first. In the fourth, Clipboard has no records to offer, so it is neither taken
    // nor listed as excluded.
    const struct {
        Selection selection;
        std::vector<AppId> apps;
        std::vector<std::string> excluded;
    } cases[] = {
        {{{}, false}, {AppId::House, AppId::Agenda, AppId::Focus}, {}},
        {{{}, true}, {AppId::House, AppId::Agenda, AppId::Focus}, {}},
        {{{AppId::Focus, AppId::House}, false}, {AppId::House, AppId::Focus}, {"Zelvo Agenda"}},
        {{{AppId::Agenda, AppId::Clipboard}, true}, {AppId::Agenda}, {"Zelvo Home", "Zelvo Focus"}},
    };
    for (const auto& c : cases) {
        const auto bundle = snapshot(c.selection);
        ASSERT_TRUE(bundle.has_value());
        std::vector<AppId> apps;
        for (const auto& part : bundle->apps) apps.push_back(part.app);
        EXPECT_EQ(apps, c.apps);
        EXPECT_EQ(bundle->excluded_apps, c.excluded);
        EXPECT_EQ(bundle->included_private, c.selection.include_private);
        EXPECT_EQ(bundle->created_at_ms, 1'700'000'000'000u);
        const std::string text = read_text(version / "zelvo-dados.json");
        // The file must read back equal to the bundle returned to the caller, so a field that is
        // lost in writing or reading fails here.
        EXPECT_EQ(json::read_text<DataBundle>(text).value(), *bundle);
        EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 1,\n  \"createdAtMs\": 1700000000000,\n"));
        EXPECT_EQ(text.back(), '}');
    }
    const auto all = snapshot({{}, false}).value();
    EXPECT_EQ(all.apps[0].module_id, "com.zelvo.house");
    // The contacts collection was never filled, yet it is named: the excluded list comes from
    // which collections are private, not from which hold records. In the same way the six ordinary
    // collections are present although items alone has any.
    EXPECT_EQ(all.apps[0].snapshot.excluded_collections, (std::vector<std::string>{"repairs", "contacts"}));
    EXPECT_EQ(all.apps[0].snapshot.collections.size(), 6u);
    EXPECT_EQ(all.apps[0].snapshot.collections[0].records.size(), 2u);
    EXPECT_EQ(all.apps[1].snapshot.excluded_collections, std::vector<std::string>{"reminder-ledger"});
    // This counts bytes, not characters, so a rewording that changes the encoded length fails
    // here.
    EXPECT_EQ(all.sentence.size(), 149u);

    // The loop above left a file behind. Without this removal the check that a refused snapshot
    // writes nothing would find the old one and fail.
    fs::remove(version / "zelvo-dados.json");
    EXPECT_THAT(snapshot({{AppId::Files}, true}), HoldsError(BackupError::of(Code::NoAppRecords)));
    EXPECT_FALSE(fs::exists(version / "zelvo-dados.json"));
    // A parent reference is answered as a version that does not exist, with the given name in the
    // error.
    EXPECT_THAT(snapshot_data(state, "plano", "..", {}), HoldsError(BackupError::of(Code::VersionNotFound, "..")));
    EXPECT_EQ(work->begun, 0u);
}

TEST_F(DataSnapshotTest, OneWriterAtATimeAndAStaleTemporaryFileIsWrittenOver) {
    // The leftover is far longer than the snapshot to come. If it were overwritten without being
    // cut short, trailing x characters would remain and the file would no longer parse.
    write_text(version / "zelvo-dados.json.parcial", std::string(1'000'000, 'x'));
    std::optional<BackupResult<DataBundle>> second;
    // The second snapshot starts from inside the first one's write, so the two overlap without any
    // thread timing. It must be refused at once: the first cannot go on until this callback
    // returns, so waiting for it would never end.
    faults::run_before_call(faults::point_of(faults::FsOp::Write), 1, [&] {
        second = snapshot({{AppId::Focus}, false});
    });
    const auto first = snapshot({{}, false});
    ASSERT_TRUE(first.has_value());
    // An empty optional would mean that the callback never ran and the overlap was not tested.
    ASSERT_TRUE(second.has_value());
    EXPECT_THAT(*second, HoldsError(BackupError::of(Code::CannotWrite, "v000001")));
    // The file holds the three apps of the first call, so the refused Focus snapshot left no trace
    // in it.
    EXPECT_EQ(json::read_text<DataBundle>(read_text(version / "zelvo-dados.json")).value(), *first);
    EXPECT_FALSE(fs::exists(version / "zelvo-dados.json.parcial"));

    // A failed rename leaves the earlier snapshot whole.
    const std::string before = read_text(version / "zelvo-dados.json");
    // The failed attempt selects Focus alone while the file on disk holds three apps, so a partial
    // replacement would show in the comparison of the texts.
    faults::fail_next(faults::FsOp::Rename, EIO);
    EXPECT_THAT(snapshot({{AppId::Focus}, false}), HoldsError(BackupError::of(Code::ManifestNotRecorded)));
    EXPECT_EQ(read_text(version / "zelvo-dados.json"), before);
    EXPECT_TRUE(snapshot({{AppId::Focus}, false}).has_value());  // the claim went with the failure
}

TEST_F(DataSnapshotTest, ARestoreReplacesTheSnapshotsCollectionsAndLeavesPrivateOnes) {
    ASSERT_TRUE(snapshot({{}, false}).has_value());
    // Each collection now differs in count from the moment of the snapshot. Items went from 2 to 5
    // and must go back, while the private ones, at 4 and 3, must stay as they are.
    fill(AppId::House, "items", 5);
    fill(AppId::House, "repairs", 4);
    fill(AppId::Agenda, "reminder-ledger", 3);
    // Read after the refill, because the restore is expected to add one to the revision the store
    // has now, not to bring back the number saved in the snapshot.
    const std::uint64_t items_revision = loaded(AppId::House, "items").revision;

    const auto preview = preview_data_restore(state, "plano", "v000001");
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->size(), 3u);
    // The counts are the records in the store now, 5, and then those in the snapshot, 2.
    EXPECT_EQ((*preview)[0].collections[0], (CollectionRestorePreview{"items", 5, 2}));
    EXPECT_EQ((*preview)[1].collections[0], (CollectionRestorePreview{"events", 3, 3}));
    EXPECT_FALSE((*preview)[2].unavailable);
    EXPECT_EQ(work->begun, 0u);

    const auto restored = restore_data(state, "plano", "v000001");
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), 3u);
    // Collections that were empty in the snapshot are restored too, so their present contents
    // would be replaced by nothing.
    EXPECT_EQ((*restored)[0].restored_collections,
              (std::vector<std::string>{"items", "attachments", "maintenance-tasks", "maintenance-history", "loans",
                                        "moving-lists"}));
    EXPECT_EQ((*restored)[2], (AppRestoreOutcome{AppId::Focus, {"preparations", "sessions", "alerts"}, std::nullopt}));
    EXPECT_EQ(loaded(AppId::House, "items").records.size(), 2u);
    EXPECT_EQ(loaded(AppId::House, "items").revision, items_revision + 1);
    EXPECT_EQ(loaded(AppId::House, "repairs").records.size(), 4u);
    EXPECT_EQ(loaded(AppId::Agenda, "reminder-ledger").records.size(), 3u);
    // One piece of work covers all three apps, and it is closed again by the time the call
    // returns.
    EXPECT_EQ(work->begun, 1u);
    EXPECT_EQ(work->open, 0u);

    work->refuse = true;
    EXPECT_EQ(restore_data(state, "plano", "v000001").error().code, Code::Work);
}

TEST_F(DataSnapshotTest, EachAppIsRefusedOnItsOwn) {
    // The bundle is collected in memory and then altered, so these defects reach the restore
    // without passing the file reader. Each of the first three apps gets a different one, and a
    // fourth app without a record source is added.
    DataBundle bundle = collect_data_bundle(state.record_sources(), {{}, false}, 1).value();
    bundle.apps[0].snapshot.app_id = "com.zelvo.agenda";  // house records that claim another app
    bundle.apps[1].snapshot.collections[0].collection = "desconhecida";
    bundle.apps[2].snapshot.schema_version = 2;
    bundle.apps.push_back(
        {.app = AppId::Files, .module_id = "com.zelvo.files", .snapshot = {.app_id = "com.zelvo.files"}});
    fill(AppId::House, "items", 5);

    const auto preview = preview_app_snapshots(state.record_sources(), bundle).value();
    // The preview still counts the House records although they claim another app. A preview with
    // numbers is therefore no promise that the restore will accept that part.
    EXPECT_EQ(preview[0].collections[0], (CollectionRestorePreview{"items", 5, 2}));
    EXPECT_EQ(preview[3], (AppRestorePreview{AppId::Files, "com.zelvo.files", {}, true}));

    // One refusal does not end the run: there is an outcome for each of the four parts, in bundle
    // order, with its own message and no restored collections.
    const auto outcomes = restore_app_snapshots(state.record_sources(), bundle);
    const std::vector<AppRestoreOutcome> expected = {
        {AppId::House, {}, "This data belongs to another Zelvo app and was not loaded."},
        {AppId::Agenda, {}, "This type of record does not exist in this app."},
        {AppId::Focus,
         {},
         "This data was saved by a newer version of Zelvo. Update Zelvo to open it again; nothing was deleted."},
        {AppId::Files,
         {},
         "This copy contains records from Zelvo Files, which is not available in this version of Zelvo. Nothing was "
         "written."},
    };
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(loaded(AppId::House, "items").records.size(), 5u);
}

TEST_F(DataSnapshotTest, TheReaderRefusesWhatNoSnapshotWrote) {
    const std::string good = json::write_compact(json::to_value(DataBundle{.apps = {}})).value();
    // Builds a variant of the valid text with one member changed. An empty value removes the
    // member, and anything else is parsed as JSON, so "2" sets the number 2 and not a string.
    const auto with = [&](std::string_view key, std::string_view value) {
        auto bundle = json::Value::parse(good);
        if (value.empty()) bundle.erase(std::string(key));
        else bundle[std::string(key)] = json::Value::parse(value);
        return bundle.dump();
    };
    // Trailing white space is accepted but other trailing text is not, and both a missing and an
    // unknown member are refused. Schema version 0 reads, while 2 has an error of its own so that
    // the user can be told to update.
    const struct {
        std::optional<std::string> text;  // none: no file
        std::optional<Code> error;
    } cases[] = {
        {std::nullopt, Code::NoRecordsInVersion},
        {good, std::nullopt},
        {good + " \r\n\t", std::nullopt},
        {good + "x", Code::CannotReadVersionRecords},
        {with("sentence", ""), Code::CannotReadVersionRecords},
        {with("extra", "1"), Code::CannotReadVersionRecords},
        {with("schemaVersion", "0"), std::nullopt},
        {with("schemaVersion", "2"), Code::VersionFromNewerRelease},
        {with("apps", R"([{"app":"nenhuma","moduleId":"x","snapshot":{}}])"), Code::CannotReadVersionRecords},
    };
    for (const auto& c : cases) {
        // Removing a file that is not there is no error, so the first case passes through here
        // too.
        fs::remove(version / "zelvo-dados.json");
        if (c.text) write_text(version / "zelvo-dados.json", *c.text);
        const auto read = read_data_snapshot(version);
        if (c.error) EXPECT_EQ(read.has_value() ? std::nullopt : std::optional(read.error().code), c.error) << *c.text;
        else EXPECT_TRUE(read.has_value()) << c.text.value_or("");
    }
    // The file of the last case, with its unknown app, is still on disk. The restore gives the
    // reader's error and stops before any work begins.
    EXPECT_THAT(restore_data(state, "plano", "v000001"), HoldsError(BackupError::of(Code::CannotReadVersionRecords)));
    EXPECT_EQ(work->begun, 0u);
}

// A bundle of `apps` house parts of `collections` collections each, every one of them holding
// `records` records of a string `record_bytes` long as compact JSON.
struct Shape {
    // With these defaults a case can raise one dimension and leave the others small, so a refusal
    // points to the limit being tested.
    std::size_t apps = 1;
    std::size_t collections = 1;
    std::size_t records = 1;
    std::size_t record_bytes = 8;
};
DataBundle bundle_of(const Shape& shape) {
    // The two quotes count towards the size: 8 bytes are six x characters between quotes. A
    // record_bytes below 2 would wrap around, as the type is unsigned.
    const RecordEnvelope envelope{
        .app_id = "com.zelvo.house",
        .collection = "items",
        .revision = 1,
        .records = std::vector<json::Value>(shape.records, json::Value(std::string(shape.record_bytes - 2, 'x')))};
    const AppSnapshot part{.app = AppId::House,
                           .module_id = "com.zelvo.house",
                           .snapshot = {.app_id = "com.zelvo.house",
                                        .collections = std::vector<RecordEnvelope>(shape.collections, envelope)}};
    return DataBundle{.apps = std::vector<AppSnapshot>(shape.apps, part)};
}
// Each object of a record turned into the array of its values, as the readers accept too.
json::Value positional(const json::Value& value, int levels) {
    // The levels count nested objects: starting from 5, the bundle is 5, an app part 4, its
    // snapshot 3, a collection 2 and a record 1. The records here are strings and come back
    // unchanged.
    if (levels == 0 || !value.is_object()) return value;
    json::Value values = json::Value::array();
    // The values keep the order of the members, which is all that identifies them once the names
    // are gone.
    for (const auto& [key, member] : value.items())
        values.push_back(member.is_array() ? [&] {
            json::Value elements = json::Value::array();
            for (const auto& element : member) elements.push_back(positional(element, levels - 1));
            return elements;
        }()
                                           : positional(member, levels - 1));
    return values;
}

TEST(DataSnapshotLimits, ASnapshotBeyondWhatTheStoresHoldIsRefusedBeforeItIsParsed) {
    TempDir version;
    const StoreLimits store;
    constexpr std::size_t big_record = 200 * 1024;  // 41 of them pass the 8 MiB of a collection
    // Limits are tested on both sides. For bytes, 40 records of 204,800 make 8,192,000, below the
    // 8,388,608 of a collection, and 42 make 8,601,600. The repeated parts are all House and all
    // items, so the accepted cases also show that the reader counts parts without refusing
    // duplicates.
    const struct {
        std::string name;
        Shape shape;
        bool refused;
    } cases[] = {
        {"as many records as a collection holds", {.records = store.max_records}, false},
        {"one record more", {.records = store.max_records + 1}, true},
        {"the largest record", {.record_bytes = store.max_record_bytes}, false},
        {"a record one byte larger", {.record_bytes = store.max_record_bytes + 1}, true},
        {"a collection within its bytes", {.records = 40, .record_bytes = big_record}, false},
        {"a collection beyond its bytes", {.records = 42, .record_bytes = big_record}, true},
        {"as many apps as a snapshot takes", {.apps = 16}, false},
        {"one app more", {.apps = 17}, true},
        {"as many collections as an app has", {.collections = 8}, false},
        {"one collection more", {.collections = 9}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Value value = json::to_value(bundle_of(c.shape));
        std::string escaped = json::write_compact(value).value();
        // The nine characters are the name with its quotes. The replacement is the same name to a
        // JSON parser but not to a plain text search, so the loop can go on from the same position
        // without finding it again.
        for (auto at = escaped.find(R"("records")"); at != std::string::npos; at = escaped.find(R"("records")", at))
            escaped.replace(at, 9, R"("\u0072ecords")");
        // As a snapshot writes it, in the array forms, and with a member's name escaped.
        for (const std::string& text :
             {json::write_pretty(value, 2).value(), json::write_compact(positional(value, 5)).value(), escaped}) {
            write_text(version / "zelvo-dados.json", text);
            const auto read = read_data_snapshot(version.path());
            if (c.refused) EXPECT_THAT(read, HoldsError(BackupError::of(Code::CannotReadVersionRecords)));
            else EXPECT_TRUE(read.has_value()) << render(read.error().message());
        }
    }
}

}  // namespace
}  // namespace zelvo::apps::backup
