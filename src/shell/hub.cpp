#include "shell/hub.hpp"

#include "shell/host.hpp"
#include "shell/startup.hpp"
#include "app_lifecycle.hpp"
#include "apps/shared/intent_views.hpp"
#include "backend_i18n.hpp"
#include "module_manager.hpp"
#include "settings_store.hpp"
#include "tab_self_test.hpp"

namespace zelvo::shell {
namespace {

// Tasks may wait on blocking work, so the blocking pool is the larger one.
constexpr std::size_t task_threads = 4;
constexpr std::size_t blocking_threads = 16;

}  // namespace

Hub::Hub(HubConfig config, EventSink& events, Host* host)
    : config_(std::move(config)),
      runtime_(task_threads, blocking_threads),
      app_(host != nullptr ? AppHandle(states_, runtime_, *host, *host) : AppHandle(states_, runtime_, events)) {}

Hub::~Hub() { runtime_.shut_down(); }

std::expected<std::unique_ptr<Hub>, std::string> Hub::create(const HubConfig& config, EventSink& events) {
    return build(std::unique_ptr<Hub>(new Hub(config, events, nullptr)));
}

std::expected<std::unique_ptr<Hub>, std::string> Hub::create(const HubConfig& config, Host& host) {
    return build(std::unique_ptr<Hub>(new Hub(config, host, &host)));
}

std::expected<std::unique_ptr<Hub>, std::string> Hub::build(std::unique_ptr<Hub> hub) {
    if (auto built = build_managed_states(hub->states_, hub->config_); !built) return std::unexpected(built.error());
    register_all_commands(hub->commands_);
    return hub;
}

void Hub::invoke(Invocation invocation) const { shell::invoke(commands_, app_, std::move(invocation)); }

void register_all_commands(CommandRegistry& commands) {
    // Each module adds its registration here, in the order of the command table.
    apps::register_intent_commands(commands);
    register_module_commands(commands);
    register_i18n_commands(commands);
    register_settings_commands(commands);
    register_lifecycle_commands(commands);
    register_tab_self_test_commands(commands);
    (void)commands;
}

}  // namespace zelvo::shell
