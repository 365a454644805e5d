#pragma once
// The feature packs' documents: the signed catalogue's body and its pack entries (also the
// descriptor an offline check reads), a release's manifest "zelvo-pack.json" and the pack's
// activation record "current.json". The readers check form only (keys, types, ranges);
// what the values must be is judged where they are used. All are read strictly: unknown,
// repeated and missing members, null and anything after the document are refused with the
// reader's message and position.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json_table.hpp"

namespace zelvo::feature_packs {

struct RemotePack {
    std::string id{};
    std::string entry_key{};
    std::string version{};
    std::string minimum_shell_version{};
    std::string archive_path{};
    std::uint64_t archive_size_bytes = 0;
    std::string archive_sha256{};
    std::uint64_t expanded_size_bytes = 0;
    std::uint64_t file_count = 0;
    std::vector<std::string> capabilities{};
    friend bool operator==(const RemotePack&, const RemotePack&) = default;
};

constexpr auto json_record(json::For<RemotePack>) {
    using json::field;
    using R = RemotePack;
    return json::record("RemotePack", field("id", &R::id), field("entryKey", &R::entry_key),
                        field("version", &R::version), field("minimumShellVersion", &R::minimum_shell_version),
                        field("archivePath", &R::archive_path), field("archiveSizeBytes", &R::archive_size_bytes),
                        field("archiveSha256", &R::archive_sha256), field("expandedSizeBytes", &R::expanded_size_bytes),
                        field("fileCount", &R::file_count), field("capabilities", &R::capabilities))
        .with(json::ArrayForm::Accept);
}

struct RemoteCatalogue {
    std::uint32_t schema_version = 0;
    std::string revision{};
    std::string channel{};
    std::string generated_at{};
    std::string expires_at{};
    std::vector<RemotePack> packs{};
    friend bool operator==(const RemoteCatalogue&, const RemoteCatalogue&) = default;
};

constexpr auto json_record(json::For<RemoteCatalogue>) {
    using json::field;
    using R = RemoteCatalogue;
    return json::record("RemoteCatalogue", field("schemaVersion", &R::schema_version), field("revision", &R::revision),
                        field("channel", &R::channel), field("generatedAt", &R::generated_at),
                        field("expiresAt", &R::expires_at), field("packs", &R::packs))
        .with(json::ArrayForm::Accept);
}

struct ArchiveFile {
    std::string path{};
    std::uint64_t size_bytes = 0;
    std::string sha256{};
    friend bool operator==(const ArchiveFile&, const ArchiveFile&) = default;
};

constexpr auto json_record(json::For<ArchiveFile>) {
    using json::field;
    return json::record("ArchiveFile", field("path", &ArchiveFile::path), field("sizeBytes", &ArchiveFile::size_bytes),
                        field("sha256", &ArchiveFile::sha256));
}

struct ArchiveManifest {
    std::uint32_t schema_version = 0;
    std::string pack_id{};
    std::string entry_key{};
    std::string version{};
    std::string source_release_id{};
    std::string source_release_sha256{};
    std::vector<ArchiveFile> files{};
    friend bool operator==(const ArchiveManifest&, const ArchiveManifest&) = default;
};

constexpr auto json_record(json::For<ArchiveManifest>) {
    using json::field;
    using R = ArchiveManifest;
    return json::record("ArchiveManifest", field("schemaVersion", &R::schema_version), field("packId", &R::pack_id),
                        field("entryKey", &R::entry_key), field("version", &R::version),
                        field("sourceReleaseId", &R::source_release_id),
                        field("sourceReleaseSha256", &R::source_release_sha256), field("files", &R::files));
}

struct ActivationState {
    std::uint32_t schema_version = 0;
    std::string pack_id{};
    std::string version{};
    std::string current_release{};
    std::optional<std::string> previous_release{};  // absent and null alike
    std::string archive_sha256{};
    std::uint64_t activated_at_unix = 0;
    friend bool operator==(const ActivationState&, const ActivationState&) = default;
};

constexpr auto json_record(json::For<ActivationState>) {
    using json::field;
    using R = ActivationState;
    return json::record("ActivationState", field("schemaVersion", &R::schema_version), field("packId", &R::pack_id),
                        field("version", &R::version), field("currentRelease", &R::current_release),
                        field("previousRelease", &R::previous_release), field("archiveSha256", &R::archive_sha256),
                        field("activatedAtUnix", &R::activated_at_unix));
}

// Each gives the record or the reader's text: the first fault's message and
// " at line L column C".
[[nodiscard]] std::expected<RemoteCatalogue, std::string> parse_remote_catalogue(std::string_view text);
[[nodiscard]] std::expected<RemotePack, std::string> parse_remote_pack(std::string_view bytes);
[[nodiscard]] std::expected<ArchiveManifest, std::string> parse_archive_manifest(std::string_view bytes);
[[nodiscard]] std::expected<ActivationState, std::string> parse_activation_state(std::string_view bytes);

// A document file read whole (only a regular file), with the system's error otherwise.
[[nodiscard]] std::expected<std::string, std::error_code> read_pack_document(const std::filesystem::path& path);

// The record as "current.json" holds it: indented by two spaces, members in order,
// previousRelease always written (null when empty), no line break after the last brace.
[[nodiscard]] std::string activation_state_json(const ActivationState& state);

}  // namespace zelvo::feature_packs
