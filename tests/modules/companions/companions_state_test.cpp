// The companions state and its commands through the dispatcher: the lazy load and its
// notice, the window rule, the changes with their files and events, and what a withdrawn
// consent sets off.
#include <atomic>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge_fixtures.hpp"
#include "companions_fixtures.hpp"
#include "dispatch_call.hpp"
#include "hub/dispatcher.hpp"
#include "hub/runtime.hpp"
#include "modules/companions/companions.hpp"
#include "modules/companions/companions_snapshot.hpp"
#include "modules/companions/store_files.hpp"
#include "overlay_fakes.hpp"
#include "platform/linux/xdg_known_folders.hpp"
#include "platform/sim/fake_environment.hpp"
#include "platform/sim/sim_data_protection.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::companions {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RecordedEvents final : public hub::EventSink {
public:
    void emit(std::string_view event, const json::Value& payload) override {
        const std::scoped_lock lock(mutex_);
        events_.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, json::Value>> taken() {
        const std::scoped_lock lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, json::Value>> events_;
};

struct OverlayStandIn final : DesktopPresenceWithdrawal {
    void desktop_presence_withdrawn() override { ++stops; }
    std::atomic<int> stops = 0;
};
struct ContextStandIn final : ExternalContextWithdrawal {
    void external_context_withdrawn() override { ++clears; }
    std::atomic<int> clears = 0;
};

// The companions commands over a state on a folder of the test's.
class Surface {
public:
    explicit Surface(std::filesystem::path folder)
        : state(std::make_shared<CompanionsState>(std::move(folder), protection)), app_(states_, runtime_, events) {
        companions_descriptor.attach_commands(commands_);
        states_.manage(state);
        states_.manage<platform::Environment>(environment);
        states_.manage<platform::KnownFolders>(std::make_shared<platform::XdgKnownFolders>(*environment));
    }
    ~Surface() { runtime_.shut_down(); }

    // {"ok": answer} or {"err": text}.
    json::Value call(const std::string& name, json::Value args = json::Value::object(),
                     const std::string& window = "main") {
        return testing::dispatch_call(commands_, app_, name, std::move(args), window);
    }
    json::Value state_now() { return call("companions_get_state")["ok"]; }

    void register_hooks() {
        states_.manage<DesktopPresenceWithdrawal>(overlay);
        states_.manage<ExternalContextWithdrawal>(context);
    }
    // The overlay's runtime, also under the consent's withdrawal.
    void manage_overlay(const std::shared_ptr<CompanionOverlayRuntime>& runtime) {
        states_.manage(runtime);
        states_.manage<DesktopPresenceWithdrawal>(runtime);
    }

    std::shared_ptr<platform::SimDataProtection> protection = std::make_shared<platform::SimDataProtection>();
    std::shared_ptr<platform::FakeEnvironment> environment = std::make_shared<platform::FakeEnvironment>();
    std::shared_ptr<CompanionsState> state;
    std::shared_ptr<OverlayStandIn> overlay = std::make_shared<OverlayStandIn>();
    std::shared_ptr<ContextStandIn> context = std::make_shared<ContextStandIn>();
    RecordedEvents events;

private:
    hub::StateRegistry states_;
    hub::CommandRegistry commands_;
    hub::Runtime runtime_{1, 2};
    hub::AppHandle app_;
};

json::Value err(const std::string& text) { return json::Value{{"err", text}}; }

const std::string wrong_window = "This window cannot command the Zelvo Companion.";

TEST(CompanionsState, LoadsOnceAndKeepsTheLastFailureAsItsNotice) {
    zelvo::testing::TempDir data;
    const auto folder = data / "companions";
    std::filesystem::create_directories(folder);
    zelvo::testing::write_text(folder / "projections.json", R"({"schemaVersion":1,"creatures":{},"selection":{}})");
    zelvo::testing::write_text(folder / "bridge.json", R"({"hubInstanceId":"h","paired":true})");
    zelvo::testing::write_text(
        folder / "consents.json",
        R"({"schemaVersion":3,"consents":{"voice":true},"invitation":"later","helpStyle":"discreet"})");
    Surface surface(folder);
    const json::Value snapshot = surface.state_now();
    EXPECT_THAT(snapshot["storeNotice"].get<std::string>(),
                StartsWith("the local companion registry was not recognized: unknown field `paired`"));
    EXPECT_EQ(snapshot["storeRevision"], 0);
    EXPECT_EQ(snapshot["invitation"], "notAnswered");
    EXPECT_EQ(snapshot["mayOfferInvitation"], true);
    EXPECT_EQ(snapshot["helpStyle"], "discreet");
    EXPECT_EQ(snapshot["consents"]["voice"], true);
    EXPECT_TRUE(surface.events.taken().empty()) << "reading sends no event";

    // Loaded once: a file repaired now is not read again in this run.
    zelvo::testing::write_text(folder / "bridge.json", "{}");
    EXPECT_EQ(surface.state_now()["storeNotice"], snapshot["storeNotice"]);
}

TEST(CompanionsState, AFileThatFailedToLoadIsMovedAsideBeforeItIsReplaced) {
    zelvo::testing::TempDir data;
    const auto folder = data / "companions";
    std::filesystem::create_directories(folder);
    const std::string damaged = R"({"schemaVersion":1,"revision":9,"creatures":{},"selection":{},"later":1})";
    zelvo::testing::write_text(folder / "projections.json", damaged);
    Surface surface(folder);
    EXPECT_EQ(surface.state_now()["storeRevision"], 0);
    EXPECT_EQ(zelvo::testing::read_text(folder / "projections.json"), damaged) << "loading writes nothing";

    ASSERT_TRUE(surface.call("companions_select", {{"selection", json::Value::object()}}).contains("ok"));
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "quarantine")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().ends_with("-projections.json"));
    EXPECT_EQ(zelvo::testing::read_text(aside[0]), damaged);
    EXPECT_EQ(read_store_file<StoreDocument>(folder / "projections.json"), StoreDocument{});

    // Only before the first save: the next one replaces the file it wrote.
    ASSERT_TRUE(surface.call("companions_select", {{"selection", json::Value::object()}}).contains("ok"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "quarantine"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_THAT(surface.state_now()["storeNotice"].get<std::string>(), HasSubstr("unknown field `later`"));
}

TEST(CompanionsCommands, OnlyTheMainWindowCommands) {
    zelvo::testing::TempDir data;
    Surface surface(data / "companions");
    const std::pair<std::string, json::Value> calls[] = {
        {"companions_get_state", json::Value::object()},
        {"companions_select", {{"selection", json::Value::object()}}},
        {"companions_set_consent", {{"flag", "sound"}, {"value", true}}},
        {"companions_set_help_style", {{"style", "direct"}}},
        {"companions_set_invitation", {{"answer", "activated"}}},
        {"companions_import_projection_file", json::Value::object()},
    };
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(surface.call(name, args, "companion-overlay"), err(wrong_window));
    }
    EXPECT_TRUE(surface.events.taken().empty());
    EXPECT_FALSE(std::filesystem::exists(data / "companions")) << "nothing was written";
    EXPECT_EQ(surface.state_now()["consents"]["sound"], false);
}

