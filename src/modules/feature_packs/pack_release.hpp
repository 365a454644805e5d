#pragma once
// What decides whether a pack's release folder may be trusted: the archive's safety rules
// while it is unpacked (entry count, declared sizes, no links, every name inside the
// folder, files created new), then the folder against its manifest and the catalogue
// entry, file by file. Blocking; nothing here deletes what it did not create.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "modules/feature_packs/pack_documents.hpp"
#include "modules/feature_packs/pack_error.hpp"

namespace zelvo::feature_packs {

inline constexpr std::uint64_t max_archive_entries = 50'001;
inline constexpr std::size_t max_relative_path_bytes = 480;
inline constexpr std::string_view manifest_name = "zelvo-pack.json";

// A plain relative path: not empty, no root, drive or share, no "." at its start and no
// ".." anywhere ("/" and "\" both separate), at most 480 bytes. InvalidArchive otherwise.
[[nodiscard]] std::expected<void, FeaturePackError> check_pack_relative_path(std::string_view path);

// One path component that names something in its folder: not empty, no separator, not "."
// or "..", no drive, no NUL.
[[nodiscard]] bool is_plain_name(std::string_view name);

// Where an archive entry's name lands inside the release, "/"-separated: a leading drive,
// share or root is dropped, "." and empty segments skipped, ".." takes the segment before
// it, and no segment may begin with a drive. InvalidArchive with detailPathOutsidePack when
// the name holds a NUL byte or climbs out, with invalidFilePath when nothing is left or more
// than 480 bytes.
[[nodiscard]] std::expected<std::string, FeaturePackError> pack_entry_path(std::string_view name);

// The file's size, then its SHA-256 against the expected hex text (either case):
// HashMismatch, or InvalidArchive with the system's text when it cannot be read.
[[nodiscard]] std::expected<void, FeaturePackError> verify_pack_file(const std::filesystem::path& path,
                                                                     std::string_view sha256, std::uint64_t size);

// Adds the "/"-separated path, relative to root, of every file under folder; a link
// anywhere is refused.
[[nodiscard]] std::expected<void, FeaturePackError> collect_release_inventory(const std::filesystem::path& root,
                                                                              const std::filesystem::path& folder,
                                                                              std::set<std::string>& paths);

// The release folder against its manifest and the catalogue entry: the manifest's facts,
// exactly the listed files and no others, each of its size and digest, and the total with
// the manifest itself equal to expandedSizeBytes.
[[nodiscard]] std::expected<void, FeaturePackError> verify_release(const std::filesystem::path& folder,
                                                                   const RemotePack& pack);

// Unpacks the archive into `target` (an existing empty folder) under the safety rules, then
// verify_release of it.
[[nodiscard]] std::expected<void, FeaturePackError> extract_pack_archive(const std::filesystem::path& archive,
                                                                         const std::filesystem::path& target,
                                                                         const RemotePack& pack);

}  // namespace zelvo::feature_packs
