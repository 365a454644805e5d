#include "apps/shared/record_sources.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "record_store_printers.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::HasValue;
using testing::HoldsError;
using testing::HoldsValue;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

using Names = std::vector<std::string>;

Names collection_names(const StoreSnapshot& snapshot) {
    Names names;
    for (const RecordEnvelope& envelope : snapshot.collections) names.push_back(envelope.collection);
    return names;
}

const RecordSource& source_for(const std::vector<std::unique_ptr<RecordSource>>& sources, app_work::AppId app) {
    for (const auto& source : sources) {
        if (source->app() == app) return *source;
    }
    throw std::runtime_error("no source for the app");
}

TEST(DataSnapshotSources, AreHouseAgendaAndFocusWithTheirPrivateCollectionsLeftOut) {
    const TempDir dir;
    const auto sources = data_snapshot_sources(dir.path());
    const struct {
        app_work::AppId app;
        Names exported;
        Names excluded;
    } expected[] = {
        {app_work::AppId::House,
         {"items", "attachments", "maintenance-tasks", "maintenance-history", "loans", "moving-lists"},
         {"repairs", "contacts"}},
        {app_work::AppId::Agenda, {"events", "meetings", "preferences"}, {"reminder-ledger"}},
        {app_work::AppId::Focus, {"preparations", "sessions", "alerts"}, {}},
    };
    ASSERT_EQ(sources.size(), std::size(expected));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i]->describe());
        EXPECT_EQ(sources[i]->app(), expected[i].app);
        const auto exported = sources[i]->export_records();
        ASSERT_THAT(exported, HasValue());
        EXPECT_EQ(exported->app_id, app_module_id(expected[i].app));
        EXPECT_EQ(collection_names(*exported), expected[i].exported);
        EXPECT_EQ(exported->excluded_collections, expected[i].excluded);
    }
    EXPECT_FALSE(fs::exists(dir / "apps"));  // reading empty collections writes nothing
}

TEST(DataSnapshotSources, APrivateCollectionWithRecordsStillStaysOut) {
    const TempDir dir;
    const RecordStore agenda(dir.path(), app_work::AppId::Agenda, app_collection_names(app_work::AppId::Agenda));
    ASSERT_THAT(agenda.save_collection("reminder-ledger", 0, {Value("sent")}), HasValue());
    ASSERT_THAT(agenda.save_collection("events", 0, {Value("party")}), HasValue());
    const auto sources = data_snapshot_sources(dir.path());
    const auto exported = source_for(sources, app_work::AppId::Agenda).export_records();
    ASSERT_THAT(exported, HasValue());
    EXPECT_EQ(collection_names(*exported), (Names{"events", "meetings", "preferences"}));
    EXPECT_EQ(exported->collections[0].records, std::vector<Value>{Value("party")});
}

TEST(DataSnapshotSources, ADamagedFileIsQuarantinedAsThroughTheAppsOwnStore) {
    const TempDir dir;
    const fs::path items = dir / "apps" / "house" / "items.json";
    write_text(items, "{broken");
    const auto sources = data_snapshot_sources(dir.path());
    const auto exported = source_for(sources, app_work::AppId::House).export_records();
    ASSERT_FALSE(exported.has_value());
    const auto* quarantined = std::get_if<StoreError::Quarantined>(&exported.error().reason);
    ASSERT_NE(quarantined, nullptr);
    EXPECT_EQ(quarantined->outcome.message, store_texts::damaged);
    EXPECT_EQ(quarantined->outcome.path.parent_path(), dir / "apps" / "house" / "quarantine");
    EXPECT_EQ(read_text(quarantined->outcome.path), "{broken");
    EXPECT_FALSE(fs::exists(items));
}

TEST(DataSnapshotSources, ImportChecksTheAppButWritesPrivateCollections) {
    const TempDir dir;
    const auto sources = data_snapshot_sources(dir.path());
    const RecordSource& house = source_for(sources, app_work::AppId::House);
    const RecordEnvelope repairs{1, "com.zelvo.house", "repairs", 4, {Value("boiler")}};

    EXPECT_THAT(house.import_records(StoreSnapshot{1, "com.zelvo.agenda", {repairs}, {}}),
                HoldsError(StoreError{StoreError::ForeignData{"com.zelvo.house", "com.zelvo.agenda"}}));
    EXPECT_FALSE(fs::exists(dir / "apps" / "house" / "repairs.json"));

    EXPECT_THAT(house.import_records(StoreSnapshot{1, "com.zelvo.house", {repairs}, {"repairs", "contacts"}}),
                HoldsValue(CollectionsImport{.written = {"repairs"}}));
    const RecordStore own(dir.path(), app_work::AppId::House, app_collection_names(app_work::AppId::House));
    EXPECT_THAT(own.load_collection("repairs"),
                HoldsValue(RecordEnvelope{1, "com.zelvo.house", "repairs", 1, {Value("boiler")}}));
}

TEST(DataSnapshotSources, ShareTheLockOfTheAppsOwnStores) {
    const TempDir dir;
    const RecordStore focus(dir.path(), app_work::AppId::Focus, app_collection_names(app_work::AppId::Focus));
    const auto sources = data_snapshot_sources(dir.path());
    focus.poison_for_test();
    const auto exported = source_for(sources, app_work::AppId::Focus).export_records();
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error(), StoreError{StoreError::InternalState{}});
    EXPECT_THAT(source_for(sources, app_work::AppId::House).export_records(), HasValue());
}

TEST(Selection, ReadsTheAppsAndThePrivateChoice) {
    const struct {
        std::string_view text;
        std::vector<app_work::AppId> apps;
        bool include_private;
    } accepted[] = {
        {R"({"apps":["house","focus"],"includePrivate":false})",
         {app_work::AppId::House, app_work::AppId::Focus},
         false},
        {R"({"apps":[],"includePrivate":true})", {}, true},
        {R"({"includePrivate":true,"apps":[{"agenda":null}]})", {app_work::AppId::Agenda}, true},
        {R"([["files"],false])", {app_work::AppId::Files}, false},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        const Value value = json::parse(c.text).value().take_value();
        EXPECT_THAT(Selection::deserialize(value), HoldsValue(Selection{c.apps, c.include_private}));
    }
}

TEST(Selection, RefusesEverythingElse) {
    const struct {
        std::string_view text;
        std::string_view fault;
    } refused[] = {
        {R"({"apps":["editor"],"includePrivate":true})", "unknown variant `editor`"},
        {R"({"apps":["house"]})", "missing field `includePrivate`"},
        {R"({"apps":[],"includePrivate":true,"all":true})", "unknown field `all`"},
        {R"({"apps":"house","includePrivate":true})", "expected a sequence"},
        {R"({"apps":[7],"includePrivate":true})", "invalid type"},
        {R"({"apps":[],"includePrivate":"yes"})", "expected a boolean"},
        {R"([["house"]])", "expected struct DataSelection with 2 elements"},
        {R"([["house"],true,1])", "invalid length 3"},
        {R"("house")", "expected struct DataSelection"},
        {"null", "expected struct DataSelection"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const Value value = json::parse(c.text).value().take_value();
        const auto selection = Selection::deserialize(value);
        ASSERT_FALSE(selection.has_value());
        EXPECT_THAT(selection.error().message, ::testing::HasSubstr(c.fault));
    }
}

}  // namespace
}  // namespace zelvo
