// The eighteen zelvo_intents_* commands: the views of the bus, the offers and the
// acceptances. Each reads its one argument `request`, takes the bus (and the handle store
// where it needs it) and finds the apps' ports in the state registry.
#include <nlohmann/json.hpp>

#include "apps/shared/handles.hpp"
#include "apps/shared/intent/intent_acceptance.hpp"
#include "apps/shared/intent/intent_offers.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "hub/handler_kit.hpp"
#include "hub/module.hpp"
#include "apps/shared/intent/intent.hpp"
#include "core/json_write.hpp"
#include "core/result.hpp"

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

// A handler that reads `request` as Request, takes the bus and hands both to `work`.
template <class Request, class Work>
hub::Handler on_bus(Work work) {
    return [work = std::move(work)](hub::Call& call) -> hub::Reply {
        const Request request = TRY(call.request<Request>());
        const auto bus = TRY(call.state<IntentBus>("intentBus"));
        return work(call, *bus, request);
    };
}

// The views. `party` in these requests is what the page says it acts for, not an
// authenticated identity; the bus uses it only to pick which proposals may be seen and
// answered, never as proof of who asks.
void attach_views(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_intents_pending",
                  on_bus<PartyRequest>([](hub::Call&, IntentBus& bus, const PartyRequest& r) {
                      return hub::reply(bus.pending_for(r.party));
                  }));
    module.attach("zelvo_intents_outgoing",
                  on_bus<PartyRequest>([](hub::Call&, IntentBus& bus, const PartyRequest& r) {
                      return hub::reply(bus.outgoing_for(r.party));
                  }));
    module.attach("zelvo_intents_state",
                  on_bus<IntentPartyRequest>([](hub::Call&, IntentBus& bus, const IntentPartyRequest& r) {
                      return hub::reply(bus.state_of(r.intent_id, r.party));
                  }));
    module.attach("zelvo_intents_decline",
                  on_bus<IntentPartyRequest>([](hub::Call&, IntentBus& bus, const IntentPartyRequest& r) {
                      return hub::reply(bus.decline(r.intent_id, r.party));
                  }));
    module.attach("zelvo_intents_purge",
                  on_bus<EmptyRequest>(
                      [](hub::Call&, IntentBus& bus, const EmptyRequest&) { return hub::reply(bus.purge_settled()); }));
    module.attach("zelvo_intents_editor_exports",
                  on_bus<EmptyRequest>(
                      [](hub::Call&, IntentBus& bus, const EmptyRequest&) { return hub::reply(bus.editor_exports()); }));
}

void attach_offers(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_intents_offer_files",
                  on_bus<OfferFilesRequest>([](hub::Call& call, IntentBus& bus,
                                               const OfferFilesRequest& r) -> hub::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handleStore"));
                      return hub::reply(offer_files(bus, *handles, r));
                  }));
    module.attach("zelvo_intents_offer_photo",
                  on_bus<OfferPhotoRequest>([](hub::Call& call, IntentBus& bus, const OfferPhotoRequest& r) {
                      return hub::reply(offer_photo(bus, apps_of(call), r));
                  }));
    module.attach("zelvo_intents_offer_editor_copy",
                  on_bus<OfferEditorCopyRequest>([](hub::Call&, IntentBus& bus, const OfferEditorCopyRequest& r) {
                      return hub::reply(offer_editor_copy(bus, r));
                  }));
    module.attach("zelvo_intents_offer_output_folder",
                  on_bus<EmptyRequest>([](hub::Call& call, IntentBus& bus, const EmptyRequest&) {
                      return hub::reply(offer_output_folder(bus, apps_of(call)));
                  }));
    module.attach(
        "zelvo_intents_offer_maintenance",
        on_bus<OfferMaintenanceRequest>([](hub::Call& call, IntentBus& bus, const OfferMaintenanceRequest& r) {
            return hub::reply(offer_maintenance(bus, apps_of(call), r));
        }));
    module.attach(
        "zelvo_intents_offer_focus_session",
        on_bus<OfferFocusSessionRequest>([](hub::Call& call, IntentBus& bus, const OfferFocusSessionRequest& r) {
            return hub::reply(offer_focus_session(bus, apps_of(call), r));
        }));
    module.attach(
        "zelvo_intents_offer_data_export",
        on_bus<OfferDataExportRequest>([](hub::Call& call, IntentBus& bus, const OfferDataExportRequest& r) {
            return hub::reply(offer_data_export(bus, apps_of(call), r));
        }));
}

void attach_acceptances(hub::CommandRegistry::Module& module) {
    module.attach("zelvo_intents_accept_handles",
                  on_bus<IntentPartyRequest>([](hub::Call& call, IntentBus& bus,
                                                const IntentPartyRequest& r) -> hub::Reply {
                      const auto handles = TRY(call.state<HandleStore>("handleStore"));
                      return hub::reply(accept_handles(bus, *handles, apps_of(call), r));
                  }));
    module.attach("zelvo_intents_accept_in_editor",
                  on_bus<IntentRequest>([](hub::Call& call, IntentBus& bus, const IntentRequest& r) {
                      return hub::reply(accept_in_editor(bus, apps_of(call), r));
                  }));
    module.attach("zelvo_intents_accept_in_agenda",
                  on_bus<AcceptInAgendaRequest>([](hub::Call& call, IntentBus& bus, const AcceptInAgendaRequest& r) {
                      return hub::reply(accept_in_agenda(bus, apps_of(call), r));
                  }));
    module.attach("zelvo_intents_accept_in_focus",
                  on_bus<AcceptInFocusRequest>([](hub::Call& call, IntentBus& bus, const AcceptInFocusRequest& r) {
                      return hub::reply(accept_in_focus(bus, apps_of(call), r));
                  }));
    module.attach("zelvo_intents_accept_data_export",
                  on_bus<IntentRequest>([](hub::Call&, IntentBus& bus, const IntentRequest& r) {
                      return hub::reply(accept_data_export(bus, r));
                  }));
}

}  // namespace

void register_intent_commands(hub::CommandRegistry& commands) {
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
    .attach_commands = register_intent_commands,
};

}  // namespace zelvo::apps
