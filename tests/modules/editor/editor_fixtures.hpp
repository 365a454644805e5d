#pragma once
// What the editor's tests share: small images of each type, a document to write, and the
// texts of the editor's refusals as an en-US user sees them.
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

template <class E>
std::string text_of(const E& error) {
    return zelvo::testing::english(error.message());
}

}  // namespace zelvo::editor::testing
