#pragma once
// Named threads. Every thread the hub starts is named "zelvo-<module>-<role>". The kernel keeps
// only the first 15 bytes of a name (what ps and debuggers show); the full name stays in a
// thread-local that the logs print.
#include <exception>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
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
            if constexpr (std::is_invocable_v<Body&, std::stop_token>) body(std::move(stop));
            else body();
        });
}

// How a thread body ended when an exception escaped it: the exception's description.
struct AbnormalEnd {
    std::string description;
    friend bool operator==(const AbnormalEnd&, const AbnormalEnd&) = default;
};

namespace detail {
[[nodiscard]] AbnormalEnd describe_escaped(std::exception_ptr escaped);
}  // namespace detail

// A named thread whose body's result, or the exception that escaped it, goes to whoever joins
// it. The owner joins it, or abandons it with detach(); destroying a handle still running
// abandons it too.
template <class R>
class ReportingThread {
public:
    ReportingThread(ReportingThread&&) noexcept = default;
    ReportingThread& operator=(ReportingThread&& other) noexcept {
        abandon();
        thread_ = std::move(other.thread_);
        outcome_ = std::move(other.outcome_);
        return *this;
    }
    ~ReportingThread() { abandon(); }

    // Waits for the body: its result, or AbnormalEnd when an exception escaped it.
    [[nodiscard]] std::expected<R, AbnormalEnd> join() {
        thread_.join();
        return std::move(*outcome_);
    }
    void detach() { abandon(); }

    // Made by start_reporting_thread.
    ReportingThread(std::thread thread, std::shared_ptr<std::expected<R, AbnormalEnd>> outcome)
        : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

private:
    void abandon() {
        if (thread_.joinable()) thread_.detach();
    }
    std::thread thread_;
    std::shared_ptr<std::expected<R, AbnormalEnd>> outcome_;
};

// Starts `body` on a thread named "zelvo-<module>-<role>". Fails with the system's text when
// the thread cannot be created.
template <class Body>
[[nodiscard]] std::expected<ReportingThread<std::invoke_result_t<Body&>>, std::string> start_reporting_thread(
    std::string_view module, std::string_view role, Body&& body) {
    using R = std::invoke_result_t<Body&>;
    auto outcome =
        std::make_shared<std::expected<R, AbnormalEnd>>(std::unexpected(AbnormalEnd{"the thread did not run"}));
    try {
        std::thread thread([name = thread_name(module, role), body = std::forward<Body>(body), outcome]() mutable {
            set_current_thread_name(name);
            try {
                if constexpr (std::is_void_v<R>) {
                    body();
                    outcome->emplace();
                } else {
                    *outcome = body();
                }
            } catch (...) {
                *outcome = std::unexpected(detail::describe_escaped(std::current_exception()));
            }
        });
        return ReportingThread<R>(std::move(thread), std::move(outcome));
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

}  // namespace zelvo
