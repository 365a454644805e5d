// Home in zelvo's own window, as a new user meets it: showing home asks the hub nothing; the
// pack list is asked for by its button from the test hub (HTTPS on 127.0.0.1, its own
// authority, a catalogue signed with a key made for the run), the camera pack is downloaded
// with its progress seen on the way and its card then says it is installed; the weather widget
// is chosen and shows the forecast the same server answers in place of the weather service.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "hub_fixture.hpp"
#include "modules/feature_packs/pack_fixtures.hpp"
#include "modules/updates/updates_fixtures.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;
using hub_fixture::Answer;

// The query belongs to the path as the hub records it, and the test counts requests by comparing
// the whole string. The same coordinates must come back in the stored widget settings, so the two
// change together.
constexpr std::string_view lisbon_forecast = "/weatherapi/locationforecast/2.0/compact?lat=38.7223&lon=-9.1393";

// Handed to each scripted step of the test along with its body. The bodies use waitFor, q, all,
// press and tab without defining them.
const std::string home_helpers = tab_helpers("home", "[data-packs=\"refresh\"][disabled]");

// RFC 3339 of now plus `seconds`, to the second.
std::string instant_from_now(long seconds) {
    // A POSIX time_t counts seconds, so a plain addition shifts the instant, and a negative
    // argument gives a past one.
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds;
    std::tm parts{};
    ::gmtime_r(&at, &parts);
    char text[32];
    // The text is always 20 characters, as in 2026-12-19T11:30:00Z, so it fits the buffer.
    // strftime returns that length without the terminating null, which is what the string
    // constructor needs.
    return {text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts)};
}

// The catalogue the hub signs: the one camera pack.
std::string home_catalogue_body(const feature_packs::RemotePack& pack, const std::string& revision) {
    // The validity window is taken from the clock, one hour back to one day ahead, so the
    // catalogue is current whenever the test runs. Json::array keeps "packs" a list although it
    // holds a single object.
    const Json body = {
        {"schemaVersion", 1},
        {"revision", revision},
        {"channel", "stable"},
        {"generatedAt", instant_from_now(-3600)},
        {"expiresAt", instant_from_now(86400)},
        {"packs", Json::array({{{"id", pack.id},
                                {"entryKey", pack.entry_key},
                                {"version", pack.version},
                                {"minimumShellVersion", pack.minimum_shell_version},
                                {"archivePath", pack.archive_path},
                                {"archiveSizeBytes", pack.archive_size_bytes},
                                {"archiveSha256", pack.archive_sha256},
                                {"expandedSizeBytes", pack.expanded_size_bytes},
                                {"fileCount", pack.file_count},
                                {"capabilities", pack.capabilities}}})},
    };
    return body.dump();
}

// Showing home: the pack list is not there until asked for, and no widget is chosen.
constexpr std::string_view open_home = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => q('[data-packs="refresh"]'));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return { packs: all('[data-pack]').length, noWidgets: q('[data-widgets="none"]') !== null,
             camState: q('[data-module-id="com.zelvo.cam"] .pack-state')?.dataset.packState ?? null };)";

// The button text is null when the card offers no download, so its absence reaches the test as a
// value and not as a script error.
constexpr std::string_view refresh_packs = R"(
    await press('[data-packs="refresh"]');
    const pack = await waitFor(() => q('[data-pack="com.zelvo.cam"]'));
    return { packs: all('[data-pack]').length, facts: pack.querySelector('.pack-facts').textContent,
             offered: pack.querySelector('.pack-offered').textContent,
             button: pack.querySelector('[data-pack-download]')?.textContent ?? null };)";

