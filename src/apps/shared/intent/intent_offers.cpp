/*
 * Turns something a source app holds at this moment into the items of one proposal and hands them
 * to the bus. Each offer looks up what the request names, leaves with a user text at the first
 * step that fails, and otherwise ends in offer_items, the one place here that calls the bus's
 * offer. Files and folders travel as paths with a label; tasks, appointments and data exports
 * travel as a RecordReference, which carries an id, a revision and display text instead of the
 * data.
 */
#include "apps/shared/intent/intent_offers.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent_replies.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps {
namespace {

// The stored form of the records a reference points at; the bus only carries it.
constexpr std::uint32_t reference_schema_version = 1;

// Both overloads return a bare unexpected, which converts to any expected with a Message error.
// That lets the same helper end the offers and export_of, although their success types differ.
std::unexpected<Message> refuse_offer(const IntentError& error) { return std::unexpected(error.message()); }
std::unexpected<Message> refuse_offer(std::string key) { return std::unexpected(Message::key(std::move(key))); }

IntentItem file_item(std::filesystem::path path, bool folder) {
    // The label has to be made first, because the next line moves the path away.
    std::string label = label_from_path(path);
    return IntentFile{std::move(label), std::move(path), folder};
}

// Common last step of the offers. A refusal by the bus becomes its user text, and the notice is
// rendered only once the bus has accepted.
OfferResult offer_items(IntentBus& bus, IntentParty source, IntentKind kind, std::vector<IntentItem> items) {
    auto offered = bus.offer(source, kind, std::move(items));
    if (!offered) return refuse_offer(offered.error());
    // Callers pass a source and a kind but no target, so the name shown comes from the offer the
    // bus answered.
    std::string notice = render(Message::key("backend.apps.intents.proposalSentToNothing",
                                             {{"targetName", std::string(display_name(offered->target))}}));
    return OfferReply{.offer = *offered, .notice = std::move(notice)};
}

// What an app's data export leaves out, and how its reference is named.
struct DataExportSource {
    IntentParty party;
    std::string_view label;  // the same in every locale
};
// Also the list of parties whose data can be offered: offer_data_export refuses a party without a
// row here. A new party needs a row and a case in export_of, or it still ends in the
// cannot-propose text.
constexpr std::array<DataExportSource, 3> data_export_sources = {{
    {IntentParty::Focus, "Histórico do Zelvo Foco"},
    {IntentParty::House, "Dados da Zelvo Casa"},
    {IntentParty::Agenda, "Dados da Zelvo Agenda"},
}};

// Picks the port by party and takes the snapshot from it. A missing port and a party without a
// case give the same refusal.
std::expected<StoreSnapshot, Message> export_of(const IntentApps& apps, IntentParty source) {
    const auto not_landed = [source] {
        return refuse_offer(IntentError::cannot_propose(IntentKind::IncludeDataExport, source));
    };
    switch (source) {
        case IntentParty::Focus: {
            if (!apps.focus) return not_landed();
            // Focus is asked through its record store, so the collection to leave out is named
            // here, and the store's error must be turned into a Message by hand. The other two
            // ports return a result that is passed on as it is.
            auto snapshot = apps.focus->record_store().export_snapshot({"alerts"});
            if (!snapshot) return std::unexpected(snapshot.error().message());
            return std::move(*snapshot);
        }
        case IntentParty::House:
            if (!apps.house) return not_landed();
            return apps.house->export_house_snapshot(true);
        case IntentParty::Agenda:
            if (!apps.agenda) return not_landed();
            return apps.agenda->export_agenda_snapshot(true);
        default: return not_landed();
    }
}

// "{records} record(s) in {collections} group(s), format {schemaVersion}. Left out: {join}."
std::string export_summary(const StoreSnapshot& snapshot) {
    // Two collections with 3 and 5 records, and "alerts" left out, give records 8, collections 2
    // and join "alerts".
    std::uint64_t records = 0;
    for (const RecordEnvelope& collection : snapshot.collections) records += collection.records.size();
    std::string join;
    // The separator goes before each name but the first, so "a" and "b" become "a, b".
    for (const std::string& name : snapshot.excluded_collections) join += (join.empty() ? "" : ", ") + name;
    // With nothing left out, a rendered text fills the placeholder that would otherwise be blank.
    if (snapshot.excluded_collections.empty()) join = render(Message::key("backend.apps.intents.noCollection"));
    return render(Message::key("backend.apps.intents.recordSInCollection",
                               {{"records", std::to_string(records)},
                                {"collections", std::to_string(snapshot.collections.size())},
                                {"schemaVersion", std::to_string(snapshot.schema_version)},
                                {"join", std::move(join)}}));
}

}  // namespace

