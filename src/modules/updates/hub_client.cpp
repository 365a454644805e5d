/*
 * Wraps the platform's HTTP client with the hub's piece size, time limits and choice of trusted
 * authority. The public builders end in make, which hands the settings to
 * platform::make_http_client and passes its reason on when that fails. After that, get forwards
 * each request to the owned client, and the response reaches the caller through its sink.
 */
#include "modules/updates/hub_client.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

#include "modules/updates/trust.hpp"

namespace zelvo::updates {
namespace {

// Without ZELVO_UPDATES_TEST_TRUST the environment is not read at all, and the result is nullopt.
// With it, an unset variable gives nullopt too.
std::optional<std::filesystem::path> test_authority() {
#ifdef ZELVO_UPDATES_TEST_TRUST
    if (const char* path = std::getenv("ZELVO_TEST_HUB_CA")) return std::filesystem::path(path);
#endif
    return std::nullopt;
}

// Bodies arrive in pieces of up to 256 KiB, the size the download reads and writes in.
constexpr std::size_t piece_bytes = 256 * 1024;
constexpr std::chrono::seconds hub_connect_limit(15);
// Covers a whole transfer, not one read: a body of 180,000,000 bytes must average at least 100,000
// bytes a second to end within 1800 s.
constexpr std::chrono::seconds hub_request_limit(1800);

}  // namespace

HubHttpClient::HubHttpClient(std::unique_ptr<platform::HttpClient> client) : client_(std::move(client)) {}
// A move leaves the source with a null client_, so it may then be assigned to or destroyed, but
// get must not be called on it.
HubHttpClient::HubHttpClient(HubHttpClient&&) noexcept = default;
HubHttpClient& HubHttpClient::operator=(HubHttpClient&&) noexcept = default;
HubHttpClient::~HubHttpClient() = default;

std::expected<HubHttpClient, std::string> HubHttpClient::build(std::string user_agent,
                                                               std::chrono::seconds connect_limit,
                                                               std::chrono::seconds request_limit) {
    return make(std::move(user_agent), connect_limit, request_limit, test_authority());
}

std::expected<HubHttpClient, std::string> HubHttpClient::build_trusting(const std::string& authority_file) {
    // Takes the caller's file in place of test_authority(), so the environment variable has no say
    // here.
    return make(std::string(hub_user_agent()), hub_connect_limit, hub_request_limit,
                std::filesystem::path(authority_file));
}

std::expected<void, HttpFailure> HubHttpClient::get(const std::string& url, const std::vector<std::string>& headers,
                                                    ResponseSink& sink) const {
    return client_->get(url, headers, sink);
}

std::expected<HubHttpClient, std::string> HubHttpClient::make(std::string user_agent,
                                                              std::chrono::seconds connect_limit,
                                                              std::chrono::seconds request_limit,
                                                              std::optional<std::filesystem::path> authorities) {
    auto client = platform::make_http_client({.user_agent = std::move(user_agent),
                                              .connect_limit = connect_limit,
                                              .request_limit = request_limit,
                                              .piece_bytes = piece_bytes,
                                              .authorities = std::move(authorities)});
    if (!client) return std::unexpected(std::move(client).error());
    // The constructor is private and make calls it after the failure check, so a caller gets
    // either a working client or the reason.
    return HubHttpClient(std::move(*client));
}

std::expected<HubHttpClient, std::string> build_hub_http_client() {
    return HubHttpClient::build(std::string(hub_user_agent()), hub_connect_limit, hub_request_limit);
}

}  // namespace zelvo::updates
