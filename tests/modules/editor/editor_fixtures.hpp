#pragma once
// What the editor's tests share: small images of each type, a document to write, and the
// texts of the editor's refusals as an en-US user sees them.
#include <string>

#include "modules/editor/editor_errors.hpp"
#include "modules/editor/native_container.hpp"
#include "support/english_messages.hpp"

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

template <class E>
std::string text_of(const E& error) {
    return zelvo::testing::english(error.message());
}

}  // namespace zelvo::editor::testing
