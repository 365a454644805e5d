/*
 * Turns the user's acceptance of a proposal into the target app's own action: new file and folder
 * identifiers, opened editor documents, an agenda link, a focus origin, or a declared list of
 * exports. The entry points share one order: check that the needed app ports are there, call
 * bus.accept, then work on the copy of the items it returned. Accepting settles the proposal, so a
 * failure after that point does not make it offered again, and a second try gets NotOffered. The
 * bus has released its lock by then, so the app calls run outside it.
 */
#include "apps/shared/intent/intent_acceptance.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent_replies.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps {
namespace {

// The refuse overloads give a bare unexpected Message, which converts to whatever result type the
// caller returns.
std::unexpected<Message> refuse(const IntentError& error) { return std::unexpected(error.message()); }
std::unexpected<Message> refuse(std::string key) { return std::unexpected(Message::key(std::move(key))); }
// Answers a missing app port with the same text as an unavailable bus. The callers return it
// before bus.accept, so the proposal stays offered.
std::unexpected<Message> not_landed() { return refuse(IntentError::of(IntentError::Code::Unavailable)); }

// "2026-03-07": the year on four digits, month and day on two.
std::string iso_date(const CalendarDate& date) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// The first item of a proposal that must be a record reference; `not_reference` is the
// key that refuses a file in its place.
std::expected<RecordReference, Message> first_reference(const AcceptedIntent& accepted, std::string not_reference) {
    // Must come before front(), which is undefined on an empty vector.
    if (accepted.items.empty()) return refuse("backend.apps.intents.thisProposalHasNothing");
    const auto* reference = std::get_if<RecordReference>(&accepted.items.front());
    if (reference == nullptr) return refuse(std::move(not_reference));
    // Returns a copy, and only of the front item; further items are not looked at.
    return *reference;
}

// New identifiers of the accepting app for every offered file and folder, with their labels.
std::expected<ChosenFolders, Message> issue_for(HandleStore& handles, app_work::AppId app,
                                                const std::vector<IntentItem>& items) {
    // tokens and labels grow together, so index i in both stands for the same item.
    ChosenFolders issued;
    for (const IntentItem& item : items) {
        const auto* file = std::get_if<IntentFile>(&item);
        if (file == nullptr) return refuse("backend.shared.intent.acceptRecordByOtherRoad");
        // Offers always carry a path; an item without one has nothing to stand for.
        if (!file->path) return refuse("backend.apps.intents.thisItemIsNot");
        auto token =
            handles.issue(app, file->folder ? HandleKind::Folder : HandleKind::File, *file->path, handle_lifetime_ms);
        if (!token) return std::unexpected(token.error().message());
        issued.tokens.push_back(std::move(*token));
        issued.labels.push_back(file->label);
    }
    // Read after the loop, so the reply carries the generation as it stands once the new
    // identifiers exist.
    auto generation = handles.current_generation(app);
    if (!generation) return std::unexpected(generation.error().message());
    issued.revision = *generation;
    return issued;
}

// The editor's answer for one offered item: opened within the budget, or refused with its reason.
DocumentResult open_in_editor(EditorIntentPort& editor, const IntentFile& file, std::uint64_t& budget) {
    // A refusal is kept as rendered text in the result instead of being returned as an error, so
    // one bad file does not stop the ones after it.
    const auto refused = [&](std::string refusal) {
        return DocumentResult{.label = file.label, .refusal = std::move(refusal)};
    };
    if (!file.path) return refused(render(Message::key("backend.apps.intents.thisItemIsNot")));
    std::error_code error;
    // The error_code overload does not throw; on failure it returns the largest uintmax_t, which
    // is why error is tested before size is compared or subtracted.
    const std::uintmax_t size = std::filesystem::file_size(*file.path, error);
    // A size that cannot be read is left to the editor's own limits.
    if (!error && size > budget) return refused(render(Message::key("backend.shared.intent.acceptOverBudget")));
    auto document = editor.open_editor_file(*file.path);
    if (!document) return refused(render(document.error()));
    // Only an opened document uses up budget, and the check above keeps the subtraction from
    // wrapping. With 100 bytes left and files of 60, 50 and 30 that the editor can open, the first
    // leaves 40, the second is refused, and the third still fits and leaves 10.
    if (!error) budget -= size;
    return DocumentResult{.label = file.label, .opened = std::move(*document)};
}

}  // namespace

