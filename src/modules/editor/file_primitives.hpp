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
// dialog's filter for it in the active locale.
[[nodiscard]] std::string_view export_extension(EditorExportFormat format);
[[nodiscard]] std::string export_filter_name(EditorExportFormat format);

// The whole file when it has at most `cap` bytes; never reads more than cap + 1. Only a
// regular file is read.
[[nodiscard]] std::expected<std::string, EditorFileError> read_file_capped(const std::filesystem::path& path,
                                                                           std::uint64_t cap);

// Writes the bytes to a new ".<name>.<pid>-<n>.zelvotmp" beside the destination, flushes
// it, renames it over the destination and flushes the folder. On a failure the destination
// is as it was and no temporary file stays. The folder is not created.
[[nodiscard]] std::expected<void, EditorFileError> replace_file_atomically(const std::filesystem::path& destination,
                                                                           std::string_view bytes);

// Which file a name held when the editor last read or wrote it: the device and inode of its
// folder and of the file, and the file's size and modification time.
struct FileOnDisk {
    std::uint64_t folder_device = 0;
    std::uint64_t folder_inode = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since 1970
    friend bool operator==(const FileOnDisk&, const FileOnDisk&) = default;
};

// The file at `path` and its folder as they stand now, links followed; ReadFailed when either
// cannot be looked at.
[[nodiscard]] std::expected<FileOnDisk, EditorFileError> file_on_disk(const std::filesystem::path& path);

// As replace_file_atomically, and answers the written file as it stands afterwards.
[[nodiscard]] std::expected<FileOnDisk, EditorFileError> replace_file_noting(const std::filesystem::path& destination,
                                                                             std::string_view bytes);
// The same, but the rename happens only while the destination's folder is the one of `last`
// and its name holds that very file, unchanged, and not a link: a file changed, replaced or
// removed since, or a folder swapped (for a link, say), is ChangedOnDisk, and a link at the
// name LinkAtName; the destination is then left as it was.
[[nodiscard]] std::expected<FileOnDisk, EditorFileError> replace_unchanged_file(
    const std::filesystem::path& destination, std::string_view bytes, const FileOnDisk& last);

// The text without the characters no file name may hold on any desktop: the controls
// U+0000 to U+001F and U+007F to U+009F, and <>:"/\|?*.
[[nodiscard]] std::string strip_unsafe_name_chars(std::string_view text);

// A file name for an export from the name the interface suggests: its last component
// without its extension, cleaned and trimmed, at most 96 characters (the active locale's
// word for an export, "exportacao" in Portuguese, when nothing is left), then the format's
// extension.
[[nodiscard]] std::string export_file_name(std::string_view suggested, EditorExportFormat format);

}  // namespace zelvo::editor
