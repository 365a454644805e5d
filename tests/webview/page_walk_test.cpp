// Every page of zelvo's window in one run on the test's own X display, as a person meets them
// on a machine without a sound server or the camera engine: each device page says what holds
// once its devices were asked for, and axe-core finds no serious or critical accessibility
// fault on any page. A screenshot of each page is saved for review.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;

// Statements shared by the steps: the page shown, going home and opening a module from there.
const std::string helpers = std::string(walk_helpers) + R"(
    const deviceState = (page) => page.querySelector('[data-device-state]')?.dataset.deviceState ?? null;
)";

struct Page {
    std::string_view name;
    std::string_view steps;            // shows the page; answers {state, text}
    std::optional<std::string> state;  // the device state it must say, none when ready
    std::string_view absent;           // a text the page must not show ("" for none)
};

const Page pages[] = {
    {"home", R"(
        await goHome();
        return { state: null, text: panel('home').textContent };)",
     std::nullopt, "Bloqueado"},
    {"settings", R"(
        $('[data-sidebar="settings"]').click();
        await waitFor(() => $('#settings-theme'));
        return { state: null, text: document.body.textContent };)",
     std::nullopt, ""},
    {"files", R"(
        const page = await open('com.zelvo.files');
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, ""},
    {"media", R"(
        const page = await open('com.zelvo.media');
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, ""},
    // The X display of the test has a screen: the map shows it.
    {"desktop", R"(
        const page = await open('com.zelvo.desktop');
        page.querySelector('[data-desktop="inspect"]').click();
        await waitFor(() => page.querySelector('.desktop-map, [data-device-state]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent, monitors: page.querySelectorAll('[data-monitor]').length };)",
     std::nullopt, "Nenhum monitor"},
    {"camera", R"(
        const page = await open('com.zelvo.cam');
        await waitFor(() => page.querySelector('[data-cam="phase"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     "engineMissing", "Descarrega"},
    {"voice", R"(
        const page = await open('com.zelvo.voice');
        // The page lists its microphones and outputs by itself first, one action at a time.
        (await waitFor(() => page.querySelector('[data-voice="devices"]:not([disabled])'))).click();
        const devices = page.querySelector('.voice-devices');
        await waitFor(() => devices.querySelector('[data-device-state], [data-voice-host]'));
        await rendered();
        return { state: deviceState(devices), text: page.textContent };)",
     "simulated", "Wasapi"},
    {"audio", R"(
        const page = await open('com.zelvo.audio');
        page.querySelector('[data-audio="routing-refresh"]').click();
        await waitFor(() => page.querySelector('[data-device-state], [data-routing-revision]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     "simulated", "Wasapi"},
    // The agenda opens in the device's zone and shows its week and its reminder policy in this
    // system's words; no device is asked for.
    {"agenda", R"(
        const page = await open('com.zelvo.agenda');
        await waitFor(() => page.querySelector('.agenda[data-agenda-busy=""]'));
        await waitFor(() => page.querySelector('[data-agenda="reminder-policy"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, "Windows"},
    // Opening the tab reads the companions' state and starts nothing; the words are this system's.
    {"companions", R"(
        const page = await open('com.zelvo.companions');
        await waitFor(() => page.querySelector('.companions-presence[data-effective="stopped"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, "Windows"},
    // The house inventory, which the page opens itself, as empty as a new user's.
    {"house", R"(
        const page = await open('com.zelvo.house');
        await waitFor(() => page.querySelector('.house-inventory'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, "Windows"},
    // The backup page as a new user meets it: what a backup promises, the new plan's form and
    // no plans; nothing is picked or copied.
    {"backup", R"(
        const page = await open('com.zelvo.backup');
        await waitFor(() => page.querySelector('[data-backup="promises"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, ""},
    // The link as a new user meets it: no session, no device, nothing received.
    {"link", R"(
        const page = await open('com.zelvo.link');
        await waitFor(() => page.querySelector('[data-link="no-sessions"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, "Windows"},
    // The browser with no tab open yet: the address bar over the empty content area.
    {"browser", R"(
        const page = await open('com.zelvo.browser');
        await waitFor(() => page.querySelector('[data-browser="address"], [data-browser="unsupported"]'));
        await rendered();
        return { state: deviceState(page), text: page.textContent };)",
     std::nullopt, "Windows"},
};

class PageWalk : public DrivenWindowTest {};

TEST_F(PageWalk, EveryPageSaysWhatHoldsAndHasNoSeriousAccessibilityFault) {
    // No sound server is reachable from the home's runtime folder, and no camera engine is
    // staged: the pages meet the simulated sound system and a build without the engine.
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}}));
    auto& session = run->session;

    auto skipped = session.execute_async(page_steps(R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        return true;)"));
    ASSERT_TRUE(skipped.has_value()) << skipped.error() << "\n" << read_text(home.log());

    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        auto shown = session.execute_async(guarded_page_steps(helpers, page.steps));
        ASSERT_TRUE(shown.has_value()) << shown.error() << "\n" << read_text(home.log());
        ASSERT_FALSE(shown->contains("error")) << shown->dump() << "\n" << read_text(home.log());
        EXPECT_EQ((*shown)["state"], page.state ? Json(*page.state) : Json(nullptr));
        if (!page.absent.empty()) {
            EXPECT_EQ((*shown)["text"].get<std::string>().find(page.absent), std::string::npos) << (*shown)["text"];
        }
        if (page.name == "desktop") {
            EXPECT_GE((*shown)["monitors"].get<int>(), 1);
        }
        run->photograph("zelvo-page-" + std::string(page.name) + ".png");

        const auto faults = accessibility_faults(session);
        ASSERT_TRUE(faults.has_value()) << faults.error();
        EXPECT_EQ(*faults, std::vector<std::string>{});
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

}  // namespace
}  // namespace zelvo::testing
