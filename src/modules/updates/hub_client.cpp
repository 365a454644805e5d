#include "modules/updates/hub_client.hpp"

#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "core/text.hpp"
#include "modules/updates/trust.hpp"

namespace zelvo::updates {
namespace {

struct Transfer {
    ResponseSink& sink;
    ResponseHead head;
    bool head_done = false;
    bool stopped = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.head = {};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) transfer.head.status = std::strtol(line.data() + space + 1, nullptr, 10);
    } else if (line == "\r\n" || line == "\n") {
        transfer.head_done = true;
        if (!transfer.sink.head(transfer.head)) {
            transfer.stopped = true;
            return 0;
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.head.headers.emplace_back(std::string(line.substr(0, colon)),
                                           std::string(trim_unicode_whitespace(line.substr(colon + 1))));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.sink.body({data, size * count})) {
        transfer.stopped = true;
        return 0;
    }
    return size * count;
}

std::optional<std::string> test_authority() {
#ifdef ZELVO_UPDATES_TEST_TRUST
    if (const char* path = std::getenv("ZELVO_TEST_HUB_CA")) return std::string(path);
#endif
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (ascii_lowercase(key) == ascii_lowercase(name)) return value;
    return std::nullopt;
}

struct HubHttpClient::Handle {
    CURL* curl = nullptr;
    ~Handle() { curl_easy_cleanup(curl); }
};

HubHttpClient::HubHttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HubHttpClient::HubHttpClient(HubHttpClient&&) noexcept = default;
HubHttpClient& HubHttpClient::operator=(HubHttpClient&&) noexcept = default;
HubHttpClient::~HubHttpClient() = default;

std::expected<HubHttpClient, std::string> HubHttpClient::build(std::string user_agent,
                                                               std::chrono::seconds connect_limit,
                                                               std::chrono::seconds request_limit) {
    static std::once_flag global;
    static CURLcode initialised = CURLE_OK;
    std::call_once(global, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(initialised)));
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (handle->curl == nullptr) return std::unexpected(std::string("libcurl could not make a transfer handle"));
    CURL* curl = handle->curl;
    CURLcode set = CURLE_OK;
    const auto option = [&set](CURLcode result) {
        if (set == CURLE_OK) set = result;
    };
    option(curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_limit.count())));
    option(curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request_limit.count())));
    option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"));
    option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    // Bodies arrive in pieces of up to 256 KiB, the size the download reads and writes in.
    option(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024));
    option(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header));
    option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body));
    if (auto authority = test_authority()) option(curl_easy_setopt(curl, CURLOPT_CAINFO, authority->c_str()));
    if (set != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(set)));
    return HubHttpClient(std::move(handle));
}

std::expected<HubHttpClient, std::string> HubHttpClient::build_trusting(const std::string& authority_file) {
    auto client = build_hub_http_client();
    if (!client) return client;
    if (const CURLcode set = curl_easy_setopt(client->handle_->curl, CURLOPT_CAINFO, authority_file.c_str());
        set != CURLE_OK)
        return std::unexpected(std::string(curl_easy_strerror(set)));
    return client;
}

std::expected<void, HttpFailure> HubHttpClient::get(const std::string& url, const std::vector<std::string>& headers,
                                                    ResponseSink& sink) const {
    CURL* curl = handle_->curl;
    Transfer transfer{sink, {}};
    curl_slist* list = nullptr;
    for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    if (transfer.stopped) return std::unexpected(HttpFailure{HttpFailure::Kind::Stopped, {}});
    if (result != CURLE_OK) {
        const auto kind = transfer.head_done ? HttpFailure::Kind::Read : HttpFailure::Kind::Send;
        return std::unexpected(HttpFailure{kind, curl_easy_strerror(result)});
    }
    if (!transfer.head_done) return std::unexpected(HttpFailure{HttpFailure::Kind::Send, "no response"});
    return {};
}

std::expected<HubHttpClient, std::string> build_hub_http_client() {
    return HubHttpClient::build(std::string(hub_user_agent()), std::chrono::seconds(15), std::chrono::seconds(1800));
}

}  // namespace zelvo::updates
