#pragma once
// The editor commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "hub/command_contract.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/recent_files.hpp"

namespace zelvo::editor {

namespace contract {

struct KindArgs {
    EditorKind kind = EditorKind::Document;
};
constexpr auto json_record(json::For<KindArgs>) { return json::record("EditorKindArgs", json::field("kind", &KindArgs::kind)); }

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

struct RecentIdArgs {
    std::string recent_id;
};
constexpr auto json_record(json::For<RecentIdArgs>) {
    return json::record("EditorRecentIdArgs", json::field("recentId", &RecentIdArgs::recent_id));
}

inline constexpr auto editor_contract = std::tuple{
    hub::command<KindArgs, EditorSessionView>("editor_create_session"),
    hub::command<TokenArgs, EditorSessionView>("editor_describe_session"),
    hub::command<TokenKindArgs, EditorSessionView>("editor_mark_session_edited"),
    hub::command<void, EditorSessionStatus>("editor_session_status"),
    hub::command<TokenArgs, std::nullptr_t>("editor_close_session"),
    hub::command<void, std::vector<RecentEntry>>("editor_list_recent_files"),
    hub::command<RecentIdArgs, std::nullptr_t>("editor_forget_recent_file"),
};

}  // namespace contract

using contract::editor_contract;

}  // namespace zelvo::editor
