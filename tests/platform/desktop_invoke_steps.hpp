#pragma once
// The steps of the desktop's tests through zelvo-invoke, shared by the X11 and the Wayland
// sessions: a request answered ok, a window's token by its title, a plan of the two halves, a
// planned layout applied.
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/invoke_session.hpp"

namespace zelvo::testing {

// The whole answer line of a desktop command given `request`.
inline nlohmann::json desktop_answer(InvokeSession& invoke, std::string_view name, const nlohmann::json& request) {
    return nlohmann::json::parse(invoke.ask(nlohmann::json{{"cmd", name}, {"args", {{"request", request}}}}.dump()));
}

// The command's value; a refusal fails the test.
inline nlohmann::json desktop_ok(InvokeSession& invoke, std::string_view name, const nlohmann::json& request) {
    const nlohmann::json answer = desktop_answer(invoke, name, request);
    EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
    return answer.value("ok", nlohmann::json());
}

inline std::string token_of(const nlohmann::json& inspection, std::string_view title) {
    for (const nlohmann::json& window : inspection.at("windows"))
        if (window.value("title", "") == title) return window.at("token").get<std::string>();
    ADD_FAILURE() << "no window " << title << " in " << inspection.dump();
    return {};
}

// A plan that puts the windows titled `left` and `right` into the two halves of the screen.
inline nlohmann::json plan_halves(InvokeSession& invoke, const nlohmann::json& inspection, std::string_view left,
                                  std::string_view right) {
    return desktop_ok(invoke, "zelvo_desktop_plan_zone",
                      {{"revision", inspection.at("revision")},
                       {"layoutId", "halves"},
                       {"assignments",
                        {{{"windowToken", token_of(inspection, left)}, {"cellId", 1}},
                         {{"windowToken", token_of(inspection, right)}, {"cellId", 2}}}}});
}

inline nlohmann::json apply_layout(InvokeSession& invoke, const nlohmann::json& plan,
                                   const nlohmann::json& inspection) {
    return desktop_ok(invoke, "zelvo_desktop_apply_layout",
                      {{"planId", plan.at("planId")},
                       {"planRevision", plan.at("planRevision")},
                       {"inspectionRevision", inspection.at("revision")}});
}

}  // namespace zelvo::testing
