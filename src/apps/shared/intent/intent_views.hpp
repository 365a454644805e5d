#pragma once
// The interface side of the intent bus: the requests every intent command reads from its
// one argument `request`, and the JSON form of every value the intent commands answer.
//
// Requests are read strictly: every key listed is required, a missing, repeated or unknown
// key is refused with the JSON reader's message, unsigned numbers refuse negative and
// fractional values, and party and kind names must be written exactly (as a string, or as
// an object whose only key is the name). A request may also be the array of its values in
// the order listed (the empty array for EmptyRequest).
//
// Replies are objects whose keys come in the order listed at each writer; an absent
// optional member is left out, never written as null.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "apps/shared/intent/intent.hpp"
#include "core/json.hpp"

namespace zelvo::shell {
struct ModuleDescriptor;
}  // namespace zelvo::shell

namespace zelvo::json {
template <class T>
struct For;
class Node;
}  // namespace zelvo::json

namespace zelvo::shell {
class CommandRegistry;
}

namespace zelvo::apps {

// `party` names the app on whose behalf the interface asks. It is what the page says, not
// who the page is: nothing may treat it as proof of identity.
struct PartyRequest {
    IntentParty party = IntentParty::Files;
};
struct IntentPartyRequest {
    std::string intent_id;
    IntentParty party = IntentParty::Files;
};
struct IntentRequest {
    std::string intent_id;
};
struct EmptyRequest {};
struct OfferFilesRequest {
    IntentKind kind = IntentKind::PrepareDocuments;
    std::uint64_t revision = 0;
    std::vector<std::string> tokens;
};
struct OfferEditorCopyRequest {
    IntentKind kind = IntentKind::DeliverCopy;
    std::string export_id;
};
struct OfferPhotoRequest {
    std::uint64_t transfer_id = 0;
};
struct OfferMaintenanceRequest {
    std::string link_key;
};
struct OfferFocusSessionRequest {
    std::string event_id;
};
struct OfferDataExportRequest {
    IntentParty source = IntentParty::Files;
};
struct AcceptInAgendaRequest {
    std::string intent_id;
    std::uint64_t revision = 0;
    std::uint64_t now_ms = 0;
};
struct AcceptInFocusRequest {
    std::string intent_id;
    std::uint64_t revision = 0;
    std::uint64_t preparation_id = 0;
};

// Readers (found by argument-dependent lookup from json::read and Call::arg). Keys, in
// order: party / intentId, party / intentId / (none) / kind, revision, tokens / kind,
// exportId / transferId / linkKey / eventId / source / intentId, revision, nowMs /
// intentId, revision, preparationId.
[[nodiscard]] std::expected<IntentParty, json::ReadError> json_read(json::For<IntentParty>, const json::Node& node);
[[nodiscard]] std::expected<IntentKind, json::ReadError> json_read(json::For<IntentKind>, const json::Node& node);
[[nodiscard]] std::expected<PartyRequest, json::ReadError> json_read(json::For<PartyRequest>, const json::Node& node);
[[nodiscard]] std::expected<IntentPartyRequest, json::ReadError> json_read(json::For<IntentPartyRequest>,
                                                                           const json::Node& node);
[[nodiscard]] std::expected<IntentRequest, json::ReadError> json_read(json::For<IntentRequest>, const json::Node& node);
[[nodiscard]] std::expected<EmptyRequest, json::ReadError> json_read(json::For<EmptyRequest>, const json::Node& node);
[[nodiscard]] std::expected<OfferFilesRequest, json::ReadError> json_read(json::For<OfferFilesRequest>,
                                                                          const json::Node& node);
[[nodiscard]] std::expected<OfferEditorCopyRequest, json::ReadError> json_read(json::For<OfferEditorCopyRequest>,
                                                                               const json::Node& node);
[[nodiscard]] std::expected<OfferPhotoRequest, json::ReadError> json_read(json::For<OfferPhotoRequest>,
                                                                          const json::Node& node);
[[nodiscard]] std::expected<OfferMaintenanceRequest, json::ReadError> json_read(json::For<OfferMaintenanceRequest>,
                                                                                const json::Node& node);
[[nodiscard]] std::expected<OfferFocusSessionRequest, json::ReadError> json_read(json::For<OfferFocusSessionRequest>,
                                                                                 const json::Node& node);
[[nodiscard]] std::expected<OfferDataExportRequest, json::ReadError> json_read(json::For<OfferDataExportRequest>,
                                                                               const json::Node& node);
[[nodiscard]] std::expected<AcceptInAgendaRequest, json::ReadError> json_read(json::For<AcceptInAgendaRequest>,
                                                                              const json::Node& node);
[[nodiscard]] std::expected<AcceptInFocusRequest, json::ReadError> json_read(json::For<AcceptInFocusRequest>,
                                                                             const json::Node& node);

// {origin, originId, originRevision, schemaVersion, label, detail}
[[nodiscard]] json::Value to_value(const RecordReference& reference);
// {label, payload, reference (left out when absent)}
[[nodiscard]] json::Value to_value(const IntentItemView& item);
// {intentId, kind, requirement, source, sourceName, target, targetName, payload, items,
//  itemCount, state, confirmation, expiresInMs}
[[nodiscard]] json::Value to_value(const IntentOfferView& offer);
[[nodiscard]] json::Value to_value(std::span<const IntentOfferView> offers);
// {intentId, kind, requirement, itemsChanged (always 0), notice (the fixed cancellation text)}
[[nodiscard]] json::Value to_value(const DeclineReply& reply);
// {exportId, label, stillPresent, expiresInMs}
[[nodiscard]] json::Value to_value(const EditorExportView& entry);
[[nodiscard]] json::Value to_value(std::span<const EditorExportView> entries);
// "offered", "accepted", ...
[[nodiscard]] json::Value to_value(IntentState state);

// OfferReply: {offer, notice}
[[nodiscard]] json::Value offer_reply(const IntentOfferView& offer, std::string notice);

// HandlesAcceptedReply: {intentId, kind, requirement, sourceName, targetName, tokens,
// labels, revision, notice}
struct HandlesAccepted {
    std::string intent_id;
    IntentKind kind = IntentKind::PrepareDocuments;
    IntentParty source = IntentParty::Files;
    IntentParty target = IntentParty::Files;
    std::vector<std::string> tokens;
    std::vector<std::string> labels;
    std::uint64_t revision = 0;
    std::string notice;
};
[[nodiscard]] json::Value to_value(const HandlesAccepted& reply);

// DocumentResult: {label, opened} for a document the editor opened, {label, refusal} for
// one it did not.
[[nodiscard]] json::Value opened_document(std::string label, json::Value opened);
[[nodiscard]] json::Value refused_document(std::string label, std::string refusal);
// EditorAcceptReply: {intentId, kind, requirement, sourceName, results, openedCount,
// refusedCount, notice}; `results` is the array of document results, in item order.
[[nodiscard]] json::Value editor_accept_reply(const AcceptedIntent& accepted, json::Value results,
                                              std::uint64_t opened_count, std::uint64_t refused_count,
                                              std::string notice);
// DataExportAcceptReply: {intentId, requirement, sources, notice}
[[nodiscard]] json::Value data_export_accept_reply(const AcceptedIntent& accepted,
                                                   std::span<const RecordReference> sources, std::string notice);

// Attaches the eighteen zelvo_intents_* commands. They take the managed states IntentBus
// and HandleStore, and reach the apps through the ports of intent_targets.hpp, found in
// the same registry (an app that has not registered its port cannot take part).
void register_intent_commands(shell::CommandRegistry& commands);

// The module's registration with the hub (hub/module.hpp).
extern const shell::ModuleDescriptor intent_descriptor;

}  // namespace zelvo::apps
