// The window's dialogs under automation answer through the dialog port's scripted double
// (a test face); only builds with the automation switch compile this file.
#include "webview/automation_dialogs.hpp"

#include <fstream>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/fake_dialogs.hpp"

namespace zelvo::webview {

std::shared_ptr<platform::Dialogs> answered_dialogs(const std::filesystem::path& answers) {
    auto dialogs = std::make_shared<platform::FakeDialogs>();
    std::ifstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            dialogs->cancel_next();
            continue;
        }
        std::vector<platform::DialogEntry> chosen;
        for (const auto path : std::views::split(line, '\t'))
            chosen.emplace_back(std::filesystem::path(std::string_view(path.begin(), path.end())));
        dialogs->answer_next(std::move(chosen));
    }
    return dialogs;
}

}  // namespace zelvo::webview
