#pragma once
// Work handed to the GTK main thread from any thread, run in the order it was posted, while
// the event loop runs. After close() nothing more is accepted, so a thread that waits for the
// main thread is told the loop has ended instead of waiting forever.
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace zelvo::webview {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    // The thread that runs the GTK loop; the constructing thread until told otherwise.
    MainQueue() : main_(std::this_thread::get_id()) {}
    void set_main_thread(std::thread::id id);
    [[nodiscard]] bool on_main() const;

    using Work = std::move_only_function<void()>;

    // Queues `work` for the main thread; false, dropping it, once the queue is closed.
    bool post(Work work);
    // Runs `work` at once on the main thread, else posts it.
    bool run_or_post(Work work);

    // Runs `work`, which answers a std::expected<T, std::string>, on the main thread and
    // waits for its answer (inline when already there). Fails with `loop_ended_text` when
    // the loop has ended.
    template <class F, class R = std::invoke_result_t<F&>>
    R call(F work) {
        if (on_main()) return work();
        std::packaged_task<R()> task(std::move(work));
        auto result = task.get_future();
        if (!post([task = std::move(task)] mutable { task(); })) return std::unexpected(std::string(loop_ended_text));
        return result.get();
    }

    // Refuses later posts and runs, on the calling (main) thread, what was posted before.
    void close();

    static constexpr std::string_view loop_ended_text = "the window event loop has ended";

private:
    void drain();

    mutable std::mutex mutex_;
    std::thread::id main_;
    std::deque<Work> work_;
    bool scheduled_ = false;
    bool closed_ = false;
};

}  // namespace zelvo::webview
