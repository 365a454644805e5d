/*
 * Carries work from any thread to the GTK main thread through a mutex-guarded deque and a GLib
 * idle source. Draining and closing both swap the deque out and run the batch with the lock
 * released, so work may itself post more.
 */
#include "webview/main_queue.hpp"

#include <glib.h>

namespace zelvo::webview {

void MainQueue::set_main_thread(std::thread::id id) {
    std::scoped_lock lock(mutex_);
    main_ = id;
}

bool MainQueue::on_main() const {
    std::scoped_lock lock(mutex_);
    return main_ == std::this_thread::get_id();
}

bool MainQueue::post(Work work) {
    std::scoped_lock lock(mutex_);
    if (closed_) return false;
    work_.push_back(std::move(work));
    // One pending source serves all posts made until it drains.
    if (!scheduled_) {
        scheduled_ = true;
        // The idle source keeps the queue alive until it has run.
        auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain();
                return G_SOURCE_REMOVE;
            },
            self, [](gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    }
    return true;
}

bool MainQueue::run_or_post(Work work) {
    if (on_main()) {
        work();
        return true;
    }
    return post(std::move(work));
}

void MainQueue::drain() {
    std::deque<Work> batch;
    {
        std::scoped_lock lock(mutex_);
        batch.swap(work_);
        // Cleared under the same lock as the swap, so a post arriving while the batch runs
        // schedules a new source.
        scheduled_ = false;
    }
    for (auto& work : batch) work();
}

void MainQueue::close() {
    std::deque<Work> rest;
    {
        std::scoped_lock lock(mutex_);
        // Set together with the swap: a racing post is either refused or ends up in `rest`, and is
        // not left behind unrun.
        closed_ = true;
        rest.swap(work_);
    }
    for (auto& work : rest) work();
}

}  // namespace zelvo::webview
