// The diagnostics page and the hub's updates in zelvo's own window. Diagnostics, with the
// tests' fake engine pinned: opening the tab runs nothing; the quick scan and one check run
// and show their results; the report is exported into a file the dialog answers and read on
// disk. Updates, against the loopback test hub with a test release key: the settings show the
// updater without asking the hub anything, a check finds the version on offer, and its
// download is refused as the machine's publisher check knows no signer. Both pages are
// photographed for review.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "fake_engine.hpp"
#include "hub_fixture_scope.hpp"
#include "modules/updates/release_gates.hpp"
#include "modules/updates/utc_time.hpp"
#include "platform/sim/file_registry.hpp"
#include "updates_fixtures.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// A run ends as 'done' or 'failed', and the wait accepts both, so a failed check throws its card's
// text at once instead of waiting on. Each result becomes a plain object the test can read as
// JSON; `evidence` is only the number of evidence elements.
const std::string diag_helpers = tab_helpers("com.zelvo.pc-diagnostics", "[data-diag=\"busy\"]") + R"(
    const card = (operation) => q(`[data-diag-check="${operation}"]`);
    const counts = () => q('[data-diag="counts"]').dataset;
    const runCheck = async (operation) => {
      await press(`[data-diag-run="${operation}"]`);
      await waitFor(() => card(operation).dataset.state === 'done' || card(operation).dataset.state === 'failed');
      if (card(operation).dataset.state !== 'done') throw new Error(card(operation).textContent);
      return [...card(operation).querySelectorAll('[data-diag-result]')].map((result) => ({
        id: result.dataset.diagResult, title: result.querySelector('[data-diag="title"]').textContent,
        outcome: result.dataset.outcome, label: result.querySelector('[data-diag="outcome"]').textContent,
        evidence: result.querySelectorAll('[data-diag-evidence]').length }));
    };
)";

// The one-second pause gives a run started by the page itself time to show, so the state read
// afterwards is evidence that nothing began. `notRun` counts cards, while `reportNotRun` is the
// page's own count of results.
constexpr std::string_view open_diagnostics = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.pc-diagnostics"]'))).click();
    await waitFor(() => card('quick_scan'));
    // A while on the page: nothing runs by being shown.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return { cards: all('[data-diag-check]').length, notRun: all('[data-diag-check][data-state="not-run"]').length,
             reportNotRun: counts().notRun, alerts: all('[role="alert"]').length };)";

// The battery check starts only after the scan has ended. The spread copies the live dataset into
// a plain object, so the counts returned are those after both runs.
constexpr std::string_view run_scan_and_check = R"(
    const scan = await runCheck('quick_scan');
    const battery = await runCheck('battery_health_check');
    return { scan, battery, processes: card('quick_scan').querySelectorAll('.diag-scan tbody tr').length,
             summary: q('[data-diag="scan-summary"]').textContent, counts: { ...counts() } };)";

// The result element carries its status in an attribute and its message as text; waiting for the
// element covers the time the dialog and the writing take.
constexpr std::string_view export_report = R"(
    await press('[data-diag="export"]');
    const result = await waitFor(() => q('[data-diag="export-result"]'));
    return { status: result.dataset.status, text: result.textContent };)";

// The engine's texts, the catalogue's and the shell's notices, left out of the language check.
constexpr std::string_view diag_theirs =
    ".page-header-titles, .module-note, .toast-text, [data-diag=\"title\"], [data-diag=\"summary\"], "
    "[data-diag=\"limitation\"], [data-diag=\"action\"], [data-diag-evidence], [data-diag=\"scan-summary\"], "
    ".diag-scan tbody";

// Runs the window against a fake engine whose folder and digest go into the program's environment,
// with one prepared answer for the save dialog. The test drives that window through scripted steps
// and then reads the exported file from `files` directly.
class ZelvoDiagnosticsPage : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        // A failed ASSERT returns only from the function it stands in, so without this line the
        // setup would go on to start a window on a display that does not exist.
        if (HasFatalFailure()) return;
        // The save dialog answers a name without an extension: the report gains ".md".
        start_answering({files / "relatorio"}, {{"ZELVO_DIAGNOSTICS_ENGINE_ROOT", engine.folder().string()},
                                                {"ZELVO_DIAGNOSTICS_TEST_ENGINE_SHA256", engine.digest()}});
    }

    // Both members are built before SetUp runs, which needs the engine's digest and the folder's
    // path to make the environment and the dialog's answer.
    diagnostics::testing::FakeEngineFolder engine;
    const TempDir files;
};

