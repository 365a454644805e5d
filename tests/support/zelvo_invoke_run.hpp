#pragma once
// Runs zelvo-invoke (ZELVO_INVOKE_PATH, or a program built on the same door) on a data folder
// with request lines on its standard input.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.hpp"

namespace zelvo::testing {

// Each request is written as one line.
inline platform::LaunchResult run_invoke(const std::filesystem::path& data, const std::vector<std::string>& requests,
                                         Environment environment = {}, std::string program = ZELVO_INVOKE_PATH) {
    std::string input;
    for (const auto& line : requests) input += line + "\n";
    return run_program({std::move(program), "--data", data.string()}, std::move(input), std::move(environment));
}

// The answers, one a line; the program must end with 0.
inline std::vector<std::string> invoke_lines(const std::filesystem::path& data,
                                             const std::vector<std::string>& requests, Environment environment = {}) {
    const auto result = run_invoke(data, requests, std::move(environment));
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    return split_lines(result.standard_output);
}

}  // namespace zelvo::testing
