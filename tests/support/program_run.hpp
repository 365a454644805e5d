#pragma once
// Runs a program of the build to its end and hands back what it wrote, for tests that drive
// the real programs as subprocesses.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/linux_process_launcher.hpp"

extern char** environ;

namespace zelvo::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// argv[0] names the program. `input` is written to its standard input (none: it reads an
// empty input); `environment` is set on top of the test's own. A program that cannot be
// started fails the test and answers an empty result; one still running after `time_limit`
// is killed.
inline platform::LaunchResult run_program(std::vector<std::string> argv,
                                          std::optional<std::string> input = std::nullopt, Environment environment = {},
                                          std::chrono::milliseconds time_limit = std::chrono::seconds(60)) {
    platform::LaunchRequest request;
    request.time_limit = time_limit;
    request.argv = std::move(argv);
    request.standard_input = std::move(input);
    request.environment_additions = std::move(environment);
    platform::LinuxProcessLauncher launcher;
    auto result = launcher.run(request);
    EXPECT_TRUE(result.has_value());
    return result.value_or(platform::LaunchResult{});
}

// This process's environment with `additions` on top, as "NAME=value" texts: a variable
// named in `additions` is left out of the inherited ones, since a program reads the first.
inline std::vector<std::string> environment_with(const Environment& additions) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (std::ranges::none_of(additions, [&](const auto& added) { return added.first == name; }))
            variables.emplace_back(text);
    }
    for (const auto& [name, value] : additions) variables.push_back(name + "=" + value);
    return variables;
}

// The lines of `text`, each without its '\n'; a last line without one is left out.
inline std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        lines.emplace_back(text.substr(0, end));
    return lines;
}

}  // namespace zelvo::testing
