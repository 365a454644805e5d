#include "modules/updates/channel_fetch.hpp"

#include <gtest/gtest.h>

#include "hub_fixture_scope.hpp"
#include "modules/updates/hub_client.hpp"

namespace zelvo::updates {
namespace {

using hub_fixture::Answer;
using ChannelFetchKind = ChannelFetchError::Kind;

constexpr std::string_view date = "Mon, 02 Mar 2026 00:00:00 GMT";

TEST(ChannelFetch, TakesTheBodyAndItsDateAndRefusesWhatTheHubMustNotSend) {
    testing::TestHub test_hub;
    auto& hub = test_hub.hub();
    const std::string two_mib(channel_size_limit, 'x');
    const struct {
        std::string name;
        Answer answer;
        std::optional<ChannelFetchKind> error;
        std::optional<std::string> date;
        std::size_t body_size;
    } cases[] = {
        {"200 with a Date",
         {.headers = {{"Date", std::string(date)}}, .body = "{}"},
         std::nullopt,
         std::string(date),
         2},
        {"Date of 65 bytes",
         {.headers = {{"Date", std::string(65, 'd')}}, .body = "{}"},
         std::nullopt,
         std::nullopt,
         2},
        {"Date with a control byte",
         {.headers = {{"Date", "Mon,\x01 02"}}, .body = "{}"},
         std::nullopt,
         std::nullopt,
         2},
        {"exactly 2 MiB declared and sent", {.body = two_mib}, std::nullopt, std::nullopt, two_mib.size()},
        {"404", {.status = 404}, ChannelFetchKind::NotPublished, std::nullopt, 0},
        {"500", {.status = 500}, ChannelFetchKind::Transport, std::nullopt, 0},
        {"302", {.status = 302, .headers = {{"Location", "/elsewhere"}}}, ChannelFetchKind::Transport, std::nullopt, 0},
        {"2 MiB and a byte declared",
         {.body = "{}", .content_length = channel_size_limit + 1},
         ChannelFetchKind::TooLarge,
         std::nullopt,
         0},
        {"2 MiB and a byte streamed",
         {.body = two_mib + "x", .no_length = true},
         ChannelFetchKind::TooLarge,
         std::nullopt,
         0},
        {"cut short",
         {.body = "{\"a\":1}", .content_length = 100, .cut_after = 3},
         ChannelFetchKind::Transport,
         std::nullopt,
         0},
    };
    const auto client = build_hub_http_client();
    ASSERT_TRUE(client.has_value()) << client.error();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub.script("/v1/updates/hub/stable.json", {c.answer});
        auto fetched = fetch_channel(*client, hub.base_url() + "/v1/updates/hub/stable.json");
        if (c.error) {
            ASSERT_FALSE(fetched.has_value());
            EXPECT_EQ(fetched.error().kind, *c.error) << fetched.error().text;
            continue;
        }
        ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
        EXPECT_EQ(fetched->date, c.date);
        EXPECT_EQ(fetched->body.size(), c.body_size);
    }
    const auto requests = hub.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().headers.at("user-agent"), "Zelvo/0.4.0 hub-update/1");
    EXPECT_EQ(requests.front().headers.at("accept-encoding"), "identity");
}

TEST(ChannelFetch, ANetworkWithoutTheHubIsATransportFailure) {
    testing::TestHub test_hub;
    const std::string url = test_hub.hub().base_url();
    const auto client = build_hub_http_client().value();
    // A port nobody listens on: the fixture's own, once gone.
    auto refused = fetch_channel(client, "https://127.0.0.1:1/v1/updates/hub/stable.json");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ChannelFetchKind::Transport);
    EXPECT_EQ(refused.error().code(), "check-transport");
    // Plain HTTP is no hub address.
    EXPECT_EQ(fetch_channel(client, "http://127.0.0.1:1/x").error().kind, ChannelFetchKind::Transport);
}

}  // namespace
}  // namespace zelvo::updates