TEST_F(ZelvoDiagnosticsPage, RunsTheQuickScanAndACheckAndExportsTheReport) {
    // Hides the fixture's own `step` and binds the helpers and the picture's name, so the calls
    // below give only their script.
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(diag_helpers, body, "zelvo-diagnostics-failure.png");
    };

    const Json opened = step(open_diagnostics);
    // The later steps build on the page this one leaves, so a script error ends the test here and
    // prints the whole reply.
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["cards"], 28);
    EXPECT_EQ(opened["notRun"], 28);
    // Dataset values arrive as strings and element counts as numbers, hence "31" beside 28. The
    // quick scan is one card with four results: 27 other cards and those four make 31.
    EXPECT_EQ(opened["reportNotRun"], "31");
    EXPECT_EQ(opened["alerts"], 0);
    EXPECT_EQ(engine.noted_pids().size(), 0u) << "the engine ran before any press";

    const Json ran = step(run_scan_and_check);
    ASSERT_FALSE(ran.contains("error")) << ran.dump(2);
    // The fixture replies' texts as the backend validated them, with the page's labels.
    ASSERT_EQ(ran["scan"].size(), 4u) << ran.dump(2);
    // The results are read by position, so these lines also fix the order in which the page shows
    // the scan's four results.
    EXPECT_EQ(ran["scan"][0]["title"], "Title of system_drive_space");
    EXPECT_EQ(ran["scan"][0]["label"], "Requer atenção");
    EXPECT_EQ(ran["scan"][2]["outcome"], "could_not_check");
    EXPECT_EQ(ran["scan"][2]["label"], "Não foi possível verificar");
    EXPECT_EQ(ran["summary"], "Two processes stand out");
    EXPECT_EQ(ran["processes"], 2);
    ASSERT_EQ(ran["battery"].size(), 1u);
    EXPECT_EQ(ran["battery"][0]["title"], "Title of battery_health");
    EXPECT_EQ(ran["battery"][0]["evidence"], 1);
    // The three counts add up to the 31 of the untouched page. The scan gives three measured
    // results and one that could not be checked, the battery one more measured: 4 + 1, leaving 26
    // not run.
    EXPECT_EQ(ran["counts"]["measured"], "4");
    EXPECT_EQ(ran["counts"]["couldNotCheck"], "1");
    EXPECT_EQ(ran["counts"]["notRun"], "26");
    diagnostics::testing::expect_nothing_left(engine);
    run->photograph("zelvo-diagnostics-results.png");
    // The helper asserts inside itself, which would end only the helper; the macro makes such a
    // failure end this test too.
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    const Json english_in_portuguese = step(texts_in_other_language("tab()", diag_theirs, "en-US"));
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump(2);
    // An empty list of foreign texts would also come from a page with hardly any text, so the
    // count has to show that there was enough to judge.
    EXPECT_GT(english_in_portuguese["count"].get<int>(), 40);

    const Json exported = step(export_report);
    ASSERT_FALSE(exported.contains("error")) << exported.dump(2);
    // The dialog answered "relatorio"; the file is looked for under the name with the extension
    // added, and the page must report that same full path.
    const fs::path written = files / "relatorio.md";
    EXPECT_EQ(exported["status"], "written");
    EXPECT_EQ(exported["text"], "Relatório escrito em " + written.string());
    const std::string report = read_text(written);
    // rfind with position 0 matches only at the very start, so the title has to open the report.
    EXPECT_EQ(report.rfind("# Relatório Zelvo PC Diagnostic\n\n", 0), 0u) << report;
    // Of the four measured results, the first of the scan and the battery's need attention; the
    // scan's second and fourth are the two healthy ones.
    EXPECT_NE(report.find("- Com resultado: 4 (Saudáveis: 2 / Requerem atenção: 2)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("- Ainda não executadas: 26\n"), std::string::npos) << report;
    // Sections are numbered across checks: the scan's results take 1 to 4, so the battery is 5.
    // The underscore is escaped for Markdown, one backslash in the file.
    EXPECT_NE(report.find("## 5. Title of battery\\_health\n"), std::string::npos) << report;
    // A check that did not run: its name and why, nothing more.
    EXPECT_NE(report.find("## 6. Arranque rápido\n\n- Estado: Ainda não executada\n\n"
                          "Esta verificação ainda não foi executada; não há resultado.\n\n## 7."),
              std::string::npos)
        << report;

    // And in English: the results stay, in the page's other words.
    const Json switched = step(english_on_tab("com.zelvo.pc-diagnostics") + R"(
    await waitFor(() => q('[data-diag="export"]')?.textContent === 'Export the report…');
    return { label: card('battery_health_check').querySelector('[data-diag="outcome"]').textContent };)");
    ASSERT_FALSE(switched.contains("error")) << switched.dump(2);
    // The same battery result as before, read without pressing run again: only the label changes
    // with the language.
    EXPECT_EQ(switched["label"], "Needs attention");
    const Json portuguese_in_english = step(texts_in_other_language("tab()", diag_theirs, "pt-PT"));
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump(2);

    // Closing must give exit code 0; the program's log is printed when it does not.
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// Elements are looked up again on every call, so a redrawn section leaves no stale reference.
// After the click, `press` yields one turn before waiting for an enabled check button; otherwise
// the button's state from before the click could satisfy the wait at once.
const std::string updates_helpers = R"(
    const section = () => $('.updates');
    const shown = (what) => section()?.querySelector(`[data-updates="${what}"]`) ?? null;
    const press = async (what) => {
      (await waitFor(() => section()?.querySelector(`[data-updates="${what}"]:not([disabled])`))).click();
      await new Promise((resolve) => setTimeout(resolve, 0));
      await waitFor(() => section().querySelector('[data-updates="check"]:not([disabled])'));
    };
)";

// The sidebar is pressed only once the onboarding is gone, and nothing is read while the phase is
// still 'loading'.
constexpr std::string_view open_settings = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => !$('[data-onboarding="skip"]'));
    $('[data-sidebar="settings"]').click();
    await waitFor(() => section() && section().dataset.updatesPhase !== 'loading');
    return { phase: section().dataset.updatesPhase, installed: shown('installed').textContent,
             lastCheck: shown('last-check').textContent, available: shown('available') !== null };)";

