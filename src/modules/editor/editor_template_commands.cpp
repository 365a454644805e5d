// The user-template commands. Each reads the managed state `store` first, then its
// arguments; the store reads and writes its document anew on every call.
#include <memory>
#include <utility>

#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "modules/editor/editor_authority.hpp"
#include "modules/editor/editor_template_commands.hpp"
#include "modules/editor/editor_template_contract.hpp"
#include "modules/editor/editor_templates.hpp"

namespace zelvo::editor {
namespace {

constexpr auto on_store = hub::bind<EditorTemplateStore>({"store"});
// The names pair with the types by position, and the handler takes its references in that same
// order: the store, then the authority.
constexpr auto on_store_and_authority = hub::bind<EditorTemplateStore, EditorFileAuthority>({"store", "authority"});

using hub::Call;
using hub::Outcome;

Outcome<TemplateList> list_templates(EditorTemplateStore& store) { return hub::in_words(store.list()); }

// The input is read before the store is called, so an argument that does not read ends the command
// with nothing stored.
Outcome<EditorTemplate> save_template(Call& call, EditorTemplateStore& store) {
    const auto input = TRY(call.arg<EditorTemplateInput>("input"));
    return hub::in_words(store.save(input));
}

// The version is the one the caller last saw. It is passed on unchecked, because the store
// compares it with the version it has just loaded.
Outcome<EditorTemplate> update_template(Call& call, EditorTemplateStore& store) {
    const auto id = TRY(call.arg<std::string>("id"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedVersion"));
    const auto input = TRY(call.arg<EditorTemplateInput>("input"));
    return hub::in_words(store.update(id, expected, input));
}

// Deleting needs the version too, so a template changed since the caller listed it is refused
// instead of removed.
Outcome<void> remove_template(Call& call, EditorTemplateStore& store) {
    const auto id = TRY(call.arg<std::string>("id"));
    const auto expected = TRY(call.arg<std::uint64_t>("expectedVersion"));
    return hub::in_words(store.remove(id, expected));
}

// A session as editor_create_session opens it, for the template's kind; a refusal of the
// session table is the template's SessionNotCreated.
std::expected<EditorSessionView, EditorTemplateError> open_session(EditorFileAuthority& authority, EditorKind kind) {
    // A template error carries only a text as its detail, so the session error is rendered to
    // words here and its code and numbers are not kept.
    const auto not_created = [](const EditorSessionError& error) {
        return EditorTemplateError{EditorTemplateError::Code::SessionNotCreated, render(error.message())};
    };
    // Two steps can fail, making the document id and entering the session in the table; both come
    // back as the same template error.
    auto document_id = authority.new_random_hex_id();
    if (!document_id) return std::unexpected(not_created(document_id.error()));
    auto view = authority.insert_session({.document_id = std::move(*document_id), .kind = kind});
    if (!view) return std::unexpected(not_created(view.error()));
    return std::move(*view);
}

Outcome<SessionFromTemplate> create_from_template(Call& call, EditorTemplateStore& store,
                                                  EditorFileAuthority& authority) {
    const auto id = TRY(call.arg<std::string>("id"));
    // The template is found before a session is opened, so an unknown id leaves no empty session
    // behind. The kind is read from it on the next line, before the template is moved into the
    // answer.
    EditorTemplate chosen = TRY(hub::in_words(store.find(id)));
    EditorSessionView session = TRY(hub::in_words(open_session(authority, chosen.kind)));
    return SessionFromTemplate{std::move(session), std::move(chosen)};
}

}  // namespace

// Four commands need the store alone; only the one that opens a session is also bound to the
// authority.
void attach_template_commands(hub::CommandRegistry::Module& module) {
    on_store.attach<editor_template_contract, "editor_list_user_templates">(module, list_templates);
    on_store.attach<editor_template_contract, "editor_save_user_template">(module, save_template);
    on_store.attach<editor_template_contract, "editor_update_user_template">(module, update_template);
    on_store.attach<editor_template_contract, "editor_remove_user_template">(module, remove_template);
    on_store_and_authority.attach<editor_template_contract, "editor_create_from_user_template">(module,
                                                                                                create_from_template);
}

}  // namespace zelvo::editor
