#pragma once
// Runs the real zelvo-invoke on a data folder with request lines on its standard input and
// answers its standard output split into lines.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/linux_process_launcher.hpp"

namespace zelvo::testing {

inline std::vector<std::string> invoke_lines(const std::filesystem::path& data, const std::vector<std::string>& requests,
                                             std::vector<std::pair<std::string, std::string>> environment = {}) {
    platform::LaunchRequest request;
    request.argv = {ZELVO_INVOKE_PATH, "--data", data.string()};
    request.environment_additions = std::move(environment);
    request.standard_input = std::string();
    for (const auto& line : requests) *request.standard_input += line + "\n";
    platform::LinuxProcessLauncher launcher;
    const auto result = launcher.run(request);
    EXPECT_TRUE(result.has_value());
    if (!result) return {};
    EXPECT_EQ(result->exit_code, 0) << result->standard_error;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = result->standard_output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(result->standard_output.substr(start, end - start));
    return lines;
}

}  // namespace zelvo::testing
