#pragma once
// HTTP GET requests, streamed: the caller's sink sees the final response head before any body
// byte and each piece of the body as it arrives, and may stop (cancel) the transfer at either
// point. Redirects are never followed. The client trusts the system's certificate authorities,
// or only the authority file its options name (the tests' loopback fixtures).
//
// One client runs one request at a time; it is never shared between threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::platform {

struct HttpHead {
    long status = 0;
    // As received, in order; each value without the white space (space, tab) around it.
    std::vector<std::pair<std::string, std::string>> headers{};
    std::optional<std::uint64_t> announced_length{};  // the length the answer announced
    std::string host{};                               // the host that answered; empty when none
    // The first header of this name (compared without regard to ASCII case).
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

class HttpSink {
public:
    virtual ~HttpSink() = default;
    // False stops the transfer before its body.
    [[nodiscard]] virtual bool head(const HttpHead& head) = 0;
    // False stops the transfer.
    [[nodiscard]] virtual bool body(std::string_view piece) = 0;
};

struct HttpFailure {
    enum class Kind {
        Send,     // no final response head arrived
        Read,     // the body could not be read to its end
        Stopped,  // the sink stopped the transfer
    };
    Kind kind;
    std::string text{};    // the transport's reason, empty when stopped
    std::string detail{};  // the transport's details of that reason, when it has some
};

struct HttpClientOptions {
    std::string user_agent;
    std::chrono::milliseconds connect_limit;
    std::chrono::milliseconds request_limit;             // the whole request, its body included
    bool plain_http = false;                             // http: as well as https:
    std::size_t piece_bytes = 0;                         // the largest body piece; 0 for the transport's own
    std::optional<std::filesystem::path> authorities{};  // trusted alone, instead of the system's
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET `url` with the client's own headers and the extra lines given ("name: value").
    [[nodiscard]] virtual std::expected<void, HttpFailure> get(const std::string& url,
                                                               std::span<const std::string> headers,
                                                               HttpSink& sink) = 0;
};

// The machine's client (libcurl). The reason when it cannot be made.
[[nodiscard]] std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(
    const HttpClientOptions& options);

}  // namespace zelvo::platform
