#pragma once
// The editor's recent files: the last twenty files opened or saved, newest first, in
// "recent.json" in the editor's data folder. The interface sees them by `recentId`, never by
// path. A damaged document is left as it is: every operation then refuses until it is
// repaired or removed outside the editor.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_table.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/editor_kinds.hpp"

namespace zelvo::editor {

inline constexpr std::size_t max_recent_entries = 20;
inline constexpr std::uint64_t max_recent_bytes = 262144;

struct RecentRecord {
    std::string recent_id;  // SHA-256 of the lower-cased path text
    EditorKind kind = EditorKind::Document;
    DocumentForm format = DocumentForm::Native;
    std::string file_name;
    std::string opened_at_utc;
    std::string path;
    friend bool operator==(const RecentRecord&, const RecentRecord&) = default;
};
constexpr auto json_record(json::For<RecentRecord>) {
    using json::field;
    using R = RecentRecord;
    return json::record("RecentRecord", field("recentId", &R::recent_id), field("kind", &R::kind),
                        field("format", &R::format), field("fileName", &R::file_name),
                        field("openedAtUtc", &R::opened_at_utc), field("path", &R::path));
}

struct RecentFile {
    std::uint32_t schema_version = 1;
    std::vector<RecentRecord> entries;  // newest first
};
constexpr auto json_record(json::For<RecentFile>) {
    return json::record("RecentFile", json::field("schemaVersion", &RecentFile::schema_version),
                        json::field("entries", &RecentFile::entries));
}

// A recent file as the interface sees it: no path, and whether the file is still there.
struct RecentEntry {
    std::string recent_id;
    EditorKind kind = EditorKind::Document;
    DocumentForm format = DocumentForm::Native;
    std::string file_name;
    std::string opened_at_utc;
    bool still_present = false;
    friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};
constexpr auto json_record(json::For<RecentEntry>) {
    using json::field;
    using E = RecentEntry;
    return json::record("RecentEntry", field("recentId", &E::recent_id), field("kind", &E::kind),
                        field("format", &E::format), field("fileName", &E::file_name),
                        field("openedAtUtc", &E::opened_at_utc), field("stillPresent", &E::still_present));
}

// The recentId of a path: lower-case hexadecimal SHA-256 of its text, fully lower-cased.
[[nodiscard]] std::string recent_id_of(const std::filesystem::path& path);

class RecentList {
public:
    explicit RecentList(std::filesystem::path editor_folder) : file_(std::move(editor_folder) / "recent.json") {}

    // An empty list when there is no document yet.
    [[nodiscard]] std::expected<RecentFile, EditorFileError> load() const;
    [[nodiscard]] std::expected<std::vector<RecentEntry>, EditorFileError> list() const;
    // The path at the head of the list, `opened_at_utc` its time.
    [[nodiscard]] std::expected<void, EditorFileError> record(const std::filesystem::path& path, EditorKind kind,
                                                              DocumentForm format, std::string opened_at_utc);
    [[nodiscard]] std::expected<void, EditorFileError> forget(std::string_view recent_id);
    [[nodiscard]] std::expected<std::filesystem::path, EditorFileError> find(std::string_view recent_id) const;

private:
    [[nodiscard]] std::expected<void, EditorFileError> store(const RecentFile& file) const;

    std::filesystem::path file_;
    // Each change reads, changes and replaces the whole document: one at a time, so that
    // two changes close together never lose one.
    std::mutex changes_;
};

}  // namespace zelvo::editor
