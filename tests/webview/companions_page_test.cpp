// The companions page in zelvo's own window: a projection file chosen through the dialog's
// answers is imported and its creature made the principal; with the desktop presence allowed
// the overlay is shown and its window found on the X display with the creature drawn, then
// its menu opens on a click on the creature, and the window goes when the permission is
// withdrawn; and the page pairs with the fake game on 127.0.0.1,
// showing the code the game announced while the connection waits; this desktop offers no
// window for the companion to read. The page and the overlay are photographed for review.
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "modules/companions/bridge_fixtures.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view creature_id = "01HZY3K5Q8V6W4R2T0M9N7P5XA";

// A projection that passes every check of the import.
std::string projection_text() {
    return R"({"protocol":"zelvo-companions-projection/1","profileId":"7ZZZZZZZZZZZZZZZZZZZZZZZZZ","creatureId":")" +
           std::string(creature_id) +
           R"(","revision":7,"name":"Pip","bodyFamily":"echo","stage":"baby","level":3,)"
           R"("visual":{"palette":"palette-moss-2","pattern":"pattern/spots","earOrAntenna":"ear-long",)"
           R"("tailOrAccessory":"tail/short","baseExpression":"face-calm"},"personality":["curious","calm"],)"
           R"("helpStyleHint":"direct","traitsAndMilestones":[],"artRefs":["body/echo"]})";
}

// The game asks for confirmation, announces a code, waits while the person reads it, then
// pairs; the projection asked for afterwards is not ready yet.
GameScript pairing_game() {
    return {receive(),
            send(R"({"type":"hello.result","protocol":"zelvo-companions-bridge/1","paired":false,)"
                 R"("awaitingConfirmation":true})"),
            send(R"({"type":"pairing.pending","code":"K7Q2","expiresInSeconds":90})"),
            pause(std::chrono::seconds(4)),
            send(R"({"type":"pairing.result","accepted":true,"sessionToken":")" + std::string(64, 't') + "\"}"),
            receive(),
            send(R"({"type":"error","kind":"notReady"})")};
}

constexpr std::string_view helpers = R"(
    const tab = () => $('[data-tab-panel="com.zelvo.companions"]');
    const q = (selector) => tab()?.querySelector(selector);
    const enabled = (selector) => waitFor(() => { const button = q(selector); return button && !button.disabled && button; });
)";

constexpr std::string_view import_and_choose = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    (await waitFor(() => $('[data-open-module="com.zelvo.companions"]'))).click();
    await waitFor(() => q('.companions'));
    const before = tab().querySelectorAll('[data-creature]').length;
    const overlayWindowsBefore = (await waitFor(() => q('.companions-presence'))).dataset.effective;
    (await enabled('[data-companions="import"]')).click();
    const row = await waitFor(() => q('[data-creature="ID"]'));
    const imported = q('[data-import]').dataset.import;
    (await enabled('[data-creature="ID"] [data-choose="principal"]')).click();
    await waitFor(() => q('[data-creature="ID"][data-principal="true"]'));
    return { before, overlayWindowsBefore, imported, name: row.querySelector('.companions-name').textContent };)";

constexpr std::string_view grant_and_show = R"(
    (await enabled('[data-consent="desktopPresence"]')).click();
    (await enabled('[data-overlay="show"]')).click();
    const section = await waitFor(() => q('.companions-presence[data-effective="live"]'));
    section.scrollIntoView({ block: 'center' });
    // Without a system bus the session watch fails: the page shows the backend's words for it.
    return { effective: section.dataset.effective, lastError: section.querySelector('.error-text')?.textContent ?? null };)";

constexpr std::string_view withdraw = R"(
    (await enabled('[data-consent="desktopPresence"]')).click();
    const said = await waitFor(() => q('[data-withdrawn="desktopPresence"]'));
    const section = await waitFor(() => q('.companions-presence[data-effective="stopped"]'));
    return { said: said.textContent, effective: section.dataset.effective };)";

constexpr std::string_view pair = R"(
    (await enabled('[data-bridge="connect"]')).click();
    const pairing = await waitFor(() => q('[data-pairing-code]'));
    const code = pairing.dataset.pairingCode;
    const left = Number(pairing.querySelector('[data-seconds-left]').dataset.secondsLeft);
    const status = await waitFor(() => q('[data-bridge-status="paired"]'));
    status.scrollIntoView({ block: 'center' });
    // The code goes once the call has answered.
    await waitFor(() => q('[data-pairing-code]') === null && q('[data-bridge="connect"]:not(:disabled)'));
    return { code, left, status: status.textContent };)";

