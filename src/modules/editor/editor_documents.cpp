/*
 * Turns files into editor sessions with a JSON payload, and content from the interface back into
 * files. On opening, the extension picks native or imported reading, the bytes are read under a
 * size cap, and only then is a session made and the file recorded as recent. The three saves share
 * one order: the authority checks the session, the bytes are made in full, the file is replaced,
 * and `commit_and_record` tells the session and the recent list. Exports use the same checks on
 * their bytes but touch no session.
 */
#include "modules/editor/editor_documents.hpp"

#include <algorithm>
#include <array>

#include "core/encoding.hpp"
#include "core/json_write.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "modules/editor/native_container.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::editor {
namespace {

// None of these is in the two tables below, so they would be refused anyway. The list gives them a
// refusal of their own, MacroFile in place of UnsupportedType.
constexpr std::array<std::string_view, 10> macro_extensions{"docm", "dotm", "xlsm", "xltm", "xlam",
                                                            "xlsb", "pptm", "potm", "ppam", "ppsm"};

// The names are catalogue keys.
struct NativeType {
    // Lowercase and without the dot, as `editor_extension` gives it.
    std::string_view extension;
    EditorKind kind;
    std::string_view filter_name;  // of the Save As dialog
    std::string_view suggested_base;
};
// `save_as_dialog` uses the row it finds by kind without testing for a miss, so a kind that can be
// saved needs a row here.
constexpr std::array native_types{
    NativeType{"zdoc", EditorKind::Document, "backend.editorDialogs.zelvoDocument",
               "backend.editorDialogs.untitledDocument"},
    NativeType{"zsheet", EditorKind::Sheet, "backend.editorDialogs.zelvoSheet", "backend.editorDialogs.untitledSheet"},
    NativeType{"zslides", EditorKind::Slides, "backend.editorDialogs.zelvoSlides",
               "backend.editorDialogs.untitledSlides"},
    NativeType{"zpdf", EditorKind::Pdf, "backend.editorDialogs.zelvoPdfProject",
               "backend.editorDialogs.untitledPdfProject"},
};

// Several extensions can share one format: `htm` and `html` are both "html", `markdown` and `md`
// both "md". The format is what the payload names and what a save back is compared with.
struct ImportType {
    std::string_view extension;
    std::string_view format;
    EditorKind kind;
};
// In the order the open dialog lists them.
constexpr std::array import_types{
    ImportType{"docx", "docx", EditorKind::Document}, ImportType{"html", "html", EditorKind::Document},
    ImportType{"htm", "html", EditorKind::Document},  ImportType{"txt", "txt", EditorKind::Document},
    ImportType{"md", "md", EditorKind::Document},     ImportType{"markdown", "md", EditorKind::Document},
    ImportType{"xlsx", "xlsx", EditorKind::Sheet},    ImportType{"csv", "csv", EditorKind::Sheet},
    ImportType{"tsv", "tsv", EditorKind::Sheet},      ImportType{"pdf", "pdf", EditorKind::Pdf},
};

// The comparison is exact, so the extension has to be in lowercase already. The pointer leads into
// a constant table and stays valid for the whole run.
const NativeType* native_type(std::string_view extension) {
    const auto* found = std::ranges::find(native_types, extension, &NativeType::extension);
    return found == native_types.end() ? nullptr : found;
}

const ImportType* import_type(std::string_view extension) {
    const auto* found = std::ranges::find(import_types, extension, &ImportType::extension);
    return found == import_types.end() ? nullptr : found;
}

std::string encode(std::string_view bytes) { return encode_base64(bytes_of(bytes)); }

// The value of one hex digit in either case, 15 for both 'f' and 'F', and -1 for any other
// character.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; nothing when one is malformed.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters have to follow the sign. In "%4", i is 0 and the size 2, so it is
        // refused; in "%41", 2 is less than 3 and the escape is read.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // One escape gives one byte, not one character: "%41" is 4 * 16 + 1 = 65, an 'A', while
        // "%C3%A9" gives the two UTF-8 bytes of a single letter.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The assets are encoded side by side (side_by_side_threads), and each asset's bytes are let
// go once their base64 is made, so the two are held together for at most four assets at a time.
json::Value native_payload(NativeContainer container) {
    // Sized before the threads start, so each writes only to its own slot and no lock is needed.
    std::vector<std::string> encoded(container.assets.size());
    std::uint64_t asset_bytes = 0;
    // The sum is taken first because it decides how many threads are worth using, and the loop
    // below empties the assets.
    for (const auto& asset : container.assets) asset_bytes += asset.bytes.size();
    for_each_index("editor", encoded.size(), side_by_side_threads(asset_bytes), [&](std::size_t i) {
        encoded[i] = encode(container.assets[i].bytes);
        // Swapping with a fresh string gives the buffer away to be freed, where `clear()` would
        // normally keep its capacity.
        std::string().swap(container.assets[i].bytes);
    });
    json::Value assets = json::Value::array();
    // Built in index order after the encoding, so the assets keep the container's order whichever
    // was encoded first.
    for (std::size_t i = 0; i < encoded.size(); ++i)
        assets.push_back(json::Value{
            {"id", container.assets[i].id}, {"mime", container.assets[i].mime}, {"base64", std::move(encoded[i])}});
    return json::Value{{"source", "native"},
                       {"manifest", json::to_value(container.manifest)},
                       {"content", std::move(container.content)},
                       {"assets", std::move(assets)}};
}

// The file's bytes are let go before its payload is made.
std::expected<NativeContainer, EditorFileError> read_native_file(const std::filesystem::path& path, EditorKind kind) {
    // The cap is applied again while reading, since the size the caller checked was taken earlier
    // and the file may have grown.
    const std::string bytes = TRY(read_file_capped(path, max_container_bytes));
    auto container = read_native_container(bytes, kind);
    // Has to come before the general case below, which would otherwise take this error too. A file
    // of a newer schema gets its own refusal, carrying the version the file states.
    if (!container && container.error().code == NativeFormatError::Code::FutureSchema)
        return std::unexpected(FutureSchema{container.error().schema_version});
    if (!container) return std::unexpected(container.error());
    return std::move(*container);
}

// What a read gives, before any session exists. `document_id` is the manifest's id for a native
// file and the SHA-256 of the bytes for an import, so an import with the same bytes gets the same
// id wherever it lies.
struct Opened {
    EditorKind kind;
    DocumentForm form;
    std::string document_id;
    json::Value payload;
};

std::expected<Opened, EditorFileError> read_document(const std::filesystem::path& path, std::string_view extension,
                                                     std::uint64_t size) {
    if (const NativeType* native = native_type(extension)) {
        // Refused by its size alone, before any of it is loaded.
        if (size > max_container_bytes) return std::unexpected(FileRefusal::FileTooLarge);
        NativeContainer container = TRY(read_native_file(path, native->kind));
        // Copied out first, because the container is moved into the payload in the next statement.
        std::string id = container.manifest.document_id;
        return Opened{native->kind, DocumentForm::Native, std::move(id), native_payload(std::move(container))};
    }
    const ImportType* imported = import_type(extension);
    if (imported == nullptr) return std::unexpected(FileRefusal::UnsupportedType);
    if (size > max_imported_bytes) return std::unexpected(FileRefusal::FileTooLarge);
    const std::string bytes = TRY(read_file_capped(path, max_imported_bytes));
    // An import is not parsed here: the interface gets the raw bytes as base64 with the name of
    // their format.
    return Opened{imported->kind, DocumentForm::Imported, sha256_hex(bytes),
                  json::Value{{"source", "imported"}, {"format", imported->format}, {"base64", encode(bytes)}}};
}

// The bookkeeping after a file was written from the session at `revision`.
std::expected<EditorSessionView, EditorFileError> commit_and_record(EditorFileAuthority& authority,
                                                                    const SaveRequest& request,
                                                                    const std::filesystem::path& written,
                                                                    const FileOnDisk& on_disk,
                                                                    DocumentForm form = DocumentForm::Native) {
    // Runs after the write, so a refusal from this step or the next does not undo the file on
    // disk. The session is committed first, and the recent list names the file only if that
    // succeeded.
    EditorSessionView view =
        TRY(authority.commit_saved(request.token, written, on_disk, request.expected_revision, form));
    TRY_VOID(authority.recent().record(written, view.kind, form, authority.now_utc_text()));
    return view;
}

// A save over the session's own file, only while it is the file the session last read or
// wrote; a session that never noted it cannot tell, and is refused as for a change.
std::expected<FileOnDisk, EditorFileError> replace_session_file(const SaveTarget& target, std::string_view bytes) {
    if (!target.on_disk) return std::unexpected(FileRefusal::ChangedOnDisk);
    return replace_unchanged_file(target.destination, bytes, *target.on_disk);
}

}  // namespace

