// The desktop tab in zelvo's own window, on the simulated display and windows the test seeds
// (two screens side by side, three windows): the inspection draws the monitor map; two
// windows laid out in halves, with an outcome line each and the windows moved; a shortcut
// that applies a saved profile, pressed on the simulated global hotkeys, puts them back; a
// cloned display kept, then an extended one left to run out its countdown and restored.
// On the test's own X display, a window of an X client that names no process and keeps its
// title in COMPOUND_TEXT is listed under its title and laid out into a zone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/linux/x11_connection.hpp"
#include "platform/sim/sim_display.hpp"
#include "support/test_support.hpp"
#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view scenario = R"({
  "display": {"monitors": [
      {"key": "LAPTOP", "x": 0, "y": 0, "active": true,
       "offered": [{"width": 1920, "height": 1080, "refreshMhz": 60000}],
       "current": {"width": 1920, "height": 1080, "refreshMhz": 60000}},
      {"key": "EXT", "x": 1920, "y": 0, "active": true,
       "offered": [{"width": 1920, "height": 1080, "refreshMhz": 60000}],
       "current": {"width": 1920, "height": 1080, "refreshMhz": 60000}}],
    "builtIn": "LAPTOP", "primary": "LAPTOP"},
  "desktop": {
    "monitors": [{"key": "LAPTOP", "taskbarHeight": 40}],
    "windows": [
      {"handle": 100, "processId": 7, "processName": "Notes.exe", "className": "Doc", "title": "Notas",
       "rect": {"left": 100, "top": 100, "width": 800, "height": 600}},
      {"handle": 200, "processId": 8, "processName": "Paint.exe", "className": "Canvas", "title": "Desenho",
       "rect": {"left": 300, "top": 200, "width": 900, "height": 700}},
      {"handle": 300, "processId": 9, "processName": "Mail.exe", "className": "Inbox", "title": "Correio",
       "rect": {"left": 2100, "top": 100, "width": 800, "height": 600}}]}
})";

const Json notes_at_start = {{"left", 100}, {"top", 100}, {"width", 800}, {"height", 600}};
const Json paint_at_start = {{"left", 300}, {"top", 200}, {"width", 900}, {"height", 700}};
const Json mail_at_start = {{"left", 2100}, {"top", 100}, {"width", 800}, {"height", 600}};

// The seeded machine: the scenario zelvo reads at start, the display model's file it shares
// with its display watchdog, and the FIFO the presses of the simulated hotkeys go through.
class SeededDesktop {
public:
    SeededDesktop() {
        write_text(folder_ / "scenario.json", std::string(scenario));
        if (::mkfifo(presses_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"ZELVO_SIM_DESKTOP", (folder_ / "scenario.json").string()},
                {"ZELVO_DISPLAY_STATE", display_file_.string()},
                {"ZELVO_SIM_HOTKEY_PRESSES", presses_.string()}};
    }
    [[nodiscard]] std::optional<platform::SimDisplayState> display() const {
        return platform::SimDisplay(display_file_).read_back();
    }
    // The monitors' left edges, by key.
    [[nodiscard]] std::map<std::string, std::int32_t> left_edges() const {
        std::map<std::string, std::int32_t> edges;
        if (auto state = display())
            for (const auto& monitor : state->monitors) edges[monitor.key] = monitor.x;
        return edges;
    }
    // A user presses the combination; false when the hub never opened the FIFO.
    [[nodiscard]] bool press(std::string_view combination) const {
        int fd = -1;
        (void)eventually(
            [&] {
                // Without a reader the open fails at once, rather than waiting for one forever.
                fd = ::open(presses_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return fd >= 0 || errno != ENXIO;
            },
            10s);
        if (fd < 0) return false;
        const std::string line = std::string(combination) + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        return written;
    }

private:
    TempDir folder_;
    std::filesystem::path display_file_ = folder_ / "display.json";
    std::filesystem::path presses_ = folder_ / "presses";
};

// Past the introduction of a first start, opens the desktop tab, which inspects by itself.
constexpr std::string_view open_and_inspect = R"(
    (await waitFor(() => $('[data-onboarding="skip"]'))).click();
    await waitFor(() => !$('[data-onboarding-step]'));
    (await waitFor(() => $('[data-open-module="com.zelvo.desktop"]'))).click();
    await waitFor(() => $('[data-tab-panel="com.zelvo.desktop"] [data-rendered="true"]'));
    // The page's first showing inspects the desktop by itself.
    await waitFor(() => $('.desktop-map') && $('[data-desktop="inspect"]:not(:disabled)'));)";

