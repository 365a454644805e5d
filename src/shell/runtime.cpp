#include "shell/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace zelvo::shell {

struct Runtime::Pools {
    Pools(std::size_t task_threads, std::size_t blocking_threads) : tasks(task_threads), blocking(blocking_threads) {}
    asio::thread_pool tasks;
    asio::thread_pool blocking;
};

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads, blocking_threads)) {}

Runtime::~Runtime() { shut_down(); }

void Runtime::spawn(std::move_only_function<void()> task) {
    if (tasks_closed_.load()) return;
    asio::post(pools_->tasks, std::move(task));
}

void Runtime::post_blocking(std::move_only_function<void()> job) {
    if (blocking_closed_.load()) return;
    asio::post(pools_->blocking, std::move(job));
}

void Runtime::shut_down() {
    // Tasks may still hand work to the blocking pool, so they finish first.
    tasks_closed_.store(true);
    pools_->tasks.join();
    blocking_closed_.store(true);
    pools_->blocking.join();
}

}  // namespace zelvo::shell
