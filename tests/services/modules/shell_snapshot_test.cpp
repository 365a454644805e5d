/*
 * Checks how a shell snapshot is put together from a parsed catalogue, a module manager that
 * supplies the folders, and a hub that supplies module reports and installed packs. Each entry
 * starts from its catalogue row, and the descriptors in the hub's roster then write live values
 * into the entry they name, in the order of their places. Installed packs are optional and reach
 * the snapshot as a managed state, so a test registers them before taking it. Entries point into
 * the catalogue, which therefore has to outlive the snapshot. The last tests turn the snapshot
 * into JSON to check translated texts and key order.
 */
#include "services/modules/shell_snapshot.hpp"

#include <functional>
#include <map>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "module_fixtures.hpp"
#include "services/modules/module_manager.hpp"
#include "support/test_support.hpp"

namespace zelvo {
namespace {

using namespace zelvo::testing;

// Varies the two fields that decide the starting pack state, delivery and engineIntegrated, and
// leaves the rest of the valid fixture row alone.
json::Value row(std::string id, std::string key, std::uint32_t sort, std::string delivery, bool engine) {
    json::Value module = tool_row(std::move(id), std::move(key), sort);
    module["delivery"] = std::move(delivery);
    module["engineIntegrated"] = engine;
    return module;
}

// Modules that report, and those that nobody fills.
std::expected<modules::Catalogue, modules::RegistryError> hub_catalogue() {
    // The only row here that is ready, so its status is changed and its blocker note removed.
    json::Value duplicates = row("com.zelvo.duplicates", "duplicates", 58, "built_in", true);
    duplicates["integrationStatus"] = "ready";
    duplicates.erase("blocker");
    // Rows stand in ascending sort order, and the tests that go by position rely on it.
    return parsed(catalogue_document({
        row("com.zelvo.cam", "camera", 10, "feature_pack", true),
        row("com.zelvo.audio", "audio", 20, "built_in", true),
        row("com.zelvo.voice", "voice", 30, "feature_pack", false),
        row("com.zelvo.browser", "browser", 56, "built_in", true),
        duplicates,
        row("com.zelvo.files", "files", 60, "built_in", false),
        game_row("com.zelvo.classics.chess", "classics_chess", 100),
    }));
}

// The launcher is null because taking a snapshot opens no folder; only the data folder matters,
// and leaving it empty makes the snapshot fail.
modules::ModuleManager manager_on(std::optional<std::filesystem::path> data_folder) {
    return modules::ModuleManager(std::move(data_folder), nullptr);
}

// Returns a reference into the snapshot, valid only while that snapshot lives. An unknown id
// throws, so a misspelt one fails the test instead of yielding an empty entry.
const modules::ShellModule& entry(const modules::ShellSnapshot& snapshot, std::string_view id) {
    for (const modules::ShellModule& module : snapshot.modules) {
        if (module.definition->id == id) return module;
    }
    throw std::runtime_error("no entry " + std::string(id));
}

// Gathers the four values that modules may report, so that one comparison covers them all and a
// default ModuleActivity stands for "nothing reported".
hub::ModuleActivity live(const modules::ShellModule& module) {
    return {module.engine_loaded, module.output_active, module.runtime_revision, module.quick_actions};
}

ShellQuickAction action(std::string id, bool enabled, bool active, bool busy) {
    return {std::move(id), enabled, active, busy};
}

// Stands in for the record of installed packs; a module without an entry in the map counts as not
// installed.
class FakePacks final : public modules::InstalledPacks {
public:
    // The transparent comparator lets find take a string_view without building a string for each
    // lookup.
    std::map<std::string, std::string, std::less<>> installed;
    [[nodiscard]] std::optional<std::string> installed_pack_version(std::string_view module_id) const override {
        const auto found = installed.find(module_id);
        if (found == installed.end()) return std::nullopt;
        return found->second;
    }
};

// Stand-ins for modules that report. Two write the voice entry, the later place appending to
// what the earlier one left; one reports on a module the catalogue does not hold.
void write_first(const hub::AppHandle&, hub::ModuleActivity& entry) {
    // These values are deliberately not the defaults, so the later reports and the final
    // comparison can tell that this one ran first.
    entry.engine_loaded = true;
    entry.runtime_revision = 4;
    entry.quick_actions.clear();
    entry.offer("voice.first", true, false, false);
}
void add_second(const hub::AppHandle&, hub::ModuleActivity& entry) {
    // If this ran before the first report, engine_loaded would still be false and so would
    // output_active. The result therefore reveals the order.
    entry.output_active = entry.engine_loaded;  // sees what the first one wrote
    entry.offer("voice.second", false, true, true);
}
void add_third(const hub::AppHandle&, hub::ModuleActivity& entry) { entry.offer("voice.third", true, true, true); }
// Fails the test merely by being called, which shows that a report whose entry matches no row is
// skipped.
void must_not_run(const hub::AppHandle&, hub::ModuleActivity&) { ADD_FAILURE() << "a report without its entry ran"; }

// This report and the next share place 70, so only their order in the roster can decide between
// them.
constexpr hub::ModuleDescriptor second_report{
    .name = "second", .shell_report = {.entry = "com.zelvo.voice", .place = 70, .describe = add_second}};
constexpr hub::ModuleDescriptor third_report{
    .name = "third", .shell_report = {.entry = "com.zelvo.voice", .place = 70, .describe = add_third}};
// Has the lowest place among the voice reports although the test lists it last in the roster.
constexpr hub::ModuleDescriptor first_report{
    .name = "first", .shell_report = {.entry = "com.zelvo.voice", .place = 10, .describe = write_first}};
// The capital V makes this a different id from the catalogue's com.zelvo.voice. Place 0 would put
// it ahead of the others if ids were matched loosely.
constexpr hub::ModuleDescriptor elsewhere{
    .name = "elsewhere", .shell_report = {.entry = "com.zelvo.Voice", .place = 0, .describe = must_not_run}};
constexpr hub::ModuleDescriptor silent{.name = "silent"};

// The roster order differs from the order of places on purpose. For the voice entry the places are
// 70, 70 and 10, so the reports run as first, second, third; plain roster order would run the
// second before the first.
TEST(ShellSnapshot, ModulesReportInTheOrderOfTheirPlacesOnTheEntryTheyName) {
    // Declared before the hub, which is given a view of this array, so the array is still there
    // when the hub is destroyed.
    constexpr const hub::ModuleDescriptor* roster[] = {&second_report, &silent, &elsewhere, &third_report,
                                                       &first_report};
    TestHub hub(roster);
    const auto catalogue = hub_catalogue();
    const auto snapshot = modules::take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), hub.app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // Equal places keep the start-up order.
    EXPECT_EQ(
        live(entry(*snapshot, "com.zelvo.voice")),
        (hub::ModuleActivity{true,
                             true,
                             4,
                             {action("voice.first", true, false, false), action("voice.second", false, true, true),
                              action("voice.third", true, true, true)}}));
    for (const modules::ShellModule& other : snapshot->modules) {
        if (other.definition->id == "com.zelvo.voice") continue;
        SCOPED_TRACE(other.definition->id);
        // Entries that no report names must keep their defaults, so a report cannot spill over
        // into a neighbour.
        EXPECT_EQ(live(other), hub::ModuleActivity{});
    }
}

TEST(ShellSnapshot, StartsFromTheCatalogueWhenNoModuleReports) {
    const auto catalogue = hub_catalogue();
    // The hub has an empty roster and no installed packs, so what the snapshot holds comes from
    // the catalogue and the manager.
    TestHub hub;
    const auto snapshot = modules::take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), hub.app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->app_version, "0.4.0");
    EXPECT_EQ(snapshot->channel, "development");
    EXPECT_TRUE(snapshot->catalogue_verified);
    EXPECT_FALSE(snapshot->release_signature_verified);
    EXPECT_EQ(snapshot->data_root, "/data/Zelvo");
    EXPECT_EQ(snapshot->logs_root, "/data/Zelvo/logs");
    // The loop below indexes the snapshot by position, so the sizes have to agree first.
    ASSERT_EQ(snapshot->modules.size(), catalogue->modules.size());
    // Delivery decides first: built_in gives BuiltIn whether or not the engine is integrated, as
    // audio and files show, and standalone gives External. For a feature pack the engine decides:
    // camera has one and is Bundled, voice has none and is NotDownloaded.
    const struct {
        std::string_view id;
        modules::PackState pack_state;
    } expected[] = {
        {"com.zelvo.cam", modules::PackState::Bundled},
        {"com.zelvo.audio", modules::PackState::BuiltIn},
        {"com.zelvo.voice", modules::PackState::NotDownloaded},
        {"com.zelvo.browser", modules::PackState::BuiltIn},
        {"com.zelvo.duplicates", modules::PackState::BuiltIn},
        {"com.zelvo.files", modules::PackState::BuiltIn},
        {"com.zelvo.classics.chess", modules::PackState::External},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const modules::ShellModule& module = snapshot->modules[i];
        SCOPED_TRACE(expected[i].id);
        // Compares addresses: the entry refers to the catalogue's own definition and keeps no
        // copy.
        EXPECT_EQ(module.definition, &catalogue->modules[i]);
        EXPECT_EQ(module.pack_state, expected[i].pack_state);
        // An integrated engine in the catalogue does not count as loaded; that takes a report from
        // a module.
        EXPECT_EQ(live(module), hub::ModuleActivity{});
        EXPECT_EQ(module.installed_pack_version, std::nullopt);
        EXPECT_EQ(module.available_pack_version, std::nullopt);
        EXPECT_EQ(module.pack_download_bytes, std::nullopt);
        EXPECT_FALSE(module.development_playable);
    }
}

