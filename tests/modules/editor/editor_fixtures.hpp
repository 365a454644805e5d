#pragma once
// What the editor's tests share: small images of each type, large ones that compress well, a
// document to write, and the texts of the editor's refusals as an en-US user sees them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "modules/editor/editor_errors.hpp"
#include "modules/editor/native_container.hpp"
#include "support/english_messages.hpp"
#include "support/hand_zip.hpp"

namespace zelvo::editor::testing {

inline const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "png-body";
inline const std::string jpeg_bytes = "\xFF\xD8\xFF\xE0jpeg-body";
inline const std::string gif_bytes = "GIF89a-body";

inline NativeDocument sample_document(EditorKind kind = EditorKind::Document) {
    return {.document_id = std::string(64, 'a'),
            .created_at = "2026-12-19T12:00:00Z",
            .updated_at = "2026-12-19T12:00:00Z",
            .content = R"({"blocks":[{"text":"Olá"}]})",
            .assets = {{"image/png", png_bytes}, {"image/jpeg", jpeg_bytes}},
            .kind = kind};
}

// A manifest for `content` as the reader expects it, and a container built by hand around one.
inline std::string manifest_for(const std::string& content, const std::string& assets = "[]",
                                const std::string& schema = "1", const std::string& kind = "document") {
    return R"({"schemaVersion":)" + schema + R"(,"kind":")" + kind +
           R"(","documentId":"d","createdAt":"","updatedAt":"","producer":{"name":"Zelvo","version":"0.4.0"},"contentSha256":")" +
           sha256_hex(content) + R"(","assets":)" + assets + "}";
}

inline std::string container(const std::string& manifest, const std::string& content,
                             std::vector<zelvo::testing::HandEntry> extra = {}) {
    std::vector<zelvo::testing::HandEntry> entries{zelvo::testing::HandEntry("manifest.json", manifest),
                                                   zelvo::testing::HandEntry("content.json", content)};
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return zelvo::testing::hand_zip_bytes(entries);
}

// `size` bytes that pass for a PNG image and that Deflate shrinks about a hundred times: a block
// of 16 KiB of varied bytes, chosen by `seed`, over and over.
inline std::string compressible_png(std::size_t size, std::uint32_t seed) {
    std::string block(16384, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : block) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    std::string bytes = png_bytes.substr(0, 8);
    bytes.reserve(size);
    while (bytes.size() < size) bytes.append(block, 0, std::min(block.size(), size - bytes.size()));
    return bytes;
}

// A container of the content "{}" and these PNG images, each entry deflated and listed as the
// writer lists it, built by hand so that it may hold more than the writer writes.
inline std::string container_of_pngs(std::vector<std::string> pngs) {
    std::string records;
    std::vector<zelvo::testing::HandEntry> entries;
    for (auto& png : pngs) {
        const std::string digest = sha256_hex(png);
        records += std::string(records.empty() ? "" : ",") + R"({"id":")" + digest + R"(","path":"assets/)" + digest +
                   R"(.png","sha256":")" + digest + R"(","bytes":)" + std::to_string(png.size()) +
                   R"(,"mime":"image/png"})";
        entries.emplace_back("assets/" + digest + ".png", std::move(png));
        entries.back().deflated = true;
    }
    return container(manifest_for("{}", "[" + records + "]"), "{}", std::move(entries));
}

template <class E>
std::string text_of(const E& error) {
    return zelvo::testing::english(error.message());
}

}  // namespace zelvo::editor::testing
