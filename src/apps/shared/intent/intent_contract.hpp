/*
 * Ties the name of each intent command to the type of its request and the type of its answer, all
 * as one compile-time tuple. The attach calls in intent_commands.cpp take this tuple as a template
 * argument together with a command name, so both places must spell a name the same way. No
 * behaviour lives here: an entry describes the data, and the handler attached under its name does
 * the work.
 */
#pragma once
// The intent commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp): each takes its record under `request`.
#include <cstdint>
#include <tuple>
#include <vector>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_replies.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "core/json.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps {

namespace contract {
// Wraps the request in hub::InRequest in one place, so the entries below name the plain record.
// Answer is the success type alone: a handler such as offer_photo returns an expected that holds
// this type, and its Message error does not appear in the entry.
template <class Request, class Answer>
constexpr auto intent_command(std::string_view name) {
    return hub::command<hub::InRequest<Request>, Answer>(name);
}

// The agenda and the focus app answer their acceptances in forms of their own.
inline constexpr auto intent_contract = std::tuple{
    intent_command<PartyRequest, std::vector<IntentOfferView>>("zelvo_intents_pending"),
    intent_command<PartyRequest, std::vector<IntentOfferView>>("zelvo_intents_outgoing"),
    intent_command<IntentPartyRequest, IntentState>("zelvo_intents_state"),
    intent_command<IntentPartyRequest, DeclineReply>("zelvo_intents_decline"),
    intent_command<EmptyRequest, std::uint64_t>("zelvo_intents_purge"),
    intent_command<EmptyRequest, std::vector<EditorExportView>>("zelvo_intents_editor_exports"),
    intent_command<OfferFilesRequest, OfferReply>("zelvo_intents_offer_files"),
    intent_command<OfferPhotoRequest, OfferReply>("zelvo_intents_offer_photo"),
    intent_command<OfferEditorCopyRequest, OfferReply>("zelvo_intents_offer_editor_copy"),
    intent_command<EmptyRequest, OfferReply>("zelvo_intents_offer_output_folder"),
    intent_command<OfferMaintenanceRequest, OfferReply>("zelvo_intents_offer_maintenance"),
    intent_command<OfferFocusSessionRequest, OfferReply>("zelvo_intents_offer_focus_session"),
    intent_command<OfferDataExportRequest, OfferReply>("zelvo_intents_offer_data_export"),
    intent_command<IntentPartyRequest, HandlesAccepted>("zelvo_intents_accept_handles"),
    intent_command<IntentRequest, EditorAcceptReply>("zelvo_intents_accept_in_editor"),
    intent_command<AcceptInAgendaRequest, json::Value>("zelvo_intents_accept_in_agenda"),
    intent_command<AcceptInFocusRequest, json::Value>("zelvo_intents_accept_in_focus"),
    intent_command<IntentRequest, DataExportAcceptReply>("zelvo_intents_accept_data_export"),
};
}  // namespace contract

using contract::intent_contract;

}  // namespace zelvo::apps
