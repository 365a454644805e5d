#pragma once
// Private to the core file functions (paths.cpp, documents.cpp): thin wrappers over the
// system calls that ask the fault hook first, and give every failure as an errno code.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/types.h>

#include "core/unique_fd.hpp"

namespace zelvo::file_ops {

using UniqueFd = zelvo::UniqueFd;

[[nodiscard]] std::error_code errno_code(int error_number);

// flags must include O_CLOEXEC.
[[nodiscard]] std::expected<UniqueFd, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                                 mode_t mode = 0);
// Closes and reports close()'s error: on some file systems a failed write shows only there.
[[nodiscard]] std::expected<void, std::error_code> close_file(UniqueFd& fd);
// Up to size bytes; 0 at the end of the file. Retries EINTR.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t size);
// Every byte, retrying EINTR; a write that accepts no bytes is an I/O error.
[[nodiscard]] std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);
[[nodiscard]] std::expected<void, std::error_code> sync(int fd);
// Makes a rename or a new name in the folder durable.
[[nodiscard]] std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);
[[nodiscard]] std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder);
// Replaces an existing target.
[[nodiscard]] std::expected<void, std::error_code> rename_replacing(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to);
// Refuses an existing target with EEXIST, atomically (renameat2 with RENAME_NOREPLACE).
[[nodiscard]] std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to);
// Copies a regular file's bytes and permission bits, replacing the target's contents, and
// flushes the copy to the disk.
[[nodiscard]] std::expected<void, std::error_code> copy_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to);
[[nodiscard]] std::expected<void, std::error_code> remove_file(const std::filesystem::path& path);

// The parent folder, or "." for a bare name.
[[nodiscard]] std::filesystem::path parent_or_current(const std::filesystem::path& path);

}  // namespace zelvo::file_ops