// After open_and_inspect, the monitors drawn and the windows listed.
constexpr std::string_view inspect = R"(
    const map = await waitFor(() => $('.desktop-map'));
    map.scrollIntoView({ block: 'center' });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    // Where each screen is drawn on the map, in the map's pixels.
    const drawn = [...map.querySelectorAll('[data-monitor]')].map((monitor) => {
      const at = (side) => Math.round(parseFloat(monitor.style[side]));
      return { key: monitor.dataset.monitor, left: at('left'), top: at('top'), width: at('width'), height: at('height') };
    });
    const windows = [...document.querySelectorAll('.desktop-windows [data-window]')].map((row) => ({
      title: row.textContent, choosable: row.querySelector('[data-choose]') !== null }));
    return { drawn, windows };)";

// The token of the listed window whose row names TITLE.
constexpr std::string_view token_of = R"(
    const tokenOf = (title) => [...document.querySelectorAll('.desktop-windows [data-window]')]
      .find((row) => row.textContent.includes(title)).dataset.window;)";

// Notas and Desenho saved as a profile where they stand now.
constexpr std::string_view save_profile = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    for (const title of ['Notas', 'Desenho']) $(`[data-choose="${tokenOf(title)}"]`).click();
    await rendered();
    const name = $('#desktop-profile-name');
    name.value = 'Escrita';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    (await waitFor(() => $('[data-desktop="save-profile"]:not(:disabled)'))).click();
    const saved = await waitFor(() => $('.desktop-profiles [data-profile]'));
    return { profile: saved.dataset.profile, shown: saved.textContent };)";

// Notas on the left half and Desenho on the right, planned and applied; the outcome lines.
constexpr std::string_view halves = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    $('[data-desktop="zone-layouts"]').click();
    await waitFor(() => $('#desktop-zone-layout option[value="halves"]'));
    choose('#desktop-zone-layout', 'halves');
    await rendered();
    const next = () => $(`[data-zone-for="${tokenOf('Desenho')}"]`).getBoundingClientRect().top;
    const before = next();
    choose(`[data-zone-for="${tokenOf('Notas')}"]`, '1');
    await rendered();
    const zoneMove = next() - before;
    choose(`[data-zone-for="${tokenOf('Desenho')}"]`, '2');
    await rendered();
    (await waitFor(() => $('[data-desktop="plan-zone"]:not(:disabled)'))).click();
    const plan = await waitFor(() => $('[data-layout-plan]'));
    const steps = plan.querySelectorAll('[data-step]').length;
    (await waitFor(() => $('[data-desktop="apply-layout"]:not(:disabled)'))).click();
    const outcome = await waitFor(() => $('[data-desktop-outcome]'));
    return { steps, zoneMove, lines: [...outcome.querySelectorAll('[data-outcome]')].map((line) => line.dataset.outcome),
             texts: [...outcome.querySelectorAll('[data-outcome]')].map((line) => line.textContent),
             note: outcome.querySelector('[role=note]')?.textContent ?? '' };)";

