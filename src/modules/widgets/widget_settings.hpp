#pragma once
// Where the widgets' four data services are reached, the contact written into the User-Agent
// and whom the client trusts. Build settings (the CMake cache variables ZELVO_WIDGET_*); the test
// tree may point them at fixtures through its environment (widget_settings.cpp).
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::platform {
class Environment;
}

namespace zelvo::widgets {

struct Endpoints {
    std::string forecast{};  // scheme and host (and port), no trailing "/"
    std::string quote{};
    std::string rates{};
    std::string crypto{};
    std::string contact{};
};

// Whom the client trusts: the system's certificate authorities, or the ones in `authorities`.
struct ClientTrust {
    std::optional<std::filesystem::path> authorities{};
};

struct WidgetSettings {
    Endpoints endpoints{};
    ClientTrust trust{};
};

[[nodiscard]] Endpoints built_in_endpoints();

// The build's settings; in the test tree, ZELVO_WIDGET_FORECAST_ENDPOINT, ..._QUOTE_..., ..._RATES_...,
// ..._CRYPTO_... and ZELVO_TEST_HUB_CA replace them when set.
[[nodiscard]] WidgetSettings widget_settings(const platform::Environment& environment);

}  // namespace zelvo::widgets