// This desktop offers no window to read: the page says so.
constexpr std::string_view offer_windows = R"(
    (await enabled('[data-consent="externalContext"]')).click();
    (await enabled('[data-reading="offer"]')).click();
    const none = await waitFor(() => q('[data-reading="none"]'));
    return { none: none.textContent };)";

// What the page shows that is not its own words: the module's header and note, the toasts,
// the creature's own names and slots, and the backend's failures and notices, worded in the
// language of the moment they came.
constexpr std::string_view theirs =
    ".page-header-titles, .module-note, .toast-text, .companions-name, .companions-slots dd, .error-text, "
    ".companions-context [role=note]";

struct OverlayWindow {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

int value_after(const std::string& text, std::string_view label) {
    const auto at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// The overlay's window as the X server has it, when it is shown.
std::optional<OverlayWindow> overlay_window(const XvfbDisplay& display) {
    const std::string tree = output_of({"xwininfo", "-root", "-tree"}, display);
    for (std::size_t line = 0; line < tree.size();) {
        const auto end = std::min(tree.find('\n', line), tree.size());
        const std::string row = tree.substr(line, end - line);
        line = end + 1;
        if (row.find("Companheiro") == std::string::npos) continue;
        const auto id_at = row.find("0x");
        if (id_at == std::string::npos) continue;
        OverlayWindow window{row.substr(id_at, row.find(' ', id_at) - id_at)};
        const std::string info = output_of({"xwininfo", "-id", window.id}, display);
        if (info.find("IsViewable") == std::string::npos) continue;
        window.x = value_after(info, "Absolute upper-left X:");
        window.y = value_after(info, "Absolute upper-left Y:");
        window.width = value_after(info, "Width:");
        window.height = value_after(info, "Height:");
        return window;
    }
    return std::nullopt;
}

std::vector<std::string> grab(const XvfbDisplay& display, const OverlayWindow& window,
                              std::vector<std::string> output) {
    std::vector<std::string> argv{"ffmpeg",
                                  "-loglevel",
                                  "error",
                                  "-f",
                                  "x11grab",
                                  "-video_size",
                                  std::to_string(window.width) + "x" + std::to_string(window.height),
                                  "-i",
                                  display.display() + "+" + std::to_string(window.x) + "," + std::to_string(window.y),
                                  "-frames:v",
                                  "1"};
    argv.insert(argv.end(), output.begin(), output.end());
    return argv;
}

// How many colours the window's pixels show: one for an empty window, many once the
// creatures are drawn.
std::size_t colours_in(const XvfbDisplay& display, const OverlayWindow& window) {
    const std::string pixels = output_of(grab(display, window, {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"}), display);
    std::set<std::uint32_t> colours;
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3)
        colours.insert((std::uint32_t(std::uint8_t(pixels[at])) << 16) |
                       (std::uint32_t(std::uint8_t(pixels[at + 1])) << 8) | std::uint8_t(pixels[at + 2]));
    return colours.size();
}

class CompanionsPage : public DrivenWindowTest {};

TEST_F(CompanionsPage, ImportsChoosesShowsTheOverlayAndPairsWithTheGame) {
    const TempDir files;
    const fs::path projection = files / "Pip exportado.json";
    write_text(projection, projection_text());
    ASSERT_NO_FATAL_FAILURE(start_answering({projection}, {{"LOCALAPPDATA", (home.path() / "local").string()}}));
    // The game listens once zelvo runs: the test's listening socket would otherwise be taken
    // for zelvo's own while it starts. Its endpoint is read only when the page connects.
    FakeBridgeGame game({pairing_game()});
    companions::testing::write_endpoint(home.path() / "local", game.port());
    const auto step = [&](std::string_view body) {
        std::string script(body);
        for (auto at = script.find("ID"); at != std::string::npos; at = script.find("ID", at))
            script.replace(at, 2, creature_id);
        return run->run_script(guarded_page_steps(helpers, script), home);
    };

    // Opening the tab reads the state and starts nothing: no overlay until the person shows it.
    const Json chosen = step(import_and_choose);
    ASSERT_FALSE(chosen.contains("error")) << chosen.dump(2);
    EXPECT_EQ(chosen["before"], 0);
    EXPECT_EQ(chosen["overlayWindowsBefore"], "stopped");
    EXPECT_FALSE(overlay_window(*display).has_value());
    EXPECT_EQ(chosen["imported"], "added");
    EXPECT_EQ(chosen["name"], "Pip");

    const Json shown = step(grant_and_show);
    ASSERT_FALSE(shown.contains("error")) << shown.dump(2);
    std::optional<OverlayWindow> window;
    EXPECT_TRUE(eventually([&] { return (window = overlay_window(*display)).has_value(); }));
    ASSERT_TRUE(window.has_value());
    // The creature's strip lies 88 logical pixels down a window at least 168 wide.
    EXPECT_GE(window->width, 168);
    EXPECT_GE(window->height, 88 + 72);
    EXPECT_TRUE(eventually([&] { return colours_in(*display, *window) > 8; }, 20s))
        << "the overlay's window shows no creature";
    const auto photograph_overlay = [&](std::string_view name) {
        const TempDir shot;
        (void)output_of(grab(*display, *window, {(shot / "overlay.png").string()}), *display);
        const std::string png = read_text(shot / "overlay.png");
        ASSERT_FALSE(png.empty()) << "no picture of the overlay";
        save_png(std::vector<std::uint8_t>(png.begin(), png.end()), name);
    };
    photograph_overlay("zelvo-companion-overlay.png");
    run->photograph("zelvo-companions-page.png");

    // A click on the creature opens the overlay's menu: the pointer over the creatures' strip
    // makes the window take it.
    const auto overlay_state = [&] {
        auto answer = run->session.execute_async(page_call("companions_overlay_get_state"));
        return answer && (*answer)["ok"] == true ? (*answer)["value"] : Json();
    };
    (void)output_of({"xdotool", "mousemove", std::to_string(window->x + 12 + 40), std::to_string(window->y + 88 + 40)},
                    *display);
    EXPECT_TRUE(eventually([&] { return overlay_state().value("interactive", false); }))
        << "the window does not take the pointer over the creature";
    // Counted before the click: the menu can be on the screen by the time a count after it runs.
    const std::size_t colours_without_menu = colours_in(*display, *window);
    (void)output_of({"xdotool", "click", "1"}, *display);
    EXPECT_TRUE(eventually([&] { return overlay_state().value("menuOpen", false); })) << "no menu";
    // Where no compositor runs the window's shape follows the page a moment later.
    EXPECT_TRUE(eventually([&] { return colours_in(*display, *window) > colours_without_menu + 8; }))
        << "the overlay's menu is not shown";
    photograph_overlay("zelvo-companion-overlay-menu.png");

    const Json withdrawn = step(withdraw);
    ASSERT_FALSE(withdrawn.contains("error")) << withdrawn.dump(2);
    EXPECT_EQ(withdrawn["effective"], "stopped");
    EXPECT_TRUE(eventually([&] { return !overlay_window(*display).has_value(); })) << "the overlay stayed";

    const Json offered = step(offer_windows);
    ASSERT_FALSE(offered.contains("error")) << offered.dump(2);
    EXPECT_EQ(offered["none"],
              "Não há nenhuma janela das definições do sistema aberta que o companheiro possa ler. Abre as definições "
              "do sistema e procura de novo.");

    const Json paired = step(pair);
    ASSERT_FALSE(paired.contains("error")) << paired.dump(2);
    EXPECT_EQ(paired["code"], "K7Q2");
    EXPECT_GE(paired["left"].get<int>(), 80);
    EXPECT_LE(paired["left"].get<int>(), 90);
    run->photograph("zelvo-companions-paired.png");

    // The same page in English reads in English.
    const Json switched = run->run_script(page_steps(english_on_tab("com.zelvo.companions") + R"(
        await waitFor(() => $('#companions-bridge-title')?.textContent === 'Connection to the game');
        return {};)"),
                                          home);
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese = run->run_script(
        page_steps(texts_in_other_language(R"($('[data-tab-panel="com.zelvo.companions"]'))", theirs, "pt-PT")), home);
    EXPECT_EQ(portuguese["other"], Json::array()) << portuguese.dump();
    EXPECT_GT(portuguese["count"].get<int>(), 20);
    EXPECT_EQ(paired["status"], "Ligado ao jogo e emparelhado.");
    EXPECT_EQ(run->close(), 0);
}

}  // namespace
}  // namespace zelvo::testing
