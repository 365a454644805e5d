#pragma once
// The core's file operations, for the core file functions (paths.cpp, documents.cpp) and the
// apps' shared file code (the walk beneath a folder, the plan runner): thin wrappers over the
// system calls that ask the fault hook first, and give every failure as an errno code.
//
// A name is passed to the kernel as a C string, so a NUL byte inside it would end it early
// and name another file ("..\0" would be ".."): every function here refuses such a name
// with EINVAL before any system call.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::file_ops {

using UniqueFd = zelvo::UniqueFd;

[[nodiscard]] std::error_code errno_code(int error_number);

// True when the kernel would read another name than the one given.
[[nodiscard]] bool has_nul_byte(const std::filesystem::path& name);

// flags must include O_CLOEXEC. Retries EINTR.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                                 mode_t mode = 0);
// The same relative to an open folder (or AT_FDCWD); O_CLOEXEC is added.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_at(int folder, const std::filesystem::path& name, int flags,
                                                               mode_t mode = 0);

struct RegularFile {
    UniqueFd fd;
    std::uint64_t size = 0;  // as fstat gave it when opened
    mode_t mode = 0;
};
// A regular file opened read-only relative to folder (links followed unless extra_flags
// holds O_NOFOLLOW). It is opened without blocking, so a FIFO or a device at the name fails
// at once instead of hanging its reader: EISDIR for a folder, EINVAL for anything else that
// is not a regular file.
[[nodiscard]] std::expected<RegularFile, std::error_code> open_regular(int folder, const std::filesystem::path& name,
                                                                       int extra_flags = 0);

// ".<target_name>.zelvo-parcial-<pid>-<counter>": the name a copy grows under beside its
// target before it is renamed over it.
[[nodiscard]] std::string staging_name(std::string_view target_name, std::uint64_t counter);

// Names for a new file, from a counter value.
using NameFor = std::function<std::string(std::uint64_t counter)>;
struct NewFile {
    UniqueFd fd;
    std::string name;  // as name_for gave it
};
// Creates name_for(next_file_counter()) relative to folder (or AT_FDCWD) with
// O_CREAT|O_EXCL|O_NOFOLLOW added to flags. The counter restarts with every run, so a name
// may be held by a file an earlier run left after a crash: a taken name moves on to the next
// counter value; each taken name is a distinct file, so the search ends.
[[nodiscard]] std::expected<NewFile, std::error_code> create_new_file(int folder, const NameFor& name_for, int flags,
                                                                      mode_t mode);

// Closes and reports close()'s error: on some file systems a failed write shows only there.
[[nodiscard]] std::expected<void, std::error_code> close_file(UniqueFd& fd);
// Up to size bytes; 0 at the end of the file. Retries EINTR.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size);
// The same from `offset`, the file's position left where it was (pread).
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some_at(int fd, char* buffer, std::size_t size,
                                                                       std::uint64_t offset);
// Every byte, retrying EINTR; a write that accepts no bytes is an I/O error.
[[nodiscard]] std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);
[[nodiscard]] std::expected<void, std::error_code> sync(int fd);
// Asks the kernel to start writing bytes [offset, offset + length) of fd to the disk and
// waits for nothing (sync_file_range): only a hint, so a later sync finds less left to write.
// It durably writes nothing and reports nothing; sync still has to follow.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);
// Makes a rename or a new name in the folder durable.
[[nodiscard]] std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);
// Flushes everything written on the file system that holds `fd` (syncfs): one flush for many
// files instead of one each. Asks the fault hook as a flush.
[[nodiscard]] std::expected<void, std::error_code> sync_file_system(int fd);
[[nodiscard]] std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder);
// One folder with these permission bits (less the umask); an existing folder is success.
[[nodiscard]] std::expected<void, std::error_code> create_folder(const std::filesystem::path& folder, mode_t mode);

// Replaces an existing target.
[[nodiscard]] std::expected<void, std::error_code> rename_replacing(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to);
[[nodiscard]] std::expected<void, std::error_code> rename_replacing_at(int from_folder,
                                                                       const std::filesystem::path& from, int to_folder,
                                                                       const std::filesystem::path& to);
// Refuses an existing target with EEXIST, atomically: renameat2 with RENAME_NOREPLACE, or,
// on a file system that has no such flag (NFS, 9p, CephFS and many FUSE file systems answer
// EINVAL), a hard link, which fails with EEXIST in the same way, then the removal of from.
// A from that cannot be removed after the link stays beside the published target.
[[nodiscard]] std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                                     const std::filesystem::path& to);
[[nodiscard]] std::expected<void, std::error_code> rename_no_replace_at(int from_folder,
                                                                        const std::filesystem::path& from,
                                                                        int to_folder, const std::filesystem::path& to);

// Copies at most `limit` bytes of from (read from its current offset) to to, inside the
// kernel where it can (copy_file_range), otherwise through a large buffer, and answers how
// many it copied: fewer than `limit` when from ended first. Asks the fault hook as a copy.
[[nodiscard]] std::expected<std::uint64_t, std::error_code> copy_bytes(int from, int to, std::uint64_t limit);
// The process's file-creation mask, read from /proc (077 when it cannot be read).
[[nodiscard]] mode_t creation_mask();
// The permission bits a copy of a file of this mode gets: read, write and execute less the
// file-creation mask, never set-user-ID, set-group-ID or sticky. A caller making many copies
// reads the mask once and passes it.
[[nodiscard]] mode_t copy_permissions(mode_t source_mode, mode_t mask = creation_mask());
// Copies a regular file (at most the size it had when opened) to a new file created under
// the first free staging name (see create_new_file) with copy_permissions, flushes it to the
// disk and answers its name. On failure no staging file is left.
[[nodiscard]] std::expected<std::string, std::error_code> copy_file(const std::filesystem::path& from,
                                                                    const NameFor& staging_name);
[[nodiscard]] std::expected<void, std::error_code> remove_file(const std::filesystem::path& path);
// The same for a name inside an open folder, so the name cannot be steered elsewhere.
[[nodiscard]] std::expected<void, std::error_code> remove_file_at(int folder, const std::filesystem::path& name);

// The parent folder, or "." for a bare name.
[[nodiscard]] std::filesystem::path parent_or_current(const std::filesystem::path& path);

}  // namespace zelvo::file_ops
