// The game library in zelvo's own window, as a new user installs a game the hub manages, from
// the test hub on 127.0.0.1 with test keys and a publisher the simulated Authenticode knows:
// home's games group is photographed; opening the game's card reads where it stands and asks
// the hub nothing; a check finds the catalogue's version; the install shows its download and
// turns the card installed, with the game's record on disk. The card is photographed and
// checked by axe-core, and reads in one language in Portuguese and then in English.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "hub_fixture.hpp"
#include "modules/games/game_activation.hpp"
#include "modules/games/games_fixtures.hpp"
#include "modules/updates/utc_time.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace zelvo::games::testing;

const std::string game_tab = std::string(test_game);
const std::string game_helpers = tab_helpers(game_tab, ".game-install .progress") + R"(
    const card = () => q('[data-game-card]');
    const said = (what) => q(`[data-games="${what}"]`)?.textContent ?? null;
)";

// Home's games group, then the card of the game: where it stands, read and nothing more.
constexpr std::string_view open_card = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    const games = await waitFor(() => $('[data-home-group="games"]'));
    games.scrollIntoView();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { games: games.querySelectorAll('[data-module-id]').length,
             listed: games.querySelector('[data-module-id="com.zelvo.brindlemoor"]') !== null };)";

constexpr std::string_view show_card = R"(
    $('[data-open-module="com.zelvo.brindlemoor"]').click();
    await waitFor(() => (card() && q('[data-games="install"]')) || failure());
    if (failure()) throw new Error(failure().textContent);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return { state: card().dataset.state, word: said('state'), version: said('installed-version'),
             notConfigured: said('not-configured'), install: said('install-game') };)";

constexpr std::string_view check_updates = R"(
    await press('[data-games="check"]');
    const available = await waitFor(() => q('[data-games="available"]'));
    return { available: available.textContent, newer: available.dataset.newer };)";

// The download goes by in pieces: the progress shows its bytes before the card turns.
constexpr std::string_view install = R"(
    (await waitFor(() => q('[data-games="install-game"]:not([disabled])'))).click();
    const counted = await waitFor(() => q('.game-install .progress-count')?.textContent.includes('%') && q('.game-install .progress'));
    const during = { label: counted.querySelector('.progress-label').textContent, count: counted.querySelector('.progress-count').textContent };
    await waitFor(() => card()?.dataset.state === 'installed' || failure());
    if (failure()) throw new Error(failure().textContent);
    await idle();
    return { during, state: card().dataset.state, word: said('state'), version: said('installed-version'),
             install: said('install-game'), launch: q('[data-games="launch"]') !== null,
             notice: [...document.querySelectorAll('.toast-text')].map((toast) => toast.textContent) };)";

// Texts the backend and the catalogue give the page, left out of the language check.
constexpr std::string_view games_theirs =
    ".page-header-titles, .module-status, .module-note, .toast-text, .error-text, [data-games=\"message\"], "
    "[data-games=\"installed-version\"], select";

std::string rfc3339_from_now(std::chrono::seconds offset) {
    return updates::format_rfc3339_utc(updates::utc_instant(std::chrono::system_clock::now() + offset));
}

class ZelvoGamesPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The catalogue is dated by the clock the hub reads: valid from an hour ago for a month.
        auto catalog = catalog_of({release}, "stable");
        catalog.generated_at = rfc3339_from_now(-std::chrono::hours(1));
        catalog.expires_at = rfc3339_from_now(std::chrono::hours(24 * 30));
        hub.script("/v1/games/stable.json", {{.body = signed_catalog(catalog_body(catalog))}});
        hub.script(
            "/" + release.payload_path,
            {{.body = payload, .honour_range = true, .piece = 256 * 1024, .pause = std::chrono::milliseconds(150)}});
        start({{"ZELVO_TEST_UPDATES_HUB_URL", hub.base_url()},
               {"ZELVO_TEST_HUB_CA", certificates.ca.string()},
               {"ZELVO_TEST_UPDATE_KEY_V1", encode_base64(games_signing_key().public_key().raw())},
               {"ZELVO_TEST_UPDATE_SUBJECT_1", std::string(test_publisher)},
               {"ZELVO_TEST_AUTHENTICODE_SIGNED", digest_of(executable) + "=" + std::string(test_publisher)}});
    }

    const TempDir keys;
    const hub_fixture::TestCertificates certificates = hub_fixture::make_test_certificates(keys.path());
    hub_fixture::HubFixture hub{certificates};
    // A payload of a few MiB, so its download is seen going by.
    const std::string executable = "the game's executable";
    const std::string payload = payload_bytes(executable, std::string(std::size_t{3} << 20, 'l'));
    const games::GameRelease release = release_for(payload);
};

TEST_F(ZelvoGamesPage, InstallsAManagedGameFromTheHubAndItsCardTurnsInstalled) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(game_helpers, body, "zelvo-games-failure.png");
    };

    const Json library = step(open_card);
    ASSERT_FALSE(library.contains("error")) << library.dump(2);
    EXPECT_GT(library["games"].get<int>(), 13);
    EXPECT_TRUE(library["listed"]);
    run->photograph("zelvo-game-library.png");

    const Json shown = step(show_card);
    ASSERT_FALSE(shown.contains("error")) << shown.dump(2);
    EXPECT_EQ(shown["state"], "not_installed");
    EXPECT_EQ(shown["word"], "Não instalado");
    EXPECT_EQ(shown["version"], "Nenhuma");
    EXPECT_TRUE(shown["notConfigured"].is_null());
    EXPECT_EQ(shown["install"], "Instalar");
    // Showing the card asked the hub nothing.
    EXPECT_TRUE(hub.requests().empty());

    const Json checked = step(check_updates);
    ASSERT_FALSE(checked.contains("error")) << checked.dump(2);
    EXPECT_EQ(checked["available"], "1.4.0: há uma versão nova");
    EXPECT_EQ(checked["newer"], "yes");
    ASSERT_EQ(hub.requests().size(), 1U);
    EXPECT_EQ(hub.requests()[0].path, "/v1/games/stable.json");

    const Json installed = step(install);
    ASSERT_FALSE(installed.contains("error")) << installed.dump(2) << read_text(home.log());
    EXPECT_EQ(installed["during"]["label"], "A transferir");
    EXPECT_EQ(installed["state"], "installed");
    EXPECT_EQ(installed["word"], "Instalado");
    EXPECT_EQ(installed["version"], "1.4.0");
    EXPECT_EQ(installed["install"], "Atualizar");
    EXPECT_TRUE(installed["launch"]);
    EXPECT_NE(installed["notice"].dump().find("1.4.0 está instalado"), std::string::npos) << installed.dump(2);
    const fs::path game_folder = home.data() / "Zelvo" / "games" / std::string(test_game);
    EXPECT_NE(read_text(game_folder / "current.json").find("\"version\": \"1.4.0\""), std::string::npos);
    EXPECT_EQ(read_text(game_folder / "versions" / games::release_dir_name(release) / "bin" / "game.exe"), executable);
    run->photograph("zelvo-game-card.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    // Our texts read in one language, in Portuguese and then in English.
    const std::string to_english = english_on_tab(game_tab) + R"(
    await waitFor(() => q('[data-games="install-game"]')?.textContent === 'Update');
    return {};)";
    ASSERT_NO_FATAL_FAILURE(expect_one_language_each(step, games_theirs, to_english, 8));

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
