// zelvo on a display of its own (Xvfb), driven through WebKitGTK's WebDriver: the page of the
// window "main" shows the modules the backend answered, calls the backend itself, is
// refused what the access table refuses it, is photographed, and quits through the exit
// flow.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "webview/driven_zelvo.hpp"

namespace zelvo::testing {
namespace {

// What the page shows once the modules of the snapshot are on it.
constexpr std::string_view rendered_page = R"(
    const done = arguments[arguments.length - 1];
    const report = () => {
      const modules = document.querySelectorAll('[data-module-id]').length;
      if (modules === 0) return false;
      done({ modules, title: document.title, lang: document.documentElement.lang,
             status: document.getElementById('status').textContent, pageSeesBridge: typeof window.webkit });
      return true;
    };
    if (!report()) {
      const observer = new MutationObserver(() => { if (report()) observer.disconnect(); });
      observer.observe(document.getElementById('root'), { childList: true, subtree: true });
    })";

// The steps share one page and one session, and their order counts: the module count read first is
// compared with the backend's answer later, and the click that closes the window comes last, since
// no script can run once the window is gone.
TEST(ZelvoDesktop, ShowsTheModulesAnswersThePageAndQuitsThroughTheExitFlow) {
    // Locals are destroyed in reverse order, so the program started below goes before the home
    // folder and the display it was started with.
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const auto data = home.data();
    const auto log = home.log();
    auto run = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(run.has_value()) << run.error();
    // A reference into run, which therefore has to outlive its last use here.
    auto& session = run->session;

    // The page asked the backend for the snapshot on its own and shows its modules.
    auto page = session.execute_async(rendered_page);
    // rendered_page answers at once if modules are already there, and otherwise from its observer
    // when the first one is added. If none ever appears the script gives no answer and the wait
    // ends as an error, so the program's log is printed beside it.
    ASSERT_TRUE(page.has_value()) << page.error() << "\n" << read_text(log);
    EXPECT_EQ((*page)["title"], "Zelvo");
    EXPECT_EQ((*page)["lang"], "pt-PT");
    // Here the count need only be above zero; the exact number is compared with the snapshot's own
    // list further down.
    EXPECT_GT((*page)["modules"].get<int>(), 0);
    // The page's own scripts see no message handler: only the bridge's world has one.
    EXPECT_EQ((*page)["pageSeesBridge"], "undefined");

    // A call from the page reaches the backend and its answer comes back.
    auto snapshot = session.execute_async(page_call("get_shell_snapshot"));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    // There are two layers to check: has_value says that the script ran and answered, and "ok"
    // says whether the backend granted the call. A refusal therefore arrives as an ordinary value
    // and not as a driver error.
    ASSERT_EQ((*snapshot)["ok"], true) << snapshot->dump();
    const auto& answer = (*snapshot)["value"];
    // The same version is expected again below from plugin:app|version, so a new version number
    // changes both checks.
    EXPECT_EQ(answer["appVersion"], "0.4.0");
    // The page draws one element with data-module-id for each module it was given, so a card
    // dropped or drawn twice makes the two counts differ.
    EXPECT_EQ(answer["modules"].size(), (*page)["modules"].get<std::size_t>());
    EXPECT_EQ(answer["dataRoot"], (data / "Zelvo").string());

    // The access table refuses what it grants no window.
    auto refused = session.execute_async(page_call("plugin:window|show"));
    ASSERT_TRUE(refused.has_value()) << refused.error();
    // Braced pairs build a JSON object, and the whole object is compared: the refusal has to carry
    // exactly these two keys and this text, with the command and the window named in it.
    EXPECT_EQ(*refused, (Json{{"ok", false}, {"value", "plugin:window|show not allowed on window `main`"}}));
    // A second plugin command, this one granted, shows that the refusal above concerns that
    // command and not plugin calls as a whole.
    auto version = session.execute_async(page_call("plugin:app|version"));
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, (Json{{"ok", true}, {"value", "0.4.0"}}));

