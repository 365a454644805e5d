/*
 * Runs the catalogue check against a scripted hub and compares what each run leaves behind: the
 * returned status, the state.json on disk, the announced events and the requests the hub saw. The
 * fixture ties these together, since its controller points at the hub's address and certificate
 * and keeps its records in a temporary games directory. Catalogues are built and signed by the
 * fixtures, altered where a case needs it, and published under a channel path before the check
 * runs. One free-standing test covers the version order that decides whether a release counts as
 * an update.
 */
#include "modules/games/game_catalog_check.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/games/game_records.hpp"
#include "modules/games/games_fixtures.hpp"
#include "modules/updates/hub_fixture_scope.hpp"
#include "support/test_support.hpp"

namespace zelvo::games {
namespace {

namespace fs = std::filesystem;
using testing::catalog_of;
using testing::release_for;
using testing::test_game;
using zelvo::testing::read_text;

TEST(GameVersionOrderTest, AnUpdateIsAStrictlyNewerRelease) {
    // Each row reads release, installed, expected. Numeric pre-release parts compare as numbers,
    // so rc.2 is not newer than rc.10, while a letter part ranks above a number, so rc.a beats
    // rc.9. Build metadata counts here too: +b.2 is newer than +b.1. An installed text that is no
    // version gives way to a readable release, but a release that is no version, such as v1.3, is
    // not offered.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"0.0.1", "0.0.0", true},           {"1.2.0", "1.2.0", false},
        {"1.2.0", "1.2.0-rc.1", true},      {"1.2.0-rc.2", "1.2.0-rc.10", false},
        {"1.2.0-rc.a", "1.2.0-rc.9", true}, {"1.2.0+b.2", "1.2.0+b.1", true},
        {"1.2.0", "1.10.0", false},         {"1.2.0", "hand-edited", true},
        {"v1.3", "1.2.0", false},
    };
    for (const auto& [release, installed, newer] : cases)
        EXPECT_EQ(is_update_available(release, installed), newer) << release << " over " << installed;
}

// The notifier captures this object by pointer, so the recorder must outlive every call made
// through it. Only the push takes the lock; the tests read and clear the list after the check has
// returned.
struct RecordedEvents {
    std::mutex mutex;
    std::vector<GameInstallChangedEvent> events;
    GameChangeNotifier notifier() {
        return [this](const GameInstallChangedEvent& event) {
            const std::lock_guard lock(mutex);
            events.push_back(event);
        };
    }
};

class CatalogueCheckTest : public ::testing::Test {
protected:
    // The hub and the directory are declared before the controller because members are initialised
    // in declaration order and the controller's initialiser reads both.
    updates::testing::TestHub test_hub;
    zelvo::testing::TempDir dir;
    GameInstallController controller =
        testing::games_controller(dir / "games", test_hub.hub().base_url(), test_hub.certificates().ca);
    RecordedEvents recorded;
    fs::path state = dir / "games" / std::string(test_game) / "state.json";

