#pragma once
// One command through a zelvo-invoke conversation, as JSON: the parsed answer line
// ({"ok": ...} or {"err": ...}).
#include <string>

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

}  // namespace zelvo::testing