    // The photograph of the window: the whole 1536 x 1024 page.
    auto png = session.screenshot();
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png_size(*png), (std::pair<std::uint32_t, std::uint32_t>{1536, 1024}));
    save_png(*png, "zelvo-main-window.png");

    // Nothing runs, so closing the window needs no decision and ends the program with 0.
    auto readiness = session.execute_async(page_call("get_exit_readiness"));
    ASSERT_TRUE(readiness.has_value()) << readiness.error();
    // Asked before the click, while the page can still answer. If a decision were needed, the wait
    // for the exit below would run out instead of ending with 0.
    EXPECT_EQ((*readiness)["value"]["needsDecision"], false) << readiness->dump();
    (void)session.execute_async(R"(
        const done = arguments[arguments.length - 1];
        document.querySelector('[data-action="close"]').click();
        done(true);)");
    // The result of the click is dropped because the window may close before the driver can pass
    // it on. What counts is the exit code, waited for up to 30 seconds.
    EXPECT_EQ(run->zelvo.wait_for_exit(30s), 0) << read_text(log);
}

// The user's first start: the introduction's nine steps, a game chosen into the sidebar, two
// module tabs, the language switched for the interface's texts and the backend's, and both
// themes photographed.
constexpr std::string_view first_start = R"(
    const steps = [];
    await waitFor(() => $('[data-onboarding-step]'));
    for (;;) {
      const step = $('[data-onboarding-step]').dataset.onboardingStep;
      steps.push(step);
      const next = $('[data-onboarding="next"]');
      if (!next) break;
      next.click();
      await waitFor(() => $('[data-onboarding-step]')?.dataset.onboardingStep !== step);
    }
    $('[data-onboarding="finish"]').click();
    await waitFor(() => !$('[data-onboarding-step]'));

    const sidebar = [...document.querySelectorAll('[data-sidebar-module]')].map((item) => item.dataset.sidebarModule);
    const groups = [...document.querySelectorAll('.sidebar [data-category]')].map((group) => group.dataset.category);
    $('[data-sidebar="choose-tools"]').click();
    const game = await waitFor(() => $('.choose-tools [data-category="game"] [data-tool]'));
    game.click();
    await waitFor(() => $(`.sidebar [data-sidebar-module="${game.dataset.tool}"]`));
    $('[data-tab-close="choose-tools"]').click();
    const open = async (id) => {
      const before = $('#status').textContent;
      $(`[data-sidebar-module="${id}"]`).click();
      await waitFor(() => $(`[data-tab-panel="${id}"] [data-rendered="true"]`));
      return waitFor(() => $('#status').textContent !== before && $('#status').textContent);
    };
    const openedPortuguese = await open(sidebar[0]);
    await open(sidebar[1]);
    const tabs = [...document.querySelectorAll('[data-tab-id]')].map((tab) => tab.dataset.tabId);
    const settingsPortuguese = $('[data-sidebar="settings"]').textContent;

    choose('#locale', 'en-US');
    await waitFor(() => $('[data-sidebar="settings"]').textContent !== settingsPortuguese);
    const closing = $('#status').textContent;
    $(`[data-tab-close="${sidebar[0]}"]`).click();
    await waitFor(() => $('#status').textContent !== closing);
    const openedEnglish = await open(sidebar[0]);

    $('[data-sidebar="settings"]').click();
    await waitFor(() => $('#settings-theme'));
    return { steps, sidebar, groups, chosenGame: game.dataset.tool, tabs, openedPortuguese, openedEnglish, settingsPortuguese,
             settingsEnglish: $('[data-sidebar="settings"]').textContent, lang: document.documentElement.lang };)";

// THEME is a placeholder that with_theme fills in. The wait accepts either a new background or the
// theme's name on the root element, because choosing a theme that already looks the same changes
// no colour. The frame and the 100 ms after it give the page time to draw before the colour is
// read and the photograph taken.
constexpr std::string_view theme_switch = R"(
    const before = getComputedStyle(document.body).backgroundColor;
    choose('#settings-theme', THEME);
    await waitFor(() => getComputedStyle(document.body).backgroundColor !== before || document.documentElement.dataset.theme === THEME);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    return { background: getComputedStyle(document.body).backgroundColor, theme: document.documentElement.dataset.theme };)";

