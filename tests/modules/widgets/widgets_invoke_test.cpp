// get_widget_data through the real zelvo-invoke, its services pointed at 127.0.0.1.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo::widgets {
namespace {

std::string widget_call(std::string_view kind, std::string_view params) {
    std::string quoted;
    for (char c : params) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return R"({"cmd":"get_widget_data","args":{"kind":")" + std::string(kind) + R"(","paramsJson":")" + quoted +
           R"("}})";
}

// Every service at `base`.
zelvo::testing::Environment services_at(const std::string& base) {
    return {{"ZELVO_WIDGET_FORECAST_ENDPOINT", base},
            {"ZELVO_WIDGET_QUOTE_ENDPOINT", base},
            {"ZELVO_WIDGET_RATES_ENDPOINT", base},
            {"ZELVO_WIDGET_CRYPTO_ENDPOINT", base}};
}

TEST(WidgetsInvoke, AnswersFaultsInTheReplyAndOnlyArgumentsAsFailures) {
    zelvo::testing::TempDir data;
    // Nothing listens on port 1: every request fails to connect.
    const auto lines = zelvo::testing::invoke_lines(
        data.path(),
        {widget_call("weather", R"({"lat":91,"lon":0,"unit":"c"})"), widget_call("Stocks", "not read"),
         widget_call("fx", R"({"base":"EUR","targets":["USD"]})"), R"({"cmd":"get_widget_data","args":{"kind":"fx"}})"},
        services_at("https://127.0.0.1:1"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], R"({"ok":{"ok":false,"kind":"weather","error":"invalid-latitude","cached":false}})");
    EXPECT_EQ(lines[1], R"({"ok":{"ok":false,"kind":"Stocks","error":"unknown-kind","cached":false}})");
    EXPECT_TRUE(lines[2].starts_with(R"({"ok":{"ok":false,"kind":"fx","error":"fetch-failed: )")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(R"({"err":"invalid args `paramsJson`)")) << lines[3];
}

}  // namespace
}  // namespace zelvo::widgets
