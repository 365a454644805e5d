#pragma once
// Opening and saving editor documents: a file on disk becomes an open session with the
// document the interface shows, and a session's document becomes its native file again;
// exports write what the interface produced.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/file_primitives.hpp"
#include "platform/dialogs.hpp"

namespace zelvo::editor {

inline constexpr std::uint64_t max_imported_bytes = 67108864;  // 64 MiB
inline constexpr std::uint64_t max_export_bytes = 67108864;

// One image sent with a save: its type and its bytes in base64.
struct SaveAssetInput {
    std::string mime;
    std::string base64;
    friend bool operator==(const SaveAssetInput&, const SaveAssetInput&) = default;
};
constexpr auto json_record(json::For<SaveAssetInput>) {
    return json::record("SaveAssetInput", json::field("mime", &SaveAssetInput::mime),
                        json::field("base64", &SaveAssetInput::base64));
}

// The extension the editor judges a file by: after the last dot of its name (none when that
// dot is the first character), ASCII letters lower-cased.
[[nodiscard]] std::string editor_extension(const std::filesystem::path& path);

// The extensions the open dialog offers, for one kind or (none) all.
[[nodiscard]] std::vector<std::string> open_dialog_extensions(std::optional<EditorKind> kind);

// A dialog's choice as a local path: a path, or a `file` URL with an empty or "localhost"
// host; nothing for anything else.
[[nodiscard]] std::optional<std::filesystem::path> local_path_of(const platform::DialogEntry& entry);

// Opens the file in a new session and records it among the recent files; answers the
// OpenedDocument {session, payload}. When the recording fails, the session is closed again
// before the refusal is answered.
[[nodiscard]] std::expected<json::Value, EditorFileError> open_editor_file(EditorFileAuthority& authority,
                                                                           const std::filesystem::path& path);

// The native container of a document, stamped with the time now.
[[nodiscard]] std::expected<std::string, EditorFileError> encode_native_document(
    const EditorFileAuthority& authority, EditorKind kind, const std::string& document_id, const std::string& content,
    const std::vector<SaveAssetInput>& assets);

// What a save or a Save As is given, as the command's arguments read.
struct SaveRequest {
    std::string token;
    EditorKind kind = EditorKind::Document;
    std::uint64_t expected_revision = 0;
    std::string content;
    std::vector<SaveAssetInput> assets;
};
constexpr auto json_record(json::For<SaveRequest>) {
    using json::field;
    return json::record("EditorSaveArgs", field("token", &SaveRequest::token), field("kind", &SaveRequest::kind),
                        field("expectedRevision", &SaveRequest::expected_revision),
                        field("content", &SaveRequest::content), field("assets", &SaveRequest::assets));
}

// A save of an opened file in its own format: the page's export of the content in that format.
struct SaveBackRequest {
    std::string token;
    EditorKind kind = EditorKind::Document;
    std::uint64_t expected_revision = 0;
    EditorExportFormat format = EditorExportFormat::Docx;
    std::string base64;
};
constexpr auto json_record(json::For<SaveBackRequest>) {
    using json::field;
    using R = SaveBackRequest;
    return json::record("EditorSaveBackArgs", field("token", &R::token), field("kind", &R::kind),
                        field("expectedRevision", &R::expected_revision), field("format", &R::format),
                        field("base64", &R::base64));
}

// A save over the session's own file.
[[nodiscard]] std::expected<EditorSessionView, EditorFileError> save_session_to_destination(
    EditorFileAuthority& authority, const SaveRequest& request);
// A save to a new native file of the session's kind, which becomes the session's file.
[[nodiscard]] std::expected<EditorSessionView, EditorFileError> save_session_as_destination(
    EditorFileAuthority& authority, const SaveRequest& request, const std::filesystem::path& destination);

// A save over the file an imported session was opened from, in that file's format, which
// stays the session's file and form.
[[nodiscard]] std::expected<EditorSessionView, EditorFileError> save_session_back(EditorFileAuthority& authority,
                                                                                  const SaveBackRequest& request);

// The Save As dialog of a kind: its filter and suggested name.
[[nodiscard]] platform::SaveFileRequest save_as_dialog(EditorKind kind);

// The decoded bytes of an export, checked before any dialog is shown.
[[nodiscard]] std::expected<std::string, EditorFileError> decode_export(std::string_view base64);
// Writes the export to the destination, whose extension must be the format's.
[[nodiscard]] std::expected<void, EditorFileError> write_export(const std::filesystem::path& destination,
                                                                EditorExportFormat format, std::string_view bytes);

}  // namespace zelvo::editor
