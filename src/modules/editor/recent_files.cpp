/*
 * Keeps a small JSON list of files on disk and holds no copy of it between calls. A change loads
 * the list, edits it in memory and stores it whole, all under one mutex; the lookups only load and
 * take no lock. A failed load ends a change before anything is written.
 */
#include "modules/editor/recent_files.hpp"

#include <algorithm>

#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "modules/editor/file_primitives.hpp"
#include "modules/editor/native_container.hpp"

namespace zelvo::editor {
namespace {

constexpr std::uint32_t recent_schema_version = 1;

// An existing file that is not a folder, links followed.
bool names_a_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A status that cannot be read counts as no file rather than throwing, so one unreachable path
    // does not stop list() from returning the others.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::string recent_id_of(const std::filesystem::path& path) {
    // Spellings that differ only in letter case share one id. The path is not normalised here, so
    // a relative and an absolute spelling of one file get different ids.
    return sha256_hex(unicode_lower(utf8_lossy(path.string())));
}

std::expected<RecentFile, EditorFileError> RecentList::load() const {
    if (!names_a_file(file_)) return RecentFile{};
    const std::string bytes = TRY(read_file_capped(file_, max_recent_bytes));
    auto file = json::read_text<RecentFile>(bytes);
    if (!file || file->schema_version != recent_schema_version || file->entries.size() > max_recent_entries)
        return std::unexpected(FileRefusal::LocalDataDamaged);
    return std::move(*file);
}

std::expected<std::vector<RecentEntry>, EditorFileError> RecentList::list() const {
    const RecentFile file = TRY(load());
    std::vector<RecentEntry> entries;
    for (const auto& record : file.entries)
        entries.push_back({record.recent_id, record.kind, record.format, record.file_name, record.opened_at_utc,
                           names_a_file(record.path)});
    return entries;
}

std::expected<void, EditorFileError> RecentList::record(const std::filesystem::path& path, EditorKind kind,
                                                        DocumentForm format, std::string opened_at_utc) {
    if (!path.has_filename()) return {};
    const std::scoped_lock lock(changes_);
    RecentFile file = TRY(load());
    std::string id = recent_id_of(path);
    // An entry with the same id goes first, so reopening a file moves it to the front instead of
    // listing it twice. This has to precede the insertion, which moves `id` away.
    std::erase_if(file.entries, [&](const RecentRecord& entry) { return entry.recent_id == id; });
    file.entries.insert(file.entries.begin(),
                        RecentRecord{std::move(id), kind, format, utf8_lossy(path.filename().string()),
                                     std::move(opened_at_utc), utf8_lossy(path.string())});
    // With 20 entries a new path makes 21 and the oldest drops off. load() refuses a longer list
    // as damaged, so storing it uncut would block every later operation.
    if (file.entries.size() > max_recent_entries) file.entries.resize(max_recent_entries);
    return store(file);
}

std::expected<void, EditorFileError> RecentList::forget(std::string_view recent_id) {
    const std::scoped_lock lock(changes_);
    RecentFile file = TRY(load());
    // An unknown id is refused before store(), leaving the file untouched.
    if (std::erase_if(file.entries, [&](const RecentRecord& entry) { return entry.recent_id == recent_id; }) == 0)
        return std::unexpected(FileRefusal::RecentEntryMissing);
    return store(file);
}

std::expected<std::filesystem::path, EditorFileError> RecentList::find(std::string_view recent_id) const {
    const RecentFile file = TRY(load());
    const auto entry = std::ranges::find(file.entries, recent_id, &RecentRecord::recent_id);
    if (entry == file.entries.end()) return std::unexpected(FileRefusal::RecentEntryMissing);
    return std::filesystem::path(entry->path);
}

std::expected<void, EditorFileError> RecentList::store(const RecentFile& file) const {
    if (!file_ops::create_folders(file_.parent_path())) return std::unexpected(FileRefusal::DataFolderUnavailable);
    const auto bytes = json::write_compact(json::to_value(file));
    if (!bytes) return std::unexpected(FileRefusal::InvalidContent);
    return replace_file_atomically(file_, *bytes);
}

}  // namespace zelvo::editor
