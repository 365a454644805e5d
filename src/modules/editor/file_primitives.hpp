#pragma once
// What every file operation of the editor shares: reading a whole file under a cap,
// replacing a file through a temporary file beside it, the safe name of an export, and the
// formats the interface can export to.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_table.hpp"
#include "modules/editor/editor_errors.hpp"

namespace zelvo::editor {

enum class EditorExportFormat : std::uint8_t { Docx, Xlsx, Csv, Tsv, Html, Txt, Pptx, Png, Jpeg, Pdf, Md };
constexpr auto json_enum(json::For<EditorExportFormat>) {
    using enum EditorExportFormat;
    return json::enum_names<EditorExportFormat>({{Docx, "docx"},
                                                 {Xlsx, "xlsx"},
                                                 {Csv, "csv"},
                                                 {Tsv, "tsv"},
                                                 {Html, "html"},
                                                 {Txt, "txt"},
                                                 {Pptx, "pptx"},
                                                 {Png, "png"},
                                                 {Jpeg, "jpeg"},
                                                 {Pdf, "pdf"},
                                                 {Md, "md"}});
}

// The file extension a format is written with ("jpeg": "jpg"), and the name of the save
// dialog's filter for it.
[[nodiscard]] std::string_view export_extension(EditorExportFormat format);
[[nodiscard]] std::string_view export_filter_name(EditorExportFormat format);

// The whole file when it has at most `cap` bytes; never reads more than cap + 1. Only a
// regular file is read.
[[nodiscard]] std::expected<std::string, EditorFileError> read_file_capped(const std::filesystem::path& path,
                                                                           std::uint64_t cap);

// Writes the bytes to a new ".<name>.<pid>-<n>.zelvotmp" beside the destination, flushes
// it, renames it over the destination and flushes the folder. On a failure the destination
// is as it was and no temporary file stays. The folder is not created.
[[nodiscard]] std::expected<void, EditorFileError> replace_file_atomically(const std::filesystem::path& destination,
                                                                           std::string_view bytes);

// The text without the characters no file name may hold on any desktop: the controls
// U+0000 to U+001F and U+007F to U+009F, and <>:"/\|?*.
[[nodiscard]] std::string strip_unsafe_name_chars(std::string_view text);

// A file name for an export from the name the interface suggests: its last component
// without its extension, cleaned and trimmed, at most 96 characters ("exportacao" when
// nothing is left), then the format's extension.
[[nodiscard]] std::string export_file_name(std::string_view suggested, EditorExportFormat format);

}  // namespace zelvo::editor
