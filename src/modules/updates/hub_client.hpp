#pragma once
// HTTPS GET requests to the hub's web service over libcurl, streamed: the caller's sink sees
// the response head before any body byte and each piece of the body as it arrives, and may
// stop the transfer at either point. The release build trusts the system's certificate
// authorities alone; the test tree may name the test hub's authority (ZELVO_TEST_HUB_CA).
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::updates {

struct ResponseHead {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers{};  // as received, in order
    // The first header of this name (compared without regard to ASCII case), its value trimmed.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // False stops the transfer before its body.
    [[nodiscard]] virtual bool head(const ResponseHead& head) = 0;
    // False stops the transfer.
    [[nodiscard]] virtual bool body(std::string_view piece) = 0;
};

struct HttpFailure {
    enum class Kind {
        Send,     // no response head arrived
        Read,     // the body could not be read to its end
        Stopped,  // the sink stopped the transfer
    };
    Kind kind;
    std::string text;
};

class HubHttpClient {
public:
    HubHttpClient(HubHttpClient&&) noexcept;
    HubHttpClient& operator=(HubHttpClient&&) noexcept;
    ~HubHttpClient();

    // The client of the hub's requests: the User-Agent, a time limit for the connection and
    // one for the whole request. The reason when libcurl cannot give one.
    [[nodiscard]] static std::expected<HubHttpClient, std::string> build(std::string user_agent,
                                                                         std::chrono::seconds connect_limit,
                                                                         std::chrono::seconds request_limit);
    // Test face (benchmarks of any tree): the same client trusting only the authority in
    // `authority_file`. Nothing in the program calls it.
    [[nodiscard]] static std::expected<HubHttpClient, std::string> build_trusting(const std::string& authority_file);

    [[nodiscard]] std::expected<void, HttpFailure> get(const std::string& url, const std::vector<std::string>& headers,
                                                       ResponseSink& sink) const;

private:
    struct Handle;
    explicit HubHttpClient(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The updater's client: "Zelvo/0.4.0 hub-update/1", 15 s to connect, 1800 s per request.
[[nodiscard]] std::expected<HubHttpClient, std::string> build_hub_http_client();

}  // namespace zelvo::updates
