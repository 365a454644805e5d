// The eighteen zelvo_intents_* commands: the views of the bus, the offers and the
// acceptances. Each reads its one argument `request`, takes the bus (and the handle store
// where it needs it) and finds the apps' ports in the state registry.
#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_acceptance.hpp"
#include "apps/shared/intent/intent_contract.hpp"
#include "apps/shared/intent/intent_offers.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps {
namespace {

// The ports the apps registered; an app that has not registered one is left null.
IntentApps apps_of(const hub::Call& call) {
    const hub::StateRegistry& states = call.app().states();
    return IntentApps{
        .files = states.find<FilesIntentPort>(),
        .backup = states.find<BackupIntentPort>(),
        .editor = states.find<EditorIntentPort>(),
        .media = states.find<MediaIntentPort>(),
        .link = states.find<LinkIntentPort>(),
        .house = states.find<HouseIntentPort>(),
        .agenda = states.find<AgendaIntentPort>(),
        .focus = states.find<FocusIntentPort>(),
    };
}

// The request, read before the bus (and the handle store, for an offer or acceptance of
// handles) is taken.
constexpr auto on_bus = hub::bind<IntentBus>({"intentBus"}, {.request_first = true});
constexpr auto on_bus_and_handles =
    hub::bind<IntentBus, HandleStore>({"intentBus", "handleStore"}, {.request_first = true});

// The views. `party` in these requests is what the page says it acts for, not an
// authenticated identity; the bus uses it only to pick which proposals may be seen and
// answered, never as proof of who asks.
void attach_views(hub::CommandRegistry::Module& module) {
    on_bus.attach<intent_contract, "zelvo_intents_pending">(
        module, [](hub::Call&, IntentBus& bus, const PartyRequest& r) { return bus.pending_for(r.party); });
    on_bus.attach<intent_contract, "zelvo_intents_outgoing">(
        module, [](hub::Call&, IntentBus& bus, const PartyRequest& r) { return bus.outgoing_for(r.party); });
    on_bus.attach<intent_contract, "zelvo_intents_state">(
        module,
        [](hub::Call&, IntentBus& bus, const IntentPartyRequest& r) { return bus.state_of(r.intent_id, r.party); });
    on_bus.attach<intent_contract, "zelvo_intents_decline">(
        module,
        [](hub::Call&, IntentBus& bus, const IntentPartyRequest& r) { return bus.decline(r.intent_id, r.party); });
    on_bus.attach<intent_contract, "zelvo_intents_purge">(
        module, [](hub::Call&, IntentBus& bus, const EmptyRequest&) { return bus.purge_settled(); });
    on_bus.attach<intent_contract, "zelvo_intents_editor_exports">(
        module, [](hub::Call&, IntentBus& bus, const EmptyRequest&) { return bus.editor_exports(); });
}

void attach_offers(hub::CommandRegistry::Module& module) {
    on_bus_and_handles.attach<intent_contract, "zelvo_intents_offer_files">(
        module, [](IntentBus& bus, HandleStore& handles, const OfferFilesRequest& r) -> hub::Outcome<OfferReply> {
            return hub::in_words(offer_files(bus, handles, r));
        });
    on_bus.attach<intent_contract, "zelvo_intents_offer_photo">(
        module,
        [](hub::Call& call, IntentBus& bus, const OfferPhotoRequest& r) { return offer_photo(bus, apps_of(call), r); });
    on_bus.attach<intent_contract, "zelvo_intents_offer_editor_copy">(
        module, [](hub::Call&, IntentBus& bus, const OfferEditorCopyRequest& r) { return offer_editor_copy(bus, r); });
    on_bus.attach<intent_contract, "zelvo_intents_offer_output_folder">(
        module,
        [](hub::Call& call, IntentBus& bus, const EmptyRequest&) { return offer_output_folder(bus, apps_of(call)); });
    on_bus.attach<intent_contract, "zelvo_intents_offer_maintenance">(
        module, [](hub::Call& call, IntentBus& bus, const OfferMaintenanceRequest& r) {
            return offer_maintenance(bus, apps_of(call), r);
        });
    on_bus.attach<intent_contract, "zelvo_intents_offer_focus_session">(
        module, [](hub::Call& call, IntentBus& bus, const OfferFocusSessionRequest& r) {
            return offer_focus_session(bus, apps_of(call), r);
        });
    on_bus.attach<intent_contract, "zelvo_intents_offer_data_export">(
        module, [](hub::Call& call, IntentBus& bus, const OfferDataExportRequest& r) {
            return offer_data_export(bus, apps_of(call), r);
        });
}

void attach_acceptances(hub::CommandRegistry::Module& module) {
    on_bus_and_handles.attach<intent_contract, "zelvo_intents_accept_handles">(
        module,
        [](hub::Call& call, IntentBus& bus, HandleStore& handles, const IntentPartyRequest& r)
            -> hub::Outcome<HandlesAccepted> { return hub::in_words(accept_handles(bus, handles, apps_of(call), r)); });
    on_bus.attach<intent_contract, "zelvo_intents_accept_in_editor">(
        module, [](hub::Call& call, IntentBus& bus, const IntentRequest& r) {
            return accept_in_editor(bus, apps_of(call), r);
        });
    on_bus.attach<intent_contract, "zelvo_intents_accept_in_agenda">(
        module, [](hub::Call& call, IntentBus& bus, const AcceptInAgendaRequest& r) {
            return accept_in_agenda(bus, apps_of(call), r);
        });
    on_bus.attach<intent_contract, "zelvo_intents_accept_in_focus">(
        module, [](hub::Call& call, IntentBus& bus, const AcceptInFocusRequest& r) {
            return accept_in_focus(bus, apps_of(call), r);
        });
    on_bus.attach<intent_contract, "zelvo_intents_accept_data_export">(
        module, [](hub::Call&, IntentBus& bus, const IntentRequest& r) { return accept_data_export(bus, r); });
}

}  // namespace

void attach_intent_commands(hub::CommandRegistry& commands) {
    auto module = commands.module([] { return hub::message_of(IntentError::of(IntentError::Code::Unavailable)); });
    attach_views(module);
    attach_offers(module);
    attach_acceptances(module);
}

namespace {

std::expected<void, std::string> start_intents(const hub::StartContext& start) {
    return start.manage(std::make_shared<IntentBus>());
}

}  // namespace

constinit const hub::ModuleDescriptor intent_descriptor{
    .name = "intents",
    .start = start_intents,
    .attach_commands = attach_intent_commands,
};

}  // namespace zelvo::apps
