/*
 * Turns catalogue keys and system errors into finished texts or failed results, and wraps small
 * file operations for the workers. The error helpers build on one another: fail wraps
 * text_with_error, which fills the "error" value and calls text.
 */
#include "apps/files/worker_support.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>

namespace zelvo::apps::files {

std::string text(std::string key, Message::Values values) {
    return render(Message::key(std::move(key), std::move(values)));
}

std::string text_with_error(std::string key, const std::error_code& error) {
    return text(std::move(key), {{"error", error.message()}});
}

std::expected<void, std::string> fail(std::string key, const std::error_code& error) {
    return std::unexpected(text_with_error(std::move(key), error));
}

// Reads until a read returns zero bytes, so the size is never asked for beforehand; an error
// midway discards what was collected.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
    auto file = file_ops::open_regular(AT_FDCWD, path, O_NOFOLLOW);
    if (!file) return std::unexpected(file.error());
    std::string content;
    std::array<char, 4096> buffer{};
    for (;;) {
        auto read = file_ops::read_some(file->fd.get(), buffer.data(), buffer.size());
        if (!read) return std::unexpected(read.error());
        if (*read == 0) return content;
        content.append(buffer.data(), *read);
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", stored as C3 A9, C3
// counts and A9 does not, giving 1.
std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

bool something_at(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace zelvo::apps::files

namespace zelvo::apps::files {

std::expected<file_ops::RegularFile, std::error_code> open_source(const std::filesystem::path& path) {
    return file_ops::open_regular(AT_FDCWD, path, O_NOFOLLOW);
}

}  // namespace zelvo::apps::files
