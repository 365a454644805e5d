// Preloaded into zelvo by a test (LD_PRELOAD): starts a thread before main that never blocks
// a signal, as libraries that WebKit loads do in a build without the sanitizers.
#include <pthread.h>
#include <unistd.h>

namespace {

void* wait_for_ever(void*) {
    for (;;) ::pause();
}

__attribute__((constructor)) void start_early_thread() {
    pthread_t thread{};
    if (::pthread_create(&thread, nullptr, wait_for_ever, nullptr) == 0) ::pthread_detach(thread);
}

}  // namespace
