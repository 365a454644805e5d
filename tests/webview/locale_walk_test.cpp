// A page of each family of tools in every language the hub offers besides Portuguese and
// English, in zelvo's window on the test's own X display: once a language is chosen, no text of
// ours on the page reads in English or is a Portuguese text of the catalogues, and no label,
// button or heading is wider than its box nor a button pushed off its row; French, Hungarian and
// Greek, whose short labels run longest, in a window of 1024 × 700. Screenshots of each page in
// German, Japanese, Polish, French and Hungarian are saved for review.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview/driven_window_test.hpp"

namespace zelvo::testing {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Each catalogue text of one locale by its key: the interface's (its texts files, one
// `'key': 'text',` a line) and the backend's fragments, a key the locale lacks taking en-US.
using Texts = std::map<std::string, std::string>;

// The quoted text that starts `line` at `at` ('…' or "…", with its escapes), or nothing.
std::optional<std::string> quoted_at(std::string_view line, std::size_t at) {
    if (at >= line.size() || (line[at] != '\'' && line[at] != '"')) return std::nullopt;
    const char quote = line[at];
    std::string text;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char escaped = line[++i];
            text += escaped == 'n' ? '\n' : escaped;
        } else if (line[i] == quote) {
            return text;
        } else {
            text += line[i];
        }
    }
    return std::nullopt;
}

void read_interface_texts(std::string_view tag, Texts& texts) {
    const std::string suffix = "." + std::string(tag) + ".ts";
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZELVO_SOURCE_DIR) / "ui" / "src")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (!name.ends_with(suffix) && name != std::string(tag) + ".ts")) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const std::size_t start = line.find_first_not_of(' ');
            const auto key = start == std::string::npos ? std::nullopt : quoted_at(line, start);
            if (!key) continue;
            const std::size_t colon = line.find(": ", start + key->size() + 2);
            if (colon != start + key->size() + 2) continue;
            if (const auto text = quoted_at(line, colon + 2)) texts["ui:" + *key] = *text;
        }
    }
}

void read_backend_texts(std::string_view tag, Texts& texts) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZELVO_SOURCE_DIR) / "src")) {
        if (!entry.is_regular_file() || !entry.path().filename().string().ends_with(".messages.json")) continue;
        std::ifstream in(entry.path());
        const Json fragment = Json::parse(in);
        for (const auto& [key, locales] : fragment.items())
            if (locales.is_object())
                texts[key] = locales.value(std::string(tag), locales.value("en-US", std::string()));
    }
}

Texts catalogue_texts(std::string_view tag) {
    Texts texts;
    read_interface_texts(tag, texts);
    read_backend_texts(tag, texts);
    return texts;
}

// The text with its {placeholders} left out.
std::string without_placeholders(std::string_view text) {
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t end = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (end != std::string_view::npos) i = end;
        else literal += text[i];
    }
    return literal;
}

// A pattern that matches the text with anything in place of each {placeholder}.
std::string pattern_of(std::string_view text) {
    std::string pattern;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const std::size_t end = text.find('}', i);
            if (end != std::string_view::npos) {
                pattern += ".+";
                i = end;
                continue;
            }
        }
        if (std::string_view("\\^$.*+?()[]{}|/").find(text[i]) != std::string_view::npos) pattern += '\\';
        pattern += text[i];
    }
    return pattern;
}

