#pragma once
// The asynchronous runtime: asynchronous commands run as tasks on its worker threads;
// work that blocks (files, devices, processes, the network) goes to its blocking pool so
// it does not hold up other tasks.
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace zelvo::hub {

class Runtime {
public:
    Runtime(std::size_t task_threads, std::size_t blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Starts a detached task; no one waits for it.
    void spawn(std::move_only_function<void()> task);

    // Runs `work` on the blocking pool; the caller may wait for its result.
    template <class F>
    [[nodiscard]] auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
        using Result = std::invoke_result_t<F>;
        std::packaged_task<Result()> packaged(std::forward<F>(work));
        auto result = packaged.get_future();
        post_blocking([packaged = std::move(packaged)]() mutable { packaged(); });
        return result;
    }

    // Waits for every started task and blocking job to finish; later spawns are dropped
    // at once (a dropped spawn_blocking future reports a broken promise, never hangs).
    void shut_down();

private:
    void post_blocking(std::move_only_function<void()> job);
    struct Pools;
    std::unique_ptr<Pools> pools_;
    std::atomic<bool> tasks_closed_{false};
    std::atomic<bool> blocking_closed_{false};
};

}  // namespace zelvo::hub
