#pragma once
// A scripted widget client: answers each request from a table of address fragments, and keeps
// what it was asked.
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modules/widgets/widget_fetch.hpp"
#include "modules/widgets/widget_settings.hpp"

namespace zelvo::widgets::testing {

inline Endpoints fixture_endpoints() {
    return {.forecast = "https://forecast.test",
            .quote = "https://quote.test",
            .rates = "https://rates.test",
            .crypto = "https://crypto.test",
            .contact = "ops@zelvo.test"};
}

// A 200 answer from `host` with `body`.
inline HttpAnswer ok_answer(std::string host, std::string body) {
    return {.status = 200, .host = std::move(host), .announced_length = body.size(), .body = std::move(body)};
}

struct Request {
    std::string address;
    std::vector<std::string> headers;
};

class FakeClient final : public WidgetClient {
public:
    struct Script {
        std::string fragment;  // the first script whose fragment the address holds answers it
        std::expected<HttpAnswer, std::string> answer;
    };

    explicit FakeClient(std::vector<Script> scripts, std::vector<Request>* log = nullptr)
        : scripts_(std::move(scripts)), log_(log) {}

    std::expected<HttpAnswer, std::string> get(const std::string& address,
                                               std::span<const std::string> headers) override {
        if (log_ != nullptr) log_->push_back({address, {headers.begin(), headers.end()}});
        for (const auto& script : scripts_)
            if (address.find(script.fragment) != std::string::npos) return script.answer;
        return std::unexpected("no script for " + address);
    }

private:
    std::vector<Script> scripts_;
    std::vector<Request>* log_;
};

}  // namespace zelvo::widgets::testing
