#include "modules/editor/recent_files.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/file_ops.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "core/logging.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "core/threads.hpp"
#include "modules/editor/file_primitives.hpp"
#include "modules/editor/native_container.hpp"

namespace zelvo::editor {
namespace {

constexpr std::uint32_t recent_schema_version = 1;

// An existing file that is not a folder, links followed.
bool names_a_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::string recent_id_of(const std::filesystem::path& path) {
    return sha256_hex(unicode_lower(utf8_lossy(path.string())));
}

// The writer, asked to stop, writes what is pending first.
RecentList::~RecentList() = default;

std::expected<RecentFile, EditorFileError> RecentList::load() const {
    {
        const std::scoped_lock lock(pending_lock_);
        if (pending_) return *pending_;
    }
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
    return put_at_head(path, kind, format, std::move(opened_at_utc), Write::Now);
}

std::expected<void, EditorFileError> RecentList::record_soon(const std::filesystem::path& path, EditorKind kind,
                                                             DocumentForm format, std::string opened_at_utc) {
    return put_at_head(path, kind, format, std::move(opened_at_utc), Write::Soon);
}

std::expected<void, EditorFileError> RecentList::put_at_head(const std::filesystem::path& path, EditorKind kind,
                                                             DocumentForm format, std::string opened_at_utc,
                                                             Write write) {
    if (!path.has_filename()) return {};
    const std::scoped_lock lock(changes_);
    RecentFile file = TRY(load());
    std::string id = recent_id_of(path);
    std::erase_if(file.entries, [&](const RecentRecord& entry) { return entry.recent_id == id; });
    file.entries.insert(file.entries.begin(),
                        RecentRecord{std::move(id), kind, format, utf8_lossy(path.filename().string()),
                                     std::move(opened_at_utc), utf8_lossy(path.string())});
    if (file.entries.size() > max_recent_entries) file.entries.resize(max_recent_entries);
    if (write == Write::Soon) {
        write_soon(std::move(file));
        return {};
    }
    flush();
    return store(file);
}

std::expected<void, EditorFileError> RecentList::forget(std::string_view recent_id) {
    const std::scoped_lock lock(changes_);
    RecentFile file = TRY(load());
    if (std::erase_if(file.entries, [&](const RecentRecord& entry) { return entry.recent_id == recent_id; }) == 0)
        return std::unexpected(FileRefusal::RecentEntryMissing);
    flush();
    return store(file);
}

void RecentList::flush() {
    std::unique_lock lock(pending_lock_);
    pending_changed_.wait(lock, [&] { return written_ == made_; });
    // A change whose write failed is written now, or given up: the document on the disk is
    // what the list says from here.
    if (pending_) {
        RecentFile file = *std::exchange(pending_, std::nullopt);
        lock.unlock();
        if (auto stored = store(file); !stored) log_warn("the editor's recent files were not saved");
    }
}

// Starts the writer with the first change written soon; without a thread, it is written now.
void RecentList::write_soon(RecentFile file) {
    {
        const std::scoped_lock lock(pending_lock_);
        pending_ = std::move(file);
        ++made_;
    }
    pending_changed_.notify_all();
    if (writer_.joinable()) return;
    try {
        writer_ = start_named_thread("editor", "recent", [this](const std::stop_token& stop) { write_pending(stop); });
    } catch (const std::system_error&) {
        {
            const std::scoped_lock lock(pending_lock_);
            written_ = made_;
        }
        flush();
    }
}

// Writes the newest change each time there is one, and what is left when asked to stop.
void RecentList::write_pending(const std::stop_token& stop) {
    std::unique_lock lock(pending_lock_);
    for (;;) {
        pending_changed_.wait(lock, stop, [&] { return written_ != made_; });
        if (written_ == made_) return;
        const std::uint64_t change = made_;
        const RecentFile file = *pending_;
        lock.unlock();
        const auto stored = store(file);
        if (!stored) log_warn("the editor's recent files were not saved");
        lock.lock();
        written_ = change;
        if (stored && change == made_) pending_.reset();
        pending_changed_.notify_all();
    }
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
