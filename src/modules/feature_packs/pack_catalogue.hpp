#pragma once
// The checks a fetched catalogue passes before anything of it is used, and the archive
// address of a pack. Pure: the clock and the hub's address come in as arguments.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "modules/feature_packs/pack_documents.hpp"
#include "modules/feature_packs/pack_error.hpp"
#include "modules/updates/updates.hpp"

namespace zelvo::feature_packs {

inline constexpr std::string_view catalogue_path = "v1/channels/stable.json";
inline constexpr std::uint64_t catalogue_size_limit = 2 * 1024 * 1024;
inline constexpr std::string_view catalogue_key_id = "zelvo-feature-packs-v1";
inline constexpr std::string_view shell_version = "0.4.0";
inline constexpr std::int64_t catalogue_window_days = 30;
inline constexpr std::uint64_t max_archive_bytes = 4ULL * 1024 * 1024 * 1024;
inline constexpr std::uint64_t max_expanded_bytes = 8ULL * 1024 * 1024 * 1024;
inline constexpr std::uint64_t max_file_count = 50'000;

// Schema and channel, the revision's form, the validity window against `now`, then every
// pack in order: known, well declared, not repeated.
[[nodiscard]] std::expected<void, FeaturePackError> validate_catalogue(const RemoteCatalogue& catalogue,
                                                                       updates::UtcInstant now,
                                                                       std::string_view hub_base_url);

// One pack's declaration against its built-in row: entry key, versions, digest form, sizes,
// capability labels in order, and last the archive address rule.
[[nodiscard]] std::expected<void, FeaturePackError> check_pack_declaration(const RemotePack& pack,
                                                                           const BuiltInPack& built_in,
                                                                           std::string_view hub_base_url);

// "<hub base URL>/<archivePath>" when the path lies in the pack's own folder on the hub and
// names the pack's digest.
[[nodiscard]] std::expected<std::string, FeaturePackError> pack_archive_url(const RemotePack& pack,
                                                                            std::string_view hub_base_url);

// Exactly 64 ASCII hexadecimal digits of either case.
[[nodiscard]] bool is_sha256_text(std::string_view text);

}  // namespace zelvo::feature_packs