// A shortcut Ctrl+Alt+F5 that applies PROFILE, defined and switched on.
constexpr std::string_view define_shortcut = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    (await waitFor(() => $('[data-desktop="list-shortcuts"]:not(:disabled)'))).click();
    await waitFor(() => $('#desktop-shortcut-action'));
    // Each modifier's box stands beside its own name and apart from the next modifier's box.
    const [first, second] = [...document.querySelectorAll('.desktop-shortcuts fieldset > label')];
    const nameOf = (label) => {
      const range = document.createRange();
      range.selectNodeContents([...label.childNodes].find((node) => node.nodeType === Node.TEXT_NODE));
      return range.getBoundingClientRect();
    };
    const boxGap = Math.round(nameOf(first).left - first.querySelector('input').getBoundingClientRect().right);
    const keyGap = Math.round(second.querySelector('input').getBoundingClientRect().left - nameOf(first).right);
    choose('#desktop-shortcut-key', 'f5');
    choose('#desktop-shortcut-action', 'applyProfile');
    await waitFor(() => $('#desktop-shortcut-first option[value="PROFILE"]'));
    choose('#desktop-shortcut-first', 'PROFILE');
    await rendered();
    const add = await waitFor(() => $('[data-desktop="define-shortcut"]:not(:disabled)'));
    const addAt = add.getBoundingClientRect().top;
    add.click();
    const defined = await waitFor(() => $('.desktop-shortcuts [data-shortcut]'));
    await rendered();
    const addMove = $('[data-desktop="define-shortcut"]').getBoundingClientRect().top - addAt;
    const before = $('[data-shortcuts-enabled]').dataset.shortcutsEnabled;
    (await waitFor(() => $('[data-desktop="enable-shortcuts"]:not(:disabled)'))).click();
    await waitFor(() => $('[data-shortcuts-enabled="true"]'));
    return { defined: defined.textContent, before, addMove, boxGap, keyGap,
             refused: [...document.querySelectorAll('.desktop-shortcuts .error-text')].length };)";

// What the page did with the fired shortcut.
constexpr std::string_view fired = R"(
    const said = await waitFor(() => $('[data-fired]'));
    const outcome = await waitFor(() => $('[data-desktop-outcome]'));
    said.scrollIntoView({ block: 'center' });
    return { action: said.dataset.fired, done: said.dataset.firedDone, said: said.textContent,
             lines: [...outcome.querySelectorAll('[data-outcome]')].map((line) => line.dataset.outcome) };)";

// The topology and modes queried, MODE planned from them and applied; answers once the
// countdown shows.
constexpr std::string_view apply_topology = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    (await waitFor(() => $('[data-desktop="query-topology"]:not(:disabled)'))).click();
    await waitFor(() => document.querySelectorAll('[data-modes]').length === 2);
    choose('#desktop-topology-mode', 'MODE');
    await rendered();
    (await waitFor(() => $('[data-desktop="plan-topology"]:not(:disabled)'))).click();
    const plan = await waitFor(() => $('[data-topology-plan]'));
    const after = plan.querySelectorAll('.desktop-topology')[1].dataset.topologyMode;
    (await waitFor(() => $('[data-desktop="apply-topology"]:not(:disabled)'))).click();
    const outcome = await waitFor(() => $('[data-topology-outcome]'));
    const countdown = await waitFor(() => $('.desktop-countdown [data-desktop="keep-topology"]') && $('.desktop-countdown'));
    countdown.scrollIntoView({ block: 'center' });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { after, outcome: outcome.dataset.topologyOutcome, countdown: countdown.textContent };)";

std::string applying(std::string_view mode) {
    std::string script(apply_topology);
    script.replace(script.find("MODE"), 4, mode);
    return page_steps(script);
}

constexpr std::string_view keep = R"(
    $('.desktop-countdown [data-desktop="keep-topology"]').click();
    const kept = await waitFor(() => $('.desktop-countdown[data-watchdog="kept"]'));
    return { shown: kept.textContent };)";

// No decision: the countdown runs out and the watchdog restores the displays.
constexpr std::string_view run_out = R"(
    const over = await waitFor(() => { const status = $('.desktop-countdown')?.dataset.watchdog;
                                       return status !== 'waiting' && status !== 'notArmed' && status; }, 50000);
    return { status: over, shown: $('.desktop-countdown').textContent };)";

// Each window's place as the simulated desktop has it now, by title.
std::expected<std::map<std::string, Json>, std::string> window_places(WebDriverSession& session) {
    auto answer =
        session.execute_async(page_call("zelvo_desktop_inspect", "{ request: { trigger: 'explicitAction' } }"));
    if (!answer) return std::unexpected(answer.error());
    if (!(*answer)["ok"].get<bool>()) return std::unexpected(answer->dump());
    std::map<std::string, Json> places;
    for (const Json& window : (*answer)["value"]["windows"]) places[window["title"]] = window["rect"];
    return places;
}