// "Report.DOCX" gives "docx" and "a.tar.gz" gives "gz". A name without a dot, one whose only dot
// leads it such as ".zdoc", and one that ends in a dot all give an empty text, which matches no
// table row.
std::string editor_extension(const std::filesystem::path& path) {
    const std::string name = utf8_lossy(path.filename().string());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return ascii_lowercase(name.substr(dot + 1));
}

// Native extensions come first, then the imports in table order. Document gives zdoc, docx, html,
// htm, txt, md and markdown; Slides gives only zslides, as nothing is imported into it.
std::vector<std::string> open_dialog_extensions(std::optional<EditorKind> kind) {
    std::vector<std::string> extensions;
    for (const auto& type : native_types)
        if (!kind || type.kind == *kind) extensions.emplace_back(type.extension);
    for (const auto& type : import_types)
        if (!kind || type.kind == *kind) extensions.emplace_back(type.extension);
    return extensions;
}

// A plain path is returned as it is, and a '%' in it stays a '%'. Only a URL is taken apart and
// decoded.
std::optional<std::filesystem::path> local_path_of(const platform::DialogEntry& entry) {
    if (const auto* path = std::get_if<std::filesystem::path>(&entry)) return *path;
    const std::string_view url = std::get<platform::DialogUrl>(entry).text;
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || ascii_lowercase(url.substr(0, scheme.size())) != scheme) return std::nullopt;
    const std::string_view rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // An empty host and localhost both mean this machine. Another host is refused, since dropping
    // its name would point at an unrelated local file.
    if (!host.empty() && ascii_lowercase(host) != "localhost") return std::nullopt;
    auto path = percent_decoded(rest.substr(slash));
    // "%00" decodes to a NUL byte, at which system calls would end the path and so reach a
    // different file from the one named.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*path);
}