// What a later start shows before the user does anything.
constexpr std::string_view later_start = R"(
    await waitFor(() => document.querySelectorAll('[data-tab-id]').length > 1);
    const shown = {
      lang: document.documentElement.lang,
      theme: document.documentElement.dataset.theme ?? null,
      settings: $('[data-sidebar="settings"]').textContent,
      tabs: [...document.querySelectorAll('[data-tab-id]')].map((tab) => tab.dataset.tabId),
      games: [...document.querySelectorAll('.sidebar [data-category="game"] [data-sidebar-module]')]
        .map((item) => item.dataset.sidebarModule),
      introduction: $('[data-onboarding-step]') !== null,
    };
    $('[data-sidebar="settings"]').click();
    (await waitFor(() => $('[data-settings="onboarding"]'))).click();
    shown.introductionAgain = (await waitFor(() => $('[data-onboarding-step]'))).dataset.onboardingStep;
    $('[data-onboarding="skip"]').click();
    // The tabs that came back said nothing each: no toast names one of them.
    const names = [...document.querySelectorAll('[data-tab-id]')].slice(1).map((tab) => tab.textContent.trim());
    shown.tabToasts = [...document.querySelectorAll('.toast-text')].map((toast) => toast.textContent)
      .filter((text) => names.some((name) => name && text.includes(name)));
    return shown;)";

// Turns theme_switch into a script for one theme by putting a quoted JavaScript string in place of
// the word: for "light", choose('#settings-theme', THEME) becomes choose('#settings-theme',
// 'light'). The name goes in unescaped, so it must hold no quote.
std::string with_theme(std::string_view theme) {
    std::string script(theme_switch);
    // Each search starts again from the front, so the loop ends only because the inserted name
    // does not itself contain THEME. The search minds case, which leaves '#settings-theme' and
    // dataset.theme as they are.
    for (auto at = script.find("THEME"); at != std::string::npos; at = script.find("THEME"))
        script.replace(at, 5, "'" + std::string(theme) + "'");
    // The wrapping comes after the replacement, so just the step's own text is searched for the
    // placeholder.
    return page_steps(script);
}

