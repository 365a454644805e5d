#pragma once
// One command through the dispatcher, as a window of the interface sends it: the answer as
// {"ok": answer} or {"err": text}.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "hub/app_handle.hpp"
#include "hub/dispatcher.hpp"
#include "hub/invocation.hpp"

namespace zelvo::companions::testing {

inline json::Value dispatch_call(const hub::CommandRegistry& commands, const hub::AppHandle& app,
                                 const std::string& name, json::Value args, const std::string& window) {
    std::promise<hub::Settlement> settled;
    auto answer = settled.get_future();
    hub::invoke(commands, app,
                hub::Invocation{name, std::make_shared<const json::Value>(std::move(args)),
                                hub::CallOrigin{.window = window, .webview = window},
                                hub::AnswerChannel([&](hub::Settlement s) { settled.set_value(std::move(s)); })});
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const hub::Settlement settlement = answer.get();
    return json::Value{{settlement.ok ? "ok" : "err", json::Value::parse(std::get<std::string>(settlement.body))}};
}

}  // namespace zelvo::companions::testing
