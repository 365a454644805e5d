// A page of each family of tools in every language the hub offers besides Portuguese and
// English, in zelvo's window on the test's own X display: once a language is chosen, no text of
// ours on the page reads in English, and no label, button or heading is wider than its box.
// Screenshots of each page in German, Japanese and Polish are saved for review.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;

// Statements shared by the steps: the page shown, going home, opening a module from there, a
// language chosen in the settings, and the checks on the texts of a page.
const std::string helpers = std::string(walk_helpers) + R"(
    const speak = async (tag) => {
      $('[data-sidebar="settings"]').click();
      await waitFor(() => $('#locale'));
      choose('#locale', tag);
      await waitFor(() => document.documentElement.lang === tag);
      await rendered();
    };
    // A few words only English uses among the languages checked; Dutch and Hungarian ("also")
    // write "is" and Romanian "are" too.
    const englishWords = (tag) => {
      const words = ['the', 'and', 'with', 'your', 'this', 'is', 'are'].filter((word) =>
        !((tag === 'nl-NL' || tag === 'hu-HU') && word === 'is') && !(tag === 'ro-RO' && word === 'are'));
      return new RegExp(`\\b(${words.join('|')})\\b`, 'i');
    };
    // Our texts on `page` (those of the person, the catalogue and the backend left out) that
    // read in English, and the labels wider than their boxes.
    const judge = (page, tag, theirs) => {
      const ours = textsOfOurs(page, theirs);
      return { english: ours.filter((text) => englishWords(tag).test(text)), count: ours.length, wide: clippedLabels(page) };
    };
)";

struct Page {
    std::string_view name;
    std::string_view steps;  // shows the page as `page`
};

const Page pages[] = {
    {"home", "await goHome(); const page = panel('home');"},
    {"files", "const page = await open('com.zelvo.files');"},
    {"media", "const page = await open('com.zelvo.media');"},
    {"desktop", "const page = await open('com.zelvo.desktop');"},
    {"voice", "const page = await open('com.zelvo.voice');"},
    {"agenda", R"(const page = await open('com.zelvo.agenda');
        await waitFor(() => page.querySelector('[data-agenda="reminder-policy"]'));)"},
    {"house", R"(const page = await open('com.zelvo.house');
        await waitFor(() => page.querySelector('.house-inventory'));)"},
    {"backup", R"(const page = await open('com.zelvo.backup');
        await waitFor(() => page.querySelector('[data-backup="promises"]'));)"},
    {"link", R"(const page = await open('com.zelvo.link');
        await waitFor(() => page.querySelector('[data-link="no-sessions"]'));)"},
    {"browser", R"(const page = await open('com.zelvo.browser');
        await waitFor(() => page.querySelector('[data-browser="address"], [data-browser="unsupported"]'));)"},
};

// What the person or the system names, whatever the language: the tools' names from the
// catalogue, folder and device names, dates the engine writes.
constexpr std::string_view theirs = "[data-catalogue-name], .module-name, .file-name, [data-device-name], time";

bool photographed(std::string_view tag) { return tag == "de-DE" || tag == "ja-JP" || tag == "pl-PL"; }

class LocaleWalk : public DrivenWindowTest, public ::testing::WithParamInterface<std::array<std::string_view, 6>> {};

