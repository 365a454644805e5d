#pragma once
// Unpacking a game's payload archive into a fresh staging folder beside its installed
// versions. Every entry name passes fixed rules before anything is written (the rules of the
// hub's other platform are kept as text rules here: drive letters, colons, reserved device
// names, trailing dots), links are refused, and the number of entries and the declared
// sizes are bounded; no entry is given more bytes than it declares. A file is unpacked as a
// program (0755) when its entry was written on a Unix host with an execute bit, else as data (0644).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "modules/games/game_install_error.hpp"

namespace zelvo::games {

class GameInstallController;

struct ArchiveLimits {
    std::uint64_t max_entries = 100'000;
    std::uint64_t max_total_bytes = 8ULL << 30;
    std::uint64_t max_entry_bytes = 4ULL << 30;
    std::size_t max_depth = 32;
    std::size_t max_name_bytes = 512;
};

// The copy buffer, and how often a cancel request is looked at while an entry is copied.
inline constexpr std::size_t archive_copy_piece = 256 * 1024;

// A name with "/" as separator: accepted, or the rule it breaks (512 bytes and 32 segments).
[[nodiscard]] std::expected<void, std::string> check_archive_entry_name(std::string_view name);

// Whether `path`, once normalised, is `folder` followed by at least one more component,
// compared component by component without touching the disk.
[[nodiscard]] bool lies_below(const std::filesystem::path& folder, const std::filesystem::path& path);

// ".<version>-staging-<pid>"
[[nodiscard]] std::string staging_folder_name(std::string_view version);

// Unpacks `archive` into versions/<staging name>, made afresh; the filled folder's path.
// Looks at the game's cancel request before each entry and each piece of its data. On every
// failure the staging folder is removed again, except an error of the final link check.
[[nodiscard]] std::expected<std::filesystem::path, GameInstallError> extract_payload_archive(
    const std::filesystem::path& archive, const std::filesystem::path& versions, std::string_view staging_name,
    const ArchiveLimits& limits, const GameInstallController& controller, std::string_view game_id);

}  // namespace zelvo::games