std::expected<json::Value, EditorFileError> open_editor_file(EditorFileAuthority& authority,
                                                             const std::filesystem::path& path) {
    const std::string extension = editor_extension(path);
    // Decided by the name alone, before the disk is touched.
    if (std::ranges::find(macro_extensions, extension) != macro_extensions.end())
        return std::unexpected(FileRefusal::MacroFile);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return std::unexpected(FileRefusal::ReadFailed);
    // Something that is not a regular file has no size to ask for and counts as 0. It passes the
    // size checks that follow, and the capped read is what limits it.
    const std::uint64_t size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, error) : 0;
    if (error) return std::unexpected(FileRefusal::ReadFailed);

    // Looked at before the read, so a change made while it reads counts as one made since.
    const FileOnDisk on_disk = TRY(file_on_disk(path));
    Opened opened = TRY(read_document(path, extension, size));
    // Made only once the file has been read, so an unreadable file leaves no session. Only
    // `document_id` is moved out here; the kind, form and payload are still needed below.
    const EditorSessionView session =
        TRY(authority.open_file_session(opened.kind, opened.form, std::move(opened.document_id), path, on_disk));
    if (auto recorded = authority.recent().record(path, opened.kind, opened.form, authority.now_utc_text());
        !recorded) {
        // A failed open leaves no session behind, so failures never fill the table.
        (void)authority.close_session(session.token);
        return std::unexpected(recorded.error());
    }
    return json::Value{{"session", json::to_value(session)}, {"payload", std::move(opened.payload)}};
}

// Makes the whole container in memory and writes nothing. The count and size limits are checked
// before the work they bound, so a request over a limit is refused early.
std::expected<std::string, EditorFileError> encode_native_document(const EditorFileAuthority& authority,
                                                                   EditorKind kind, const std::string& document_id,
                                                                   const std::string& content,
                                                                   const std::vector<SaveAssetInput>& assets) {
    using Code = NativeFormatError::Code;
    if (content.size() > max_content_bytes) return std::unexpected(NativeFormatError{Code::ContentTooLarge});
    if (assets.size() > max_assets) return std::unexpected(NativeFormatError{Code::TooManyAssets});
    // Base64 uses 4 characters for each 3 bytes begun. A limit of 4 bytes would give (4 + 2) / 3 *
    // 4 = 8 characters.
    constexpr std::size_t max_asset_base64 = (max_asset_bytes + 2) / 3 * 4;
    std::vector<AssetBytes> decoded;
    for (const auto& asset : assets) {
        if (asset.base64.size() > max_asset_base64) return std::unexpected(NativeFormatError{Code::AssetTooLarge});
        auto bytes = decode_base64(asset.base64);
        if (!bytes) return std::unexpected(FileRefusal::InvalidContent);
        // Needed as well as the length check, which rounds up to whole groups: with a limit of 4
        // bytes, 8 characters pass it but can hold 6.
        if (bytes->size() > max_asset_bytes) return std::unexpected(NativeFormatError{Code::AssetTooLarge});
        decoded.push_back({asset.mime, std::string(bytes->begin(), bytes->end())});
    }
    const std::string now = authority.now_utc_text();
    return write_native_container({.document_id = document_id,
                                   .created_at = now,
                                   .updated_at = now,
                                   .content = content,
                                   .assets = std::move(decoded),
                                   .kind = kind},
                                  authority.version());
}

