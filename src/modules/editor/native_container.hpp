#pragma once
// The editor's own file format: a ZIP archive of a JSON manifest, the document content as
// JSON text and the images the document uses, each stored once under its SHA-256 digest.
// The writer builds a container from a document, always to the same bytes for the same
// document; the reader checks every entry before anything of it is trusted. Both work on
// bytes in memory and keep no state.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/editor_kinds.hpp"

namespace zelvo::editor {

inline constexpr std::uint64_t max_container_bytes = 100663296;  // 96 MiB
inline constexpr std::uint64_t max_manifest_bytes = 1048576;
inline constexpr std::uint64_t max_content_bytes = 50331648;  // 48 MiB
inline constexpr std::uint64_t max_asset_bytes = 33554432;    // 32 MiB, also the thumbnail's
inline constexpr std::size_t max_assets = 256;
// The most bytes of content and assets together that a container holds once expanded: what an
// open hands the interface stays near the size of the largest file, however well it compressed.
inline constexpr std::uint64_t max_document_bytes = max_container_bytes;
inline constexpr std::size_t max_document_id_bytes = 128;

struct ProducerInfo {
    std::string name;
    std::string version;
    friend bool operator==(const ProducerInfo&, const ProducerInfo&) = default;
};
constexpr auto json_record(json::For<ProducerInfo>) {
    return json::record("ProducerInfo", json::field("name", &ProducerInfo::name),
                        json::field("version", &ProducerInfo::version));
}

struct AssetRecord {
    std::string id;  // the asset's digest
    std::string path;
    std::string sha256;
    std::uint64_t bytes = 0;
    std::string mime;
    friend bool operator==(const AssetRecord&, const AssetRecord&) = default;
};
constexpr auto json_record(json::For<AssetRecord>) {
    using json::field;
    using A = AssetRecord;
    return json::record("AssetRecord", field("id", &A::id), field("path", &A::path), field("sha256", &A::sha256),
                        field("bytes", &A::bytes), field("mime", &A::mime));
}

struct ContainerManifest {
    std::uint32_t schema_version = 1;
    EditorKind kind = EditorKind::Document;
    std::string document_id;
    std::string created_at;
    std::string updated_at;
    ProducerInfo producer;
    std::string content_sha256;
    std::vector<AssetRecord> assets;
    friend bool operator==(const ContainerManifest&, const ContainerManifest&) = default;
};
constexpr auto json_record(json::For<ContainerManifest>) {
    using json::field;
    using M = ContainerManifest;
    return json::record("ContainerManifest", field("schemaVersion", &M::schema_version), field("kind", &M::kind),
                        field("documentId", &M::document_id), field("createdAt", &M::created_at),
                        field("updatedAt", &M::updated_at), field("producer", &M::producer),
                        field("contentSha256", &M::content_sha256), field("assets", &M::assets));
}

// An image as the writer is given it.
struct AssetBytes {
    std::string mime;
    std::string bytes;
};

struct NativeDocument {
    std::string document_id;
    std::string created_at;
    std::string updated_at;
    std::string content;  // written as it is
    std::vector<AssetBytes> assets;
    EditorKind kind = EditorKind::Document;
};

// An image as the reader found it, named by its record.
struct ContainerAsset {
    std::string id;
    std::string mime;
    std::string bytes;
    friend bool operator==(const ContainerAsset&, const ContainerAsset&) = default;
};

struct NativeContainer {
    ContainerManifest manifest;
    std::string content;
    std::vector<ContainerAsset> assets;  // by id
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The processors a container's checks or its assets' encoding are shared out on: up to four
// once `bytes` reach 512 KiB, one below that, where starting threads costs about what they save.
[[nodiscard]] std::size_t side_by_side_threads(std::uint64_t bytes);
[[nodiscard]] bool is_lower_hex_digest(std::string_view text);

// The canonical extension of an image type the container carries ("image/jpeg": "jpg").
[[nodiscard]] std::expected<std::string_view, NativeFormatError> asset_extension(std::string_view mime);
// Whether the bytes begin with a signature of the image type.
[[nodiscard]] std::expected<void, NativeFormatError> asset_signature_matches(std::string_view mime,
                                                                             std::string_view bytes);

// The container's bytes, the producer version recorded in its manifest. A document whose content
// and distinct assets come to more than max_document_bytes is refused as too large.
[[nodiscard]] std::expected<std::string, NativeFormatError> write_native_container(const NativeDocument& document,
                                                                                   std::string_view producer_version);
// The container checked entry by entry; the first fault found refuses it whole. Content and
// assets beyond max_document_bytes, declared or expanded, refuse it as too large before they
// are kept.
[[nodiscard]] std::expected<NativeContainer, NativeFormatError> read_native_container(std::string_view bytes,
                                                                                      EditorKind expected);

}  // namespace zelvo::editor
