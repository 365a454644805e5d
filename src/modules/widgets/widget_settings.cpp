// The widgets' settings; in the test tree also its test face (widget_settings.hpp).
#include "modules/widgets/widget_settings.hpp"

#include "modules/widgets/widget_defaults.hpp"
#include "platform/environment.hpp"

namespace zelvo::widgets {

// The starting values for widget_settings, which replaces single fields of them in the test face.
Endpoints built_in_endpoints() {
    return {.forecast = defaults::forecast_endpoint,
            .quote = defaults::quote_endpoint,
            .rates = defaults::rates_endpoint,
            .crypto = defaults::crypto_endpoint,
            .contact = defaults::contact};
}

// The environment is read only when the test face is compiled in; otherwise the parameter goes
// unused and the built-in endpoints stand.
WidgetSettings widget_settings([[maybe_unused]] const platform::Environment& environment) {
    WidgetSettings settings{.endpoints = built_in_endpoints()};
#ifdef ZELVO_WIDGETS_TEST_FACE
    const auto replace = [&](std::string& value, std::string_view variable) {
        // A variable that is unset or empty leaves the built-in value in place.
        if (auto given = environment.get(variable); given && !given->empty()) value = *given;
    };
    // Each address is replaced on its own, so a test can redirect one service and leave the
    // others. The contact has no variable.
    replace(settings.endpoints.forecast, "ZELVO_WIDGET_FORECAST_ENDPOINT");
    replace(settings.endpoints.quote, "ZELVO_WIDGET_QUOTE_ENDPOINT");
    replace(settings.endpoints.rates, "ZELVO_WIDGET_RATES_ENDPOINT");
    replace(settings.endpoints.crypto, "ZELVO_WIDGET_CRYPTO_ENDPOINT");
    if (auto authorities = environment.get("ZELVO_TEST_HUB_CA"); authorities && !authorities->empty())
        settings.trust.authorities = *authorities;
#endif
    return settings;
}

}  // namespace zelvo::widgets