TEST(CompanionsCommands, SelectSavesEvenAnUnchangedSelectionAndWordsItsRefusals) {
    zelvo::testing::TempDir data;
    const auto folder = data / "companions";
    StoreDocument store = testing::store_with({testing::creature_a, testing::creature_b});
    ASSERT_TRUE(write_store_file(folder / "projections.json", store).has_value());
    Surface surface(folder);
    const std::string a(testing::creature_a);
    const std::string b(testing::creature_b);
    const auto select = [&](json::Value selection) {
        return surface.call("companions_select", {{"selection", std::move(selection)}});
    };
    const auto changed = select({{"principal", a}, {"companions", {b}}});
    ASSERT_TRUE(changed.contains("ok")) << changed;
    EXPECT_EQ(changed["ok"]["storeRevision"], 1);
    EXPECT_EQ(changed["ok"]["selection"],
              json::Value::parse(R"({"principal":")" + a + R"(","companions":[")" + b + R"("],"favourites":[]})"));
    auto events = surface.events.taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "zelvo://companions-state-changed");
    EXPECT_EQ(events[0].second, changed["ok"]);

    std::filesystem::remove(folder / "projections.json");
    const auto again = select({{"principal", a}, {"companions", {b}}});
    EXPECT_EQ(again["ok"]["storeRevision"], 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "projections.json")) << "saved all the same";
    EXPECT_EQ(surface.events.taken().size(), 1u);

    const struct {
        json::Value selection;
        std::string text;
    } refusals[] = {
        {{{"companions", {a, b, "x"}}}, "You can choose one primary and up to 2 companions."},
        {{{"principal", "nobody"}}, "This creature is not in the Zelvo registry."},
        {{{"favourites", {a, a}}}, "The same creature cannot occupy two slots."},
    };
    for (const auto& r : refusals) EXPECT_EQ(select(r.selection), err(r.text));
    EXPECT_THAT(select({{"principal", 1}})["err"].get<std::string>(),
                StartsWith("invalid args `selection` for command `companions_select`: "));
    EXPECT_THAT(surface.call("companions_select")["err"].get<std::string>(),
                HasSubstr("command companions_select missing required key selection"));
    EXPECT_TRUE(surface.events.taken().empty());
    EXPECT_EQ(surface.state_now()["storeRevision"], 1);
}

