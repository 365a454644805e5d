#include "modules/vcam/fault_guard.hpp"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace zelvo::vcam {
namespace {

struct Scope {
    sigjmp_buf jump;
    const char* begin;
    std::size_t size;
    Scope* outer;
};

// Initial-exec: read in the signal handler, where a lazily allocated block is not safe.
__attribute__((tls_model("initial-exec"))) thread_local Scope* volatile active = nullptr;
struct sigaction earlier {};

void pass_on(int signal, siginfo_t* info, void* context) {
    if (earlier.sa_flags & SA_SIGINFO) {
        if (earlier.sa_sigaction) earlier.sa_sigaction(signal, info, context);
        return;
    }
    if (earlier.sa_handler == SIG_DFL || earlier.sa_handler == SIG_IGN) {
        // Returning retries the faulting access, which now meets the default action.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
        return;
    }
    earlier.sa_handler(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    Scope* scope = active;
    const auto* address = static_cast<const char*>(info ? info->si_addr : nullptr);
    if (scope && address >= scope->begin && address < scope->begin + scope->size) siglongjmp(scope->jump, 1);
    pass_on(signal, info, context);
}

void install_once() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &earlier);
    });
}

}  // namespace

bool run_fault_guarded(const void* begin, std::size_t size, void (*body)(void*), void* context) {
    install_once();
    Scope scope{{}, static_cast<const char*>(begin), size, active};
    // No signal mask is saved or restored: the handler runs with SA_NODEFER, so the mask is
    // the same after the jump, and a guarded read costs no system call.
    if (sigsetjmp(scope.jump, 0) != 0) {
        active = scope.outer;
        return false;
    }
    active = &scope;
    body(context);
    active = scope.outer;
    return true;
}

}  // namespace zelvo::vcam
