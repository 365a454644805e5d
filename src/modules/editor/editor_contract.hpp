/*
 * Pairs each editor command's name with the type of its arguments and the type of its answer, all
 * at compile time. An argument struct has a `json_record` overload beside it, picked by the
 * `json::For` tag, which maps its members to their JSON names. The tuple at the end gathers the
 * pairs, and the handlers in editor_commands.cpp are attached against it. Those handlers read
 * arguments by JSON name through `call.arg`, not through these structs, so a field renamed here
 * has to be renamed there too.
 */
#pragma once
// The editor commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "hub/command_contract.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/recent_files.hpp"
#include "modules/editor/recovery_copies.hpp"

namespace zelvo::editor {

namespace contract {

struct KindArgs {
    EditorKind kind = EditorKind::Document;
};
constexpr auto json_record(json::For<KindArgs>) {
    return json::record("EditorKindArgs", json::field("kind", &KindArgs::kind));
}

struct TokenArgs {
    std::string token;
};
constexpr auto json_record(json::For<TokenArgs>) {
    return json::record("EditorTokenArgs", json::field("token", &TokenArgs::token));
}

struct TokenKindArgs {
    std::string token;
    EditorKind kind = EditorKind::Document;
};
constexpr auto json_record(json::For<TokenKindArgs>) {
    return json::record("EditorTokenKindArgs", json::field("token", &TokenKindArgs::token),
                        json::field("kind", &TokenKindArgs::kind));
}

// Used both to forget a recent file and to open it again.
struct RecentIdArgs {
    std::string recent_id;
};
constexpr auto json_record(json::For<RecentIdArgs>) {
    return json::record("EditorRecentIdArgs", json::field("recentId", &RecentIdArgs::recent_id));
}

struct OpenFileArgs {
    // May be left out, and the open dialog then lists the extensions of every kind.
    std::optional<EditorKind> kind;
};
constexpr auto json_record(json::For<OpenFileArgs>) {
    return json::record("EditorOpenFileArgs", json::field("kind", &OpenFileArgs::kind));
}

struct ExportArgs {
    EditorExportFormat format = EditorExportFormat::Pdf;
    std::string suggested_name;
    std::string base64;
};
constexpr auto json_record(json::For<ExportArgs>) {
    using json::field;
    return json::record("EditorExportArgs", field("format", &ExportArgs::format),
                        field("suggestedName", &ExportArgs::suggested_name), field("base64", &ExportArgs::base64));
}

// A save request without assets: a recovery copy is written from the content alone.
struct RecoveryWriteArgs {
    std::string token;
    EditorKind kind = EditorKind::Document;
    std::uint64_t expected_revision = 0;
    std::string content;
};
constexpr auto json_record(json::For<RecoveryWriteArgs>) {
    using json::field;
    using R = RecoveryWriteArgs;
    return json::record("EditorRecoveryWriteArgs", field("token", &R::token), field("kind", &R::kind),
                        field("expectedRevision", &R::expected_revision), field("content", &R::content));
}

// Used both to read a recovery copy and to discard it.
struct RecoveryIdArgs {
    std::string recovery_id;
};
constexpr auto json_record(json::For<RecoveryIdArgs>) {
    return json::record("EditorRecoveryIdArgs", json::field("recoveryId", &RecoveryIdArgs::recovery_id));
}

// `void` as arguments stands for a handler that takes no `Call`, and `std::nullptr_t` as answer
// for one that returns `Outcome<void>`. An optional answer is null when the person cancelled the
// dialog. A `json::Value` answer has no record to describe its shape, so its fields have to be
// kept in step by hand. The template and batch commands are not listed, as they are attached by
// functions of their own.
inline constexpr auto editor_contract = std::tuple{
    hub::command<KindArgs, EditorSessionView>("editor_create_session"),
    hub::command<TokenArgs, EditorSessionView>("editor_describe_session"),
    hub::command<TokenKindArgs, EditorSessionView>("editor_mark_session_edited"),
    hub::command<void, EditorSessionStatus>("editor_session_status"),
    hub::command<TokenArgs, std::nullptr_t>("editor_close_session"),
    hub::command<void, std::vector<RecentEntry>>("editor_list_recent_files"),
    hub::command<RecentIdArgs, std::nullptr_t>("editor_forget_recent_file"),
    // The OpenedDocument {session, payload}, or null when the dialog was cancelled.
    hub::command<OpenFileArgs, std::optional<json::Value>>("editor_open_file"),
    hub::command<RecentIdArgs, json::Value>("editor_open_recent"),
    hub::command<SaveRequest, EditorSessionView>("editor_save_session"),
    hub::command<SaveBackRequest, EditorSessionView>("editor_save_session_back"),
    hub::command<SaveRequest, std::optional<EditorSessionView>>("editor_save_session_as"),
    // The written file's name.
    hub::command<ExportArgs, std::optional<std::string>>("editor_export_file"),
    hub::command<RecoveryWriteArgs, EditorSessionView>("editor_write_recovery_snapshot"),
    hub::command<void, std::vector<RecoveryEntry>>("editor_list_recovery_snapshots"),
    hub::command<RecoveryIdArgs, RecoverySnapshot>("editor_read_recovery_snapshot"),
    hub::command<RecoveryIdArgs, std::nullptr_t>("editor_discard_recovery_snapshot"),
};

}  // namespace contract

using contract::editor_contract;

}  // namespace zelvo::editor
