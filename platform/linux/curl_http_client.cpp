// The HTTP client port over libcurl: one easy handle per client, reused by its requests.
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "core/text.hpp"
#include "platform/http_client.hpp"

namespace zelvo::platform {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string answering_host(CURL* handle) {
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr) return {};
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK) return {};
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return {};
    std::string text(host);
    curl_free(host);
    return text;
}

// What one transfer collects while libcurl runs it.
struct Transfer {
    CURL* handle;
    HttpSink& sink;
    HttpHead head{};
    bool head_done = false;
    bool stopped = false;
};

// The head ends at its blank line; an interim head (1xx) is dropped and the next one read.
bool end_of_head(Transfer& transfer) {
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.head.status);
    if (transfer.head.status < 200) return true;
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) transfer.head.announced_length = static_cast<std::uint64_t>(announced);
    transfer.head.host = answering_host(transfer.handle);
    transfer.head_done = true;
    transfer.stopped = !transfer.sink.head(transfer.head);
    return !transfer.stopped;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.head = {};
    } else if (trimmed(line).empty()) {
        if (!end_of_head(transfer)) return 0;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.head.headers.emplace_back(std::string(line.substr(0, colon)),
                                           std::string(trimmed(line.substr(colon + 1))));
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

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(std::unique_ptr<CURL, CurlDeleter> handle) : handle_(std::move(handle)) {}

    std::expected<void, HttpFailure> get(const std::string& url, std::span<const std::string> headers,
                                         HttpSink& sink) override {
        curl_slist* lines = nullptr;
        for (const std::string& header : headers) {
            curl_slist* longer = curl_slist_append(lines, header.c_str());
            if (longer == nullptr) {
                curl_slist_free_all(lines);
                return std::unexpected(HttpFailure{HttpFailure::Kind::Send, "out of memory for the request headers"});
            }
            lines = longer;
        }
        const std::unique_ptr<curl_slist, ListDeleter> list(lines);
        CURL* handle = handle_.get();
        Transfer transfer{.handle = handle, .sink = sink};
        char detail[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
        if (transfer.stopped) return std::unexpected(HttpFailure{HttpFailure::Kind::Stopped});
        if (result != CURLE_OK) {
            const auto kind = transfer.head_done ? HttpFailure::Kind::Read : HttpFailure::Kind::Send;
            return std::unexpected(HttpFailure{kind, curl_easy_strerror(result), detail});
        }
        if (!transfer.head_done) return std::unexpected(HttpFailure{HttpFailure::Kind::Send, "no response"});
        return {};
    }

private:
    std::unique_ptr<CURL, CurlDeleter> handle_;
};

}  // namespace

std::optional<std::string_view> HttpHead::header(std::string_view name) const {
    const std::string wanted = ascii_lowercase(name);
    for (const auto& [key, value] : headers)
        if (ascii_lowercase(key) == wanted) return value;
    return std::nullopt;
}

std::expected<std::unique_ptr<HttpClient>, std::string> make_http_client(const HttpClientOptions& options) {
    static std::once_flag global;
    static CURLcode initialised = CURLE_OK;
    std::call_once(global, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initialised != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(initialised)));
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected(std::string("libcurl could not make a transfer handle"));
    CURL* curl = handle.get();
    const std::string authorities = options.authorities ? options.authorities->string() : std::string();
    const CURLcode codes[] = {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str()),
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count())),
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.request_limit.count())),
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L),
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.plain_http ? "http,https" : "https"),
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L),
        options.piece_bytes > 0 ? curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(options.piece_bytes))
                                : CURLE_OK,
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header),
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body),
        options.authorities ? curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.c_str()) : CURLE_OK,
        options.authorities ? curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) : CURLE_OK,
    };
    for (const CURLcode code : codes)
        if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
    return std::make_unique<CurlHttpClient>(std::move(handle));
}

}  // namespace zelvo::platform
