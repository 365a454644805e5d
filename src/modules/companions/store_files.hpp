#pragma once
// Reading and replacing the companion files: one JSON record per file in the companions
// folder, read whole under an 8 MiB limit (links followed, only regular files) and replaced
// atomically, pretty-printed with two spaces. A missing file reads as the record's default
// (its default-constructed value). Failures are the store's messages, with the system's or
// the reader's description as {error}.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/message.hpp"
#include "modules/companions/companion_projection.hpp"

namespace zelvo::companions {

inline constexpr std::uint64_t store_read_limit = 8 * 1024 * 1024;

// The file's text; nothing when the file, or a folder on its path, does not exist.
[[nodiscard]] std::expected<std::optional<std::string>, Message> read_store_text(const std::filesystem::path& path);

// The message of a text the record's reader refused.
[[nodiscard]] Message unrecognised_store_text(const json::ReadError& error);

template <class Record>
[[nodiscard]] std::expected<Record, Message> read_store_file(const std::filesystem::path& path) {
    auto text = read_store_text(path);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return Record{};
    auto record = json::read_text<Record>(**text, companion_parse_limits);
    if (!record) return std::unexpected(unrecognised_store_text(record.error()));
    return std::move(*record);
}

// Writes `value` pretty-printed over the file, through a temporary sibling that is renamed
// into place, creating the folder first.
[[nodiscard]] std::expected<void, Message> write_store_value(const std::filesystem::path& path,
                                                             const json::Value& value);

template <class Record>
[[nodiscard]] std::expected<void, Message> write_store_file(const std::filesystem::path& path, const Record& record) {
    return write_store_value(path, json::to_value(record));
}

}  // namespace zelvo::companions