// Two starts of the program share one HubHome. The first makes the choices and waits until they
// are stored; the second reads what came back. Nothing but the home folder links them, so whatever
// the second start shows was kept on disk.
TEST(ZelvoDesktop, WalksTheShellAndKeepsTheUsersChoicesAcrossARestart) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    // Declared outside the block because the second start is compared with the ids that the first
    // one found.
    std::vector<std::string> sidebar;
    std::string chosen_game;
    {
        // The block ends the life of the first run before the second is started on the same data
        // folder.
        auto run = DrivenZelvo::start(*display, home);
        ASSERT_TRUE(run.has_value()) << run.error();
        auto walk = run->session.execute_async(page_steps(first_start));
        ASSERT_TRUE(walk.has_value()) << walk.error() << "\n" << read_text(home.log());
        // A step that fails inside the page comes back as a value with an "error" key, so it needs
        // its own check after has_value.
        ASSERT_FALSE(walk->contains("error")) << walk->dump();
        // The script notes each step before it looks for the "next" button, so the last step,
        // which has none, is in the list too.
        EXPECT_EQ((*walk)["steps"], (Json{"welcome", "sidebar", "home", "choose-tools", "open-tab", "engines", "games",
                                          "settings", "finish"}));
        sidebar = (*walk)["sidebar"].get<std::vector<std::string>>();
        chosen_game = (*walk)["chosenGame"].get<std::string>();
        // Fatal, because the checks below index the first two entries.
        ASSERT_GE(sidebar.size(), 2u);
        // The groups were read before the script chose a game, so the game group is not yet in the
        // sidebar. With braces, Json{"utility"} is an array of one element and not a plain string.
        EXPECT_EQ((*walk)["groups"], Json{"utility"}) << "the catalogue selects its tools, not its games";
        // The "choose-tools" tab is not listed because the script closed it before opening these
        // two.
        EXPECT_EQ((*walk)["tabs"], (Json{"home", sidebar[0], sidebar[1]}));
        // The interface's own text and the backend's answer to opening the same tab both
        // changed language.
        EXPECT_EQ((*walk)["settingsPortuguese"], "Definições");
        EXPECT_EQ((*walk)["settingsEnglish"], "Settings");
        // Both texts are the status line after opening sidebar[0], so the language is what
        // differs. The script closes that tab in between, as the second opening has to be a real
        // one that changes the status.
        EXPECT_NE((*walk)["openedPortuguese"], (*walk)["openedEnglish"]);
        EXPECT_FALSE((*walk)["openedEnglish"].get<std::string>().empty());
        EXPECT_EQ((*walk)["lang"], "en-US");

        std::map<std::string, std::string> backgrounds;
        // The walk ended with the settings open, where the theme picker is. The order matters as
        // well: dark comes last and is the theme expected in the stored settings and at the next
        // start.
        for (const auto theme : {"light", "dark"}) {
            auto switched = run->session.execute_async(with_theme(theme));
            ASSERT_TRUE(switched.has_value()) << switched.error();
            // Fatal, since a background read under another theme would make the comparison after
            // the loop meaningless.
            ASSERT_EQ((*switched)["theme"], theme) << switched->dump();
            backgrounds[theme] = (*switched)["background"].get<std::string>();
            auto png = run->session.screenshot();
            ASSERT_TRUE(png.has_value()) << png.error();
            save_png(*png, std::string("zelvo-shell-") + theme + ".png");
        }
        // The theme's name on the root element could change without any effect on the page;
        // differing computed colours show that the styles follow it.
        EXPECT_NE(backgrounds["light"], backgrounds["dark"]);

        // The choices are stored before the window goes.
        auto stored = run->session.execute_async(page_steps(R"(
            const read = () => new Promise((resolve) => {
              const id = 2e9 + Math.floor(Math.random() * 1e6);
              const settle = (event) => {
                const settlement = JSON.parse(event.detail);
                if (settlement.id !== id) return;
                document.removeEventListener('zelvo:ipc-settle', settle);
                resolve(settlement.value.settings);
              };
              document.addEventListener('zelvo:ipc-settle', settle);
              document.dispatchEvent(new CustomEvent('zelvo:ipc-call',
                { detail: JSON.stringify({ id, cmd: 'get_module_settings', args: { moduleId: 'com.zelvo.shell' } }) }));
            });
            let settings;
            for (let i = 0; i < 100; i += 1) {
              settings = await read();
              if (settings.theme === 'dark' && settings.tabs?.length === 2) break;
              await new Promise((resolve) => setTimeout(resolve, 100));
            }
            return settings;)"));
        // The script reads the settings up to 100 times, 100 ms apart, until the theme is dark and
        // two tabs are stored; it matches answers by its own id, because the page's other calls
        // settle through the same event. If that state is never reached it returns the last
        // settings read, so the checks below can print them. Two tabs are stored although the next
        // start shows three: home is not among them.
        ASSERT_TRUE(stored.has_value()) << stored.error();
        EXPECT_EQ((*stored)["locale"], "en-US") << stored->dump();
        EXPECT_EQ((*stored)["theme"], "dark") << stored->dump();
        EXPECT_EQ((*stored)["onboardingDone"], true) << stored->dump();
        // The first program has to end, with code 0, before another one uses its data folder.
        EXPECT_EQ(run->close(), 0) << read_text(home.log());
    }

    // A new start on the same data folder: the backend forgot the language, the interface
    // sends it again; theme, tools and tabs come back, the introduction stays away until asked for.
    auto run = DrivenZelvo::start(*display, home);
    // This start gets no choices from the test; later_start reads the page before its first click.
    ASSERT_TRUE(run.has_value()) << run.error();
    auto shown = run->session.execute_async(page_steps(later_start));
    ASSERT_TRUE(shown.has_value()) << shown.error() << "\n" << read_text(home.log());
    ASSERT_FALSE(shown->contains("error")) << shown->dump();
    EXPECT_EQ((*shown)["lang"], "en-US");
    EXPECT_EQ((*shown)["theme"], "dark");
    EXPECT_EQ((*shown)["settings"], "Settings");
    // The order is reversed on purpose. The walk opened sidebar[0] and then sidebar[1], closed
    // sidebar[0] and opened it again in English, which put it at the end: home, sidebar[1],
    // sidebar[0].
    EXPECT_EQ((*shown)["tabs"], (Json{"home", sidebar[1], sidebar[0]}));
    // The catalogue put no game in the sidebar at the first start, so the one chosen by hand is
    // the whole list.
    EXPECT_EQ((*shown)["games"], Json{chosen_game});
    EXPECT_EQ((*shown)["introduction"], false);
    // Asked for from the settings, the introduction begins again at its first step and not at the
    // one where it was finished.
    EXPECT_EQ((*shown)["introductionAgain"], "welcome");
    // The script leaves out the first tab, home, and looks for the titles of the others in the
    // toasts shown; an empty array means that no toast names them.
    EXPECT_EQ((*shown)["tabToasts"], Json::array()) << "a restored tab was announced";
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The shell from the keyboard and in each language: the introduction walked with Enter in a box
// that keeps its size, home's groups without ids or "blocked" badges, Ctrl+F to the search,
// twelve tabs on one line, Ctrl+Tab and Ctrl+W, no engine menu, and no text of ours in the
// other language. Each page is photographed for review.
constexpr std::string_view introduction_shown = R"(
    const dialog = await waitFor(() => $('[data-onboarding-step]'));
    await waitFor(() => dialog.contains(document.activeElement));
    window.seen = [];
    const record = () => {
      const shown = $('[data-onboarding-step]');
      if (shown && shown.dataset.onboardingStep !== window.seen.at(-1)?.step)
        window.seen.push({ step: shown.dataset.onboardingStep, width: Math.round(shown.getBoundingClientRect().width) });
    };
    record();
    new MutationObserver(record).observe(document.body, { subtree: true, attributes: true, childList: true });
    return { focusInside: true };)";