// A profile keeps a window's place in thousandths of its screen's work area (1920 × 1040
// here), so a window put back stands within two pixels of where it was saved.
bool back_at(const Json& rect, const Json& saved) {
    for (const char* side : {"left", "top", "width", "height"})
        if (std::abs(rect[side].get<int>() - saved[side].get<int>()) > 2) return false;
    return true;
}

std::string steps_with_tokens(std::string_view body) { return page_steps(std::string(token_of) + std::string(body)); }

class DesktopPage : public DrivenWindowTest {};

// A window of an X client as older X programs make it: no _NET_WM_PID, the title only in
// WM_NAME as COMPOUND_TEXT ("Relatório" with its ó in Latin-1).
class OldStyleXWindow {
public:
    explicit OldStyleXWindow(const std::string& display) : x_(platform::X11Connection::open(display)) {
        if (!x_) return;
        window_ = xcb_generate_id(x_->get());
        xcb_create_window(x_->get(), XCB_COPY_FROM_PARENT, window_, x_->root(), 40, 40, 320, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x_->screen().root_visual, 0, nullptr);
        const std::string title = "Relat\xf3rio";
        xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, x_->atom("COMPOUND_TEXT"), 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
        const std::string wm_class = std::string("relatorio\0Relatorio\0", 20);
        xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
        xcb_map_window(x_->get(), window_);
        xcb_flush(x_->get());
    }
    [[nodiscard]] bool open() const { return x_ != nullptr; }

private:
    std::shared_ptr<platform::X11Connection> x_;
    xcb_window_t window_ = 0;
};

// After open_and_inspect, once the X window is listed, puts it on the left half and applies the plan; the
// window's row, the map's frames and targets, and the outcome.
constexpr std::string_view x_window_into_zone = R"(
    const rendered = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    const row = await waitFor(() =>
      [...document.querySelectorAll('.desktop-windows [data-window]')].find((r) => r.textContent.includes('Relat')));
    const token = row.dataset.window;
    const listed = { text: row.textContent, choosable: row.querySelector('[data-choose]') !== null,
                     framed: $(`[data-map-window="${token}"]`) !== null };
    $('[data-desktop="zone-layouts"]').click();
    await waitFor(() => $('#desktop-zone-layout option[value="halves"]'));
    choose('#desktop-zone-layout', 'halves');
    await rendered();
    choose(`[data-zone-for="${token}"]`, '1');
    await rendered();
    (await waitFor(() => $('[data-desktop="plan-zone"]:not(:disabled)'))).click();
    await waitFor(() => $('[data-layout-plan]'));
    const targets = document.querySelectorAll('[data-map-target]').length;
    $('.desktop-map').scrollIntoView({ block: 'center' });
    await rendered();
    return { token, listed, targets };)";

constexpr std::string_view apply_plan = R"(
    (await waitFor(() => $('[data-desktop="apply-layout"]:not(:disabled)'))).click();
    const outcome = await waitFor(() => $('[data-desktop-outcome]'));
    return { lines: [...outcome.querySelectorAll('[data-outcome]')].map((line) => line.dataset.outcome) };)";

