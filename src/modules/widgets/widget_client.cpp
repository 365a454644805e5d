/*
 * Carries out one widget GET over the platform's HTTP client and turns the outcome into an
 * HttpAnswer. The platform client feeds status, headers and body pieces into a sink made for that
 * call, and get() then decides whether a failure belongs to the whole exchange or only to the
 * body. The builder fixes the user agent, time limits and authorities once, when the client is
 * made.
 */
#include "modules/widgets/widget_client.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/http_client.hpp"

namespace zelvo::widgets {
namespace {

// What one exchange collects: the answer's status and headers, and at most max_body_bytes + 1
// bytes of its body, none when the status is outside 200 to 299 or the announced length is
// above the cap.
class AnswerSink final : public platform::HttpSink {
public:
    bool head(const platform::HttpHead& head) override {
        answer.status = head.status;
        answer.host = head.host;
        answer.announced_length = head.announced_length;
        if (const auto expires = head.header("expires")) answer.expires = std::string(*expires);
        if (const auto last_modified = head.header("last-modified")) answer.last_modified = std::string(*last_modified);
        // An answer without an announced length counts as 0 here, so its size is limited only by
        // body().
        unwanted = head.status < 200 || head.status > 299 || head.announced_length.value_or(0) > max_body_bytes;
        return true;
    }
    bool body(std::string_view piece) override {
        // The text never grows past max_body_bytes + 1, so this subtraction can't wrap. The one
        // extra byte lets read_limited_body tell a body that is too large from one that exactly
        // fills the cap.
        const std::size_t room = max_body_bytes + 1 - text.size();
        text.append(piece.substr(0, std::min(room, piece.size())));
        return !unwanted && piece.size() <= room;
    }

    HttpAnswer answer{};
    std::string text{};
    bool unwanted = false;
};

std::string described(const platform::HttpFailure& failure) {
    return failure.detail.empty() ? failure.text : failure.text + ": " + failure.detail;
}

class HttpWidgetClient final : public WidgetClient {
public:
    explicit HttpWidgetClient(std::unique_ptr<platform::HttpClient> client) : client_(std::move(client)) {}

    std::expected<HttpAnswer, std::string> get(const std::string& address,
                                               std::span<const std::string> headers) override {
        AnswerSink sink;
        const auto sent = client_->get(address, headers, sink);
        using Kind = platform::HttpFailure::Kind;
        // A Send failure leaves no answer to report, so the whole call fails. A Read failure keeps
        // the status and headers and puts the error in the body, so callers can still judge the
        // status first. Any other kind of failure passes on the text collected so far.
        if (!sent && sent.error().kind == Kind::Send) return std::unexpected(described(sent.error()));
        if (!sent && sent.error().kind == Kind::Read) sink.answer.body = std::unexpected(described(sent.error()));
        else sink.answer.body = std::move(sink.text);
        return std::move(sink.answer);
    }

private:
    std::unique_ptr<platform::HttpClient> client_;
};

}  // namespace

std::string widget_user_agent(const Endpoints& endpoints) { return "Zelvo/0.3 (" + endpoints.contact + ")"; }

std::expected<std::unique_ptr<WidgetClient>, std::string> build_widget_client(const Endpoints& endpoints,
                                                                              const ClientTrust& trust) {
    auto client = platform::make_http_client({.user_agent = widget_user_agent(endpoints),
                                              .connect_limit = std::chrono::milliseconds(connect_timeout_ms),
                                              .request_limit = std::chrono::milliseconds(request_timeout_ms),
                                              .plain_http = true,
                                              .authorities = trust.authorities});
    // The platform's failure is handed on as text, and the client is dereferenced only after this
    // check.
    if (!client) return std::unexpected("client-unavailable: " + client.error());
    return std::make_unique<HttpWidgetClient>(std::move(*client));
}

}  // namespace zelvo::widgets
