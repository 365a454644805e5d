// The editor commands and the module's place in start-up. Each reads the managed state
// `authority` first, then its arguments, and answers at once with a view or the one text of
// its refusal.
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/editor/editor.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_batch.hpp"
#include "modules/editor/editor_batch_commands.hpp"
#include "modules/editor/editor_contract.hpp"
#include "modules/editor/editor_template_commands.hpp"
#include "modules/editor/editor_templates.hpp"
#include "services/modules/module_manager.hpp"

namespace zelvo::editor {
namespace {

using hub::Call;
using hub::Outcome;

constexpr hub::SettingsFile editor_settings[] = {{"com.zelvo.editor", "editor"}};

Outcome<std::shared_ptr<EditorFileAuthority>> authority_of(const Call& call) {
    return call.state<EditorFileAuthority>("authority");
}

Outcome<EditorSessionView> create_session(Call& call) {
    const auto authority = TRY(authority_of(call));
    const auto kind = TRY(call.arg<EditorKind>("kind"));
    const std::string document_id = TRY(hub::in_words(authority->new_random_hex_id()));
    return hub::in_words(authority->insert_session({.document_id = document_id, .kind = kind}));
}

Outcome<EditorSessionView> describe_session(Call& call) {
    const auto authority = TRY(authority_of(call));
    const auto token = TRY(call.arg<std::string>("token"));
    return hub::in_words(authority->describe_session(token));
}

Outcome<EditorSessionView> mark_session_edited(Call& call) {
    const auto authority = TRY(authority_of(call));
    const auto token = TRY(call.arg<std::string>("token"));
    const auto kind = TRY(call.arg<EditorKind>("kind"));
    return hub::in_words(authority->mark_session_edited(token, kind));
}

Outcome<EditorSessionStatus> session_status(Call& call) {
    const auto authority = TRY(authority_of(call));
    const std::uint64_t open = authority->open_session_count();
    return EditorSessionStatus{open, authority->dirty_sessions()};
}

Outcome<void> close_session(Call& call) {
    const auto authority = TRY(authority_of(call));
    const auto token = TRY(call.arg<std::string>("token"));
    return hub::in_words(authority->close_session(token));
}

Outcome<std::vector<RecentEntry>> list_recent_files(Call& call) {
    const auto authority = TRY(authority_of(call));
    return hub::in_words(authority->recent().list());
}

Outcome<void> forget_recent_file(Call& call) {
    const auto authority = TRY(authority_of(call));
    const auto recent_id = TRY(call.arg<std::string>("recentId"));
    return hub::in_words(authority->recent().forget(recent_id));
}

void register_editor_commands(hub::CommandRegistry& commands) {
    auto module = commands.module(
        [] { return render(EditorSessionError{EditorSessionError::Code::StateUnavailable}.message()); });
    hub::attach<editor_contract, "editor_create_session">(module, create_session);
    hub::attach<editor_contract, "editor_describe_session">(module, describe_session);
    hub::attach<editor_contract, "editor_mark_session_edited">(module, mark_session_edited);
    hub::attach<editor_contract, "editor_session_status">(module, session_status);
    hub::attach<editor_contract, "editor_close_session">(module, close_session);
    hub::attach<editor_contract, "editor_list_recent_files">(module, list_recent_files);
    hub::attach<editor_contract, "editor_forget_recent_file">(module, forget_recent_file);
    attach_template_commands(module);
    attach_batch_commands(module);
}

// The editor folder inside the data folder (nothing is created), the authority on it, the
// batches, then the template store on its folder templates.
std::expected<void, std::string> start_editor(const hub::StartContext& start) {
    auto data = modules::resolve_managed_folder(start.data_folder, "data");
    if (!data) return std::unexpected(render(modules::message(data.error())));
    const auto editor_folder = *data / "editor";
    TRY_VOID(start.manage(std::make_shared<EditorFileAuthority>(editor_folder, std::string(editor_version))));
    TRY_VOID(start.manage(std::make_shared<EditorBatches>(start.ports.environment)));
    return start.manage(std::make_shared<EditorTemplateStore>(editor_folder / "templates"));
}

}  // namespace

constinit const hub::ModuleDescriptor editor_descriptor{
    .name = "editor",
    .id = "com.zelvo.editor",
    .tab_place = 8,
    .start = start_editor,
    .attach_commands = register_editor_commands,
    .exit = {.ask_to_stop = {80, cancel_batches_for_exit}, .loop_end = {20, cancel_batches_for_exit}},
    .settings = editor_settings,
};

}  // namespace zelvo::editor