// The Portuguese texts that `tag` does not write itself anywhere, as the page's check takes
// them: the whole texts, and patterns for those with placeholders. Texts English writes the
// same (a key's name, a format), count forms and texts of fewer than four letters are left out.
Json portuguese_not_in(std::string_view tag) {
    static const Texts portuguese = catalogue_texts("pt-PT");
    static const Texts english = catalogue_texts("en-US");
    const Texts own = catalogue_texts(tag);
    std::set<std::string> written;
    for (const auto& [key, text] : own) written.insert(text);
    Json exact = Json::array();
    Json patterns = Json::array();
    for (const auto& [key, text] : portuguese) {
        const auto letters = std::ranges::count_if(without_placeholders(text),
                                                   [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
        if (letters < 4 || written.contains(text) || english.at(key) == text || text.find('#') != std::string::npos ||
            text.find("plural") != std::string::npos)
            continue;
        if (text.find('{') == std::string::npos) exact.push_back(text);
        else if (letters >= 12) patterns.push_back(pattern_of(text));
    }
    return {{"exact", exact}, {"patterns", patterns}};
}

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
    // The Portuguese texts the language chosen does not write, from the step that chose it.
    const portuguese = (text) => window.portugueseTexts.exact.has(text) || window.portugueseTexts.pattern.test(text);
    // Our texts on `page` (those of the person, the catalogue and the backend left out) that
    // read in English or are Portuguese, and the labels wider than their boxes.
    const judge = (page, tag, theirs) => {
      const ours = textsOfOurs(page, theirs);
      // A button the row pushed past the page's right edge, where the page itself does not scroll.
      const edge = page.getBoundingClientRect().right;
      const pushed = [...page.querySelectorAll('button')]
        .filter((button) => button.checkVisibility() && button.getBoundingClientRect().right > edge + 1 &&
          ![...document.querySelectorAll('*')].some((box) => box.contains(button) && page.contains(box) &&
            box !== button && box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== 'visible'))
        .map((button) => button.textContent.trim());
      return { english: ours.filter((text) => englishWords(tag).test(text)), portuguese: ours.filter(portuguese),
               count: ours.length, wide: [...clippedLabels(page), ...clippedLabels($('.sidebar'))], pushed,
               width: window.innerWidth };
    };
)";

// A page: the module opened from home, and what shows it is ready; or steps of its own. Either
// way the steps show it as `page`.
struct Page {
    std::string_view name;
    std::string_view module;
    std::string_view ready = "";
    std::string_view own_steps = "";
};

std::string steps_of(const Page& page) {
    if (!page.own_steps.empty()) return std::string(page.own_steps);
    std::string steps = "const page = await open('" + std::string(page.module) + "');";
    if (!page.ready.empty()) steps += "\nawait waitFor(() => page.querySelector('" + std::string(page.ready) + "'));";
    return steps;
}

const Page pages[] = {
    {"home", "", "", "await goHome(); const page = panel('home');"},
    {"files", "com.zelvo.files"},
    {"media", "com.zelvo.media"},
    {"desktop", "com.zelvo.desktop"},
    {"voice", "com.zelvo.voice"},
    {"agenda", "com.zelvo.agenda", R"([data-agenda="reminder-policy"])"},
    {"house", "com.zelvo.house", ".house-inventory"},
    {"backup", "com.zelvo.backup", R"([data-backup="promises"])"},
    {"link", "com.zelvo.link", R"([data-link="no-sessions"])"},
    {"browser", "com.zelvo.browser", R"([data-browser="address"], [data-browser="unsupported"])"},
    {"clipboard", "com.zelvo.clipboard", R"([data-clipboard="start"], [data-clipboard="stop"])"},
    {"focus", "com.zelvo.focus", R"([data-focus="history-completion"])"},
    {"companions", "com.zelvo.companions", R"(.companions-presence[data-effective="stopped"])"},
    {"audio", "com.zelvo.audio"},
    {"camera", "com.zelvo.cam", R"([data-cam="phase"])"},
    {"editor", "com.zelvo.editor"},
    {"duplicates", "com.zelvo.duplicates"},
    {"diagnostics", "com.zelvo.pc-diagnostics"},
    {"settings", "", "", R"($('[data-sidebar="settings"]').click();
        const page = (await waitFor(() => $('#settings-theme'))).closest('.settings-page');)"},
};

// What the person or the system names, whatever the language: the tools' names from the
// catalogue, folder and device names, dates the engine writes.
constexpr std::string_view theirs = "[data-catalogue-name], .module-name, .file-name, [data-device-name], time";

// The languages of the longest short labels, walked in a window of a small laptop's screen.
bool long_labels(std::string_view tag) { return tag == "fr-FR" || tag == "hu-HU" || tag == "el-GR"; }

bool photographed(std::string_view tag) {
    return tag == "de-DE" || tag == "ja-JP" || tag == "pl-PL" || tag == "fr-FR" || tag == "hu-HU";
}

class LocaleWalk : public DrivenWindowTest, public ::testing::WithParamInterface<std::array<std::string_view, 3>> {};

TEST_P(LocaleWalk, EachLanguageReadsAsItselfAndFitsItsLabels) {
    ASSERT_NO_FATAL_FAILURE(start({{"PULSE_SERVER", "unix:" + (home.runtime() / "no-server").string()}}));
    auto& session = run->session;
    auto skipped = session.execute_async(page_steps(R"(
        (await waitFor(() => $('[data-onboarding="skip"]'))).click();
        await waitFor(() => !$('[data-onboarding-step]'));
        return true;)"));
    ASSERT_TRUE(skipped.has_value()) << skipped.error() << "\n" << read_text(home.log());

    ASSERT_FALSE(window_id().empty()) << "no window named Zelvo";
    const auto usual = window_size();
    for (const std::string_view tag : GetParam()) {
        SCOPED_TRACE(tag);
        const Json texts = portuguese_not_in(tag);
        const Json spoken =
            step(helpers,
                 "await speak('" + std::string(tag) + "');\n" + "window.portugueseTexts = { exact: new Set(" +
                     texts["exact"].dump() + "), pattern: new RegExp('^(?:' + " + texts["patterns"].dump() +
                     ".join('|') + ')$', 's') };\nreturn {};",
                 "zelvo-locale-failed.png");
        ASSERT_FALSE(spoken.contains("error")) << spoken.dump();
        const auto [width, height] = long_labels(tag) ? std::pair{1024, 700} : usual;
        resize_window(width, height);
        for (const Page& page : pages) {
            SCOPED_TRACE(page.name);
            const Json judged = step(helpers,
                                     steps_of(page) + "\nawait rendered(); return judge(page, '" + std::string(tag) +
                                         "', '" + std::string(theirs) + "');",
                                     "zelvo-locale-failed.png");
            ASSERT_FALSE(judged.contains("error")) << judged.dump();
            EXPECT_EQ(judged["english"], Json::array()) << judged.dump(2);
            EXPECT_EQ(judged["portuguese"], Json::array()) << judged.dump(2);
            EXPECT_EQ(judged["wide"], Json::array()) << judged.dump(2);
            EXPECT_EQ(judged["pushed"], Json::array()) << judged.dump(2);
            if (long_labels(tag)) EXPECT_LE(judged["width"].get<int>(), 1024);
            EXPECT_GT(judged["count"].get<int>(), 3);
            if (photographed(tag)) run->photograph("zelvo-" + std::string(tag) + "-" + std::string(page.name) + ".png");
        }
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// In a window of a small laptop's screen, 1024 by 700, each page in Portuguese keeps every label
// whole and is no wider than the window (the walk above reads the languages whose labels run
// longest in such a window).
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
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const Json judged = step(helpers, steps_of(page) + R"(
            await rendered();
            return { wide: [...clippedLabels(page), ...clippedLabels($('.sidebar'))],
                     beyond: page.scrollWidth - page.clientWidth };)",
                                 "zelvo-small-window-failed.png");
        ASSERT_FALSE(judged.contains("error")) << judged.dump();
        EXPECT_EQ(judged["wide"], Json::array()) << judged.dump(2);
        EXPECT_LE(judged["beyond"].get<int>(), 1) << "the page scrolls sideways";
        run->photograph("zelvo-1024-pt-PT-" + std::string(page.name) + ".png");
    }
    EXPECT_EQ(run->close(), 0) << read_text(home.log());
}

// The pages of the newer tools in English, as a new user first sees them: none of our texts there
// reads in Portuguese, their notices included; the person's and the system's names are kept out.
// The pages of the walk above that are newer tools.
constexpr std::string_view newer_tools[] = {"agenda", "house", "backup", "link", "clipboard", "focus"};

std::vector<Page> english_pages() {
    std::vector<Page> chosen;
    for (const Page& page : pages)
        if (std::ranges::find(newer_tools, page.name) != std::end(newer_tools)) chosen.push_back(page);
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
                                steps_of(page) + R"(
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

// Six windows of three languages each, so the walk of every family runs beside the other tests
// in parts of a few minutes.
INSTANTIATE_TEST_SUITE_P(Languages, LocaleWalk,
                         ::testing::Values(std::array<std::string_view, 3>{"de-DE", "fr-FR", "es-ES"},
                                           std::array<std::string_view, 3>{"it-IT", "nl-NL", "sv-SE"},
                                           std::array<std::string_view, 3>{"pl-PL", "cs-CZ", "uk-UA"},
                                           std::array<std::string_view, 3>{"ro-RO", "hu-HU", "el-GR"},
                                           std::array<std::string_view, 3>{"tr-TR", "id-ID", "ja-JP"},
                                           std::array<std::string_view, 3>{"ko-KR", "zh-Hans", "zh-Hant"}));

}  // namespace
}  // namespace zelvo::testing