// window.seen was put on the page's window by introduction_shown, which is how the record outlives
// that script and can be collected here. That script must therefore have run first, and the page
// must not have been reloaded since.
constexpr std::string_view introduction_done = R"(
    await waitFor(() => !$('[data-onboarding-step]'));
    return { seen: window.seen };)";

// innerText holds the text as it is rendered, so hidden elements do not count against the page.
// match gives null when it finds nothing, hence the empty array. dispatchEvent returns false when
// a handler has prevented the default action, so the negation is true when the engine's own menu
// is kept away.
constexpr std::string_view home_in_portuguese = R"(
    await waitFor(() => $('[data-home-group]'));
    const text = $('.home').innerText;
    return {
      groups: [...document.querySelectorAll('[data-home-group]')].map((group) => group.dataset.homeGroup),
      tools: document.querySelectorAll('[data-home-group="tools"] [data-module-id]').length,
      games: document.querySelectorAll('[data-home-group="games"] [data-module-id]').length,
      badge: text.includes('Bloqueado'),
      ids: /com\.zelvo|built_in|not_downloaded|feature_pack|utility|canal/.test(text),
      english: text.match(/\b(the|and|with|your|this|is|are)\b/gi) ?? [],
      engineMenuPrevented: !$('.home').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
    };)";

// The text was typed by the driver, so the script first waits until the focus and the whole word
// are in the field, then until the cards are down to one or none; none would fail the comparison
// in the test. Setting the value from a script raises no event, so the input event is sent by hand
// to undo the filter. The blur keeps later keys out of the field.
constexpr std::string_view searched = R"(
    await waitFor(() => document.activeElement?.matches('[data-page-search]') && document.activeElement.value === 'multimedia');
    await waitFor(() => document.querySelectorAll('[data-module-id]').length <= 1);
    const found = [...document.querySelectorAll('[data-module-id]')].map((card) => card.dataset.moduleId);
    const field = $('[data-page-search]');
    field.value = '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.blur();
    return { found };)";

