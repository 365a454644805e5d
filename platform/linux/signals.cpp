#include "platform/signals.hpp"

#include <csignal>

namespace zelvo::platform {

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    // Cannot fail for SIGPIPE with SIG_IGN.
    (void)sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace zelvo::platform
