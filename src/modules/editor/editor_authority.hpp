#pragma once
// The editor's managed state: its data folder, the hub's version its containers record, and
// the table of open sessions, one per document open in the interface. A session is named by
// an opaque token and carries the document's kind and identity, the file it belongs to, and
// three revision counters that let a write made from a stale view be refused. The table
// lives in memory only, under one lock that no file operation holds.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/json_table.hpp"
#include "core/poisonable.hpp"
#include "core/random.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/editor_kinds.hpp"
#include "modules/editor/file_primitives.hpp"
#include "modules/editor/recent_files.hpp"

namespace zelvo::editor {

inline constexpr std::size_t max_open_sessions = 32;
inline constexpr std::string_view editor_version = "0.4.0";

struct EditorSession {
    std::string document_id{};
    std::optional<std::filesystem::path> destination{};
    std::optional<FileOnDisk> on_disk{};  // the destination as this session last read or wrote it
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
    std::uint64_t last_autosave_revision = 0;
    DocumentForm format = DocumentForm::Native;
    EditorKind kind = EditorKind::Document;
};

// A session as the interface sees it.
struct EditorSessionView {
    std::string token;
    EditorKind kind = EditorKind::Document;
    DocumentForm format = DocumentForm::Native;
    std::string document_id;
    std::optional<std::string> file_name;
    bool has_destination = false;
    bool read_only = false;  // no session is read-only
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
    std::uint64_t last_autosave_revision = 0;
    friend bool operator==(const EditorSessionView&, const EditorSessionView&) = default;
};
constexpr auto json_record(json::For<EditorSessionView>) {
    using json::field;
    using V = EditorSessionView;
    return json::record(
        "EditorSessionView", field("token", &V::token), field("kind", &V::kind), field("format", &V::format),
        field("documentId", &V::document_id), field("fileName", &V::file_name),
        field("hasDestination", &V::has_destination), field("readOnly", &V::read_only), field("revision", &V::revision),
        field("savedRevision", &V::saved_revision), field("lastAutosaveRevision", &V::last_autosave_revision));
}

struct EditorSessionStatus {
    std::uint64_t open_count = 0;
    std::vector<EditorSessionView> dirty;  // by token
};
constexpr auto json_record(json::For<EditorSessionStatus>) {
    return json::record("EditorSessionStatus", json::field("openCount", &EditorSessionStatus::open_count),
                        json::field("dirty", &EditorSessionStatus::dirty));
}

// What a save in place writes to.
struct SaveTarget {
    std::string document_id;
    std::filesystem::path destination;
    EditorKind kind = EditorKind::Document;
    std::optional<FileOnDisk> on_disk;  // as the session last read or wrote it
};

class EditorFileAuthority {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // `editor_folder` is not created here. Tests give their own random source and clock.
    EditorFileAuthority(std::filesystem::path editor_folder, std::string version,
                        RandomSource& random = system_random(), Now now = std::chrono::system_clock::now);

    [[nodiscard]] const std::filesystem::path& editor_folder() const { return editor_folder_; }
    [[nodiscard]] const std::string& version() const { return version_; }
    [[nodiscard]] RecentList& recent() { return recent_; }

    // 64 lower-case hexadecimal digits of 32 fresh bytes.
    [[nodiscard]] std::expected<std::string, EditorSessionError> new_random_hex_id() const;
    [[nodiscard]] std::chrono::system_clock::time_point now() const { return now_(); }
    // The time stamps of the recent list, saves and recovery copies (core/clock.hpp).
    [[nodiscard]] std::string now_utc_text() const { return rfc3339_utc(now_()); }

    // A new session (its counters as given: 0 but in tests).
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> insert_session(EditorSession session);
    // A session for an opened file, whose identity must be 1 to 128 bytes; `on_disk` is the
    // file as it was read.
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> open_file_session(
        EditorKind kind, DocumentForm format, std::string document_id, std::filesystem::path path,
        std::optional<FileOnDisk> on_disk);
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> describe_session(std::string_view token);
    // One edit more: the session is dirty afterwards.
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> mark_session_edited(std::string_view token,
                                                                                           EditorKind kind);
    // Closes it, dirty or not.
    [[nodiscard]] std::expected<void, EditorSessionError> close_session(std::string_view token);
    // 0 when the table is unavailable.
    [[nodiscard]] std::uint64_t open_session_count();
    // The dirty sessions by token; none when the table is unavailable.
    [[nodiscard]] std::vector<EditorSessionView> dirty_sessions();

    // The checks before a write, each under the lock and changing nothing.
    [[nodiscard]] std::expected<SaveTarget, EditorSessionError> save_target(std::string_view token, EditorKind kind,
                                                                            std::uint64_t expected_revision);
    // The file an imported session was opened from, written back in its own format.
    [[nodiscard]] std::expected<SaveTarget, EditorSessionError> save_back_target(std::string_view token,
                                                                                 EditorKind kind,
                                                                                 std::uint64_t expected_revision);
    // The session's kind and identity, for a Save As; imported and new sessions included.
    [[nodiscard]] std::expected<std::pair<EditorKind, std::string>, EditorSessionError> save_as_source(
        std::string_view token, EditorKind kind, std::uint64_t expected_revision);
    [[nodiscard]] std::expected<std::string, EditorSessionError> recovery_source(std::string_view token,
                                                                                 EditorKind kind,
                                                                                 std::uint64_t expected_revision);

    // After the file was written from the session at `written_revision` (the revision its
    // check saw): the revision advances and the file becomes the destination, in the form it
    // was written in, as `on_disk` found it. The session is clean again only when nothing was
    // edited since the check.
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> commit_saved(
        std::string_view token, const std::filesystem::path& written, std::optional<FileOnDisk> on_disk,
        std::uint64_t written_revision, DocumentForm written_form = DocumentForm::Native);
    // After a recovery copy of the session at `revision` was written.
    [[nodiscard]] std::expected<EditorSessionView, EditorSessionError> record_autosave(std::string_view token,
                                                                                       std::uint64_t revision);

    // Test hook: the table's lock poisoned, as by a holder that failed.
    void poison_sessions_for_test() { sessions_.poison_for_test(); }

private:
    using Sessions = std::unordered_map<std::string, EditorSession>;
    // `step(token, session)` under the lock, for the session the token names; it answers an
    // std::expected of its own.
    template <class Step>
    auto with_session(std::string_view token, Step step);
    // The same after the kind and the revision were checked.
    template <class Step>
    auto with_checked_session(std::string_view token, EditorKind kind, std::uint64_t expected_revision, Step step);

    std::filesystem::path editor_folder_;
    std::string version_;
    RandomSource* random_;
    Now now_;
    Poisonable<Sessions> sessions_;
    RecentList recent_;
};

}  // namespace zelvo::editor
