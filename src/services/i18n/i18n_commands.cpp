// The locale commands: the interface chooses the active locale and asks for the user's own.
#include "services/i18n/i18n.hpp"

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "platform/environment.hpp"
#include "services/i18n/i18n_contract.hpp"

namespace zelvo::i18n {
namespace {

constexpr auto on_call = hub::bind<>({});
constexpr auto on_environment = hub::bind<platform::Environment>({"environment"});

}  // namespace

void attach_i18n_commands(hub::CommandRegistry& commands) {
    // From the moment the interface can choose a locale, every message speaks in it.
    install_backend_translator();

    // Neither handler holds state that could break; this answers only an exhausted machine.
    auto module = commands.module([] { return std::string("the message catalogue is unavailable"); });

    on_call.attach<i18n_contract, "set_backend_locale">(
        module, [](hub::Call& call) -> hub::Outcome<bool> { return set_locale(TRY(call.arg<std::string>("tag"))); });
    on_environment.attach<i18n_contract, "get_system_locale">(
        module,
        [](platform::Environment& environment) -> hub::Outcome<std::string> { return system_locale(environment); });
}

constinit const hub::ModuleDescriptor i18n_descriptor{.name = "i18n", .attach_commands = attach_i18n_commands};

}  // namespace zelvo::i18n
