#pragma once
// What the files app's plan workers share: finished texts from catalogue keys, directory
// streams, small file reads and source files opened without following a link.
#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "apps/shared/beneath.hpp"
#include "apps/shared/plans.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"

namespace zelvo::apps::files {

// What a worker sees of its run inside an item: the stop, and the count of bytes done that the
// operation's progress reads (none: nobody reads it).
struct RunWatch {
    RunStop stop;
    std::atomic<std::uint64_t>* bytes_done = nullptr;
    void done(std::uint64_t bytes) const {
        if (bytes_done != nullptr) bytes_done->fetch_add(bytes);
    }
};

// A directory stream opened with fdopendir, closed with it.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

[[nodiscard]] std::string text(std::string key, Message::Values values = {});
[[nodiscard]] std::string text_with_error(std::string key, const std::error_code& error);
// A step that failed with `error`, told by text_with_error.
[[nodiscard]] std::expected<void, std::string> fail(std::string key, const std::error_code& error);

// A small file read whole, a link at its name not followed.
[[nodiscard]] std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Unicode scalar values of UTF-8 text.
[[nodiscard]] std::size_t character_count(std::string_view text);

// True when anything is at path, links followed (a dangling link is nothing).
[[nodiscard]] bool something_at(const std::filesystem::path& path);

}  // namespace zelvo::apps::files

namespace zelvo::apps::files {

// A source file opened for reading as a regular file; a link at its name is refused (ELOOP),
// a folder gives EISDIR, a device or FIFO EINVAL.
[[nodiscard]] std::expected<file_ops::RegularFile, std::error_code> open_source(const std::filesystem::path& path);

}  // namespace zelvo::apps::files