TEST(CompanionsCommands, WithdrawingAConsentSetsOffOnlyWhatReliesOnIt) {
    zelvo::testing::TempDir data;
    Surface surface(data / "companions");
    const auto set = [&](std::string_view flag, bool value) {
        return surface.call("companions_set_consent", {{"flag", std::string(flag)}, {"value", value}});
    };
    EXPECT_TRUE(set("desktopPresence", false).contains("ok")) << "no hooks registered: only the consent";
    surface.register_hooks();
    for (const auto* flag : {"desktopPresence", "externalContext", "sound"})
        EXPECT_TRUE(set(flag, true).contains("ok"));
    EXPECT_TRUE(set("sound", false).contains("ok"));
    EXPECT_EQ(surface.overlay->stops, 0);
    EXPECT_EQ(surface.context->clears, 0);
    EXPECT_EQ(set("externalContext", false)["ok"]["consents"]["externalContext"], false);
    EXPECT_EQ(surface.context->clears, 1);
    EXPECT_TRUE(set("desktopPresence", false).contains("ok"));
    EXPECT_TRUE(zelvo::testing::eventually([&] { return surface.overlay->stops == 1; }));
    EXPECT_EQ(surface.events.taken().size(), 7u);
    const auto consents = read_store_file<ConsentRecord>(data / "companions/consents.json");
    EXPECT_EQ(consents->consents, (ConsentState{.desktop_presence = false, .external_context = false}));
    EXPECT_THAT(set("telepathy", true)["err"].get<std::string>(),
                StartsWith("invalid args `flag` for command `companions_set_consent`: unknown variant `telepathy`"));
}

TEST(CompanionsCommands, HelpStyleAndInvitationAreSavedAndLaterAsksAgainAfterARestart) {
    zelvo::testing::TempDir data;
    const auto folder = data / "companions";
    {
        Surface surface(folder);
        EXPECT_EQ(surface.call("companions_set_help_style", {{"style", "discreet"}})["ok"]["helpStyle"], "discreet");
        const auto later = surface.call("companions_set_invitation", {{"answer", "later"}})["ok"];
        EXPECT_EQ(later["invitation"], "later");
        EXPECT_EQ(later["mayOfferInvitation"], false);
        EXPECT_EQ(read_store_file<ConsentRecord>(folder / "consents.json")->invitation, InvitationState::Later);
    }
    Surface restarted(folder);
    const auto snapshot = restarted.state_now();
    EXPECT_EQ(snapshot["invitation"], "notAnswered");
    EXPECT_EQ(snapshot["mayOfferInvitation"], true);
    EXPECT_EQ(snapshot["helpStyle"], "discreet");
    EXPECT_EQ(restarted.call("companions_set_invitation", {{"answer", "neverShow"}})["ok"]["mayOfferInvitation"],
              false);
}

TEST(CompanionsCommands, AFailedSaveKeepsTheChangeInMemoryAndSendsNoEvent) {
    zelvo::testing::TempDir data;
    zelvo::testing::write_text(data / "not-a-folder", "x");
    Surface surface(data / "not-a-folder/companions");
    EXPECT_THAT(surface.call("companions_set_consent", {{"flag", "voice"}, {"value", true}})["err"].get<std::string>(),
                StartsWith("could not prepare the companion folder: "));
    EXPECT_TRUE(surface.events.taken().empty());
    EXPECT_EQ(surface.state_now()["consents"]["voice"], true);
}

TEST(CompanionsCommands, ImportWithoutDialogsAnswersTheDialogText) {
    zelvo::testing::TempDir data;
    Surface surface(data / "companions");
    EXPECT_EQ(surface.call("companions_import_projection_file"), err("The file dialog terminated unexpectedly."));
}

