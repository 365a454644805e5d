// The window's dialogs under automation answer as the simulated dialogs do
// (platform/simulated_ports.hpp); only builds with the automation switch compile this file.
#include "webview/automation_dialogs.hpp"

#include <fstream>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/simulated_ports.hpp"

namespace zelvo::webview {

std::shared_ptr<platform::Dialogs> answered_dialogs(const std::filesystem::path& answers) {
    std::vector<std::optional<std::vector<platform::DialogEntry>>> script;
    std::ifstream lines(answers);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            script.emplace_back(std::nullopt);
            continue;
        }
        std::vector<platform::DialogEntry> chosen;
        for (const auto path : std::views::split(line, '\t'))
            chosen.emplace_back(std::filesystem::path(std::string_view(path.begin(), path.end())));
        script.emplace_back(std::move(chosen));
    }
    return platform::make_answering_dialogs(std::move(script));
}

}  // namespace zelvo::webview