// The phases are gathered as the page shows them; the hub sends the archive slowly enough that
// the transfer is seen under way.
constexpr std::string_view download_pack = R"(
    const phases = [];
    const amounts = [];
    const observer = new MutationObserver(() => {
      const shown = q('[data-pack="com.zelvo.cam"] [data-pack-progress]');
      if (!shown) return;
      if (phases.at(-1) !== shown.dataset.packProgress) phases.push(shown.dataset.packProgress);
      const count = shown.querySelector('.progress-count')?.textContent;
      if (count && amounts.at(-1) !== count) amounts.push(count);
    });
    observer.observe(tab(), { subtree: true, childList: true, attributes: true, characterData: true });
    await press('[data-pack-download="com.zelvo.cam"]');
    const done = await waitFor(() => q('[data-pack-done="com.zelvo.cam"]'));
    observer.disconnect();
    const card = await waitFor(() => q('[data-module-id="com.zelvo.cam"] .pack-state[data-pack-state="installed"]'));
    return { phases, amounts, done: done.textContent, card: card.textContent,
             facts: q('[data-pack="com.zelvo.cam"] .pack-facts').textContent,
             button: q('[data-pack-download="com.zelvo.cam"]') !== null };)";

// The form stays open when this returns, because choose_weather presses its save button. The
// values are read only once the place field is enabled, and nothing has been picked by then, so
// they are the form's own defaults.
constexpr std::string_view open_widget_form = R"(
    (await waitFor(() => q('[data-widgets="choose"]'))).click();
    (await waitFor(() => q('[data-widget-on="weather"]'))).click();
    await waitFor(() => !q('[data-widget-place]').disabled);
    return { place: q('[data-widget-place]').value, unit: q('[data-widget-unit]').value };)";

// The wait ends on any state except loading. A refused forecast therefore returns at once with its
// alert text, where waiting for "ok" would only run out of time.
constexpr std::string_view choose_weather = R"(
    q('[data-widgets="save"]').click();
    const widget = await waitFor(() => q('[data-widget="weather"]:not([data-state="loading"])'));
    return { state: widget.dataset.state, temperature: q('[data-widget-value="temperature"]')?.textContent ?? null,
             sky: q('[data-widget-value="sky"]')?.textContent ?? null, place: q('.widget-place')?.textContent ?? null,
             refused: q('[data-widget="weather"] [role="alert"]')?.textContent ?? null };)";

// Our texts on home's packs and widgets; the backend's sentence and the service's name are theirs.
constexpr std::string_view home_theirs = ".pack-done, .pack h3, .widget-source";

// Gives each test its own hub, signing key and camera pack, and scripts the hub's answers before
// the window starts, so that no early request can find the hub unprepared.
class ZelvoHomePacksAndWidgets : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the set-up would carry on with a half-made window.
        if (HasFatalFailure()) return;
        // One answer is scripted here, although the test expects this path to be asked for twice:
        // once by the refresh and once by the download.
        hub.script("/v1/channels/stable.json",
                   {{.body = updates::testing::signed_envelope(key, "zelvo-feature-packs-v1",
                                                               home_catalogue_body(built.pack, revision))}});
        // The catalogue holds the archive path without a leading slash, so it is added here and
        // again where the test checks the requests. Small pieces with pauses stretch the transfer:
        // 1280 bytes in pieces of 64 would make 20 pieces and take over two seconds.
        hub.script("/" + built.pack.archive_path,
                   {{.body = read_text(built.archive), .piece = 64, .pause = std::chrono::milliseconds(120)}});
        // The far Expires date keeps the forecast fresh for the whole run, in line with the single
        // request the test allows. The adjacent raw strings join into one JSON text, whose 14.5
        // and "lightrain" appear on the page as "14,5 °C" and "Chuva".
        hub.script(std::string(lisbon_forecast),
                   {{.headers = {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
                     .body = R"({"properties":{"meta":{"updated":"2026-12-19T11:30:00Z"},"timeseries":[{"time":)"
                             R"("2026-12-19T12:00:00Z","data":{"instant":{"details":{"air_temperature":14.5}},)"
                             R"("next_1_hours":{"summary":{"symbol_code":"lightrain"}}}}]}})"}});
        // Every service address points at the one hub, so a stray quote, rates or crypto request
        // would show up in its list of requests too.
        const std::string base = hub.base_url();
        start({{"ZELVO_TEST_UPDATES_HUB_URL", base},
               {"ZELVO_TEST_FEATURE_PACKS_KEY", encode_base64(key.public_key().raw())},
               {"ZELVO_TEST_HUB_CA", certificates.ca.string()},
               {"ZELVO_WIDGET_FORECAST_ENDPOINT", base},
               {"ZELVO_WIDGET_QUOTE_ENDPOINT", base},
               {"ZELVO_WIDGET_RATES_ENDPOINT", base},
               {"ZELVO_WIDGET_CRYPTO_ENDPOINT", base}});
    }

    // Paths in the order the hub lists them. Nothing clears that list between steps, so each later
    // expectation repeats the earlier requests.
    [[nodiscard]] std::vector<std::string> requested() const {
        std::vector<std::string> paths;
        for (const auto& request : hub.requests()) paths.push_back(request.path);
        return paths;
    }

    // Declaration order matters from here down: the certificates and the pack are written into
    // this directory, and the hub is built from the certificates. Destruction runs in reverse, so
    // the directory outlives them all.
    const TempDir files;
    const hub_fixture::TestCertificates certificates = hub_fixture::make_test_certificates(files.path());
    hub_fixture::HubFixture hub{certificates};
    const crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate().value();
    const feature_packs::testing::BuiltPack built =
        feature_packs::testing::write_camera_pack(files / "camera.zelvopack");
    // Parentheses are needed: with braces this would be the two characters "@e", since 64 is the
    // code of "@".
    const std::string revision = std::string(64, 'e');
};