// The game drips its answer to an intent: the companions lock is free meanwhile, and the
// exchange ends at its own deadline.
TEST(CompanionsBridgeCommands, OthersAnswerWhileTheGameDripsAnAnswer) {
    using zelvo::testing::drip;
    using zelvo::testing::receive;
    using zelvo::testing::send;
    zelvo::testing::TempDir data;
    ASSERT_TRUE(write_store_file(data / "companions/projections.json", testing::store_with({testing::creature_a})));
    // Half a minute of dripping, far past the exchange's window.
    zelvo::testing::FakeBridgeGame game({testing::paired_then(
        {receive(), send(R"({"type":"error","kind":"notReady"})"), receive(),
         drip(R"({"type":"intent.result","requestId":"{id}","reason":")" + std::string(1500, 'x'), 20ms)})});
    Surface surface(data / "companions");
    surface.environment->set("LOCALAPPDATA", (data / "local").string());
    testing::write_endpoint(data / "local", game.port());
    (*surface.state->lock_bridge())->limits.exchange = 5s;
    ASSERT_EQ(surface.call("companions_bridge_connect")["ok"]["bridge"]["connected"], true);

    auto intent = std::async(std::launch::async, [&] {
        return surface.call("companions_bridge_intent", {{"creatureId", testing::creature_a}, {"kind", "rest"}});
    });
    ASSERT_TRUE(zelvo::testing::eventually([&] { return game.heard() == 3; })) << "hello, projection.get, intent";
    EXPECT_EQ(surface.state_now()["bridge"]["connected"], true);
    EXPECT_EQ(surface.call("companions_set_help_style", {{"style", "direct"}})["ok"]["helpStyle"], "direct");
    EXPECT_EQ(intent.wait_for(0s), std::future_status::timeout) << "the intent's exchange was still under way";
    EXPECT_EQ(intent.get(), err("Sync unavailable."));
    EXPECT_TRUE(game.lines(0, 0ms).empty()) << "the game was still dripping when the intent ended";
}

TEST(CompanionGuides, FollowTheCatalogueAndKnowMissingModules) {
    auto catalogue = modules::load_module_registry();
    ASSERT_TRUE(catalogue.has_value());
    std::erase_if(catalogue->modules, [](const auto& m) { return m.id == "com.zelvo.backup"; });
    for (auto& module : catalogue->modules) {
        if (module.id != "com.zelvo.editor") continue;
        module.workspace_available = true;
        module.integration_status = modules::IntegrationStatus::Blocked;
        module.blocker = "needs \"quotes\"\nand lines";
    }
    const auto guides = build_companion_guides(catalogue);
    ASSERT_EQ(guides.size(), 7u);
    std::vector<std::string> ids;
    for (const auto& guide : guides) ids.push_back(guide.module_id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"com.zelvo.editor", "com.zelvo.files", "com.zelvo.media", "com.zelvo.audio",
                                        "com.zelvo.desktop", "com.zelvo.backup", "com.zelvo.duplicates"}));
    EXPECT_EQ(testing::compact_of(guides[5]),
              R"({"moduleId":"com.zelvo.backup","known":false,"workspaceAvailable":false,"engineIntegrated":false,)"
              R"("integrationStatus":"unknown","blocker":null,"name":"com.zelvo.backup"})");
    EXPECT_EQ(guides[0].workspace_available, false);
    EXPECT_EQ(guides[0].integration_status, "blocked");
    EXPECT_THAT(testing::compact_of(guides[0]), HasSubstr(R"("blocker":"needs \"quotes\"\nand lines")"));
    EXPECT_TRUE(guides[1].known);
    const ModuleCatalogue unreadable =
        std::unexpected(modules::RegistryError{modules::RegistryError::Kind::Json, "", ""});
    EXPECT_TRUE(build_companion_guides(unreadable).empty());
}

TEST(OverlayCommands, AnswerTheMainWindowAndTheOverlayOnlyAfterReadingTheirArguments) {
    // The rig outlives the surface, whose pool may still run the overlay's work.
    testing::OverlayRig rig;
    zelvo::testing::TempDir data;
    Surface surface(data / "companions");
    surface.manage_overlay(rig.runtime);
    EXPECT_TRUE(surface.call("companions_overlay_get_state", json::Value::object(), "main").contains("ok"));
    EXPECT_TRUE(
        surface.call("companions_overlay_get_state", json::Value::object(), "companion-overlay").contains("ok"));
    EXPECT_EQ(surface.call("companions_overlay_show", json::Value::object(), "camera-indicator"),
              err("This window cannot command the companion's presence."));
    EXPECT_FALSE(rig.windows->window());
    const json::Value refused = surface.call("companions_overlay_set_preferences",
                                             json::Value::parse(R"({"preferences":{"x":1}})"), "camera-indicator");
    EXPECT_THAT(refused["err"].get<std::string>(),
                StartsWith("invalid args `preferences` for command `companions_overlay_set_preferences`: "
                           "unknown field `x`"));
}

TEST(OverlayCommands, WithdrawingTheDesktopConsentStopsTheOverlay) {
    // The rig outlives the surface, whose pool may still run the overlay's work.
    testing::OverlayRig rig;
    zelvo::testing::TempDir data;
    Surface surface(data / "companions");
    surface.manage_overlay(rig.runtime);
    ASSERT_TRUE(rig.runtime->apply_action(OverlayAction::Show));
    ASSERT_TRUE(rig.windows->window());
    EXPECT_TRUE(
        surface.call("companions_set_consent", json::Value::parse(R"({"flag":"desktopPresence","value":false})"))
            .contains("ok"));
    EXPECT_TRUE(zelvo::testing::eventually([&] { return !rig.windows->window(); }));
    EXPECT_TRUE(
        zelvo::testing::eventually([&] { return rig.runtime->state().presence.request == OverlayRequest::Stopped; }));
}

}  // namespace
}  // namespace zelvo::companions
