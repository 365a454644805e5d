#pragma once
// A test hook for the file functions of the core layer (documents and paths): a test
// scripts the next calls of one kind of file operation to fail with a chosen errno, so
// permission denied (EACCES), a full disk (ENOSPC) or a cross-device rename (EXDEV) can be
// reproduced on any machine. The file functions ask take() before each real system call.
//
// Faults are process-wide and thread-safe. When nothing is scripted, take() costs one
// atomic load.
#include <atomic>
#include <cstdint>

namespace zelvo::fs_faults {

// RenameFlag is the renameat2 call with RENAME_NOREPLACE alone, after Rename let the rename
// through: failing it with EINVAL plays a file system without the flag, whose fallback then
// runs for real.
enum class FsOp : std::uint8_t { Open, Read, Write, Fsync, Rename, Mkdir, Copy, Remove, RenameFlag };

// Each kind keeps its own script, consumed one entry per call in the order it was given:
// fail_next(Rename, EXDEV); fail_next(Rename, EIO); fails the next rename with EXDEV and
// the one after it with EIO. pass_next lets one call through, to reach a later one.
void fail_next(FsOp op, int error_number);
void pass_next(FsOp op);
// Forgets every scripted entry of every kind.
void clear();

// Clears the scripts when it is created and when it ends, so a test's leftover faults
// never reach the next test.
class Scope {
public:
    Scope() { clear(); }
    ~Scope() { clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

namespace detail {
extern std::atomic<std::uint32_t> scripted_entries;
int take_scripted(FsOp op);
}  // namespace detail

// The errno this call of op must fail with, or 0 to make the real call.
[[nodiscard]] inline int take(FsOp op) {
    if (detail::scripted_entries.load(std::memory_order_acquire) == 0) [[likely]]
        return 0;
    return detail::take_scripted(op);
}

}  // namespace zelvo::fs_faults
