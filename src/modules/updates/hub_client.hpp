#pragma once
// HTTPS GET requests to the hub's web service through the platform's HTTP client
// (platform/http_client.hpp), streamed to the caller's sink. The release build trusts the
// system's certificate authorities alone; the test tree may name the test hub's authority
// (ZELVO_TEST_HUB_CA).
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.hpp"

namespace zelvo::updates {

// The port's head, sink and failure, under the names the hub's requests (the updater's, the
// feature packs' and the games') use.
using ResponseHead = platform::HttpHead;
using ResponseSink = platform::HttpSink;
using HttpFailure = platform::HttpFailure;

class HubHttpClient {
public:
    HubHttpClient(HubHttpClient&&) noexcept;
    HubHttpClient& operator=(HubHttpClient&&) noexcept;
    ~HubHttpClient();

    // The client of the hub's requests: the User-Agent, a time limit for the connection and
    // one for the whole request. The reason when the platform cannot give one.
    [[nodiscard]] static std::expected<HubHttpClient, std::string> build(std::string user_agent,
                                                                         std::chrono::seconds connect_limit,
                                                                         std::chrono::seconds request_limit);
    // Test face (benchmarks of any tree): the same client trusting only the authority in
    // `authority_file`. Nothing in the program calls it.
    [[nodiscard]] static std::expected<HubHttpClient, std::string> build_trusting(const std::string& authority_file);

    [[nodiscard]] std::expected<void, HttpFailure> get(const std::string& url, const std::vector<std::string>& headers,
                                                       ResponseSink& sink) const;

private:
    explicit HubHttpClient(std::unique_ptr<platform::HttpClient> client);
    [[nodiscard]] static std::expected<HubHttpClient, std::string> make(
        std::string user_agent, std::chrono::seconds connect_limit, std::chrono::seconds request_limit,
        std::optional<std::filesystem::path> authorities);
    std::unique_ptr<platform::HttpClient> client_;
};

// The updater's client: "Zelvo/0.4.0 hub-update/1", 15 s to connect, 1800 s per request.
[[nodiscard]] std::expected<HubHttpClient, std::string> build_hub_http_client();

}  // namespace zelvo::updates
