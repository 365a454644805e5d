#pragma once
// Fetching the signed update channel from the hub: the body (at most 2 MiB, declared or read)
// and its usable Date header, or why not.
#include <expected>
#include <string>
#include <string_view>

#include "modules/updates/release_gates.hpp"
#include "modules/updates/update_state.hpp"

namespace zelvo::updates {

class HubHttpClient;

struct ChannelFetchError {
    enum class Kind { Transport, NotPublished, TooLarge, Client };
    Kind kind;
    std::string text{};  // for the log: what failed
    [[nodiscard]] std::string_view code() const;
    [[nodiscard]] UpdatePhase phase() const;
};

// What produces the channel document; tests give their own.
class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    [[nodiscard]] virtual std::expected<ChannelDocument, ChannelFetchError> fetch() const = 0;
};

// GET <url> with "Accept-Encoding: identity": 404 is NotPublished, any other status outside
// 200 to 299 Transport, a declared length or a body above 2 MiB TooLarge.
[[nodiscard]] std::expected<ChannelDocument, ChannelFetchError> fetch_channel(const HubHttpClient& client,
                                                                              const std::string& url);

// The production source: a fresh hub client for each fetch of
// "<hub base URL>/v1/updates/hub/stable.json".
class HubChannelSource final : public ChannelSource {
public:
    [[nodiscard]] std::expected<ChannelDocument, ChannelFetchError> fetch() const override;
};

// A Content-Length value: decimal digits that fit 64 bits, else nothing.
[[nodiscard]] std::optional<std::uint64_t> content_length_of(std::string_view value);

}  // namespace zelvo::updates