// One window serves the whole test, and each step starts from the page the previous one left, so
// the steps can't be reordered.
TEST_F(ZelvoHomePacksAndWidgets, RefreshesThePacksDownloadsTheCameraPackAndShowsTheWeather) {
    // The call is qualified because, inside this initialiser, plain step names the variable being
    // declared.
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(home_helpers, body, "zelvo-home-failure.png");
    };

    const Json opened = step(open_home);
    // Checked before any field is read: indexing a const Json with a missing key is undefined, and
    // a failed step may lack the expected fields.
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["packs"], 0);
    EXPECT_TRUE(opened["noWidgets"]);
    // No camera engine where this hub looks for it: home says so, as the camera page does.
    EXPECT_EQ(opened["camState"], "not_downloaded");
    // The script lingers for 1.5 seconds after home appears, which gives an unwanted request time
    // to arrive before this check.
    EXPECT_EQ(requested(), std::vector<std::string>{});

    const Json listed = step(refresh_packs);
    ASSERT_FALSE(listed.contains("error")) << listed.dump(2);
    EXPECT_EQ(listed["packs"], 1);
    EXPECT_EQ(listed["facts"], "Não instalado");
    EXPECT_TRUE(listed["offered"].get<std::string>().starts_with("Versão 1.2.0 · ")) << listed.dump(2);
    EXPECT_TRUE(listed["button"].get<std::string>().starts_with("Transferir (")) << listed.dump(2);
    EXPECT_EQ(requested(), std::vector<std::string>{"/v1/channels/stable.json"});

    // The script starts observing before it presses the button, so the first phases aren't missed,
    // and it records a phase or amount only when it differs from the last one.
    const Json downloaded = step(download_pack);
    ASSERT_FALSE(downloaded.contains("error")) << downloaded.dump(2);
    // The transfer was seen under way, in order; the last phases may pass between two frames.
    const auto phases = downloaded["phases"].get<std::vector<std::string>>();
    ASSERT_FALSE(phases.empty()) << downloaded.dump(2);
    EXPECT_NE(std::ranges::find(phases, "downloading"), phases.end()) << downloaded.dump(2);
    const std::vector<std::string> order{"waiting", "preparing", "downloading", "verifying", "ready"};
    // Skipped phases pass but steps backwards do not: waiting, downloading, ready rank 0, 2, 4,
    // while downloading, preparing rank 2, 1 and fail. A phase missing from the list ranks 5,
    // after "ready".
    const auto rank = [&](const std::string& phase) { return std::ranges::find(order, phase) - order.begin(); };
    EXPECT_TRUE(std::ranges::is_sorted(phases, {}, rank)) << downloaded.dump(2);
    // Two entries mean that the displayed count changed at least once during the transfer.
    EXPECT_GE(downloaded["amounts"].size(), 2U) << downloaded.dump(2);
    EXPECT_EQ(downloaded["done"], "ZelvoCam já está disponível no Zelvo.") << downloaded.dump(2);
    EXPECT_EQ(downloaded["card"], "Pacote 1.2.0 instalado");
    EXPECT_EQ(downloaded["facts"], "Instalada a versão 1.2.0");
    EXPECT_FALSE(downloaded["button"]);
    // Confirms on disk what the page claims.
    EXPECT_TRUE(fs::exists(home.data() / "Zelvo/packs/camera/current.json"));
    // The download asked for the catalogue again, then for the archive.
    EXPECT_EQ(requested(), (std::vector<std::string>{"/v1/channels/stable.json", "/v1/channels/stable.json",
                                                     "/" + built.pack.archive_path}));

    const Json form = step(open_widget_form);
    ASSERT_FALSE(form.contains("error")) << form.dump(2);
    EXPECT_EQ(form, (Json{{"place", "lisbon"}, {"unit", "c"}}));
    // Runs while the form is still open, since the next step saves it.
    const auto form_faults = accessibility_faults(run->session);
    ASSERT_TRUE(form_faults.has_value()) << form_faults.error();
    EXPECT_EQ(*form_faults, std::vector<std::string>{});
    const Json weather = step(choose_weather);
    ASSERT_FALSE(weather.contains("error")) << weather.dump(2);
    EXPECT_EQ(weather["state"], "ok") << weather.dump(2);
    EXPECT_EQ(weather["refused"], nullptr);
    EXPECT_EQ(weather["temperature"], "14,5 °C");
    EXPECT_EQ(weather["sky"], "Chuva");
    EXPECT_EQ(weather["place"], "Lisboa");
    // Reads the settings back through the application's own call, so the choice is known to be
    // stored and not merely displayed.
    const Json stored = run->run_script(page_call("get_module_settings", R"({ moduleId: 'com.zelvo.shell' })"), home);
    EXPECT_EQ(stored["value"]["settings"]["widgets"]["weather"],
              (Json{{"place", "lisbon"}, {"lat", 38.7223}, {"lon", -9.1393}, {"unit", "c"}}))
        << stored.dump(2);
    EXPECT_EQ(std::ranges::count(requested(), std::string(lisbon_forecast)), 1);

    run->photograph("zelvo-home-widgets.png");
    const Json scrolled = step("tab().querySelector('[data-packs]').scrollIntoView(); return {};");
    ASSERT_FALSE(scrolled.contains("error")) << scrolled.dump();
    run->photograph("zelvo-home-packs.png");
    // The helper's fatal failures return only from the helper; this wrapper makes them end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    // Our texts read in one language, in Portuguese and then in English.
    const std::string ours =
        "[...tab().querySelectorAll('[data-packs], [data-widgets]')].map((part) => textsOfOurs(part, '" +
        std::string(home_theirs) + "')).flat()";
    // Returns the texts that contain function words of the given language, so it is called with
    // the language the page should not be showing. Elements matching home_theirs are left out.
    const auto other_words = [&](std::string_view locale) {
        return step("const ours = " + ours + "; return { other: ours.filter((text) => functionWords['" +
                    std::string(locale) + "'].test(text)), count: ours.length };");
    };
    const Json english_in_portuguese = other_words("en-US");
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump(2);
    // Waiting for the English button text ensures that the switch has reached home before the
    // texts are gathered again.
    const Json switched = step(english_on_tab("home") + R"(
    await waitFor(() => q('[data-packs="refresh"]')?.textContent === 'Check for packs');
    return {};)");
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese_in_english = other_words("pt-PT");
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump(2);
    // An empty list of texts would pass the check above without proving anything, so at least nine
    // must have been read.
    EXPECT_GT(portuguese_in_english["count"].get<int>(), 8);

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
