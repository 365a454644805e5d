#include "core/threads.hpp"

#include <array>

#include <pthread.h>

namespace zelvo {
namespace {

// Linux refuses names longer than 15 bytes plus the terminating zero.
constexpr std::size_t kernel_name_limit = 15;

thread_local std::string full_thread_name;

}  // namespace

namespace detail {
AbnormalEnd describe_escaped(std::exception_ptr escaped) {
    try {
        std::rethrow_exception(std::move(escaped));
    } catch (const std::exception& failure) {
        return {failure.what()};
    } catch (...) {
        return {"an exception that is not a std::exception"};
    }
}
}  // namespace detail

std::string thread_name(std::string_view module, std::string_view role) {
    std::string name = "zelvo-";
    name.append(module).append("-").append(role);
    return name;
}

void set_current_thread_name(std::string_view full_name) {
    full_thread_name.assign(full_name);
    const std::string kernel_name = full_thread_name.substr(0, kernel_name_limit);
    // A failure only leaves the kernel's name stale; the logs still carry the full name.
    (void)pthread_setname_np(pthread_self(), kernel_name.c_str());
}

std::string_view current_thread_name() {
    if (full_thread_name.empty()) {
        std::array<char, kernel_name_limit + 1> kernel_name{};
        if (pthread_getname_np(pthread_self(), kernel_name.data(), kernel_name.size()) == 0)
            full_thread_name = kernel_name.data();
    }
    return full_thread_name;
}

}  // namespace zelvo