// Opens up to twelve tools, each in its own tab, and waits for one tab more than that because home
// is already open. Tabs on one line share the same rounded top, so the set of tops has one entry.
// The strip is measured before the menu opens, and the menu is left open for the Escape that the
// test presses next.
constexpr std::string_view many_tabs = R"(
    const tools = [...document.querySelectorAll('.sidebar [data-category="utility"] [data-sidebar-module]')].slice(0, 12);
    for (const tool of tools) tool.click();
    await waitFor(() => document.querySelectorAll('[data-tab-id]').length === tools.length + 1);
    const last = tools.at(-1).dataset.sidebarModule;
    // The shown tab scrolled into view.
    await waitFor(() => {
      const strip = $('.tabstrip').getBoundingClientRect();
      const shown = $(`.tab[data-tab-id="${last}"]`).getBoundingClientRect();
      return shown.left >= strip.left - 1 && shown.right <= strip.right + 1;
    });
    const result = {
      rows: new Set([...document.querySelectorAll('.tab')].map((tab) => Math.round(tab.getBoundingClientRect().top))).size,
      scrolls: $('.tabstrip').scrollWidth > $('.tabstrip').clientWidth,
      last,
      beforeLast: tools.at(-2).dataset.sidebarModule,
    };
    $('[data-tabs="all"]').click();
    // The menu takes the focus once drawn; the Escape pressed next goes to it.
    const menu = await waitFor(() => $('[role="menu"]')?.contains(document.activeElement) && $('[role="menu"]'));
    result.menu = menu.querySelectorAll('[role="menuitem"]').length;
    return result;)";

// Waits for TAB to be shown of TABS open tabs, the menu closed.
std::string shown_tab(std::string_view tab, std::size_t tabs) {
    // For "home" and 13 the script begins with const expected = { tab: 'home', tabs: 13 }; the id
    // goes in unescaped, so it must hold no quote. The script waits for the state instead of
    // reading it once, as the page may answer the key after the driver returns. Taking the focus
    // away at the end lets the next chord start from the page and not from a control.
    return page_steps(std::string(R"(
    const expected = { tab: ')") +
                      std::string(tab) + "', tabs: " + std::to_string(tabs) + R"( };
    const now = () => ({ active: $('.tab[data-shown]').dataset.tabId, tabs: document.querySelectorAll('[data-tab-id]').length });
    await waitFor(() => !$('[role="menu"]') && now().active === expected.tab && now().tabs === expected.tabs);
    document.activeElement?.blur();
    return now();)");
}

// The middle of the title of a tab in view other than the shown one, in the page's pixels.
constexpr std::string_view tab_title_centre = R"(
    const strip = $('.tabstrip').getBoundingClientRect();
    const tab = [...document.querySelectorAll('.tab:not([data-shown])')].find((candidate) => {
      const box = candidate.getBoundingClientRect();
      return box.left >= strip.left && box.right <= strip.right;
    });
    const title = tab.querySelector('.tab-title').getBoundingClientRect();
    return { tab: tab.dataset.tabId, x: Math.round(title.left + title.width / 2), y: Math.round(title.top + title.height / 2) };)";

// Another tab may be in front when the language changes, so home is brought back by its title and
// its heading awaited in English before any text is collected. The count goes back with the
// findings because an empty list proves nothing if no text was looked at.
constexpr std::string_view home_in_english = R"(
    choose('#locale', 'en-US');
    await waitFor(() => $('[data-sidebar="settings"]').textContent === 'Settings');
    $('[data-tab-id="home"] .tab-title').click();
    await waitFor(() => !$('[data-tab-panel="home"]').hidden && $('.home-group h2')?.textContent.startsWith('Tools'));
    // The texts of ours: the catalogue's names, summaries and notes and the backend's notices
    // come from the backend and are left out.
    const ours = textsOfOurs($('.shell'), '.module h3, .summary, .module-note p, .sidebar-name, .toast-text, .tab-title, select');
    return { portuguese: ours.filter((text) => functionWords['pt-PT'].test(text)), count: ours.length };)";

