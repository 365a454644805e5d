// The editor commands and the module's place in start-up. Each reads the managed state
// `authority` first, then its arguments, and answers at once with a view or the one text of
// its refusal.
#include <utility>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "modules/editor/editor.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_batch.hpp"
#include "modules/editor/editor_batch_commands.hpp"
#include "modules/editor/editor_contract.hpp"
#include "modules/editor/editor_documents.hpp"
#include "modules/editor/editor_template_commands.hpp"
#include "modules/editor/editor_templates.hpp"
#include "modules/editor/recovery_copies.hpp"
#include "platform/process_memory.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"
#include "services/modules/module_manager.hpp"

namespace zelvo::editor {
namespace {

// Hands a handler the managed EditorFileAuthority as its last parameter. It serves the commands
// attached below except the export, which uses `on_intents`.
constexpr auto on_authority = hub::bind<EditorFileAuthority>({"authority"});
constexpr auto on_intents = hub::bind<apps::IntentBus>({"intents"});

using hub::Call;
using hub::Outcome;

constexpr hub::SettingsFile editor_settings[] = {{"com.zelvo.editor", "editor"}};

// Opens a session that has no file yet, so a later save needs a destination from Save As.
Outcome<EditorSessionView> create_session(Call& call, EditorFileAuthority& authority) {
    const auto kind = TRY(call.arg<EditorKind>("kind"));
    // A new document gets a random id. An opened file gets its id elsewhere: from its manifest
    // when native, from the hash of its bytes when imported.
    const std::string document_id = TRY(hub::in_words(authority.new_random_hex_id()));
    return hub::in_words(authority.insert_session({.document_id = document_id, .kind = kind}));
}

Outcome<EditorSessionView> describe_session(Call& call, EditorFileAuthority& authority) {
    const auto token = TRY(call.arg<std::string>("token"));
    return hub::in_words(authority.describe_session(token));
}

Outcome<EditorSessionView> mark_session_edited(Call& call, EditorFileAuthority& authority) {
    const auto token = TRY(call.arg<std::string>("token"));
    const auto kind = TRY(call.arg<EditorKind>("kind"));
    return hub::in_words(authority.mark_session_edited(token, kind));
}

// Takes no `Call`, as do the two list handlers below: these are the commands whose contract has
// `void` arguments.
Outcome<EditorSessionStatus> session_status(EditorFileAuthority& authority) {
    const std::uint64_t open = authority.open_session_count();
    return EditorSessionStatus{open, authority.dirty_sessions()};
}

Outcome<void> close_session(Call& call, EditorFileAuthority& authority) {
    const auto token = TRY(call.arg<std::string>("token"));
    // A refused close returns here, so memory is given back only after a session has really gone.
    TRY_VOID(hub::in_words(authority.close_session(token)));
    // An open or a save of a large document leaves tens of megabytes free inside the heaps;
    // once its session is closed they go back to the system.
    platform::release_freed_memory();
    return {};
}

Outcome<std::vector<RecentEntry>> list_recent_files(EditorFileAuthority& authority) {
    return hub::in_words(authority.recent().list());
}

Outcome<void> forget_recent_file(Call& call, EditorFileAuthority& authority) {
    const auto recent_id = TRY(call.arg<std::string>("recentId"));
    return hub::in_words(authority.recent().forget(recent_id));
}

// ---- Opening, saving and exporting ----

constexpr std::string_view file_dialog_ended_key = "backend.editorFiles.fileDialogEndedUnexpectedly";
// For the two commands that show a save dialog, Save As and export; the open command passes the
// key above.
constexpr std::string_view save_dialog_ended_key = "backend.editorFiles.saveDialogEndedUnexpectedly";

// The local path the person chose, or nothing when the dialog was cancelled. A dialog that
// failed, or none to show, answers `ended_key`; a choice without a local path, `not_local`.
Outcome<std::optional<std::filesystem::path>> chosen_path(const Call& call, apps::ShowEntry show,
                                                          std::string_view ended_key, const Message& not_local) {
    // The answer has two layers: the outer one tells whether the dialog ran, the inner one whether
    // an entry was chosen. They are tested in that order because the inner one exists only when
    // the outer one succeeded.
    auto chosen = apps::show_file_in_host_dialog(call.app(), std::move(show));
    if (!chosen) return std::unexpected(render(Message::key(std::string(ended_key))));
    // Cancelling is a success with nothing in it, not a refusal. The callers pass it on as their
    // own empty answer, which reaches the interface as null.
    if (!*chosen) return std::nullopt;
    auto path = local_path_of(**chosen);
    if (!path) return std::unexpected(render(not_local));
    return std::move(*path);
}

Outcome<std::optional<json::Value>> open_file(Call& call, EditorFileAuthority& authority) {
    // Without a kind the filter offers all 14 extensions, the 4 native ones and the 10 that can be
    // imported. With one it offers only those of that kind.
    const auto kind = TRY(call.optional_arg<EditorKind>("kind"));
    platform::OpenFileRequest request{
        .filter = {i18n::translate("backend.editorDialogs.editorFiles"), open_dialog_extensions(kind)}};
    // The lambda captures `request` by value, so the dialog call keeps its own filter and does not
    // depend on this frame.
    const auto path = TRY(chosen_path(
        call, [request](platform::Dialogs& dialogs) { return dialogs.open_file(request); }, file_dialog_ended_key,
        Message::key("backend.editorFiles.selectedFileIsNot")));
    if (!path) return std::nullopt;
    return hub::in_words(open_editor_file(authority, *path));
}

// The interface gives an id and never a path; the path comes from the authority's own list. From
// there on the file passes the same checks as one chosen in the dialog, and is recorded as recent
// again.
Outcome<json::Value> open_recent(Call& call, EditorFileAuthority& authority) {
    const auto recent_id = TRY(call.arg<std::string>("recentId"));
    const auto path = TRY(hub::in_words(authority.recent().find(recent_id)));
    return hub::in_words(open_editor_file(authority, path));
}

// Shared by save and Save As. The arguments are read one by one, so the first that is missing or
// malformed decides the refusal.
Outcome<SaveRequest> save_request(const Call& call) {
    SaveRequest request;
    request.token = TRY(call.arg<std::string>("token"));
    request.kind = TRY(call.arg<EditorKind>("kind"));
    request.expected_revision = TRY(call.arg<std::uint64_t>("expectedRevision"));
    request.content = TRY(call.arg<std::string>("content"));
    request.assets = TRY(call.arg<std::vector<SaveAssetInput>>("assets"));
    return request;
}

Outcome<EditorSessionView> save_session(Call& call, EditorFileAuthority& authority) {
    const SaveRequest request = TRY(save_request(call));
    return hub::in_words(save_session_to_destination(authority, request));
}

// Saves an imported file in its own format, from bytes the interface has already made. The call at
// the end reaches the overload with `authority` first: this handler's name hides it from plain
// lookup, and the argument types' namespace brings it back.
Outcome<EditorSessionView> save_session_back(Call& call, EditorFileAuthority& authority) {
    SaveBackRequest request;
    request.token = TRY(call.arg<std::string>("token"));
    request.kind = TRY(call.arg<EditorKind>("kind"));
    request.expected_revision = TRY(call.arg<std::uint64_t>("expectedRevision"));
    request.format = TRY(call.arg<EditorExportFormat>("format"));
    request.base64 = TRY(call.arg<std::string>("base64"));
    return hub::in_words(save_session_back(authority, request));
}

// The dialog is built from the kind in the request, before the authority has looked at the
// session. Token, kind and revision are checked after the dialog closes, so what happened to the
// session while it was open counts.
Outcome<std::optional<EditorSessionView>> save_session_as(Call& call, EditorFileAuthority& authority) {
    const SaveRequest request = TRY(save_request(call));
    const platform::SaveFileRequest dialog = save_as_dialog(request.kind);
    const auto path = TRY(chosen_path(
        call, [dialog](platform::Dialogs& dialogs) { return dialogs.save_file(dialog); }, save_dialog_ended_key,
        Message::key("backend.editorFiles.selectedDestinationIsNot")));
    // Cancelled: nothing is encoded or written, and the session stays as it was.
    if (!path) return std::nullopt;
    return hub::in_words(save_session_as_destination(authority, request, *path));
}

// Works on the intent bus alone. No session is read or changed, so an export neither moves a
// revision nor marks a document as saved.
Outcome<std::optional<std::string>> export_file(Call& call, apps::IntentBus& intents) {
    const auto format = TRY(call.arg<EditorExportFormat>("format"));
    const auto suggested = TRY(call.arg<std::string>("suggestedName"));
    const auto base64 = TRY(call.arg<std::string>("base64"));
    // Decoded before the dialog is shown, so data that is empty, malformed or too large is refused
    // before the person is asked for a place.
    const std::string bytes = TRY(hub::in_words(decode_export(base64)));
    const platform::SaveFileRequest dialog{
        .filter = {export_filter_name(format), {std::string(export_extension(format))}},
        .suggested_name = export_file_name(suggested, format)};
    const auto path = TRY(chosen_path(
        call, [dialog](platform::Dialogs& dialogs) { return dialogs.save_file(dialog); }, save_dialog_ended_key,
        EditorFileError(FileRefusal::InvalidDestination).message()));
    if (!path) return std::nullopt;
    TRY_VOID(hub::in_words(write_export(*path, format, bytes)));
    // The export stands whether or not the other apps can be offered it.
    (void)intents.record_editor_export(*path);
    // Only the file name goes back to the interface, not the folder it was written to.
    return path->filename().string();
}

// ---- Recovery copies ----

Outcome<EditorSessionView> write_recovery_snapshot(Call& call, EditorFileAuthority& authority) {
    const auto token = TRY(call.arg<std::string>("token"));
    const auto kind = TRY(call.arg<EditorKind>("kind"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedRevision"));
    const auto content = TRY(call.arg<std::string>("content"));
    return hub::in_words(write_recovery_copy(authority, token, kind, expected, content));
}

Outcome<std::vector<RecoveryEntry>> list_recovery_snapshots(EditorFileAuthority& authority) {
    return hub::in_words(list_recovery_copies(authority));
}

Outcome<RecoverySnapshot> read_recovery(Call& call, EditorFileAuthority& authority) {
    const auto id = TRY(call.arg<std::string>("recoveryId"));
    return hub::in_words(read_recovery_snapshot(authority, id));
}

Outcome<void> discard_recovery(Call& call, EditorFileAuthority& authority) {
    const auto id = TRY(call.arg<std::string>("recoveryId"));
    return hub::in_words(discard_recovery_copy(authority, id));
}

// Ties each command name to its handler at start-up. The text for unavailable state is given as a
// function, so it is rendered when it is asked for and not once here.
void attach_editor_commands(hub::CommandRegistry& commands) {
    auto module = commands.module(
        [] { return render(EditorSessionError{EditorSessionError::Code::StateUnavailable}.message()); });
    // The name in each line has to be one that `editor_contract` lists, so a new command needs an
    // entry in that tuple as well as a line here.
    on_authority.attach<editor_contract, "editor_create_session">(module, create_session);
    on_authority.attach<editor_contract, "editor_describe_session">(module, describe_session);
    on_authority.attach<editor_contract, "editor_mark_session_edited">(module, mark_session_edited);
    on_authority.attach<editor_contract, "editor_session_status">(module, session_status);
    on_authority.attach<editor_contract, "editor_close_session">(module, close_session);
    on_authority.attach<editor_contract, "editor_list_recent_files">(module, list_recent_files);
    on_authority.attach<editor_contract, "editor_forget_recent_file">(module, forget_recent_file);
    on_authority.attach<editor_contract, "editor_open_file">(module, open_file);
    on_authority.attach<editor_contract, "editor_open_recent">(module, open_recent);
    on_authority.attach<editor_contract, "editor_save_session">(module, save_session);
    on_authority.attach<editor_contract, "editor_save_session_back">(module, save_session_back);
    on_authority.attach<editor_contract, "editor_save_session_as">(module, save_session_as);
    on_intents.attach<editor_contract, "editor_export_file">(module, export_file);
    on_authority.attach<editor_contract, "editor_write_recovery_snapshot">(module, write_recovery_snapshot);
    on_authority.attach<editor_contract, "editor_list_recovery_snapshots">(module, list_recovery_snapshots);
    on_authority.attach<editor_contract, "editor_read_recovery_snapshot">(module, read_recovery);
    on_authority.attach<editor_contract, "editor_discard_recovery_snapshot">(module, discard_recovery);
    // The template and batch commands join the same `module`, and so share its refusal text.
    attach_template_commands(module);
    attach_batch_commands(module);
}

// The accept-in-editor step of the intents: a file opened as the open command opens it.
class EditorIntents final : public apps::EditorIntentPort {
public:
    explicit EditorIntents(std::shared_ptr<EditorFileAuthority> authority) : authority_(std::move(authority)) {}
    // Gives back the unrendered `Message`, where the commands above answer with finished text
    // through `in_words`.
    std::expected<json::Value, Message> open_editor_file(const std::filesystem::path& path) override {
        // The qualifier is needed: inside the class the plain name finds this member and would not
        // reach the free function.
        auto opened = editor::open_editor_file(*authority_, path);
        if (!opened) return std::unexpected(opened.error().message());
        return std::move(*opened);
    }

private:
    // Shared with the managed state, so a file accepted through an intent lands in the same
    // session table the commands use.
    std::shared_ptr<EditorFileAuthority> authority_;
};

// The editor folder inside the data folder (nothing is created) and the authority on it,
// also the intents' way into the editor; the batches; then the template store on the
// editor folder's templates.
std::expected<void, std::string> start_editor(const hub::StartContext& start) {
    // Comes first, since both the authority and the template store are placed under this folder.
    // If it cannot be resolved, start-up ends with nothing managed.
    auto data = modules::resolve_managed_folder(start.data_folder, "data");
    if (!data) return std::unexpected(render(modules::message(data.error())));
    const auto editor_folder = *data / "editor";
    auto authority = std::make_shared<EditorFileAuthority>(editor_folder, std::string(editor_version));
    // Each `TRY_VOID` ends start-up at the first object that is refused, and the later ones are
    // then not made.
    TRY_VOID(start.manage(authority));
    TRY_VOID(start.manage(std::make_shared<EditorBatches>(start.ports.environment)));
    TRY_VOID(start.manage(std::make_shared<EditorTemplateStore>(editor_folder / "templates")));
    // Managed under the port's type and not its own, so the code that accepts intents depends on
    // the interface alone.
    return start.manage<apps::EditorIntentPort>(std::make_shared<EditorIntents>(authority));
}

}  // namespace

// `constinit` has the descriptor initialised at compile time, so reading it during static
// initialisation does not depend on the order of source files. `cancel_batches_for_exit` is named
// for two steps of the exit, so it has to bear being called when the batches are already
// cancelled.
constinit const hub::ModuleDescriptor editor_descriptor{
    .name = "editor",
    .id = "com.zelvo.editor",
    .tab_place = 8,
    .start = start_editor,
    .attach_commands = attach_editor_commands,
    .exit = {.ask_to_stop = {80, cancel_batches_for_exit}, .loop_end = {20, cancel_batches_for_exit}},
    .settings = editor_settings,
};

}  // namespace zelvo::editor
