/*
 * Fetches the update channel through a sink that judges the response as it arrives, the status and
 * headers first and then the body piece by piece. A refusal is kept in the sink and outranks
 * whatever the client returns, so the caller gets the specific reason. The kind of error then
 * decides both its text code and the update phase shown for it.
 */
#include "modules/updates/channel_fetch.hpp"

#include <algorithm>
#include <charconv>

#include "modules/updates/hub_client.hpp"
#include "modules/updates/trust.hpp"

namespace zelvo::updates {
namespace {

using FetchKind = ChannelFetchError::Kind;

constexpr std::size_t date_limit = 64;

// An empty value passes, since there is no character to reject. An unusable date is simply left
// out of the document and does not fail the fetch.
bool usable_date(std::string_view date) {
    return date.size() <= date_limit &&
           std::ranges::all_of(date, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

class ChannelSink final : public ResponseSink {
public:
    bool head(const ResponseHead& head) override {
        if (head.status == 404) return refuse(FetchKind::NotPublished, "the hub answered 404");
        if (head.status < 200 || head.status > 299)
            return refuse(FetchKind::Transport, "the hub answered " + std::to_string(head.status));
        // A length that does not parse is not refused here, because body() counts the bytes that
        // really arrive.
        if (auto length = head.header("Content-Length"))
            if (auto declared = content_length_of(*length); declared && *declared > channel_size_limit)
                return refuse(FetchKind::TooLarge, "the hub declared " + std::string(*length) + " bytes");
        if (auto date = head.header("Date"); date && usable_date(*date)) document.date = std::string(*date);
        return true;
    }
    bool body(std::string_view piece) override {
        // Compares with the room left instead of adding, so nothing can overflow; the body never
        // exceeds the limit, so the subtraction cannot wrap. With 10 bytes of room, a piece of 10
        // is taken and one of 11 is refused.
        if (piece.size() > channel_size_limit - document.body.size())
            return refuse(FetchKind::TooLarge, "the body is longer than 2 MiB");
        document.body.append(piece);
        return true;
    }
    bool refuse(FetchKind kind, std::string text) {
        error = ChannelFetchError{kind, std::move(text)};
        return false;
    }

    ChannelDocument document;
    std::optional<ChannelFetchError> error;
};

}  // namespace

std::string_view ChannelFetchError::code() const {
    switch (kind) {
        case Kind::Transport: return "check-transport";
        case Kind::NotPublished: return "channel-not-published";
        case Kind::TooLarge: return "check-response-too-large";
        case Kind::Client: return "check-client";
    }
    return {};
}

UpdatePhase ChannelFetchError::phase() const {
    // Only a missing channel has its own phase; an oversized answer or a client that could not be
    // built also shows as NetworkUnavailable.
    return kind == Kind::NotPublished ? UpdatePhase::ChannelNotPublished : UpdatePhase::NetworkUnavailable;
}

std::optional<std::uint64_t> content_length_of(std::string_view value) {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // from_chars stops at the first character that is not a digit, so "12 " parses as 12 but ends
    // early and is refused. A number above 64 bits sets the error.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

std::expected<ChannelDocument, ChannelFetchError> fetch_channel(const HubHttpClient& client, const std::string& url) {
    ChannelSink sink;
    auto fetched = client.get(url, {"Accept-Encoding: identity"}, sink);
    // Must come before the test of fetched: otherwise a 404 could be reported as a plain transport
    // failure.
    if (sink.error) return std::unexpected(std::move(*sink.error));
    if (!fetched) return std::unexpected(ChannelFetchError{FetchKind::Transport, std::move(fetched.error().text)});
    return std::move(sink.document);
}

std::expected<ChannelDocument, ChannelFetchError> HubChannelSource::fetch() const {
    auto client = build_hub_http_client();
    if (!client) return std::unexpected(ChannelFetchError{FetchKind::Client, std::move(client).error()});
    return fetch_channel(*client, hub_base_url() + "/" + std::string(channel_path));
}

}  // namespace zelvo::updates