std::expected<EditorSessionView, EditorFileError> save_session_to_destination(EditorFileAuthority& authority,
                                                                              const SaveRequest& request) {
    // The session is checked before anything is encoded, so a wrong token or an outdated revision
    // costs no work.
    const SaveTarget target = TRY(authority.save_target(request.token, request.kind, request.expected_revision));
    // Finished before the file is touched, so content that is refused leaves the old file as it
    // was.
    const std::string bytes =
        TRY(encode_native_document(authority, target.kind, target.document_id, request.content, request.assets));
    const FileOnDisk written = TRY(replace_session_file(target, bytes));
    return commit_and_record(authority, request, target.destination, written);
}

// Gives the session a new native file. It works for a session that had no file and for an imported
// one, since the content is encoded as native either way.
std::expected<EditorSessionView, EditorFileError> save_session_as_destination(
    EditorFileAuthority& authority, const SaveRequest& request, const std::filesystem::path& destination) {
    const auto [kind, document_id] =
        TRY(authority.save_as_source(request.token, request.kind, request.expected_revision));
    const NativeType* type = native_type(editor_extension(destination));
    // The typed name has to end in the native extension of the session's kind. For a sheet,
    // "a.zdoc", "a.xlsx" and a bare "a" are all refused.
    if (type == nullptr || type->kind != kind) return std::unexpected(FileRefusal::DestinationKindMismatch);
    const std::string bytes =
        TRY(encode_native_document(authority, kind, document_id, request.content, request.assets));
    // The destination is not the file the session knows, so there is no noted state to compare it
    // with. Its state is noted after the write, for the next save to compare.
    const FileOnDisk written = TRY(replace_file_noting(destination, bytes));
    return commit_and_record(authority, request, destination, written);
}

std::expected<EditorSessionView, EditorFileError> save_session_back(EditorFileAuthority& authority,
                                                                    const SaveBackRequest& request) {
    const SaveTarget target = TRY(authority.save_back_target(request.token, request.kind, request.expected_revision));
    const ImportType* type = import_type(editor_extension(target.destination));
    // The target has to be an import, of the session's kind, and in the format the bytes were made
    // in. The format column is compared and not the file's own extension, so "notes.markdown" is
    // matched as "md".
    if (type == nullptr || type->kind != target.kind || type->format != export_extension(request.format))
        return std::unexpected(FileRefusal::DestinationKindMismatch);
    const std::string bytes = TRY(decode_export(request.base64));
    const FileOnDisk written = TRY(replace_session_file(target, bytes));
    // Only carries the token and the revision to `commit_and_record`, which does not read the
    // content or the assets.
    const SaveRequest saved{.token = request.token,
                            .kind = request.kind,
                            .expected_revision = request.expected_revision,
                            .content = {},
                            .assets = {}};
    // Without the last argument the default would record the file as native, though it is still in
    // its imported format.
    return commit_and_record(authority, saved, target.destination, written, DocumentForm::Imported);
}

platform::SaveFileRequest save_as_dialog(EditorKind kind) {
    const auto& type = *std::ranges::find(native_types, kind, &NativeType::kind);
    return {.filter = {i18n::translate(type.filter_name), {std::string(type.extension)}},
            .suggested_name = i18n::translate(type.suggested_base) + "." + std::string(type.extension)};
}

// Shared by the export command and by saving back. The encoded length is checked before decoding
// to bound the memory, and the decoded size after it because the first limit is rounded up to
// whole groups.
std::expected<std::string, EditorFileError> decode_export(std::string_view base64) {
    constexpr std::size_t max_export_base64 = (max_export_bytes + 2) / 3 * 4;
    if (base64.size() > max_export_base64) return std::unexpected(FileRefusal::FileTooLarge);
    auto bytes = decode_base64(base64);
    if (!bytes) return std::unexpected(FileRefusal::InvalidContent);
    if (bytes->size() > max_export_bytes) return std::unexpected(FileRefusal::FileTooLarge);
    // An empty text decodes without error, and writing it would replace the destination with an
    // empty file.
    if (bytes->empty()) return std::unexpected(FileRefusal::InvalidContent);
    return std::string(bytes->begin(), bytes->end());
}

std::expected<void, EditorFileError> write_export(const std::filesystem::path& destination, EditorExportFormat format,
                                                  std::string_view bytes) {
    const std::string name = destination.filename().string();
    // `editor_extension` works on a lossy copy of the name and would hide broken UTF-8, so the
    // name itself is tested. The extension is tested because the person can type another one in
    // the dialog: "a.txt" is refused for a PDF.
    if (!is_valid_utf8(name) || editor_extension(destination) != export_extension(format))
        return std::unexpected(FileRefusal::DestinationKindMismatch);
    // Replaces whatever is there without comparing it with a noted state, as an export belongs to
    // no session.
    return replace_file_atomically(destination, bytes);
}

}  // namespace zelvo::editor
