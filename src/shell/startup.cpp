#include "shell/startup.hpp"

#include "shell/hub.hpp"

namespace zelvo::shell {

std::expected<void, std::string> build_managed_states(StateRegistry& states, const HubConfig& config) {
    // Each service adds its construction here at its place in the start-up order.
    (void)states;
    (void)config;
    return {};
}

}  // namespace zelvo::shell
