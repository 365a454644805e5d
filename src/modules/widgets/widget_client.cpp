#include "modules/widgets/widget_client.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <curl/curl.h>

namespace zelvo::widgets {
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

// What one exchange collects while libcurl runs it.
struct Exchange {
    CURL* handle = nullptr;
    HttpAnswer answer{};
    std::string body{};
    bool head_complete = false;
    bool stopped_on_purpose = false;  // the body was not wanted, or past the cap
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           std::ranges::equal(line.substr(0, name.size()), name,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new answer head (after an interim one): its headers start afresh.
        exchange.answer.expires.reset();
        exchange.answer.last_modified.reset();
        exchange.head_complete = false;
    } else if (trimmed(line).empty()) {
        long status = 0;
        curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
        exchange.head_complete = status >= 200;
    } else if (named(line, "expires") && !exchange.answer.expires) {
        exchange.answer.expires = std::string(trimmed(line.substr(8)));
    } else if (named(line, "last-modified") && !exchange.answer.last_modified) {
        exchange.answer.last_modified = std::string(trimmed(line.substr(14)));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(exchange.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const bool unwanted = status < 200 || status > 299 || announced > static_cast<curl_off_t>(max_body_bytes);
    const std::size_t room = max_body_bytes + 1 - exchange.body.size();
    exchange.body.append(data, std::min(room, size * count));
    if (!unwanted && size * count <= room) return size * count;
    exchange.stopped_on_purpose = true;
    return CURL_WRITEFUNC_ERROR;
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

std::string describe(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    return text;
}

class CurlWidgetClient final : public WidgetClient {
public:
    explicit CurlWidgetClient(std::unique_ptr<CURL, CurlDeleter> handle) : handle_(std::move(handle)) {}

    std::expected<HttpAnswer, std::string> get(const std::string& address,
                                               std::span<const std::string> headers) override {
        curl_slist* lines = nullptr;
        for (const auto& header : headers) {
            curl_slist* longer = curl_slist_append(lines, header.c_str());
            if (longer == nullptr) {
                curl_slist_free_all(lines);
                return std::unexpected("out of memory for the request headers");
            }
            lines = longer;
        }
        const std::unique_ptr<curl_slist, ListDeleter> list(lines);
        Exchange exchange{.handle = handle_.get()};
        char detail[CURL_ERROR_SIZE] = {};
        CURL* handle = handle_.get();
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
        const CURLcode code = curl_easy_perform(handle);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
        if (code != CURLE_OK && !exchange.stopped_on_purpose && !exchange.head_complete)
            return std::unexpected(describe(code, detail));
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.answer.status);
        curl_off_t announced = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0) exchange.answer.announced_length = static_cast<std::uint64_t>(announced);
        exchange.answer.host = answering_host(handle);
        if (code != CURLE_OK && !exchange.stopped_on_purpose)
            exchange.answer.body = std::unexpected(describe(code, detail));
        else exchange.answer.body = std::move(exchange.body);
        return std::move(exchange.answer);
    }

private:
    std::unique_ptr<CURL, CurlDeleter> handle_{};
};

}  // namespace

std::string widget_user_agent(const Endpoints& endpoints) { return "Zelvo/0.3 (" + endpoints.contact + ")"; }

std::expected<std::unique_ptr<WidgetClient>, std::string> build_widget_client(const Endpoints& endpoints,
                                                                              const ClientTrust& trust) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) return std::unexpected(std::string("client-unavailable: ") + curl_easy_strerror(global));
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return std::unexpected("client-unavailable: libcurl could not create a handle");
    const std::string agent = widget_user_agent(endpoints);
    const std::string authorities = trust.authorities ? trust.authorities->string() : std::string();
    CURL* h = handle.get();
    const CURLcode codes[] = {
        curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()),
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms),
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request_timeout_ms),
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L),
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L),
        trust.authorities ? curl_easy_setopt(h, CURLOPT_CAINFO, authorities.c_str()) : CURLE_OK,
        trust.authorities ? curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) : CURLE_OK,
    };
    for (const CURLcode code : codes)
        if (code != CURLE_OK) return std::unexpected(std::string("client-unavailable: ") + curl_easy_strerror(code));
    return std::make_unique<CurlWidgetClient>(std::move(handle));
}

}  // namespace zelvo::widgets
