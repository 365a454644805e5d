#pragma once
// The agenda's commands through a zelvo-invoke conversation.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_call.hpp"

namespace zelvo::apps::agenda::testing {

// The answer of a command that must succeed, with its request.
inline nlohmann::json answer_of(zelvo::testing::InvokeSession& invoke, const std::string& command,
                                const nlohmann::json& request) {
    const nlohmann::json answer = zelvo::testing::call(invoke, command, {{"request", request}});
    EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
    return answer.value("ok", nlohmann::json());
}

}  // namespace zelvo::apps::agenda::testing
