/*
 * Pairs each struct of arguments or answers with a constexpr json_record that lists its members
 * under their JSON names, then gathers the commands into one tuple as argument type, answer type
 * and name. external_commands.cpp gives companions_contract and a command name as template
 * arguments when it attaches a handler, so the names here and there have to agree. Its handlers
 * fetch arguments one at a time by the same JSON keys, so renaming a key means changing both
 * places.
 */
#pragma once
// The companions commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp).
#include <string>
#include <tuple>

#include "hub/command_contract.hpp"
#include "modules/companions/bridge_client.hpp"
#include "modules/companions/companions_snapshot.hpp"
#include "modules/companions/external_context.hpp"
#include "modules/companions/overlay_state.hpp"

namespace zelvo::companions {

namespace contract {

// Carries a whole Selection under one key rather than a change to a single part of it.
struct SelectArgs {
    Selection selection;
};
constexpr auto json_record(json::For<SelectArgs>) {
    return json::record("CompanionsSelectArgs", json::field("selection", &SelectArgs::selection));
}

// One call names one consent and its new value, so the interface does not send the full
// ConsentState back.
struct ConsentArgs {
    // Default-constructed, the pair reads as hub presence withheld, so an unset argument grants
    // nothing.
    ConsentFlag flag = ConsentFlag::HubPresence;
    bool value = false;
};
constexpr auto json_record(json::For<ConsentArgs>) {
    return json::record("CompanionsConsentArgs", json::field("flag", &ConsentArgs::flag),
                        json::field("value", &ConsentArgs::value));
}

struct HelpStyleArgs {
    HelpStyle style = HelpStyle::Explanatory;
};
constexpr auto json_record(json::For<HelpStyleArgs>) {
    return json::record("CompanionsHelpStyleArgs", json::field("style", &HelpStyleArgs::style));
}

// An answer of Later does not outlast the next start: load() in companions_state.cpp turns a
// stored Later back into NotAnswered.
struct InvitationArgs {
    InvitationState answer = InvitationState::NotAnswered;
};
constexpr auto json_record(json::For<InvitationArgs>) {
    return json::record("CompanionsInvitationArgs", json::field("answer", &InvitationArgs::answer));
}

// The preferences sit one level down in the JSON, under "preferences", and travel as a whole.
struct OverlayPreferencesArgs {
    OverlayPreferences preferences;
};
constexpr auto json_record(json::For<OverlayPreferencesArgs>) {
    return json::record("CompanionsOverlayPreferencesArgs",
                        json::field("preferences", &OverlayPreferencesArgs::preferences));
}

// The JSON key is creatureId, the same key that json_write puts first in a CreatureView, so the
// interface can hand back the identifier it was given.
struct BridgeIntentArgs {
    std::string creature_id;
    BridgeIntentKind kind = BridgeIntentKind::ShowCreature;
};
constexpr auto json_record(json::For<BridgeIntentArgs>) {
    return json::record("CompanionsBridgeIntentArgs", json::field("creatureId", &BridgeIntentArgs::creature_id),
                        json::field("kind", &BridgeIntentArgs::kind));
}

// The outcome travels beside a snapshot, so one answer tells both how the intent fared and what
// state to show; connecting and disconnecting answer with the snapshot alone.
struct BridgeIntentAnswer {
    BridgeIntentOutcome outcome;
    CompanionsSnapshot snapshot;
};
constexpr auto json_record(json::For<BridgeIntentAnswer>) {
    return json::record("CompanionsBridgeIntentAnswer", json::field("outcome", &BridgeIntentAnswer::outcome),
                        json::field("snapshot", &BridgeIntentAnswer::snapshot));
}

// The guide is an ExternalDestination, the same enum that names the settings page in
// ExternalDestinationArgs; the key tells the two uses apart.
struct ExternalGuideArgs {
    ExternalDestination guide = ExternalDestination::DisplayScale;
};
constexpr auto json_record(json::For<ExternalGuideArgs>) {
    return json::record("CompanionsExternalGuideArgs", json::field("guide", &ExternalGuideArgs::guide));
}

// The handler passes guide and candidate on to ExternalContextState::choose_window unchanged,
// together with the consent it has just read.
struct ExternalChooseArgs {
    ExternalDestination guide = ExternalDestination::DisplayScale;
    std::string candidate;
};
constexpr auto json_record(json::For<ExternalChooseArgs>) {
    return json::record("CompanionsExternalChooseArgs", json::field("guide", &ExternalChooseArgs::guide),
                        json::field("candidate", &ExternalChooseArgs::candidate));
}

// As with choosing, the guide is sent again with the token, and the handler passes both to
// ExternalContextState::observe.
struct ExternalObserveArgs {
    ExternalDestination guide = ExternalDestination::DisplayScale;
    std::string token;
};
constexpr auto json_record(json::For<ExternalObserveArgs>) {
    return json::record("CompanionsExternalObserveArgs", json::field("guide", &ExternalObserveArgs::guide),
                        json::field("token", &ExternalObserveArgs::token));
}

// Separate from ExternalGuideArgs because open_destination reads the key "destination", not
// "guide".
struct ExternalDestinationArgs {
    ExternalDestination destination = ExternalDestination::DisplayScale;
};
constexpr auto json_record(json::For<ExternalDestinationArgs>) {
    return json::record("CompanionsExternalDestinationArgs",
                        json::field("destination", &ExternalDestinationArgs::destination));
}

// A void first argument marks a command without arguments. The answer type follows the subject:
// creature, consent and bridge commands give the snapshot, overlay commands an OverlayState, and
// the external ones a view of their own. Two handlers of one subject can still differ: observe
// answers an ObservationView where offer and choose answer an ExternalContextView, so the type
// here must match the handler's Outcome.
inline constexpr auto companions_contract = std::tuple{
    hub::command<void, CompanionsSnapshot>("companions_get_state"),
    hub::command<SelectArgs, CompanionsSnapshot>("companions_select"),
    hub::command<ConsentArgs, CompanionsSnapshot>("companions_set_consent"),
    hub::command<HelpStyleArgs, CompanionsSnapshot>("companions_set_help_style"),
    hub::command<InvitationArgs, CompanionsSnapshot>("companions_set_invitation"),
    hub::command<void, CompanionsSnapshot>("companions_import_projection_file"),
    hub::command<void, CompanionsSnapshot>("companions_bridge_connect"),
    hub::command<BridgeIntentArgs, BridgeIntentAnswer>("companions_bridge_intent"),
    hub::command<void, CompanionsSnapshot>("companions_bridge_disconnect"),
    hub::command<void, OverlayState>("companions_overlay_show"),
    hub::command<void, OverlayState>("companions_overlay_pause"),
    hub::command<void, OverlayState>("companions_overlay_hide"),
    hub::command<void, OverlayState>("companions_overlay_stop"),
    hub::command<void, OverlayState>("companions_overlay_get_state"),
    hub::command<void, OverlayState>("companions_overlay_open_menu"),
    hub::command<void, OverlayState>("companions_overlay_close_menu"),
    hub::command<OverlayPreferencesArgs, OverlayState>("companions_overlay_set_preferences"),
    hub::command<ExternalGuideArgs, ExternalContextView>("companions_external_offer_windows"),
    hub::command<ExternalChooseArgs, ExternalContextView>("companions_external_choose_window"),
    hub::command<ExternalObserveArgs, ObservationView>("companions_external_observe"),
    hub::command<void, ExternalContextView>("companions_external_end_session"),
    hub::command<ExternalDestinationArgs, DestinationOpening>("companions_external_open_destination"),
};

}  // namespace contract

using contract::companions_contract;

}  // namespace zelvo::companions