TEST_F(DesktopPage, LaysOutAWindowOfAnXClientThatNamesNoProcess) {
    const OldStyleXWindow old_style(display->display());
    ASSERT_TRUE(old_style.open());
    ASSERT_NO_FATAL_FAILURE(start());
    auto& session = run->session;
    const auto log = [this] { return read_text(home.log()); };

    auto planned = session.execute_async(page_steps(std::string(open_and_inspect) + std::string(x_window_into_zone)));
    ASSERT_TRUE(planned.has_value()) << planned.error() << "\n" << log();
    ASSERT_FALSE(planned->contains("error")) << planned->dump() << "\n" << log();
    const Json& listed = (*planned)["listed"];
    EXPECT_NE(listed["text"].get<std::string>().find("Relatório"), std::string::npos) << listed.dump();
    EXPECT_EQ(listed["text"].get<std::string>().find("permiss"), std::string::npos) << listed.dump();
    EXPECT_EQ(listed["choosable"], true) << listed.dump();
    EXPECT_EQ(listed["framed"], true) << listed.dump();
    EXPECT_EQ((*planned)["targets"], 1) << planned->dump();
    run->photograph("desktop-x-window-planned.png");

    auto applied = session.execute_async(page_steps(apply_plan));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    ASSERT_FALSE(applied->contains("error")) << applied->dump() << "\n" << log();
    EXPECT_EQ((*applied)["lines"], (Json{"applied"})) << applied->dump();

    auto inspected =
        session.execute_async(page_call("zelvo_desktop_inspect", "{ request: { trigger: 'explicitAction' } }"));
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    const Json& view = (*inspected)["value"];
    const Json& work = view["monitors"][0]["workArea"];
    int found = 0;
    for (const Json& window : view["windows"]) {
        if (window["title"] != "Relatório") continue;
        ++found;
        EXPECT_EQ(window["rect"]["left"], work["left"]) << window.dump();
        EXPECT_EQ(window["rect"]["width"].get<int>(), work["width"].get<int>() / 2) << window.dump();
    }
    EXPECT_EQ(found, 1) << view.dump();
    EXPECT_EQ(run->close(), 0) << log();
}

