#pragma once
// One command through a zelvo-invoke conversation, as JSON: the parsed answer line
// ({"ok": ...} or {"err": ...}); and the lines of a command that takes a `request`.
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_session.hpp"

namespace zelvo::testing {

inline nlohmann::json call(InvokeSession& invoke, const std::string& command,
                           const nlohmann::json& args = nlohmann::json::object()) {
    const std::string line = invoke.ask(nlohmann::json{{"cmd", command}, {"args", args}}.dump());
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << line;
    return answer;
}

// The line that calls `command` with `request` (JSON text) as its argument `request`.
inline std::string request_line(std::string_view command, std::string_view request) {
    return R"({"cmd":")" + std::string(command) + R"(","args":{"request":)" + std::string(request) + "}}";
}

// The value of an {"ok": ...} answer line; null, failing the test, for any other line.
inline nlohmann::ordered_json answer_of(const std::string& line) {
    const auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
    EXPECT_TRUE(parsed.contains("ok")) << line;
    return parsed.contains("ok") ? parsed["ok"] : nlohmann::ordered_json();
}

// The answer line of a request the command's reader refused for `reason`.
inline std::string refused_args(std::string_view command, std::string_view reason) {
    return R"({"err":"invalid args `request` for command `)" + std::string(command) + "`: " + std::string(reason) +
           R"("})";
}

}  // namespace zelvo::testing
