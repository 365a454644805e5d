#include "hub/runtime.hpp"

#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "core/threads.hpp"

namespace zelvo::hub {
namespace {

// A pool of threads named "zelvo-hub-<role>-<n>" running one queue of work.
class NamedPool {
public:
    NamedPool(std::string_view role, std::size_t threads) : idle_guard_(queue_.get_executor()) {
        threads_.reserve(threads);
        for (std::size_t n = 0; n < threads; ++n) {
            threads_.emplace_back([this, name = thread_name("hub", std::string(role) + "-" + std::to_string(n))] {
                set_current_thread_name(name);
                queue_.run();
            });
        }
    }
    ~NamedPool() { join(); }
    NamedPool(const NamedPool&) = delete;
    NamedPool& operator=(const NamedPool&) = delete;

    void post(std::move_only_function<void()> work) { asio::post(queue_, std::move(work)); }

    // Lets the threads end once the queued work is done, and waits for them.
    void join() {
        idle_guard_.reset();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

private:
    asio::io_context queue_;
    asio::executor_work_guard<asio::io_context::executor_type> idle_guard_;
    std::vector<std::thread> threads_;
};

}  // namespace

struct Runtime::Pools {
    Pools(std::size_t task_threads, std::size_t blocking_threads)
        : tasks("task", task_threads), blocking("block", blocking_threads) {}
    NamedPool tasks;
    NamedPool blocking;
};

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

Runtime::~Runtime() { shut_down(); }

void Runtime::spawn(std::move_only_function<void()> task) {
    if (tasks_closed_.load()) return;
    pools_->tasks.post(std::move(task));
}

void Runtime::post_blocking(std::move_only_function<void()> job) {
    if (blocking_closed_.load()) return;
    pools_->blocking.post(std::move(job));
}

void Runtime::shut_down() {
    // Tasks may still hand work to the blocking pool, so they finish first.
    tasks_closed_.store(true);
    pools_->tasks.join();
    blocking_closed_.store(true);
    pools_->blocking.join();
}

}  // namespace zelvo::hub
