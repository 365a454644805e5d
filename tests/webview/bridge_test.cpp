// The bridge protocol: messages from pages, who may send program commands, answers and
// events back, and the listeners of each webview.
#include "webview/bridge.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "webview/app_context.hpp"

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

    for (const auto* no_args :
         {R"({"cmd":"x","top":false,"origin":"null"})", R"({"cmd":"x","args":null,"top":false,"origin":"null"})"}) {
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

// {"cmd":"x","top":true,"origin":"o","args":{"s":"aaa…"}} of exactly `size` bytes.
std::string message_of_size(std::size_t size) {
    const std::string_view head = R"({"cmd":"x","top":true,"origin":"o","args":{"s":")";
    const std::string_view tail = R"("}})";
    std::string text(head);
    text.append(size - head.size() - tail.size(), 'a');
    text += tail;
    return text;
}

TEST(BridgeMessages, RefuseOneLongerThanACallMayBeUnread) {
    const auto longest = parse_bridge_message(message_of_size(hub::max_message_bytes));
    ASSERT_TRUE(longest.has_value()) << longest.error();
    const auto& args = *std::get<std::shared_ptr<const json::Value>>(longest->body);
    EXPECT_EQ(args.at("s").get_ref<const std::string&>().size(), hub::max_message_bytes - 51);

    // Valid JSON, and still refused by its length alone.
    const auto longer = parse_bridge_message(message_of_size(hub::max_message_bytes + 1));
    ASSERT_FALSE(longer.has_value());
    EXPECT_EQ(longer.error(), fmt::format("invalid bridge message: {} bytes, more than the {} a call may carry",
                                          hub::max_message_bytes + 1, hub::max_message_bytes));
}