TEST(ShellSnapshot, MarksInstalledFeaturePacksOnly) {
    const auto catalogue = hub_catalogue();
    TestHub hub;
    auto packs = std::make_shared<FakePacks>();
    // The audio row is built in: an activation record for it is not a pack of the snapshot.
    packs->installed = {{"com.zelvo.voice", "0.2.1"}, {"com.zelvo.audio", "9.9.9"}};
    // Registered under the interface type, because states are looked up by type and FakePacks is
    // known only to this test.
    hub.states.manage<modules::InstalledPacks>(packs);
    const auto snapshot = modules::take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), hub.app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // Without a record this row would be NotDownloaded, so the record is what changes the state
    // and supplies the version.
    EXPECT_EQ(entry(*snapshot, "com.zelvo.voice").pack_state, modules::PackState::Installed);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.voice").installed_pack_version, "0.2.1");
    // The camera is a feature pack too, but it has no record and so keeps its starting state.
    EXPECT_EQ(entry(*snapshot, "com.zelvo.cam").pack_state, modules::PackState::Bundled);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.audio").pack_state, modules::PackState::BuiltIn);
    EXPECT_EQ(entry(*snapshot, "com.zelvo.audio").installed_pack_version, std::nullopt);
}

TEST(ShellSnapshot, FailsWithOneTextAndNoPartialSnapshot) {
    json::Value broken = catalogue_document({tool_row("com.zelvo.files", "files", 60)});
    broken["channel"] = "nightly";
    // Parsed directly because the fixture helper throws on a bad catalogue, and here the failure
    // itself is what the snapshot has to pass on.
    const auto refused = modules::parse_module_registry(catalogue_text(broken));
    constexpr const hub::ModuleDescriptor* roster[] = {&first_report};
    TestHub hub(roster);

    const auto registry_failure = modules::take_shell_snapshot(refused, manager_on("/data/Zelvo"), hub.app);
    EXPECT_THAT(
        registry_failure,
        HoldsError(std::string("invalid Zelvo registry metadata: channel must be development, beta, or stable")));

    const auto catalogue = hub_catalogue();
    // The catalogue is valid this time, so the missing data folder alone makes the snapshot fail,
    // with an error text and no half-filled result.
    const auto folder_failure = modules::take_shell_snapshot(catalogue, manager_on(std::nullopt), hub.app);
    EXPECT_THAT(folder_failure, HoldsError(std::string("The system did not provide the app data folder.")));
}

