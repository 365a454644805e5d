#pragma once
// The widgets' client over the platform's HTTP client (platform/http_client.hpp): one per
// call, never shared.
#include <expected>
#include <memory>
#include <string>

#include "modules/widgets/widget_fetch.hpp"
#include "modules/widgets/widget_settings.hpp"

namespace zelvo::widgets {

inline constexpr long connect_timeout_ms = 5'000;
inline constexpr long request_timeout_ms = 8'000;

// "Zelvo/0.3 (<contact>)".
[[nodiscard]] std::string widget_user_agent(const Endpoints& endpoints);

// Connect within 5 s, the whole request within 8 s, redirects never followed. Fails with
// "client-unavailable: " and the platform's reason.
[[nodiscard]] std::expected<std::unique_ptr<WidgetClient>, std::string> build_widget_client(
    const Endpoints& endpoints, const ClientTrust& trust = {});

}  // namespace zelvo::widgets
