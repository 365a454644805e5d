#pragma once
// Named threads. Every thread the hub starts is named "zelvo-<module>-<role>". The kernel keeps
// only the first 15 bytes of a name (what ps and debuggers show); the full name stays in a
// thread-local that the logs print.
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace zelvo {

// "zelvo-<module>-<role>".
[[nodiscard]] std::string thread_name(std::string_view module, std::string_view role);

// Names the calling thread: the kernel gets the first 15 bytes, current_thread_name() the whole.
void set_current_thread_name(std::string_view full_name);

// The full name given to the calling thread; for a thread never named, the name the kernel
// holds for it. The view stays valid on this thread until the thread is named again.
[[nodiscard]] std::string_view current_thread_name();

// Starts a std::jthread named "zelvo-<module>-<role>" before `body` runs. `body` may take the
// thread's std::stop_token as its only argument; the owner requests stop and joins.
template <class Body>
[[nodiscard]] std::jthread start_named_thread(std::string_view module, std::string_view role, Body&& body) {
    return std::jthread(
        [name = thread_name(module, role), body = std::forward<Body>(body)](std::stop_token stop) mutable {
            set_current_thread_name(name);
            if constexpr (std::is_invocable_v<Body&, std::stop_token>)
                body(std::move(stop));
            else
                body();
        });
}

}  // namespace zelvo
