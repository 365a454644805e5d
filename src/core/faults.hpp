#pragma once
// Planted faults for tests. Code that makes a system call a test may need to fail asks take()
// at a named fault point first: the core file functions at their file operations (FsOp), the
// media port's back-end at each platform call it makes ("MFStartup",
// "IMFSourceReader::ReadSample", ...). A test scripts the next calls at a point to fail with
// a chosen code (an errno for a file operation, a platform status for a media call), so
// permission denied, a full disk, a cross-device rename or a failing decoder can be reproduced
// on any machine; or it runs an action just before a given call, to act in the middle of an
// operation.
//
// Scripts are process-wide and thread-safe. When nothing is scripted, take() costs one atomic
// load.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zelvo::faults {

// Each point keeps its own script, consumed one entry per call in the order it was given:
// fail_next(p, EXDEV); fail_next(p, EIO); fails the next call at p with EXDEV and the one
// after it with EIO. pass_next lets one call through, to reach a later one. A code is never 0.
void fail_next(std::string_view point, int code);
void pass_next(std::string_view point);
// Runs the action just before the nth call at that point from now (n from 1); the call itself
// then goes on as it would (failing only when a failure is scripted for it too). The action
// may script further calls.
void run_before_call(std::string_view point, std::uint64_t nth, std::function<void()> action);
// Forgets every scripted entry of every point.
void clear();

// Clears the scripts when it is created and when it ends, so a test's leftover faults never
// reach the next test.
class Scope {
public:
    Scope() { clear(); }
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

namespace detail {
extern std::atomic<std::uint32_t> scripted_entries;
int take_scripted(std::string_view point);
}  // namespace detail

// The code this call at the point must fail with, or 0 to make the real call.
[[nodiscard]] inline int take(std::string_view point) {
    if (detail::scripted_entries.load(std::memory_order_acquire) == 0) [[likely]]
        return 0;
    return detail::take_scripted(point);
}

// The file operations of the core layer, each a fault point of its own. RenameFlag is the
// renameat2 call with RENAME_NOREPLACE alone, after Rename let the rename through: failing it
// with EINVAL plays a file system without the flag, whose fallback then runs for real.
enum class FsOp : std::uint8_t { Open, Read, Write, Fsync, Rename, Mkdir, Copy, Remove, RenameFlag };

[[nodiscard]] constexpr std::string_view point_of(FsOp op) {
    switch (op) {
        case FsOp::Open: return "open";
        case FsOp::Read: return "read";
        case FsOp::Write: return "write";
        case FsOp::Fsync: return "fsync";
        case FsOp::Rename: return "rename";
        case FsOp::Mkdir: return "mkdir";
        case FsOp::Copy: return "copy";
        case FsOp::Remove: return "remove";
        case FsOp::RenameFlag: return "renameat2 RENAME_NOREPLACE";
    }
    return "open";
}

inline void fail_next(FsOp op, int error_number) { fail_next(point_of(op), error_number); }
inline void pass_next(FsOp op) { pass_next(point_of(op)); }
// The errno this call of op must fail with, or 0 to make the real call.
[[nodiscard]] inline int take(FsOp op) { return take(point_of(op)); }

}  // namespace zelvo::faults