OfferResult offer_files(IntentBus& bus, const HandleStore& handles, const OfferFilesRequest& request) {
    // The kind is looked at before anything else: a wrong kind says so whatever the rest holds.
    const IntentKindRule& rule = rule_of(request.kind);
    if (!rule.offered_by(IntentParty::Files))
        return refuse_offer(IntentError::cannot_propose(request.kind, IntentParty::Files));
    auto generation = handles.current_generation(app_work::AppId::Files);
    if (!generation) return std::unexpected(generation.error().message());
    // The request carries the generation its tokens were chosen under. Asked with 4 while the
    // store stands at 5, the offer is refused before any token is resolved.
    if (request.revision != *generation) return refuse_offer("backend.apps.intents.selectionChangedInMeantime");

    // The kind's payload decides whether the tokens are resolved as folders or as files, and the
    // same flag marks every item.
    const bool folders = rule.payload == IntentPayloadKind::Folder;
    const HandleKind kind = folders ? HandleKind::Folder : HandleKind::File;
    std::vector<IntentItem> items;
    items.reserve(request.tokens.size());
    // Every identifier is resolved before the bus counts them, so a bad one is named
    // even in a list that is too long.
    for (const std::string& token : request.tokens) {
        auto target = handles.resolve(token, app_work::AppId::Files, kind);
        if (!target) return std::unexpected(target.error().message());
        // A resolved handle can hold something other than a path; get_if then gives null and the
        // whole offer is refused, without a partial list.
        auto* path = std::get_if<std::filesystem::path>(&*target);
        if (path == nullptr) return refuse_offer("backend.apps.intents.thisItemIsNeither");
        items.push_back(file_item(std::move(*path), folders));
    }
    return offer_items(bus, IntentParty::Files, request.kind, std::move(items));
}

// Source and kind are fixed here, so no rule is checked first, unlike the offers that take the
// kind from the request.
OfferResult offer_photo(IntentBus& bus, const IntentApps& apps, const OfferPhotoRequest& request) {
    // Without the link app nothing was received in this run.
    const std::vector<ReceivedFile> received =
        apps.link ? apps.link->copy_received_files() : std::vector<ReceivedFile>{};
    const auto found = std::ranges::find(received, request.transfer_id, &ReceivedFile::transfer_id);
    if (found == received.end()) return refuse_offer("backend.apps.intents.thisTransferDoesNot");
    // The file itself is not looked at: the editor judges it when the user accepts.
    std::vector<IntentItem> items{file_item(found->path, false)};
    return offer_items(bus, IntentParty::Link, IntentKind::TreatPhoto, std::move(items));
}

OfferResult offer_editor_copy(IntentBus& bus, const OfferEditorCopyRequest& request) {
    // The kind comes from the request, so it is checked against the editor's rule before the
    // export is looked up.
    if (!rule_of(request.kind).offered_by(IntentParty::Editor))
        return refuse_offer(IntentError::cannot_propose(request.kind, IntentParty::Editor));
    auto path = bus.editor_export_path(request.export_id);
    if (!path) return refuse_offer(path.error());
    std::error_code error;
    // The error_code overload does not throw: a path that is missing, is a folder or cannot be
    // queried yields false and gets the same refusal.
    if (!std::filesystem::is_regular_file(*path, error)) return refuse_offer("backend.apps.intents.thisCopyIsNo");
    std::vector<IntentItem> items{file_item(std::move(*path), false)};
    return offer_items(bus, IntentParty::Editor, request.kind, std::move(items));
}

