// The locale commands: the interface chooses the active locale and asks for the user's own.
#include "backend_i18n.hpp"

#include <nlohmann/json.hpp>

#include "platform/linux/linux_environment.hpp"
#include "shell/dispatcher.hpp"

namespace zelvo {

void register_i18n_commands(shell::CommandRegistry& commands) {
    // From the moment the interface can choose a locale, every message speaks in it.
    install_backend_translator();

    // Neither handler holds state that could break; this answers only an exhausted machine.
    auto module = commands.module([] { return std::string("the message catalogue is unavailable"); });

    module.attach("set_backend_locale", [](shell::Call& call) -> shell::Reply {
        auto tag = call.arg<std::string>("tag");
        if (!tag) return std::unexpected(tag.error());
        return json::Value(set_locale(std::move(*tag)));
    });

    module.attach("get_system_locale", [](shell::Call&) -> shell::Reply {
        const platform::LinuxEnvironment environment;
        return json::Value(system_locale(environment));
    });
}

}  // namespace zelvo