AcceptResult<HandlesAccepted> accept_handles(IntentBus& bus, HandleStore& handles, const IntentApps& apps,
                                             const IntentPartyRequest& request) {
    // `party` is what the page says it acts for, not an authenticated identity, and nothing
    // here relies on it for trust: it only picks whose proposals may be answered (the bus
    // lets only the proposal's target accept) and which app receives the identifiers.
    const IntentParty party = request.party;
    // The last branch below dereferences app_of, which gives nothing for the editor, so the editor
    // has to be turned away first.
    if (party == IntentParty::Editor) return refuse("backend.apps.intents.editorConfirmsProposalsVia");
    // Only these two parties have their own port called here; the others get identifiers straight
    // from the handle store.
    if ((party == IntentParty::Files && !apps.files) || (party == IntentParty::Backup && !apps.backup))
        return not_landed();
    auto accepted = bus.accept(request.intent_id, party);
    if (!accepted) return refuse(accepted.error());

    std::expected<ChosenFolders, Message> chosen;
    // The bus lets only the target accept, so target equals party here and the port checks above
    // cover both dereferences.
    if (accepted->target == IntentParty::Files || accepted->target == IntentParty::Backup) {
        // All or nothing: two folders and one plain file give a message, and no folder is passed
        // on.
        auto folders = TRY(collect_folder_paths(accepted->items));
        chosen = accepted->target == IntentParty::Files ? apps.files->choose_roots(handles, std::move(folders))
                                                        : apps.backup->adopt_picked_sources(std::move(folders));
    } else {
        chosen = issue_for(handles, *app_of(accepted->target), accepted->items);
    }
    if (!chosen) return std::unexpected(std::move(chosen).error());

    // Taken before tokens is moved: the initializers run in order, so reading the size in notice
    // would come after the move.
    const std::size_t count = chosen->tokens.size();
    return HandlesAccepted{
        .intent_id = accepted->intent_id,
        .kind = accepted->kind,
        .source = accepted->source,
        .target = accepted->target,
        .tokens = std::move(chosen->tokens),
        .labels = std::move(chosen->labels),
        .revision = chosen->revision,
        .notice = render(Message::key("backend.apps.intents.itemSFromBecame",
                                      {{"tokens", std::to_string(count)}, {"source", display_name(accepted->source)}})),
    };
}

AcceptResult<EditorAcceptReply> accept_in_editor(IntentBus& bus, const IntentApps& apps, const IntentRequest& request) {
    if (!apps.editor) return not_landed();
    auto accepted = bus.accept(request.intent_id, IntentParty::Editor);
    if (!accepted) return refuse(accepted.error());

    // One budget for the whole proposal, passed by reference and reduced file by file, so the
    // order of the items decides which ones still fit.
    std::uint64_t budget = editor_accept_budget_bytes;
    std::uint64_t opened_count = 0;
    std::uint64_t refused_count = 0;
    std::vector<DocumentResult> results;
    for (const IntentItem& item : accepted->items) {
        const auto* file = std::get_if<IntentFile>(&item);
        if (file == nullptr) return refuse("backend.apps.intents.thisProposalIsReference");
        results.push_back(open_in_editor(*apps.editor, *file, budget));
        // Both counters are lvalues of one type, so the conditional picks which to increment;
        // their sum equals the number of results.
        ++(results.back().opened ? opened_count : refused_count);
    }
    const Message notice = refused_count == 0 ? Message::key("backend.apps.intents.documentSOpenedOriginals",
                                                             {{"openedCount", std::to_string(opened_count)}})
                                              : Message::key("backend.apps.intents.documentSOpenedAnd",
                                                             {{"openedCount", std::to_string(opened_count)},
                                                              {"refusedCount", std::to_string(refused_count)}});
    return EditorAcceptReply{
        .intent_id = accepted->intent_id,
        .kind = accepted->kind,
        .source = accepted->source,
        .results = std::move(results),
        .opened_count = opened_count,
        .refused_count = refused_count,
        .notice = render(notice),
    };
}

