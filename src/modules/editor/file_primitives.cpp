/*
 * Replaces files through a temporary file in the same folder, takes snapshots of which file a name
 * holds, reads files under a byte cap and builds export file names. The three public replace
 * functions share replace_file and differ in whether they pass a previous snapshot to compare and
 * whether they hand back the new one. A caller that wants its next save to notice outside changes
 * keeps the FileOnDisk from file_on_disk or from the last replace and gives it to
 * replace_unchanged_file. No state is held between calls, and system errors are reduced to a
 * FileRefusal.
 */
#include "modules/editor/file_primitives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::editor {
namespace {

constexpr std::size_t max_export_name_characters = 96;
constexpr std::string_view export_fallback_key = "backend.editorDialogs.exportName";
// Both slashes are here for direct callers of strip_unsafe_name_chars; export_file_name has
// already cut the name at its last slash.
constexpr std::string_view unsafe_ascii = "<>:\"/\\|?*";

// One row per export format, found by using the enum's value as the index.
// EditorExportFormat::Jpeg is 8, so row 8 gives "jpg". A format added or moved in the enum needs
// the same change here, or later formats get another one's extension.
struct ExportFormatInfo {
    std::string_view extension;
    std::string_view filter_key;
};
// In the order of EditorExportFormat.
constexpr std::array<ExportFormatInfo, 11> export_formats{{
    {"docx", "backend.editorDialogs.wordDocument"},
    {"xlsx", "backend.editorDialogs.excelWorkbook"},
    {"csv", "backend.editorDialogs.semicolonSeparatedValues"},
    {"tsv", "backend.editorDialogs.tabSeparatedValues"},
    {"html", "backend.editorDialogs.htmlPage"},
    {"txt", "backend.editorDialogs.plainText"},
    {"pptx", "backend.editorDialogs.powerpointPresentation"},
    {"png", "backend.editorDialogs.pngImage"},
    {"jpg", "backend.editorDialogs.jpegImage"},
    {"pdf", "backend.editorDialogs.pdfDocument"},
    {"md", "backend.editorDialogs.markdown"},
}};

// Removes dots from both ends and keeps those inside: "..a.b." becomes "a.b". Text made of dots
// alone gives an empty view, which export_file_name answers with its fallback word.
std::string_view trim_dots(std::string_view text) {
    const auto first = text.find_first_not_of('.');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

// Trims both ends, then stretches the result back to the start of `text`, so only whitespace at
// the end is lost. The result is a view into `text`.
std::string_view trim_end_whitespace(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// Removes the temporary file; a failure to do so is only logged.
void remove_temporary(int folder, const std::string& name) {
    if (auto removed = file_ops::remove_file_at(folder, name); !removed)
        log_warn("editor: could not remove the temporary file {}: {}", name, removed.error().message());
}

// Folder and file are recorded together so that one comparison also notices a folder swapped under
// the same path. The time is joined into one number: 2 s and 5 ns become 2,000,000,005.
FileOnDisk on_disk(const struct stat& folder, const struct stat& file) {
    return {.folder_device = static_cast<std::uint64_t>(folder.st_dev),
            .folder_inode = static_cast<std::uint64_t>(folder.st_ino),
            .device = static_cast<std::uint64_t>(file.st_dev),
            .inode = static_cast<std::uint64_t>(file.st_ino),
            .size = static_cast<std::uint64_t>(file.st_size),
            .modified_ns = static_cast<std::int64_t>(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec};
}

// Whether the name in the open folder still holds the file `last` describes, as it was then.
std::expected<void, EditorFileError> still_as_last(int folder, const struct stat& folder_status,
                                                   const std::string& name, const FileOnDisk& last) {
    struct stat now {};
    // The name is looked up in the open folder and a link is not followed, so the link itself is
    // seen and not the file it leads to. A missing file counts as a change; other lookup errors
    // are a failed save.
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno == ENOENT ? FileRefusal::ChangedOnDisk : FileRefusal::SaveFailed);
    // Tested before the comparison, since a link has an inode of its own and would otherwise be
    // reported as ChangedOnDisk.
    if (S_ISLNK(now.st_mode)) return std::unexpected(FileRefusal::LinkAtName);
    if (on_disk(folder_status, now) != last) return std::unexpected(FileRefusal::ChangedOnDisk);
    return {};
}

// Writes a temporary file beside the destination and renames it over it, with `last` only
// while the name still holds that file; the written file as it stands after the rename.
std::expected<FileOnDisk, EditorFileError> replace_file(const std::filesystem::path& destination,
                                                        std::string_view bytes, const FileOnDisk* last) {
    // A bare file name such as "a.txt" has an empty parent and is refused; it is not taken as
    // relative to the current folder.
    const std::filesystem::path parent = destination.parent_path();
    std::error_code error;
    if (parent.empty() || !std::filesystem::is_directory(parent, error))
        return std::unexpected(FileRefusal::InvalidDestination);
    const std::string name = destination.filename().string();
    if (name.empty() || !is_valid_utf8(name)) return std::unexpected(FileRefusal::InvalidDestination);

    // The steps from here on work through this descriptor, so the temporary file, the comparison
    // and the rename stay in one folder even if its path comes to lead elsewhere meanwhile.
    auto folder = file_ops::open_file(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder_status {};
    if (!folder || ::fstat(folder->get(), &folder_status) != 0) return std::unexpected(FileRefusal::SaveFailed);
    const auto pid = ::getpid();
    // The temporary file must be in the destination's own folder because a rename cannot cross
    // file systems. Process id and counter keep simultaneous saves apart, and mode 0666 leaves the
    // final permissions to the umask.
    auto temporary = file_ops::create_new_file(
        folder->get(), [&](std::uint64_t counter) { return fmt::format(".{}.{}-{}.zelvotmp", name, pid, counter); },
        O_WRONLY | O_CLOEXEC, 0666);
    if (!temporary) return std::unexpected(FileRefusal::SaveFailed);
    struct stat written {};
    // The order matters: the bytes are flushed before the rename can make them visible, the status
    // is read while the descriptor is still open, and the close comes last because it too can
    // report a failed write. A failure at any step leaves the destination untouched.
    if (!file_ops::write_all(temporary->fd.get(), bytes) || !file_ops::sync(temporary->fd.get()) ||
        ::fstat(temporary->fd.get(), &written) != 0 || !file_ops::close_file(temporary->fd)) {
        remove_temporary(folder->get(), temporary->name);
        return std::unexpected(FileRefusal::SaveFailed);
    }
    // Looked at as late as can be: what another program writes after this is lost to it.
    const auto unchanged = last == nullptr ? std::expected<void, EditorFileError>{}
                                           : still_as_last(folder->get(), folder_status, name, *last);
    if (!unchanged) {
        remove_temporary(folder->get(), temporary->name);
        return std::unexpected(unchanged.error());
    }
    // The rename swaps the name in one step, so a reader opens either the old file or the new one,
    // never half of one.
    if (!file_ops::rename_replacing_at(folder->get(), temporary->name, folder->get(), name)) {
        remove_temporary(folder->get(), temporary->name);
        return std::unexpected(FileRefusal::SaveFailed);
    }
    // The new content is in place; only its name's durability depends on this flush.
    if (auto flushed = file_ops::sync(folder->get()); !flushed)
        log_warn("editor: could not flush the folder of a saved file: {}", flushed.error().message());
    // The status read before the rename still holds: renaming keeps the inode, size and
    // modification time. The result can therefore serve as `last` for the next save.
    return on_disk(folder_status, written);
}

}  // namespace

std::string_view export_extension(EditorExportFormat format) {
    return export_formats[static_cast<std::size_t>(format)].extension;
}

std::string export_filter_name(EditorExportFormat format) {
    return i18n::translate(export_formats[static_cast<std::size_t>(format)].filter_key);
}

std::expected<std::string, EditorFileError> read_file_capped(const std::filesystem::path& path, std::uint64_t cap) {
    // Only an exceeded cap keeps its own refusal; every other reason, a missing file included,
    // becomes ReadFailed.
    auto bytes = read_limited(path, cap);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == DocumentError::Kind::TooLarge) return std::unexpected(FileRefusal::FileTooLarge);
    return std::unexpected(FileRefusal::ReadFailed);
}

std::expected<void, EditorFileError> replace_file_atomically(const std::filesystem::path& destination,
                                                             std::string_view bytes) {
    TRY_VOID(replace_file(destination, bytes, nullptr));
    return {};
}

std::expected<FileOnDisk, EditorFileError> file_on_disk(const std::filesystem::path& path) {
    struct stat folder {};
    struct stat file {};
    // Unlike still_as_last, stat follows links. A snapshot taken through a link describes its
    // target, and replace_unchanged_file on that same path then answers LinkAtName.
    if (::stat(file_ops::parent_or_current(path).c_str(), &folder) != 0 || ::stat(path.c_str(), &file) != 0)
        return std::unexpected(FileRefusal::ReadFailed);
    return on_disk(folder, file);
}

std::expected<FileOnDisk, EditorFileError> replace_file_noting(const std::filesystem::path& destination,
                                                               std::string_view bytes) {
    return replace_file(destination, bytes, nullptr);
}

std::expected<FileOnDisk, EditorFileError> replace_unchanged_file(const std::filesystem::path& destination,
                                                                  std::string_view bytes, const FileOnDisk& last) {
    return replace_file(destination, bytes, &last);
}

std::string strip_unsafe_name_chars(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Works byte by byte on UTF-8. Bytes of 0x80 and above pass unless they form a C2 80 to C2 9F
    // pair, so "À" (C3 80) is kept although its second byte lies in that range, and so is the
    // no-break space (C2 A0).
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F || unsafe_ascii.find(text[i]) != std::string_view::npos) continue;
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        kept += text[i];
    }
    return kept;
}

std::string export_file_name(std::string_view suggested, EditorExportFormat format) {
    std::string_view name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
    // Only the last extension goes: "docs/report.v2.docx" becomes "report.v2", and as a PDF
    // "report.v2.pdf". A dot at the very start is no extension, so ".env" stays whole here and
    // becomes "env" when the dots are trimmed.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    const std::string cleaned = strip_unsafe_name_chars(name);
    // Whitespace is trimmed again after the dots because removing them can expose more: " . name"
    // first becomes ". name", then " name", then "name".
    std::string_view trimmed = trim_unicode_whitespace(trim_dots(trim_unicode_whitespace(cleaned)));
    // Declared outside the condition because `trimmed` is only a view and needs the translated
    // text to live until the name is formatted.
    std::string fallback;
    if (trimmed.empty()) trimmed = fallback = i18n::translate(export_fallback_key);
    // Cutting at 96 characters can leave a space at the new end, so the end is trimmed once more.
    trimmed = trim_end_whitespace(truncate_to_characters(trimmed, max_export_name_characters));
    return fmt::format("{}.{}", trimmed, export_extension(format));
}

}  // namespace zelvo::editor