    void publish(const std::string& channel, const std::string& document) {
        test_hub.hub().script("/v1/games/" + channel + ".json", {{.body = document}});
    }
    // Folds the stored record into one text, such as "failed/manifest-expired", with "-" standing
    // for no error code. It reads the file itself, so it proves what was persisted and not just
    // what the status reported. value() throws if the document does not parse, which fails the
    // test.
    [[nodiscard]] std::string stored_phase_and_code() const {
        const auto doc = parse_op_state_doc(read_text(state)).value();
        return doc.phase + "/" + doc.last_error_code.value_or("-");
    }
};

TEST_F(CatalogueCheckTest, ASoundCatalogueAnswersTheReleaseAndItsStanding) {
    const GameRelease release = release_for("payload", "0.0.1");
    publish("beta", testing::signed_catalog(testing::catalog_body(catalog_of({release}))));
    const GameInstallStatus status = run_catalogue_check(controller, test_game, "beta", recorded.notifier());
    EXPECT_EQ(status.catalogue, CatalogueStanding::VerifiedBeta);
    EXPECT_EQ(status.channel, "beta");
    EXPECT_EQ(status.available_version, "0.0.1");
    // No current.json has been written in this test, so a game that is not installed is still
    // offered the release.
    EXPECT_EQ(status.update_available, true);
    EXPECT_EQ(status.phase, "idle");
    EXPECT_EQ(stored_phase_and_code(), "idle/-");
    EXPECT_EQ(recorded.events,
              (std::vector{GameInstallChangedEvent{.game_id = std::string(test_game), .phase = GamePhase::Idle}}));
    EXPECT_EQ(test_hub.hub().requests().back().path, "/v1/games/beta.json");
    EXPECT_EQ(test_hub.hub().requests().back().headers.at("user-agent"), "Zelvo/0.4.0 hub-update/1");
}

TEST_F(CatalogueCheckTest, EveryRefusalIsRecordedAsFailedWithItsCodeAndAnnounced) {
    const GameRelease release = release_for("payload");
    // The change is applied before signing, so the signature covers the altered content. A refusal
    // then comes from the check the case aims at and not from a broken signature.
    const auto signed_with = [&](const std::function<void(GameCatalogManifest&)>& change) {
        GameCatalogManifest catalog = catalog_of({release});
        change(catalog);
        return testing::signed_catalog(testing::catalog_body(catalog));
    };
    // The expected codes fit a fixture clock at midnight on the first of June. The longest
    // accepted window starts a day earlier and lasts 30 days to the end of June, 31 through July
    // and 29 into August, 90 in all; one more second is refused.
    const auto dated = [&](std::string generated, std::string expires) {
        return signed_with([=](GameCatalogManifest& c) {
            c.generated_at = generated;
            c.expires_at = expires;
        });
    };
    const std::string sound = signed_with([](GameCatalogManifest&) {});
    std::string exactly_2_mib = sound;
    // Trailing spaces are legal JSON whitespace, so padding after signing brings the body to the
    // limit exactly and it still verifies. One further space in a later case crosses the limit.
    exactly_2_mib.append(game_catalog_max_bytes - sound.size(), ' ');
    std::string tampered = sound;
    // Swapping ten characters for ten after signing keeps the length and the JSON intact, so the
    // case ends in manifest-signature rather than a parse error.
    tampered.replace(tampered.find("zelvo-game"), 10, "zelvo-gamf");
    struct Case {
        std::string name;
        std::string channel;
        std::vector<hub_fixture::Answer> answers;
        std::string expected;  // phase/code in state.json
    };
    const std::vector<Case> cases = {
        {"sound", "beta", {{.body = sound}}, "idle/-"},
        {"a channel in other letters", "Beta", {}, "failed/manifest-invalid"},
        {"stable answered by a beta body", "stable", {{.body = sound}}, "failed/manifest-invalid"},
        {"exactly 2 MiB is read", "beta", {{.body = exactly_2_mib}}, "idle/-"},
        {"one byte more is not", "beta", {{.body = exactly_2_mib + " "}}, "failed/manifest-invalid"},
        {"not published", "beta", {{.status = 404}}, "failed/download-failed"},
        {"a key id not accepted",
         "beta",
         {{.body = testing::signed_catalog(testing::catalog_body(catalog_of({release})), "zelvo-other-key")}},
         "failed/manifest-invalid"},
        {"a signature that does not verify", "beta", {{.body = tampered}}, "failed/manifest-signature"},
        {"expired a second ago",
         "beta",
         {{.body = dated("2026-05-01T00:00:00Z", "2026-05-31T23:59:59Z")}},
         "failed/manifest-expired"},
        {"made ten minutes ahead",
         "beta",
         {{.body = dated("2026-06-01T00:10:00Z", "2026-07-01T00:00:00Z")}},
         "failed/manifest-window"},
        {"a window of 90 days and a second",
         "beta",
         {{.body = dated("2026-05-31T00:00:00Z", "2026-08-29T00:00:01Z")}},
         "failed/manifest-window"},
        {"a window of exactly 90 days",
         "beta",
         {{.body = dated("2026-05-31T00:00:00Z", "2026-08-29T00:00:00Z")}},
         "idle/-"},
        {"only other games",
         "beta",
         {{.body = signed_with(
               [](GameCatalogManifest& c) { c.games = {release_for("other", "1.0.0", "com.zelvo.saltmarsh")}; })}},
         "failed/manifest-invalid"},
        {"a faulty release of another game",
         "beta",
         {{.body = signed_with([](GameCatalogManifest& c) {
               // The requested game is present and sound here. The zero size sits in the other
               // game's release, yet the whole catalogue is refused.
               c.games.push_back(release_for("other", "1.0.0", "com.zelvo.saltmarsh"));
               c.games.back().payload_size_bytes = 0;
           })}},
         "failed/manifest-invalid"},
    };
    // All cases share one controller and one state file, so a sound case that follows a refused
    // one also shows that success replaces the stored failure with "idle/-".
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        recorded.events.clear();
        test_hub.hub().script("/v1/games/" + test.channel + ".json", test.answers);
        // The hub's request list grows across cases, so only the difference belongs to this one.
        // For the channel "Beta" the answer list is empty and the difference must be 0: the name
        // is refused before anything is sent.
        const std::size_t before = test_hub.hub().requests().size();
        const GameInstallStatus status = run_catalogue_check(controller, test_game, test.channel, recorded.notifier());
        EXPECT_EQ(stored_phase_and_code(), test.expected);
        EXPECT_EQ(test_hub.hub().requests().size() - before, test.answers.size());
        // ASSERT stops the test when the count is wrong, which keeps front() below from reading an
        // empty list.
        ASSERT_EQ(recorded.events.size(), 1U);
        if (test.expected == "idle/-") {
            EXPECT_EQ(status.catalogue, CatalogueStanding::VerifiedBeta);
            continue;
        }
        EXPECT_EQ(status.catalogue, CatalogueStanding::Unavailable);
        EXPECT_EQ(status.phase, "failed");
        // The event must carry the same code as the returned status, and its byte counts stay
        // absent.
        EXPECT_EQ(recorded.events.front(),
                  (GameInstallChangedEvent{
                      .game_id = std::string(test_game), .phase = GamePhase::Failed, .code = status.last_error_code}));
    }
}

