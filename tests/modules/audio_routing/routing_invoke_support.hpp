#pragma once
// The routing commands through a zelvo-invoke session: one call and its parsed answer, and the
// candidate key of a listed entry by its display name.
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/invoke_session.hpp"

namespace zelvo::audio_routing::testing {

inline nlohmann::json call(zelvo::testing::InvokeSession& invoke, const std::string& command,
                           const nlohmann::json& args = nlohmann::json::object()) {
    const std::string line = invoke.ask(nlohmann::json{{"cmd", command}, {"args", args}}.dump());
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(answer.is_discarded()) << line;
    return answer;
}

inline std::string key_named(const nlohmann::json& list, const std::string& name) {
    for (const auto& entry : list)
        if (entry["displayName"] == name) return entry["candidateKey"];
    ADD_FAILURE() << "no " << name << " in " << list.dump();
    return {};
}

}  // namespace zelvo::audio_routing::testing