// What a BridgeParser handed back, and on which thread.
class Parsed {
public:
    BridgeParser::Done done() {
        return [this](std::expected<BridgeCall, std::string> call) {
            std::scoped_lock lock(mutex_);
            outcomes_.emplace_back(call ? call->command : "error: " + call.error());
            threads_.push_back(std::this_thread::get_id());
            arrived_.notify_all();
        };
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }
    std::vector<std::thread::id> threads() {
        std::scoped_lock lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> outcomes_;
    std::vector<std::thread::id> threads_;
};

TEST(BridgeParser, ParsesOnItsOwnThreadInTheOrderMessagesCame) {
    BridgeParser parser;
    Parsed parsed;
    parser.parse(R"({"cmd":"first","top":true,"origin":"o"})", parsed.done());
    parser.parse("not json", parsed.done());
    parser.parse(R"({"cmd":"third","top":true,"origin":"o"})", parsed.done());
    const auto outcomes = parsed.wait_for(3);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0], "first");
    EXPECT_TRUE(outcomes[1].starts_with("error: invalid bridge message: ")) << outcomes[1];
    EXPECT_EQ(outcomes[2], "third");
    for (const auto thread : parsed.threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(BridgeParser, RefusesAtOnceWhatWouldWaitPastTheLimit) {
    Parsed parsed;
    // The first answer holds the parser's thread until the test lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    BridgeParser parser;
    parser.parse(R"({"cmd":"held","top":true,"origin":"o"})",
                 [&entered, released, done = parsed.done()](std::expected<BridgeCall, std::string> call) mutable {
                     entered.set_value();
                     (void)released.wait_for(std::chrono::seconds(30));
                     done(std::move(call));
                 });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    parser.parse(message_of_size(hub::max_message_bytes), parsed.done());  // waits, filling the room
    parser.parse(R"({"cmd":"no room","top":true,"origin":"o"})", parsed.done());
    parser.parse(message_of_size(hub::max_message_bytes + 1), parsed.done());
    const std::vector<std::string> refused = {
        "error: invalid bridge message: too many large messages at once",
        fmt::format("error: invalid bridge message: {} bytes, more than the {} a call may carry",
                    hub::max_message_bytes + 1, hub::max_message_bytes)};
    EXPECT_EQ(parsed.wait_for(2), refused) << "refused on the calling thread, before the held one ends";
    release.set_value();
    EXPECT_EQ(parsed.wait_for(4), (std::vector<std::string>{refused[0], refused[1], "held", "x"}));
}

TEST(BridgeReplies, CarryValuesFailuresAndBytes) {
    const struct {
        std::string_view name;
        hub::Settlement settlement;
        std::string_view reply;
    } cases[] = {
        {"value", {true, std::string(R"({"modules":[]})")}, R"({"ok":true,"value":{"modules":[]}})"},
        {"failure", {false, std::string(R"("Command x not found")")}, R"({"ok":false,"value":"Command x not found"})"},
        {"failure with its code",
         {false, std::string(R"("Nothing was selected.")"), "nothing-selected"},
         R"({"ok":false,"value":"Nothing was selected.","code":"nothing-selected"})"},
        {"bytes", {true, hub::Bytes{0x00, 0xff, 0x10}}, R"({"ok":true,"bytes":"AP8Q"})"},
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
        {"a route of ours",
         {"main", "zelvo://localhost/settings/general?x#y", true, "zelvo://localhost"},
         std::nullopt},
        {"a frame", {"main", ours, false, "zelvo://localhost"}, "commands are not accepted from frames"},
        {"a loopback frame", {"main", ours, false, "http://127.0.0.1:8123"}, "commands are not accepted from frames"},
        {"a page from an address",
         {"main", "http://127.0.0.1:8123/", true, "http://127.0.0.1:8123"},
         "commands are accepted only from the application's own pages"},
        {"a script claiming another origin",
         {"main", ours, true, "https://example.org"},
         "commands are accepted only from the application's own pages"},
        {"our origin in another host",
         {"main", "zelvo://localhost.evil/index.html", true, "zelvo://localhost"},
         "commands are accepted only from the application's own pages"},
        {"our origin with a port",
         {"main", "zelvo://localhost:8080/", true, "zelvo://localhost"},
         "commands are accepted only from the application's own pages"},
        {"another window",
         {"camera-indicator", "zelvo://localhost/camera-indicator.html", true, "zelvo://localhost"},
         "commands are not accepted from window `camera-indicator`"},
        {"a browser tab",
         {"browser-tab-1", ours, true, "zelvo://localhost"},
         "commands are not accepted from window `browser-tab-1`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refuse_program_command(c.source), c.refusal);
        EXPECT_EQ(page_context(c.source) == PageContext::Local, c.source.top_frame &&
                                                                    c.source.claimed_origin == "zelvo://localhost" &&
                                                                    is_app_url(c.source.page_url));
    }
}

TEST(BridgeCallers, KnowOurOwnAddresses) {
    const struct {
        std::string_view url;
        bool ours;
    } cases[] = {
        {"zelvo://localhost", true},
        {"zelvo://localhost/", true},
        {"zelvo://localhost/a/b.html?q", true},
        {"zelvo://localhost.x/", false},
        {"zelvo://localhost:1/", false},
        {"zelvo://localhos/", false},
        {"zelvo://user@localhost/", false},
        {"http://localhost/", false},
        {"ZELVO://localhost/", false},
        {"", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_app_url(c.url), c.ours);
    }
}

TEST(BridgeCallers, ReadTheOriginOfAnAddress) {
    const struct {
        std::string_view uri;
        std::optional<Origin> origin;
    } cases[] = {
        {"zelvo://localhost", Origin{"zelvo", "localhost", std::nullopt}},
        {"zelvo://localhost/a?b#c", Origin{"zelvo", "localhost", std::nullopt}},
        {"HTTP://Example.ORG:8080/", Origin{"http", "example.org", 8080}},
        {"http://127.0.0.1:80/x", Origin{"http", "127.0.0.1", std::nullopt}},
        {"https://[::1]:443?q", Origin{"https", "[::1]", std::nullopt}},
        {"https://[::1]:8443", Origin{"https", "[::1]", 8443}},
        {"http://127.0.0.1:65535#f", Origin{"http", "127.0.0.1", 65535}},
        {"http://127.0.0.1:@evil.example/", std::nullopt},
        {"http://user@127.0.0.1/", std::nullopt},
        {"http://127.0.0.1:80@evil.example/", std::nullopt},
        {"http://a:b@127.0.0.1:8123/", std::nullopt},
        {"http://127.0.0.1:/", std::nullopt},
        {"http://127.0.0.1:*", std::nullopt},
        {"http://127.0.0.1:65536/", std::nullopt},
        {"http://127.0.0.1:0x50/", std::nullopt},
        {"http://127.0.0.1%2e/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http:///path", std::nullopt},
        {"http:127.0.0.1/", std::nullopt},
        {"1http://x/", std::nullopt},
        {"about:blank", std::nullopt},
        {"'self'", std::nullopt},
        {"asset:", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(parse_origin(c.uri), c.origin);
    }
}

TEST(BridgeCallers, TakeFrameOriginsOneByOneFromThePolicy) {
    EXPECT_EQ(frame_origins("default-src 'self'; frame-src 'self' asset: asset://localhost http://127.0.0.1:* "
                            "http://127.0.0.1:8123; img-src http://example.org"),
              (std::vector<Origin>{{"asset", "localhost", std::nullopt}, {"http", "127.0.0.1", 8123}}));
    EXPECT_EQ(frame_origins(app_content_security_policy()), (std::vector<Origin>{{"asset", "localhost", std::nullopt}}))
        << "no loopback frame source until a page frames one";
}

TEST(BridgeCallers, NavigateOnlyWithinOurOriginAndToTheFrameOrigins) {
    const Origin frames[] = {{"http", "127.0.0.1", 8123}, {"http", "127.0.0.1", std::nullopt}};
    const struct {
        std::string_view uri;
        bool allowed;
    } cases[] = {
        {"zelvo://localhost/overlay.html", true},
        {"http://127.0.0.1:8123/frame.html", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1:80/", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"http://127.0.0.1:@evil.example/", false},
        {"http://127.0.0.1:8123@evil.example/", false},
        {"http://127.0.0.1:8124/", false},
        {"https://127.0.0.1:8123/", false},
        {"http://127.0.0.1.evil.org/", false},
        {"http://127.0.0.10:80/", false},
        {"https://example.org/", false},
        {"http://localhost:8123/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>", false},
        {"zelvo://localhost.evil/", false},
        {"zelvo://localhost:1/", false},
        {"zelvo://user@localhost/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(navigation_allowed(c.uri, frames), c.allowed);
    }
    EXPECT_FALSE(navigation_allowed("http://127.0.0.1:8123/frame.html", {})) << "no frame origin, no loopback";
}

TEST(BridgeEvents, AcceptPlainEventNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"zelvo://exit-decision-required", true},
        {"a_b-c/d:e", true},
        {"x", true},
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {"", false},
        {"with space", false},
        {"quote\"", false},
        {"ünicode", false},
        {"semi;colon", false},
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
    EXPECT_EQ(listeners.deliveries("zelvo://a"), (std::vector<Delivery>{{"companion-overlay", {7}}, {"main", {1, 2}}}));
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