OfferResult offer_output_folder(IntentBus& bus, const IntentApps& apps) {
    if (!apps.media)
        return refuse_offer(IntentError::cannot_propose(IntentKind::ReviewOutputFolder, IntentParty::Media));
    // Two different ends: TRY passes on a failure to read the choice, while a successful read
    // without a folder gets its own text below.
    auto folder = TRY(apps.media->chosen_output_folder());
    if (!folder) return refuse_offer("backend.apps.intents.youHaveNotChosen");
    std::vector<IntentItem> items{file_item(std::move(*folder), true)};
    return offer_items(bus, IntentParty::Media, IntentKind::ReviewOutputFolder, std::move(items));
}

OfferResult offer_maintenance(IntentBus& bus, const IntentApps& apps, const OfferMaintenanceRequest& request) {
    if (!apps.house)
        return refuse_offer(IntentError::cannot_propose(IntentKind::MaintenanceReminder, IntentParty::House));
    const auto links = TRY(apps.house->exchange_snapshot());
    // The key is searched among the links the house shares right now, so a task that is no longer
    // shared is refused even if the page still shows it.
    const auto found = std::ranges::find(links, request.link_key, &MaintenanceLink::link_key);
    if (found == links.end()) return refuse_offer("backend.apps.intents.thisMaintenanceIsNot");
    // The revision is fixed at 0 for a maintenance task, so it tells nothing about the task's
    // state. The label joins both names, as in "Clean filter — Boiler", before label_from_text
    // sees it.
    std::vector<IntentItem> items{RecordReference{
        .origin = IntentParty::House,
        .origin_id = found->link_key,
        .origin_revision = 0,
        .schema_version = reference_schema_version,
        .label = label_from_text(found->task_name + " \u2014 " + found->item_name),
        .detail = label_from_text(found->rule_description),
    }};
    return offer_items(bus, IntentParty::House, IntentKind::MaintenanceReminder, std::move(items));
}

OfferResult offer_focus_session(IntentBus& bus, const IntentApps& apps, const OfferFocusSessionRequest& request) {
    if (!apps.agenda)
        return refuse_offer(IntentError::cannot_propose(IntentKind::PrepareFocusSession, IntentParty::Agenda));
    const auto summary = TRY(apps.agenda->event_summary(request.event_id));
    // Id, revision and texts come from one summary, so they describe the same reading of the
    // appointment.
    std::vector<IntentItem> items{RecordReference{
        .origin = IntentParty::Agenda,
        .origin_id = summary.id,
        .origin_revision = summary.revision,
        .schema_version = reference_schema_version,
        .label = label_from_text(summary.title),
        .detail = label_from_text(summary.time_text),
    }};
    return offer_items(bus, IntentParty::Agenda, IntentKind::PrepareFocusSession, std::move(items));
}

OfferResult offer_data_export(IntentBus& bus, const IntentApps& apps, const OfferDataExportRequest& request) {
    const auto source = std::ranges::find(data_export_sources, request.source, &DataExportSource::party);
    if (source == data_export_sources.end())
        return refuse_offer(IntentError::cannot_propose(IntentKind::IncludeDataExport, request.source));
    const auto snapshot = TRY(export_of(apps, request.source));

    std::uint64_t revision = 0;
    // The highest collection revision stands for the whole export: 4, 9 and 7 give 9, and an
    // export without collections gives 0.
    for (const RecordEnvelope& collection : snapshot.collections) revision = std::max(revision, collection.revision);
    // The id is the same for every export of one app, so the revision is what tells two of them
    // apart. The schema version is the snapshot's own, not the constant used for single records.
    std::vector<IntentItem> items{RecordReference{
        .origin = request.source,
        .origin_id = app_module_id(*app_of(request.source)) + "#data",
        .origin_revision = revision,
        .schema_version = snapshot.schema_version,
        .label = std::string(source->label),
        .detail = export_summary(snapshot),
    }};
    return offer_items(bus, request.source, IntentKind::IncludeDataExport, std::move(items));
}

}  // namespace zelvo::apps
