/*
 * Fixes the JSON shape of what five template commands take and answer. Each json_record overload
 * ties a struct's members to their JSON names, and the tuple at the end pairs every command name
 * with its argument and answer types. The handlers read their arguments one at a time by the same
 * names, so a field renamed here must be renamed there as well.
 */
#pragma once
// The user-template commands' arguments and answers (hub/command_contract.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_templates.hpp"

namespace zelvo::editor {

namespace contract {

struct TemplateInputArgs {
    EditorTemplateInput input;
};
constexpr auto json_record(json::For<TemplateInputArgs>) {
    return json::record("EditorTemplateInputArgs", json::field("input", &TemplateInputArgs::input));
}

// The input replaces the whole template, so a caller sends every field again and not just the
// changed ones.
struct TemplateUpdateArgs {
    std::string id;
    std::uint64_t expected_version = 0;
    EditorTemplateInput input;
};
constexpr auto json_record(json::For<TemplateUpdateArgs>) {
    using json::field;
    return json::record("EditorTemplateUpdateArgs", field("id", &TemplateUpdateArgs::id),
                        field("expectedVersion", &TemplateUpdateArgs::expected_version),
                        field("input", &TemplateUpdateArgs::input));
}

// Arguments of the removal: the id, and the version the caller believes it is removing.
struct TemplateVersionArgs {
    std::string id;
    std::uint64_t expected_version = 0;
};
constexpr auto json_record(json::For<TemplateVersionArgs>) {
    return json::record("EditorTemplateVersionArgs", json::field("id", &TemplateVersionArgs::id),
                        json::field("expectedVersion", &TemplateVersionArgs::expected_version));
}

struct TemplateIdArgs {
    std::string id;
};
constexpr auto json_record(json::For<TemplateIdArgs>) {
    return json::record("EditorTemplateIdArgs", json::field("id", &TemplateIdArgs::id));
}

// A new session opened for a template, and the template to fill it with.
struct SessionFromTemplate {
    EditorSessionView session;
    // The underscore is there because `template` is a C++ keyword; the JSON name has none.
    EditorTemplate template_;
};
constexpr auto json_record(json::For<SessionFromTemplate>) {
    return json::record("EditorSessionFromTemplate", json::field("session", &SessionFromTemplate::session),
                        json::field("template", &SessionFromTemplate::template_));
}

// The removal answers std::nullptr_t, a JSON null, as its handler returns no value; the listing
// takes void, as it has no arguments.
inline constexpr auto editor_template_contract = std::tuple{
    hub::command<void, TemplateList>("editor_list_user_templates"),
    hub::command<TemplateInputArgs, EditorTemplate>("editor_save_user_template"),
    hub::command<TemplateUpdateArgs, EditorTemplate>("editor_update_user_template"),
    hub::command<TemplateVersionArgs, std::nullptr_t>("editor_remove_user_template"),
    hub::command<TemplateIdArgs, SessionFromTemplate>("editor_create_from_user_template"),
};

}  // namespace contract

using contract::editor_template_contract;
using contract::SessionFromTemplate;

}  // namespace zelvo::editor