AcceptResult<json::Value> accept_in_agenda(IntentBus& bus, const IntentApps& apps,
                                           const AcceptInAgendaRequest& request) {
    // The house is needed as well as the agenda, because the task's current data is read from it.
    if (!apps.house || !apps.agenda) return not_landed();
    auto accepted = bus.accept(request.intent_id, IntentParty::Agenda);
    if (!accepted) return refuse(accepted.error());
    const auto reference = TRY(first_reference(*accepted, "backend.apps.intents.thisProposalIsNot"));

    // The task as the house shares it now, not as it was offered.
    const auto links = TRY(apps.house->exchange_snapshot());
    // Of the offered reference only origin_id is used, as the key to look up; the fields sent on
    // come from the link found.
    const auto link = std::ranges::find(links, reference.origin_id, &MaintenanceLink::link_key);
    // The house may have stopped sharing the task since the offer; then the agenda receives
    // nothing.
    if (link == links.end()) return refuse("backend.apps.intents.thisMaintenanceIsNo");

    MaintenanceLinkInput input{
        .link_key = link->link_key,
        .origin_app = link->origin_app,
        .task_name = link->task_name,
        .item_name = link->item_name,
        .rule_description = link->rule_description,
        .next_due = iso_date(link->due),
        .origin_sentence = link->origin_sentence,
    };
    // The revision and the time come from the caller's request; neither is read here.
    return apps.agenda->receive_links(
        ReceiveLinksRequest{.revision = request.revision, .links = {std::move(input)}, .now_ms = request.now_ms});
}

AcceptResult<json::Value> accept_in_focus(IntentBus& bus, const IntentApps& apps, const AcceptInFocusRequest& request) {
    if (!apps.agenda || !apps.focus) return not_landed();
    auto accepted = bus.accept(request.intent_id, IntentParty::Focus);
    if (!accepted) return refuse(accepted.error());
    const auto reference = TRY(first_reference(*accepted, "backend.apps.intents.thisProposalIsNot2"));

    // The appointment as the agenda holds it now, not as it was offered.
    const auto summary = TRY(apps.agenda->event_summary(reference.origin_id));
    // Stores the revision just read, not the reference's origin_revision: an appointment offered
    // at revision 4 and now at 6 is attached with 6.
    return apps.focus->attach_origin_to_preparation(
        request.revision, request.preparation_id,
        AgendaOrigin{.event_id = summary.id, .event_revision = summary.revision, .label = summary.title});
}

// Needs no app port, since it calls no app and only returns the references as they were offered,
// revisions included.
AcceptResult<DataExportAcceptReply> accept_data_export(IntentBus& bus, const IntentRequest& request) {
    auto accepted = bus.accept(request.intent_id, IntentParty::Backup);
    if (!accepted) return refuse(accepted.error());
    std::vector<RecordReference> sources;
    sources.reserve(accepted->items.size());
    for (const IntentItem& item : accepted->items) {
        const auto* reference = std::get_if<RecordReference>(&item);
        // One item of the wrong type refuses the whole reply, so no partial list of sources gets
        // out.
        if (reference == nullptr) return refuse("backend.apps.intents.thisProposalIsFolder");
        sources.push_back(*reference);
    }
    // Declared only: the data is read when a backup copy runs.
    return DataExportAcceptReply{.intent_id = accepted->intent_id,
                                 .kind = accepted->kind,
                                 .sources = std::move(sources),
                                 .notice = render(Message::key("backend.shared.intent.acceptExportsDeclared"))};
}

}  // namespace zelvo::apps
