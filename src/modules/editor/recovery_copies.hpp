#pragma once
// Recovery copies of unsaved work: one file per document and revision in "recovery", a
// small index per document in "sessions", both inside the editor folder. A write prunes:
// copies older than 14 days go, each document keeps its 3 highest revisions, and at most 24
// documents keep copies, the most recently written ones.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_table.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_errors.hpp"
#include "modules/editor/editor_kinds.hpp"

namespace zelvo::editor {

inline constexpr std::uint64_t max_recovery_file_bytes = 50397184;  // the content's cap and 64 KiB

struct RecoveryEnvelope {
    std::uint32_t schema_version = 1;
    std::string document_id;
    EditorKind kind = EditorKind::Document;
    std::uint64_t revision = 0;
    std::string saved_at_utc;
    std::optional<std::string> origin_file_name;
    std::string content_sha256;
    std::string content;
};
constexpr auto json_record(json::For<RecoveryEnvelope>) {
    using json::field;
    using E = RecoveryEnvelope;
    return json::record("RecoveryEnvelope", field("schemaVersion", &E::schema_version),
                        field("documentId", &E::document_id), field("kind", &E::kind), field("revision", &E::revision),
                        field("savedAtUtc", &E::saved_at_utc), field("originFileName", &E::origin_file_name),
                        field("contentSha256", &E::content_sha256), field("content", &E::content))
        .with(json::ArrayForm::Accept);
}

struct RecoveryEntry {
    std::string recovery_id;
    EditorKind kind = EditorKind::Document;
    std::uint64_t revision = 0;
    std::string saved_at_utc;
    std::optional<std::string> origin_file_name;
    std::uint64_t content_bytes = 0;
    friend bool operator==(const RecoveryEntry&, const RecoveryEntry&) = default;
};
constexpr auto json_record(json::For<RecoveryEntry>) {
    using json::field;
    using E = RecoveryEntry;
    return json::record("RecoveryEntry", field("recoveryId", &E::recovery_id), field("kind", &E::kind),
                        field("revision", &E::revision), field("savedAtUtc", &E::saved_at_utc),
                        field("originFileName", &E::origin_file_name), field("contentBytes", &E::content_bytes));
}

struct RecoverySnapshot {
    RecoveryEntry entry;
    std::string content;
};
constexpr auto json_record(json::For<RecoverySnapshot>) {
    return json::record("RecoverySnapshot", json::field("entry", &RecoverySnapshot::entry),
                        json::field("content", &RecoverySnapshot::content));
}

// "<64 hex digits>-<revision in 20 digits>.json".
[[nodiscard]] std::string recovery_file_name(std::string_view document_id, std::uint64_t revision);
// The document id and revision of a copy's file name; nothing for any other name.
[[nodiscard]] std::optional<std::pair<std::string, std::uint64_t>> parse_recovery_file_name(std::string_view name);

// Writes the copy of the session at `expected_revision`, its index, prunes, and records the
// autosave in the session.
[[nodiscard]] std::expected<EditorSessionView, EditorFileError> write_recovery_copy(EditorFileAuthority& authority,
                                                                                    std::string_view token,
                                                                                    EditorKind kind,
                                                                                    std::uint64_t expected_revision,
                                                                                    const std::string& content);
// Newest first; copies that cannot be read are left out.
[[nodiscard]] std::expected<std::vector<RecoveryEntry>, EditorFileError> list_recovery_copies(
    const EditorFileAuthority& authority);
[[nodiscard]] std::expected<RecoverySnapshot, EditorFileError> read_recovery_snapshot(
    const EditorFileAuthority& authority, std::string_view recovery_id);
[[nodiscard]] std::expected<void, EditorFileError> discard_recovery_copy(const EditorFileAuthority& authority,
                                                                         std::string_view recovery_id);
// The pruning a write ends with, at `now`.
[[nodiscard]] std::expected<void, EditorFileError> prune_recovery_copies(const EditorFileAuthority& authority,
                                                                         std::chrono::system_clock::time_point now);

}  // namespace zelvo::editor
