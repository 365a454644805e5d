#pragma once
// The editor's two small enumerations: which kind of document a session edits, and whether
// its file is the editor's own container or an imported one. Both are written as bare JSON
// strings; a reader also takes the one-member object {"document": null}.
#include <cstdint>

#include "core/json_table.hpp"

namespace zelvo::editor {

enum class EditorKind : std::uint8_t { Document, Sheet, Slides, Pdf };
constexpr auto json_enum(json::For<EditorKind>) {
    using enum EditorKind;
    return json::enum_names<EditorKind>({{Document, "document"}, {Sheet, "sheet"}, {Slides, "slides"}, {Pdf, "pdf"}});
}

enum class DocumentForm : std::uint8_t { Native, Imported };
constexpr auto json_enum(json::For<DocumentForm>) {
    return json::enum_names<DocumentForm>({{DocumentForm::Native, "native"}, {DocumentForm::Imported, "imported"}});
}

}  // namespace zelvo::editor