TEST_P(LocaleWalk, EachLanguageReadsAsItselfAndFitsItsLabels) {
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}}));
    auto& session = run->session;
    auto skipped = session.execute_async(page_steps(R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        return true;)"));
    ASSERT_TRUE(skipped.has_value()) << skipped.error() << "\n" << read_text(home.log());

    for (const std::string_view tag : GetParam()) {
        SCOPED_TRACE(tag);
        const Json spoken =
            step(helpers, "await speak('" + std::string(tag) + "'); return {};", "zelvo-locale-failed.png");
        ASSERT_FALSE(spoken.contains("error")) << spoken.dump();
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            const Json judged = step(helpers,
                                     std::string(page.steps) + "\nawait rendered(); return judge(page, '" +
                                         std::string(tag) + "', '" + std::string(theirs) + "');",
                                     "zelvo-locale-failed.png");
            ASSERT_FALSE(judged.contains("error")) << judged.dump();
            EXPECT_EQ(judged["english"], Json::array()) << judged.dump(2);
            EXPECT_EQ(judged["wide"], Json::array()) << judged.dump(2);
            EXPECT_GT(judged["count"].get<int>(), 3);
            if (photographed(tag)) run->photograph("zelvo-" + std::string(tag) + "-" + std::string(page.name) + ".png");
        }
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// In a window of a small laptop's screen, 1024 by 700, each page in Portuguese and in the
// languages whose labels run longest keeps every label whole and is no wider than the window.
class SmallWindowWalk : public DrivenWindowTest {};

TEST_F(SmallWindowWalk, EveryLabelFitsAndNoPageIsWiderThanTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}}));
    resize_window(1024, 700);
    const Json shrunk = step(helpers, R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        await waitFor(() => window.innerWidth === 1024);
        return {};)",
                             "zelvo-small-window-failed.png");
    ASSERT_FALSE(shrunk.contains("error")) << shrunk.dump();
    for (const std::string_view tag : {"pt-PT", "fr-FR", "hu-HU", "el-GR"}) {
        SCOPED_TRACE(tag);
        const Json spoken =
            step(helpers, "await speak('" + std::string(tag) + "'); return {};", "zelvo-small-window-failed.png");
        ASSERT_FALSE(spoken.contains("error")) << spoken.dump();
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            const Json judged = step(helpers, std::string(page.steps) + R"(
                await rendered();
                return { wide: [...clippedLabels(page), ...clippedLabels($('.sidebar'))],
                         beyond: page.scrollWidth - page.clientWidth };)",
                                     "zelvo-small-window-failed.png");
            ASSERT_FALSE(judged.contains("error")) << judged.dump();
            EXPECT_EQ(judged["wide"], Json::array()) << judged.dump(2);
            EXPECT_LE(judged["beyond"].get<int>(), 1) << "the page scrolls sideways";
            run->photograph("zelvo-1024-" + std::string(tag) + "-" + std::string(page.name) + ".png");
        }
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The pages of the newer tools in English, as a new user first sees them: none of our texts there
// reads in Portuguese, their notices included; the person's and the system's names are kept out.
// The pages of the walk above that are newer tools, and two more.
constexpr std::string_view newer_tools[] = {"agenda", "house", "backup", "link"};
const Page more_pages[] = {
    {"clipboard", R"(const page = await open('com.zelvo.clipboard');
        await waitFor(() => page.querySelector('[data-clipboard="start"], [data-clipboard="stop"]'));)"},
    {"focus", R"(const page = await open('com.zelvo.focus');
        await waitFor(() => page.querySelector('[data-focus="history-completion"]'));)"},
};

std::vector<Page> english_pages() {
    std::vector<Page> chosen;
    for (const Page& page : pages)
        if (std::ranges::find(newer_tools, page.name) != std::end(newer_tools)) chosen.push_back(page);
    chosen.insert(chosen.end(), std::begin(more_pages), std::end(more_pages));
    return chosen;
}

class EnglishWalk : public DrivenWindowTest {};

TEST_F(EnglishWalk, TheNewerToolsHoldNoPortugueseOfOurs) {
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}}));
    const Json spoken = step(helpers, R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        await speak('en-US');
        return {};)",
                             "zelvo-english-walk-failed.png");
    ASSERT_FALSE(spoken.contains("error")) << spoken.dump();
    for (const Page& page : english_pages()) {
        SCOPED_TRACE(page.name);
        const Json found = step(helpers,
                                std::string(page.steps) + R"(
            await rendered();
            const ours = textsOfOurs(page, ')" +
                                    std::string(theirs) + R"(, code, select, .page-header-titles');
            return { portuguese: ours.filter((text) => functionWords['pt-PT'].test(text)), count: ours.length };)",
                                "zelvo-english-walk-failed.png");
        ASSERT_FALSE(found.contains("error")) << found.dump();
        EXPECT_EQ(found["portuguese"], Json::array()) << found.dump(2);
        EXPECT_GT(found["count"].get<int>(), 3);
        run->photograph("zelvo-en-US-" + std::string(page.name) + ".png");
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// A first run speaks the desktop's language when it is one of the hub's: the onboarding greets
// a German desktop in German, before any language was chosen.
class FirstRun : public DrivenWindowTest {};

TEST_F(FirstRun, SpeaksTheDesktopsLanguage) {
    ASSERT_NO_FATAL_FAILURE(start({{"LC_ALL", "de_DE.UTF-8"}}));
    const Json greeted = step(helpers, R"(
        await waitFor(() => $('[data-onboarding-step]') && document.documentElement.lang === 'de-DE');
        return { skip: $('[data-onboarding="skip"]').textContent, settings: $('[data-sidebar="settings"]').textContent };)",
                              "zelvo-first-run-failed.png");
    ASSERT_FALSE(greeted.contains("error")) << greeted.dump();
    EXPECT_EQ(greeted["settings"], "Einstellungen");
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// Three windows of six languages each, so the walk runs beside the other tests.
INSTANTIATE_TEST_SUITE_P(
    Languages, LocaleWalk,
    ::testing::Values(std::array<std::string_view, 6>{"de-DE", "fr-FR", "es-ES", "it-IT", "nl-NL", "sv-SE"},
                      std::array<std::string_view, 6>{"pl-PL", "cs-CZ", "uk-UA", "ro-RO", "hu-HU", "el-GR"},
                      std::array<std::string_view, 6>{"tr-TR", "id-ID", "ja-JP", "ko-KR", "zh-Hans", "zh-Hant"}));

}  // namespace
}  // namespace zelvo::testing
