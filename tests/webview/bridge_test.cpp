// The bridge protocol: messages from pages, who may send program commands, answers and
// events back, and the listeners of each webview.
#include "webview/bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace zelvo::webview {
namespace {

TEST(BridgeMessages, ReadCommandArgumentsAndFrame) {
    auto call = parse_bridge_message(
        R"({"cmd":"get_shell_snapshot","args":{"a":[1,2]},"top":true,"origin":"zelvo://localhost"})");
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->command, "get_shell_snapshot");
    EXPECT_TRUE(call->top_frame);
    EXPECT_EQ(call->origin, "zelvo://localhost");
    EXPECT_EQ(*std::get<std::shared_ptr<const json::Value>>(call->body), json::Value::parse(R"({"a":[1,2]})"));

    for (const auto* no_args : {R"({"cmd":"x","top":false,"origin":"null"})", R"({"cmd":"x","args":null,"top":false,"origin":"null"})"}) {
        SCOPED_TRACE(no_args);
        auto bare = parse_bridge_message(no_args);
        ASSERT_TRUE(bare.has_value());
        EXPECT_EQ(*std::get<std::shared_ptr<const json::Value>>(bare->body), json::Value::object());
    }
}

TEST(BridgeMessages, RefuseMalformedMessages) {
    const std::string_view cases[] = {
        "",
        "not json",
        "[]",
        R"("text")",
        R"({"args":{},"top":true,"origin":"zelvo://localhost"})",
        R"({"cmd":1,"top":true,"origin":"zelvo://localhost"})",
        R"({"cmd":"x","origin":"zelvo://localhost"})",
        R"({"cmd":"x","top":"yes","origin":"zelvo://localhost"})",
        R"({"cmd":"x","top":true})",
        R"({"cmd":"x","cmd":"y","top":true,"origin":"zelvo://localhost"})",
    };
    for (const auto text : cases) {
        SCOPED_TRACE(text);
        auto call = parse_bridge_message(text);
        ASSERT_FALSE(call.has_value());
        EXPECT_TRUE(call.error().starts_with("invalid bridge message: ")) << call.error();
    }
}

TEST(BridgeReplies, CarryValuesFailuresAndBytes) {
    const struct {
        std::string_view name;
        shell::Settlement settlement;
        std::string_view reply;
    } cases[] = {
        {"value", {true, std::string(R"({"modules":[]})")}, R"({"ok":true,"value":{"modules":[]}})"},
        {"failure", {false, std::string(R"("Command x not found")")}, R"({"ok":false,"value":"Command x not found"})"},
        {"bytes", {true, shell::Bytes{0x00, 0xff, 0x10}}, R"({"ok":true,"bytes":"AP8Q"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge_reply(c.settlement), c.reply);
    }
    EXPECT_EQ(bridge_error_reply("say \"no\"\n"), R"({"ok":false,"value":"say \"no\"\n"})");
}

TEST(BridgeCallers, AcceptCommandsOnlyFromTheTopFrameOfOurPagesInTheTwoWindows) {
    const std::string_view ours = "zelvo://localhost/index.html";
    const struct {
        std::string_view name;
        CallSource source;
        std::optional<std::string> refusal;
    } cases[] = {
        {"main", {"main", ours, true, "zelvo://localhost"}, std::nullopt},
        {"overlay", {"companion-overlay", "zelvo://localhost/overlay.html", true, "zelvo://localhost"}, std::nullopt},
        {"a route of ours", {"main", "zelvo://localhost/settings/general?x#y", true, "zelvo://localhost"}, std::nullopt},
        {"a frame", {"main", ours, false, "zelvo://localhost"}, "commands are not accepted from frames"},
        {"a loopback frame", {"main", ours, false, "http://127.0.0.1:8123"}, "commands are not accepted from frames"},
        {"a page from an address", {"main", "http://127.0.0.1:8123/", true, "http://127.0.0.1:8123"},
         "commands are accepted only from the application's own pages"},
        {"a script claiming another origin", {"main", ours, true, "https://example.org"},
         "commands are accepted only from the application's own pages"},
        {"our origin in another host", {"main", "zelvo://localhost.evil/index.html", true, "zelvo://localhost"},
         "commands are accepted only from the application's own pages"},
        {"our origin with a port", {"main", "zelvo://localhost:8080/", true, "zelvo://localhost"},
         "commands are accepted only from the application's own pages"},
        {"another window", {"camera-indicator", "zelvo://localhost/camera-indicator.html", true, "zelvo://localhost"},
         "commands are not accepted from window `camera-indicator`"},
        {"a browser tab", {"browser-tab-1", ours, true, "zelvo://localhost"},
         "commands are not accepted from window `browser-tab-1`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refuse_program_command(c.source), c.refusal);
        EXPECT_EQ(page_context(c.source) == PageContext::Local,
                  c.source.top_frame && c.source.claimed_origin == "zelvo://localhost" && is_app_url(c.source.page_url));
    }
}

TEST(BridgeCallers, KnowOurOwnAddresses) {
    const struct {
        std::string_view url;
        bool ours;
    } cases[] = {
        {"zelvo://localhost", true},         {"zelvo://localhost/", true},      {"zelvo://localhost/a/b.html?q", true},
        {"zelvo://localhost.x/", false},     {"zelvo://localhost:1/", false},   {"zelvo://localhos/", false},
        {"zelvo://user@localhost/", false},  {"http://localhost/", false},      {"ZELVO://localhost/", false},
        {"", false},                         {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_app_url(c.url), c.ours);
    }
}

TEST(BridgeCallers, NavigateOnlyWithinOurOriginAndToLoopbackFrames) {
    const struct {
        std::string_view uri;
        bool allowed;
    } cases[] = {
        {"zelvo://localhost/overlay.html", true},   {"http://127.0.0.1:8123/frame.html", true},
        {"http://127.0.0.1/", true},                {"about:blank", true},
        {"about:srcdoc", true},                     {"http://127.0.0.1.evil.org/", false},
        {"http://127.0.0.10:80/", false},           {"https://example.org/", false},
        {"http://localhost:8123/", false},          {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},             {"data:text/html,<p>", false},
        {"zelvo://localhost.evil/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(navigation_allowed(c.uri), c.allowed);
    }
}

TEST(BridgeEvents, AcceptPlainEventNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"zelvo://exit-decision-required", true}, {"a_b-c/d:e", true},      {"x", true},
        {std::string(256, 'a'), true},            {std::string(257, 'a'), false},
        {"", false},                              {"with space", false},   {"quote\"", false},
        {"ünicode", false},                       {"semi;colon", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_event_name(c.name), c.valid);
    }
}

TEST(BridgeEvents, KeepListenersPerWebview) {
    EventListeners listeners;
    listeners.add("main", "zelvo://a", 1);
    listeners.add("main", "zelvo://a", 2);
    listeners.add("main", "zelvo://a", 2);  // once only
    listeners.add("companion-overlay", "zelvo://a", 7);
    listeners.add("main", "zelvo://b", 3);

    using Delivery = EventListeners::Delivery;
    EXPECT_EQ(listeners.deliveries("zelvo://a"),
              (std::vector<Delivery>{{"companion-overlay", {7}}, {"main", {1, 2}}}));
    EXPECT_EQ(listeners.deliveries("zelvo://a", "main"), (std::vector<Delivery>{{"main", {1, 2}}}));
    EXPECT_EQ(listeners.deliveries("zelvo://a", "other"), (std::vector<Delivery>{}));
    EXPECT_EQ(listeners.deliveries("zelvo://c"), (std::vector<Delivery>{}));

    EXPECT_TRUE(listeners.remove("main", "zelvo://a", 1));
    EXPECT_FALSE(listeners.remove("main", "zelvo://a", 1));
    EXPECT_FALSE(listeners.remove("main", "zelvo://c", 3));
    EXPECT_EQ(listeners.deliveries("zelvo://a"), (std::vector<Delivery>{{"companion-overlay", {7}}, {"main", {2}}}));

    listeners.forget_webview("main");  // its page went
    EXPECT_EQ(listeners.deliveries("zelvo://a"), (std::vector<Delivery>{{"companion-overlay", {7}}}));
    EXPECT_EQ(listeners.deliveries("zelvo://b"), (std::vector<Delivery>{}));
}

TEST(BridgeEvents, DeliverAnyPayloadAsOneStringLiteral) {
    const std::string payload = R"({"text":"quote \" backslash \\ line\n sep  end </script>"})";
    const auto script = event_delivery_script("zelvo://exit-decision-required", payload, {4, 9});
    const std::string_view prefix = "globalThis.__zelvoDeliverEvent?.(";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    ASSERT_TRUE(script.ends_with(");")) << script;
    // The argument is one JSON string, which JavaScript reads as the same string...
    const auto argument = json::Value::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    ASSERT_TRUE(argument.is_string());
    // ...holding the message the bridge script hands to the page.
    const auto message = json::Value::parse(argument.get<std::string>());
    EXPECT_EQ(message["event"], "zelvo://exit-decision-required");
    EXPECT_EQ(message["payload"], json::Value::parse(payload));
    EXPECT_EQ(message["handlers"], json::Value::parse("[4,9]"));
}

TEST(BridgeScript, PostsOnlyFromTheTopFrame) {
    const auto script = bridge_script();
    EXPECT_NE(script.find("if (window !== window.top) return;"), std::string_view::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.zelvo"), std::string_view::npos);
    EXPECT_NE(script.find("__zelvoDeliverEvent"), std::string_view::npos);
}

}  // namespace
}  // namespace zelvo::webview
