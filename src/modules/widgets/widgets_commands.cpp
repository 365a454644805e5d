// The widgets' one command and the module's descriptor. No managed state: the forecast cache is
// the process's own.
#include "core/clock.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/widgets/widget_client.hpp"
#include "modules/widgets/widget_service.hpp"
#include "modules/widgets/widgets.hpp"
#include "modules/widgets/widgets_contract.hpp"
#include "platform/environment.hpp"

namespace zelvo::widgets {
namespace {

// Builds a fresh context for each request and runs the whole fetch on the worker thread that calls
// it. What outlives the request is the process's forecast cache and the two clocks, which the
// context points to rather than owns.
WidgetDataReply answer(const std::string& kind, const std::string& params_json, const WidgetSettings& settings) {
    // Static, because the context stores their addresses; the language lets one thread construct
    // them even when several workers arrive first together.
    static const SystemWallClock now;
    static const MonotonicClock monotonic;
    const WidgetContext context{
        .endpoints = settings.endpoints,
        .build_client =
            [trust = settings.trust](const Endpoints& endpoints) { return build_widget_client(endpoints, trust); },
        .cache = &process_forecast_cache(),
        .now = &now,
        .monotonic = &monotonic,
    };
    return fetch_widget_data(kind, params_json, context);
}

constexpr auto on_environment = hub::bind<platform::Environment>({"environment"});

void attach_widgets_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return std::string("widget-worker-failed: the widget data is unavailable"); });
    on_environment.attach<widgets_contract, "get_widget_data">(
        module, [](hub::Call& call, platform::Environment& environment) -> hub::Outcome<WidgetDataReply> {
            // A missing or unreadable argument ends the call here, before any settings are read or
            // work is queued.
            auto kind = TRY(call.arg<std::string>("kind"));
            auto params_json = TRY(call.arg<std::string>("paramsJson"));
            // The settings are read while the closure is being built, on the calling thread, so
            // the worker carries its own values and no reference to the environment.
            return hub::on_blocking_pool(
                call,
                [kind = std::move(kind), params_json = std::move(params_json),
                 settings = widget_settings(environment)] { return answer(kind, params_json, settings); },
                hub::WorkerText::prefix("widget-worker-failed: "));
        });
}

}  // namespace

constinit const hub::ModuleDescriptor widgets_descriptor{
    .name = "widgets",
    .attach_commands = attach_widgets_commands,
};

}  // namespace zelvo::widgets