// One program and one page serve the whole test, and each script leaves the state the next one
// needs: the introduction gone, the search emptied, twelve tools open, the menu closed. The switch
// to English comes last because the earlier checks read Portuguese.
TEST(ZelvoDesktop, TheShellAnswersTheKeyboardAndReadsInOneLanguage) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    auto run = DrivenZelvo::start(*display, home);
    ASSERT_TRUE(run.has_value()) << run.error();
    // Wraps a body with the page's helpers and runs it; a failed step comes back as an object with
    // an "error" key, which the callers check.
    const auto script = [&](std::string_view body) { return run->run_script(page_steps(body), home); };
    // The ASSERT inside needs a function that returns nothing, and when it fails it leaves the
    // lambda and not the test.
    const auto press = [&](std::string_view chord) {
        auto pressed = run->session.press(chord);
        ASSERT_TRUE(pressed.has_value()) << chord << ": " << pressed.error();
    };

    // Run before the first Enter, because it also installs the observer that records the steps; a
    // step passed earlier would not be in the record.
    auto shown = script(introduction_shown);
    ASSERT_FALSE(shown.contains("error")) << shown.dump();
    EXPECT_EQ(shown["focusInside"], true) << "the introduction takes the focus";
    run->photograph("zelvo-onboarding.png");
    // Each Enter is answered before the next is pressed, as a person reads each step.
    for (int step = 1; step <= 9; ++step) {
        press("Enter");
        auto next = script("return await waitFor(() => window.seen.length > " + std::to_string(step) +
                           " || !$('[data-onboarding-step]'));");
        // When the wait succeeds the answer need not be an object, so its type is checked before
        // the key is looked for.
        ASSERT_FALSE(next.is_object() && next.contains("error")) << "step " << step << ": " << next.dump();
    }
    auto walked = script(introduction_done);
    ASSERT_FALSE(walked.contains("error")) << walked.dump();
    ASSERT_EQ(walked["seen"].size(), 9u) << walked.dump();
    // A set keeps equal widths once, so a size of one means that the nine steps were equally wide.
    // The widths were rounded to whole pixels when recorded, which keeps tiny fractions from
    // counting as a change.
    std::set<int> widths;
    for (const auto& step : walked["seen"]) widths.insert(step["width"].get<int>());
    EXPECT_EQ(widths.size(), 1u) << "the box keeps its size: " << walked.dump();

    auto home_pt = script(home_in_portuguese);
    ASSERT_FALSE(home_pt.contains("error")) << home_pt.dump();
    // The comparison covers the order of the groups as well as their names.
    EXPECT_EQ(home_pt["groups"], (Json{"tools", "games", "absent"})) << home_pt.dump();
    // More than one tool has to be shown here, or the search below, which waits for at most one
    // card, would have nothing to narrow down.
    EXPECT_GT(home_pt["tools"].get<int>(), 1);
    EXPECT_GT(home_pt["games"].get<int>(), 1);
    EXPECT_EQ(home_pt["badge"], false);
    EXPECT_EQ(home_pt["ids"], false);
    EXPECT_EQ(home_pt["english"], Json::array());
    EXPECT_EQ(home_pt["engineMenuPrevented"], true);
    run->photograph("zelvo-home-pt-PT.png");

    press("Control+f");
    // The keys go to whatever holds the focus, so the text reaches the search field just because
    // Control+f moved the focus there.
    ASSERT_TRUE(run->session.type("multimedia").has_value());
    auto found = script(searched);
    ASSERT_FALSE(found.contains("error")) << found.dump();
    EXPECT_EQ(found["found"], Json{"com.zelvo.media"}) << "found without its accent";

    auto tabs = script(many_tabs);
    ASSERT_FALSE(tabs.contains("error")) << tabs.dump();
    EXPECT_EQ(tabs["rows"], 1) << "the tabs stay on one line";
    EXPECT_EQ(tabs["scrolls"], true);
    // Twelve tools and home. This also confirms that the sidebar had twelve tools to open, on
    // which the counts of 13 and 12 below depend.
    EXPECT_EQ(tabs["menu"], 13);
    run->photograph("zelvo-tabs-overflow.png");
    const auto last = tabs["last"].get<std::string>();
    // Presses a chord and waits for the tab and the number of tabs it should lead to. It calls
    // run_script directly because shown_tab has already wrapped its text with page_steps, which
    // the script lambda would do a second time.
    const auto tab_after = [&](std::string_view chord, std::string_view tab, std::size_t count) {
        press(chord);
        auto now = run->run_script(shown_tab(tab, count), home);
        EXPECT_FALSE(now.contains("error"))
            << chord << " did not show " << tab << " of " << count << ": " << now.dump();
    };
    // Escape closes the menu that many_tabs opened and must leave the shown tab and the count as
    // they were.
    tab_after("Escape", last, 13);
    tab_after("Control+Tab", "home", 13);  // past the last tab comes home
    // Going back from home, the first tab, wraps round to the last, which puts the twelfth tool in
    // front again for the next chord to close.
    tab_after("Control+Shift+Tab", last, 13);
    // Closing the last tab shows its neighbour on the left, and 13 tabs become 12.
    tab_after("Control+w", tabs["beforeLast"].get<std::string>(), 12);
    // With the strip overflowing, a click on the middle of a tab's title shows that tab.
    auto centre = script(tab_title_centre);
    ASSERT_FALSE(centre.contains("error")) << centre.dump();
    // The click is made at a point on the page, so it lands on whatever lies there; a click() on
    // the title element would reach the title even if something covered it.
    auto clicked = run->session.click_at(centre["x"].get<int>(), centre["y"].get<int>());
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    // Still 12 tabs: the click changes which one is shown and closes none.
    auto after_click = run->run_script(shown_tab(centre["tab"].get<std::string>(), 12), home);
    EXPECT_FALSE(after_click.contains("error")) << "a click at " << centre.dump() << " did not show its tab";

    auto english = script(home_in_english);
    ASSERT_FALSE(english.contains("error")) << english.dump();
    // Guards the check below, which an empty collection of texts would pass.
    EXPECT_GT(english["count"].get<int>(), 5);
    EXPECT_EQ(english["portuguese"], Json::array()) << "texts of ours still in Portuguese";
    run->photograph("zelvo-home-en-US.png");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The hub's own switch: the built interface walks the plan's tabs and the hub judges the
