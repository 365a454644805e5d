#include "shell/hub.hpp"

#include "hub/host.hpp"
#include "shell/module_list.hpp"
#include "shell/startup.hpp"

namespace zelvo::shell {
namespace {

// Tasks may wait on blocking work, so the blocking pool is the larger one.
constexpr std::size_t task_threads = 4;
constexpr std::size_t blocking_threads = 16;

}  // namespace

Hub::Hub(HubConfig config, hub::EventSink& events, hub::Host* host)
    : config_(std::move(config)),
      runtime_(task_threads, blocking_threads),
      app_(host != nullptr ? hub::AppHandle(states_, runtime_, *host, *host)
                           : hub::AppHandle(states_, runtime_, events)) {}

Hub::~Hub() { runtime_.shut_down(); }

std::expected<std::unique_ptr<Hub>, std::string> Hub::create(const HubConfig& config, hub::EventSink& events) {
    return build(std::unique_ptr<Hub>(new Hub(config, events, nullptr)));
}

std::expected<std::unique_ptr<Hub>, std::string> Hub::create(const HubConfig& config, hub::Host& host) {
    return build(std::unique_ptr<Hub>(new Hub(config, host, &host)));
}

std::expected<std::unique_ptr<Hub>, std::string> Hub::build(std::unique_ptr<Hub> hub) {
    if (auto built = build_managed_states(hub->states_, hub->config_); !built) return std::unexpected(built.error());
    attach_all_commands(hub->commands_);
    return hub;
}

void Hub::invoke(hub::Invocation invocation) const { hub::invoke(commands_, app_, std::move(invocation)); }

void attach_all_commands(hub::CommandRegistry& commands) {
    for (const hub::ModuleDescriptor* module : modules_in_startup_order())
        if (module->attach_commands != nullptr) module->attach_commands(commands);
}

}  // namespace zelvo::shell