TEST_F(CatalogueCheckTest, ABuildThatCanVerifyNothingAsksNothingAndAnnouncesNothing) {
    // This controller uses the same games directory as the fixture's own, so the state it writes
    // is the file that stored_phase_and_code reads.
    const auto blind = testing::games_controller(dir / "games", test_hub.hub().base_url(), test_hub.certificates().ca,
                                                 {}, testing::games_trust(false));
    const GameInstallStatus status = run_catalogue_check(blind, test_game, "beta", recorded.notifier());
    // The refusal is persisted even though no event is announced and no request reaches the hub.
    EXPECT_EQ(stored_phase_and_code(), "failed/not-verifiable");
    EXPECT_EQ(status.catalogue, CatalogueStanding::Unavailable);
    EXPECT_TRUE(recorded.events.empty());
    EXPECT_TRUE(test_hub.hub().requests().empty());

    const GameInstallStatus unknown = run_catalogue_check(controller, "com.zelvo.cam", "beta", recorded.notifier());
    EXPECT_EQ(unknown.last_error_code, "unknown-game-id");
    EXPECT_FALSE(unknown.known);
    // An unmanaged id must not leave a directory behind; its error exists only in the returned
    // status.
    EXPECT_FALSE(fs::exists(dir / "games" / "com.zelvo.cam"));
    EXPECT_TRUE(recorded.events.empty());
}

TEST_F(CatalogueCheckTest, TheInstalledVersionDecidesWhetherAnUpdateIsOffered) {
    publish("stable",
            testing::signed_catalog(testing::catalog_body(catalog_of({release_for("p", "1.2.0")}, "stable"))));
    const fs::path current = dir / "games" / std::string(test_game) / "current.json";
    // Writes just the current.json record, with a made-up digest of 64 letters, because the check
    // compares the recorded version with the catalogue's. Calling it again changes the installed
    // version for the next check.
    const auto installed = [&](std::string version) {
        const std::string sha(64, 'a');
        const GameCurrentDoc doc{
            .game_id = std::string(test_game),
            .active = InstalledRef{version, version + "-x", sha, "bin/game.exe", TrustLevel::VerifiedRelease}};
        ASSERT_TRUE(write_game_current_doc(current, doc).has_value());
    };
    installed("1.2.0");
    GameInstallStatus status = run_catalogue_check(controller, test_game, "stable", recorded.notifier());
    EXPECT_EQ(status.update_available, false);
    EXPECT_EQ(status.catalogue, CatalogueStanding::VerifiedStable);
    EXPECT_EQ(status.installed_version, "1.2.0");
    // A pre-release ranks below its final version, so 1.2.0 is an update over 1.2.0-rc.1.
    installed("1.2.0-rc.1");
    EXPECT_EQ(run_catalogue_check(controller, test_game, "stable", recorded.notifier()).update_available, true);
    // An unreadable record does not block the offer: the game is treated as having no known
    // version, so the update stands, while state-io reports the damage.
    zelvo::testing::write_text(current, "{broken");
    status = run_catalogue_check(controller, test_game, "stable", recorded.notifier());
    EXPECT_EQ(status.update_available, true);
    EXPECT_EQ(status.last_error_code, "state-io");
}

}  // namespace
}  // namespace zelvo::games