// report (every tab shown, no work started, no device taken) and ends with 0.
TEST(ZelvoDesktop, PassesTheTabSelfTestWithTheBuiltInterface) {
    auto display = XvfbDisplay::start();
    ASSERT_TRUE(display.has_value()) << display.error();
    const HubHome home;
    const auto report_path = home.path() / "reports" / "tabs.json";
    // Started without a WebDriver session: the program walks its own tabs, and the test sees the
    // exit code, the report and the log.
    auto zelvo = ChildProcess::start({ZELVO_PATH, "--selftest-tabs", report_path.string()}, home.options(*display));
    ASSERT_TRUE(zelvo.has_value()) << zelvo.error();
    // Two minutes, against 30 seconds for a plain exit, as the whole walk through the tabs happens
    // in this time. The log and the report are printed together on failure.
    EXPECT_EQ(zelvo->wait_for_exit(120s), 0) << read_text(home.log()) << read_text(report_path);
    // With the last argument false, text that is not valid JSON gives a discarded value instead of
    // an exception, so an empty or cut-off report fails at the next check with the log beside it.
    const auto report = Json::parse(read_text(report_path), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << read_text(home.log());
    EXPECT_EQ(report["ok"], true) << report.dump(2);
    EXPECT_EQ(report["allTabsRendered"], true);
    EXPECT_EQ(report["tabSequenceMatches"], true);
    // The number of tabs in the plan, so a tab added to it or taken from it changes this line.
    EXPECT_EQ(report["tabs"].size(), 20u);
    // The hub ends as soon as the report is written, and its log says so.
    const std::string log = read_text(home.log());
    // An exit code of 0 does not tell how the program came to end; this line in the log ties it to
    // the judged report.
    EXPECT_NE(log.find("the hub ends: the tab self-test was judged, code 0"), std::string::npos) << log;
}

}  // namespace
}  // namespace zelvo::testing