void camera_output_on(const hub::AppHandle&, hub::ModuleActivity& entry) {
    // Replaces the whole entry at once, including its actions, where the voice reports above
    // change single fields.
    entry = {true, true, 7, {action("camera.toggle_virtual_output", true, true, false)}};
}
constexpr hub::ModuleDescriptor camera_on{
    .name = "camera", .shell_report = {.entry = "com.zelvo.cam", .place = 20, .describe = camera_output_on}};

// The catalogue holds every summary and blocker note in Portuguese; the snapshot writes them in
// the active locale (English in these tests). A text the message catalogue does not know is
// written as it is, so a catalogue text changed without its translation shows up here.
TEST(ShellSnapshot, WritesSummariesAndBlockerNotesInTheActiveLocale) {
    // Uses the compiled-in catalogue rather than a fixture, since the point is that its real texts
    // have translations.
    const auto& catalogue = modules::load_module_registry();
    ASSERT_TRUE(catalogue.has_value());
    TestHub hub;
    const auto snapshot = modules::take_shell_snapshot(catalogue, manager_on("/data/Zelvo"), hub.app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    const json::Value written = json::to_value(*snapshot);
    const auto& entries = written.at("modules");
    ASSERT_EQ(entries.size(), catalogue->modules.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const modules::ModuleDefinition& module = catalogue->modules[i];
        SCOPED_TRACE(module.id);
        // Only inequality is asked for, which is enough to catch a text that was passed through
        // untranslated without listing the translations here.
        EXPECT_NE(entries[i].at("summary"), module.summary);
        // The blocker must be null exactly when the definition has none, so a missing note cannot
        // turn into an empty text.
        EXPECT_EQ(entries[i].at("blocker").is_null(), !module.blocker.has_value());
        if (module.blocker) {
            EXPECT_NE(entries[i].at("blocker"), *module.blocker);
        }
    }
    const auto& camera = entries[0];
    EXPECT_EQ(camera.at("summary"), "Virtual camera, smart framing and picture enhancements.");

    json::Value untranslated = row("com.zelvo.cam", "camera", 10, "feature_pack", true);
    untranslated["summary"] = "Câmara virtual.";
    // The type is spelt out because the snapshot takes the parser's expected result, while the
    // fixture helper returns a bare catalogue.
    const std::expected<modules::Catalogue, modules::RegistryError> own = parsed(catalogue_document({untranslated}));
    const auto kept = modules::take_shell_snapshot(own, manager_on("/data/Zelvo"), hub.app);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(json::to_value(*kept).at("modules")[0].at("summary"), "Câmara virtual.");
}

TEST(ShellSnapshot, WritesKeysInTheInterfacesOrder) {
    // The two rows are opposites: the camera has a report and an installed pack, while chess has
    // neither, so the golden file shows filled entries as well as empty ones.
    json::Value cam = row("com.zelvo.cam", "camera", 10, "feature_pack", true);
    cam["name"] = "ZelvoCam";
    cam["summary"] = "Câmara virtual.";
    cam["version"] = "0.9.4";
    cam["accent"] = "violet";
    cam["icon"] = "camera";
    cam["runtimeKind"] = "driver_backed";
    cam["resourceClass"] = "intensive";
    cam["capabilities"] = {"Câmara", "Câmara virtual"};
    cam["blocker"] = "Falta provar a câmara virtual.";
    json::Value chess = game_row("com.zelvo.classics.chess", "classics_chess", 100);
    chess["summary"] = "Xadrez clássico.";
    chess["accent"] = "gold";
    chess["releaseStatus"] = "soon";
    const std::expected<modules::Catalogue, modules::RegistryError> catalogue =
        parsed(catalogue_document({cam, chess}));
    constexpr const hub::ModuleDescriptor* roster[] = {&camera_on};
    TestHub hub(roster);
    auto packs = std::make_shared<FakePacks>();
    // The pack is 0.9.5 and the row 0.9.4, so a mix-up between the two versions would show in the
    // output.
    packs->installed = {{"com.zelvo.cam", "0.9.5"}};
    hub.states.manage<modules::InstalledPacks>(packs);
    const auto snapshot = modules::take_shell_snapshot(catalogue, manager_on("/home/ana/.local/share/Zelvo"), hub.app);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    const auto written = json::write_pretty(json::to_value(*snapshot), 2);
    ASSERT_TRUE(written.has_value());
    // The writer adds no final newline but the golden file ends with one, so it is appended. The
    // comparison is on text, so key order, indentation and the written form of each value all
    // count.
    EXPECT_EQ(*written + "\n",
              read_text(std::filesystem::path(ZELVO_MODULES_TEST_DATA) / "shell_snapshot_golden.json"));
}

}  // namespace
}  // namespace zelvo