TEST_F(DesktopPage, LaysOutWindowsFiresAShortcutAndRestoresADisplayLeftUnconfirmed) {
    const SeededDesktop machine;
    ASSERT_NO_FATAL_FAILURE(start(machine.environment()));
    auto& session = run->session;
    const auto log = [this] { return read_text(home.log()); };

    // The inspection: two screens of one size side by side, drawn as two boxes of one size.
    auto inspected = session.execute_async(page_steps(std::string(open_and_inspect) + std::string(inspect)));
    ASSERT_TRUE(inspected.has_value()) << inspected.error() << "\n" << log();
    ASSERT_FALSE(inspected->contains("error")) << inspected->dump() << "\n" << log();
    const Json& drawn = (*inspected)["drawn"];
    ASSERT_EQ(drawn.size(), 2U) << inspected->dump();
    EXPECT_EQ(drawn[0]["key"], "LAPTOP");
    EXPECT_EQ(drawn[1]["key"], "EXT");
    EXPECT_EQ(drawn[0]["width"], drawn[1]["width"]);
    EXPECT_GT(drawn[0]["width"].get<int>(), drawn[0]["height"].get<int>());
    EXPECT_EQ(drawn[1]["top"], drawn[0]["top"]) << inspected->dump();
    EXPECT_EQ(drawn[1]["left"].get<int>(), drawn[0]["left"].get<int>() + drawn[0]["width"].get<int>())
        << "the second screen stands right of the first: " << inspected->dump();
    ASSERT_EQ((*inspected)["windows"].size(), 3U) << inspected->dump();
    for (const Json& window : (*inspected)["windows"]) EXPECT_EQ(window["choosable"], true) << window.dump();
    run->photograph("desktop-monitor-map.png");

    // Where the two windows stand is saved before they move.
    auto saved = session.execute_async(steps_with_tokens(save_profile));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    ASSERT_FALSE(saved->contains("error")) << saved->dump() << "\n" << log();
    const std::string profile = (*saved)["profile"];

    // Halves on the primary screen's work area (its taskbar cut off), one outcome line each.
    auto laid_out = session.execute_async(steps_with_tokens(halves));
    ASSERT_TRUE(laid_out.has_value()) << laid_out.error();
    ASSERT_FALSE(laid_out->contains("error")) << laid_out->dump() << "\n" << log();
    EXPECT_EQ((*laid_out)["steps"], 2);
    EXPECT_EQ((*laid_out)["zoneMove"], 0) << "placing a window on a zone moved the next window's choice";
    EXPECT_EQ((*laid_out)["lines"], (Json{"applied", "applied"})) << laid_out->dump();
    EXPECT_FALSE((*laid_out)["note"].get<std::string>().empty());
    auto places = window_places(session);
    ASSERT_TRUE(places.has_value()) << places.error();
    EXPECT_EQ((*places)["Notas"], (Json{{"left", 0}, {"top", 0}, {"width", 960}, {"height", 1040}}));
    EXPECT_EQ((*places)["Desenho"], (Json{{"left", 960}, {"top", 0}, {"width", 960}, {"height", 1040}}));
    EXPECT_EQ((*places)["Correio"], mail_at_start);

    // The shortcut is off after the start until switched on; pressed, it applies the profile.
    std::string shortcut(define_shortcut);
    for (auto at = shortcut.find("PROFILE"); at != std::string::npos; at = shortcut.find("PROFILE"))
        shortcut.replace(at, 7, profile);
    auto defined = session.execute_async(page_steps(shortcut));
    ASSERT_TRUE(defined.has_value()) << defined.error();
    ASSERT_FALSE(defined->contains("error")) << defined->dump() << "\n" << log();
    EXPECT_EQ((*defined)["before"], "false");
    EXPECT_EQ((*defined)["addMove"], 0) << "the shortcut added moved the form it was added with";
    EXPECT_GE((*defined)["boxGap"].get<int>(), 3) << "a modifier's box touches its name";
    EXPECT_GE((*defined)["keyGap"].get<int>(), 8) << "a modifier's name touches the next box";
    EXPECT_EQ((*defined)["refused"], 0) << defined->dump();
    ASSERT_TRUE(machine.press(R"({"modifiers": ["control", "alt"], "key": "f5"})")) << log();
    auto carried_out = session.execute_async(page_steps(fired));
    ASSERT_TRUE(carried_out.has_value()) << carried_out.error();
    ASSERT_FALSE(carried_out->contains("error")) << carried_out->dump() << "\n" << log();
    EXPECT_EQ((*carried_out)["action"], "applyProfile");
    EXPECT_EQ((*carried_out)["done"], "true") << carried_out->dump();
    EXPECT_EQ((*carried_out)["lines"], (Json{"applied", "applied"})) << carried_out->dump();
    places = window_places(session);
    ASSERT_TRUE(places.has_value()) << places.error();
    EXPECT_TRUE(back_at((*places)["Notas"], notes_at_start)) << (*places)["Notas"].dump();
    EXPECT_TRUE(back_at((*places)["Desenho"], paint_at_start)) << (*places)["Desenho"].dump();

    // Clone, kept: both screens at the origin.
    auto cloned = session.execute_async(applying("clone"));
    ASSERT_TRUE(cloned.has_value()) << cloned.error();
    ASSERT_FALSE(cloned->contains("error")) << cloned->dump() << "\n" << log();
    EXPECT_EQ((*cloned)["after"], "clone");
    EXPECT_EQ((*cloned)["outcome"], "applied");
    auto kept = session.execute_async(page_steps(keep));
    ASSERT_TRUE(kept.has_value()) << kept.error();
    ASSERT_FALSE(kept->contains("error")) << kept->dump() << "\n" << log();
    const std::map<std::string, std::int32_t> cloned_edges{{"EXT", 0}, {"LAPTOP", 0}};
    EXPECT_EQ(machine.left_edges(), cloned_edges);

    // Extend, left unconfirmed: applied while the countdown runs, then the clone is back.
    auto extended = session.execute_async(applying("extend"));
    ASSERT_TRUE(extended.has_value()) << extended.error();
    ASSERT_FALSE(extended->contains("error")) << extended->dump() << "\n" << log();
    EXPECT_EQ((*extended)["after"], "extend");
    EXPECT_EQ((*extended)["outcome"], "applied");
    run->photograph("desktop-display-countdown.png");
    EXPECT_EQ(machine.left_edges(), (std::map<std::string, std::int32_t>{{"EXT", 1920}, {"LAPTOP", 0}}));
    auto restored = session.execute_async(page_steps(run_out));
    ASSERT_TRUE(restored.has_value()) << restored.error();
    ASSERT_FALSE(restored->contains("error")) << restored->dump() << "\n" << log();
    EXPECT_EQ((*restored)["status"], "restored") << restored->dump();
    EXPECT_FALSE((*restored)["shown"].get<std::string>().empty());
    EXPECT_EQ(machine.left_edges(), cloned_edges);

    EXPECT_EQ(run->close(), 0) << log();
}

}  // namespace
}  // namespace zelvo::testing
