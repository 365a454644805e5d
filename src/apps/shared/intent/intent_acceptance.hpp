#pragma once
// The acceptances: the target app takes what was offered. Each first accepts the proposal
// on the bus on behalf of its app (which marks it accepted and hands back a copy of the
// items), then does the app's own work with them. From the bus's yes on the proposal stays
// accepted whatever happens: when the app's work then fails, the command answers that
// failure, and what the app did for earlier items stays done.
//
// An app that has not registered its port cannot take anything: the acceptance is refused
// with the bus's unavailable text before the bus is asked, so the proposal stays offered.
#include <expected>

#include "apps/shared/intent/intent.hpp"
#include "apps/shared/intent/intent_replies.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "apps/shared/intent/intent_views.hpp"
#include "core/json.hpp"
#include "core/message.hpp"

namespace zelvo::apps {

class HandleStore;

// An acceptance's answer, or the user's text of why the proposal was not accepted.
template <class Reply>
using AcceptResult = std::expected<Reply, Message>;

// One editor acceptance opens at most 48 MiB of files in total.
inline constexpr std::uint64_t editor_accept_budget_bytes = 50'331'648;

// Any app but the editor. Files takes the folders as its roots, backup as its picked
// sources; any other app gets new identifiers (30 minutes) for the offered files and
// folders.
[[nodiscard]] AcceptResult<HandlesAccepted> accept_handles(IntentBus& bus, HandleStore& handles, const IntentApps& apps,
                                                           const IntentPartyRequest& request);
// The editor opens each offered file within the budget; refusals are per document and do
// not fail the command.
[[nodiscard]] AcceptResult<EditorAcceptReply> accept_in_editor(IntentBus& bus, const IntentApps& apps,
                                                               const IntentRequest& request);
// The agenda receives the house's maintenance task as it is shared now; answers the
// agenda's receive reply.
[[nodiscard]] AcceptResult<json::Value> accept_in_agenda(IntentBus& bus, const IntentApps& apps,
                                                         const AcceptInAgendaRequest& request);
// Focus records the appointment, as the agenda holds it now, as a preparation's origin;
// answers the preparation's view.
[[nodiscard]] AcceptResult<json::Value> accept_in_focus(IntentBus& bus, const IntentApps& apps,
                                                        const AcceptInFocusRequest& request);
// Backup answers the declared data exports; nothing is read or copied now.
[[nodiscard]] AcceptResult<DataExportAcceptReply> accept_data_export(IntentBus& bus, const IntentRequest& request);

}  // namespace zelvo::apps