// A problem ends the wait as well as an offer does, so a failed check returns its phase and text
// to the test instead of running into the deadline. offsetParent is null for an element that is
// not laid out.
constexpr std::string_view check_now = R"(
    await press('check');
    await waitFor(() => section().dataset.updatesPhase === 'updateAvailable' || shown('problem'));
    return { phase: section().dataset.updatesPhase, text: shown('phase').textContent,
             available: shown('available')?.textContent ?? null, server: shown('server')?.textContent ?? null,
             download: shown('download')?.textContent ?? null, lastCheck: shown('last-check').querySelector('time') !== null,
             visible: section().offsetParent !== null };)";

// The phase is still 'updateAvailable' just after the press and 'downloading' during the transfer;
// any other phase is an outcome, good or bad.
constexpr std::string_view download = R"(
    await press('download');
    await waitFor(() => section().dataset.updatesPhase !== 'downloading' && section().dataset.updatesPhase !== 'updateAvailable');
    return { phase: section().dataset.updatesPhase, problem: shown('problem')?.textContent ?? null };)";

// Prepares a signed offer on the test hub and a registry kept in files, then starts the window
// with both. The public key it hands over belongs to the pair that signs the offer, which is what
// lets the check accept it.
class ZelvoSettingsUpdates : public DrivenWindowTest {
protected:
    void SetUp() override {
        DrivenWindowTest::SetUp();
        if (HasFatalFailure()) return;
        // The offer and the registry are in place before the program starts, so it cannot find
        // either half made.
        offer_release();
        // The machine's registry names the Windows build the release asks for.
        platform::FileRegistry registry(home.path() / "registry");
        const platform::RegistryKey windows{platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64,
                                            u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
        ASSERT_EQ(registry.create_key(windows), 0U);
        ASSERT_EQ(registry.set_value(windows, u"CurrentBuildNumber", platform::string_value(u"19045")), 0U);
        // The registry folder must be the one written above, and the subject is the same text as
        // the manifest's expected publisher.
        start({{"ZELVO_TEST_UPDATE_KEY_V2", encode_base64(key.public_key().raw())},
               {"ZELVO_TEST_UPDATE_SUBJECT_1", "CN=Zelvo Test"},
               {"ZELVO_TEST_UPDATES_HUB_URL", test_hub.hub().base_url()},
               {"ZELVO_REGISTRY_ROOT", (home.path() / "registry").string()}});
    }

    // The signed channel offers 0.5.0, made for today (a window longer than 90 days is refused).
    void offer_release() {
        const std::string installer = "0123456789";
        // One digest serves the manifest's checksum, the installer's path and the address scripted
        // on the hub; changing the installer's text changes all three together.
        const std::string digest = hex_lower(crypto::sha256(updates::testing::bytes_of(installer)));
        const updates::UtcInstant now = updates::utc_instant(std::chrono::system_clock::now());
        // Made an hour ago and ending a day from now, the window is 25 hours: already open, and
        // far below the limit.
        const updates::UpdateManifest manifest{
            .schema_version = 1,
            .product = "zelvo-hub",
            .channel = "stable",
            .revision = std::string(64, 'f'),
            .generated_at = updates::format_rfc3339_utc(updates::plus_seconds(now, -3600)),
            .expires_at = updates::format_rfc3339_utc(updates::plus_seconds(now, 86'400)),
            .releases = {{.version = "0.5.0",
                          .release_id = "r-0.5.0",
                          .minimum_installed_version = "0.1.0",
                          .installer_path = "v1/updates/hub/0.5.0/" + digest + "-setup.exe",
                          .installer_size_bytes = installer.size(),
                          .installer_sha256 = digest,
                          .expected_publisher = "CN=Zelvo Test"}}};
        test_hub.hub().script(
            "/v1/updates/hub/stable.json",
            {{.body = updates::testing::signed_envelope(key, "zelvo-app-updates-v2",
                                                        json::write_compact(json::to_value(manifest)).value())}});
        // This is the manifest's installer path with a leading slash; the two must stay equal or
        // the download finds nothing.
        test_hub.hub().script("/v1/updates/hub/0.5.0/" + digest + "-setup.exe", {{.body = installer}});
    }

    updates::testing::TestHub test_hub;
    const crypto::Ed25519PrivateKey key = crypto::Ed25519PrivateKey::generate().value();
};

TEST_F(ZelvoSettingsUpdates, ChecksTheHubOnlyWhenAskedAndShowsTheVersionOnOffer) {
    const auto step = [&](std::string_view body) {
        return DrivenWindowTest::step(updates_helpers, body, "zelvo-settings-updates-failure.png");
    };

    const Json opened = step(open_settings);
    ASSERT_FALSE(opened.contains("error")) << opened.dump(2);
    EXPECT_EQ(opened["phase"], "neverChecked");
    EXPECT_EQ(opened["installed"], "0.4.0 (canal de desenvolvimento)");  // no release recorded: the build's own channel
    EXPECT_EQ(opened["lastCheck"], "nunca");
    EXPECT_FALSE(opened["available"]);
    EXPECT_TRUE(test_hub.hub().requests().empty()) << "the settings asked the hub by being shown";

    const Json checked = step(check_now);
    ASSERT_FALSE(checked.contains("error")) << checked.dump(2);
    EXPECT_EQ(checked["phase"], "updateAvailable");
    EXPECT_EQ(checked["text"], "Há uma atualização disponível.");
    EXPECT_EQ(checked["available"], "0.5.0 · 10 B") << checked.dump(2);
    EXPECT_EQ(checked["server"], test_hub.hub().base_url().substr(8));
    EXPECT_EQ(checked["download"], "Transferir a versão 0.5.0");
    EXPECT_TRUE(checked["lastCheck"]);
    EXPECT_TRUE(checked["visible"]);
    // The one request is the check itself: finding an offer must not fetch the installer.
    ASSERT_EQ(test_hub.hub().requests().size(), 1U);
    run->photograph("zelvo-settings-updates.png");
    ASSERT_NO_FATAL_FAILURE(expect_no_accessibility_fault());

    // The installer arrives whole, but this machine's publisher check knows no signer.
    const Json downloaded = step(download);
    ASSERT_FALSE(downloaded.contains("error")) << downloaded.dump(2);
    // Size and digest agree with the manifest, so the refusal comes from the publisher, which the
    // problem's text names; the phase alone would not tell.
    EXPECT_EQ(downloaded["phase"], "fileTampered");
    EXPECT_EQ(downloaded["problem"], "publisher-untrusted");

    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
