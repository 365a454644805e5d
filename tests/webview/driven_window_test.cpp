/*
 * Gives window tests a display of their own, starts the program on it and offers checks and window
 * controls. SetUp fills `display`, a start fills `run`, and the other methods use these without
 * testing them, so that order must be kept. Window geometry goes through xdotool on the same
 * display rather than through the page.
 */
#include "webview/driven_window_test.hpp"

#include <fstream>

namespace zelvo::testing {

void DrivenWindowTest::SetUp() {
    auto shown = XvfbDisplay::start();
    ASSERT_TRUE(shown.has_value()) << shown.error();
    display.emplace(std::move(*shown));
}

void DrivenWindowTest::start(Environment environment) {
    auto started = DrivenZelvo::start(*display, home, environment);
    ASSERT_TRUE(started.has_value()) << started.error();
    run.emplace(std::move(*started));
}

void DrivenWindowTest::start_answering(const std::vector<std::filesystem::path>& paths, Environment environment) {
    const std::filesystem::path answers = home.path() / "dialog-answers.txt";
    std::ofstream file(answers);
    for (const auto& path : paths) file << path.string() << "\n";
    // Closing flushes the answers, one path a line, before the program that reads them starts.
    file.close();
    environment.insert(environment.begin(), {"ZELVO_WEBVIEW_AUTOMATION_DIALOGS", answers.string()});
    start(std::move(environment));
}

void DrivenWindowTest::expect_no_accessibility_fault() {
    const auto faults = accessibility_faults(run->session);
    ASSERT_TRUE(faults.has_value()) << faults.error();
    // Comparing with an empty list makes a failure print the faults themselves.
    EXPECT_EQ(*faults, std::vector<std::string>{});
}

std::string DrivenWindowTest::window_id() const {
    const std::string windows = output_of({"xdotool", "search", "--onlyvisible", "--name", "^Zelvo$"}, *display);
    // Several matches give the first; no match gives an empty string.
    return windows.substr(0, windows.find('\n'));
}

std::pair<int, int> DrivenWindowTest::window_size() const {
    const std::string shell = output_of({"xdotool", "getwindowgeometry", "--shell", window_id()}, *display);
    const auto value = [&](std::string_view name) {
        // For "WIDTH=800" the search finds the name, skips its five letters and the equals sign,
        // and reads "800" up to the line feed.
        const auto at = shell.find(std::string(name) + "=") + name.size() + 1;
        return std::stoi(shell.substr(at, shell.find('\n', at) - at));
    };
    return {value("WIDTH"), value("HEIGHT")};
}

void DrivenWindowTest::resize_window(int width, int height) const {
    (void)output_of({"xdotool", "windowsize", "--sync", window_id(), std::to_string(width), std::to_string(height)},
                    *display);
}

// Leaves the page in English, so callers wanting Portuguese afterwards must switch back.
void expect_one_language_each(const std::function<Json(std::string_view)>& step, std::string_view theirs,
                              const std::string& to_english, int at_least) {
    const Json english_in_portuguese = step(texts_in_other_language("tab()", theirs, "en-US"));
    EXPECT_EQ(english_in_portuguese["other"], Json::array()) << english_in_portuguese.dump(2);
    const Json switched = step(to_english);
    ASSERT_FALSE(switched.contains("error")) << switched.dump();
    const Json portuguese_in_english = step(texts_in_other_language("tab()", theirs, "pt-PT"));
    EXPECT_EQ(portuguese_in_english["other"], Json::array()) << portuguese_in_english.dump(2);
    EXPECT_GT(portuguese_in_english["count"].get<int>(), at_least);
}

}  // namespace zelvo::testing
