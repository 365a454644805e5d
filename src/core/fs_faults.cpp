/*
 * Keeps one queue of scripted errors per kind of file operation, all behind a single mutex. Tests
 * fill the queues, take_scripted empties them from the front, and an atomic count of all entries
 * lets take() skip the lock when it is zero.
 */
#include "core/fs_faults.hpp"

#include <array>
#include <cassert>
#include <deque>
#include <mutex>

namespace zelvo::fs_faults {
namespace {

// Relies on RenameFlag being the last enumerator: 8 + 1 gives 9 queues.
constexpr std::size_t op_count = static_cast<std::size_t>(FsOp::RenameFlag) + 1;

struct Scripts {
    std::mutex mutex;
    // Per kind: the errno for each upcoming call, 0 for a call that passes.
    std::array<std::deque<int>, op_count> upcoming;
};

Scripts& scripts() {
    static Scripts instance;
    return instance;
}

void push(FsOp op, int error_number) {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    s.upcoming[static_cast<std::size_t>(op)].push_back(error_number);
    detail::scripted_entries.fetch_add(1, std::memory_order_release);
}

}  // namespace

namespace detail {

std::atomic<std::uint32_t> scripted_entries{0};

int take_scripted(FsOp op) {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    auto& queue = s.upcoming[static_cast<std::size_t>(op)];
    // The count covers every kind, so this kind's queue may well be empty.
    if (queue.empty()) return 0;
    const int error_number = queue.front();
    queue.pop_front();
    scripted_entries.fetch_sub(1, std::memory_order_release);
    return error_number;
}

}  // namespace detail

void fail_next(FsOp op, int error_number) {
    assert(error_number > 0);  // 0 would read as "let this call pass"
    push(op, error_number);
}

void pass_next(FsOp op) { push(op, 0); }

void clear() {
    Scripts& s = scripts();
    const std::lock_guard lock(s.mutex);
    for (auto& queue : s.upcoming) queue.clear();
    // Reset under the lock, so the count agrees with the emptied queues.
    detail::scripted_entries.store(0, std::memory_order_release);
}

}  // namespace zelvo::fs_faults
