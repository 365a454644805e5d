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
// Replies are objects whose keys come in the order of their tables; an absent optional
// member is left out, never written as null.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "apps/shared/intent/intent.hpp"
#include "core/json.hpp"
#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
class CommandRegistry;
}  // namespace zelvo::hub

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
using hub::EmptyRequest;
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

// The requests' tables: every request is read with the array form accepted and unknown
// keys refused.
constexpr auto json_record(json::For<PartyRequest>) {
    return json::record("PartyRequest", json::field("party", &PartyRequest::party)).with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<IntentPartyRequest>) {
    using json::field;
    return json::record("IntentPartyRequest", field("intentId", &IntentPartyRequest::intent_id),
                        field("party", &IntentPartyRequest::party))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<IntentRequest>) {
    return json::record("IntentRequest", json::field("intentId", &IntentRequest::intent_id))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferFilesRequest>) {
    using json::field;
    return json::record("OfferFilesRequest", field("kind", &OfferFilesRequest::kind),
                        field("revision", &OfferFilesRequest::revision), field("tokens", &OfferFilesRequest::tokens))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferEditorCopyRequest>) {
    using json::field;
    return json::record("OfferEditorCopyRequest", field("kind", &OfferEditorCopyRequest::kind),
                        field("exportId", &OfferEditorCopyRequest::export_id))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferPhotoRequest>) {
    return json::record("OfferPhotoRequest", json::field("transferId", &OfferPhotoRequest::transfer_id))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferMaintenanceRequest>) {
    return json::record("OfferMaintenanceRequest", json::field("linkKey", &OfferMaintenanceRequest::link_key))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferFocusSessionRequest>) {
    return json::record("OfferFocusSessionRequest", json::field("eventId", &OfferFocusSessionRequest::event_id))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<OfferDataExportRequest>) {
    return json::record("OfferDataExportRequest", json::field("source", &OfferDataExportRequest::source))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<AcceptInAgendaRequest>) {
    using json::field;
    return json::record("AcceptInAgendaRequest", field("intentId", &AcceptInAgendaRequest::intent_id),
                        field("revision", &AcceptInAgendaRequest::revision),
                        field("nowMs", &AcceptInAgendaRequest::now_ms))
        .with(json::ArrayForm::Accept);
}
constexpr auto json_record(json::For<AcceptInFocusRequest>) {
    using json::field;
    return json::record("AcceptInFocusRequest", field("intentId", &AcceptInFocusRequest::intent_id),
                        field("revision", &AcceptInFocusRequest::revision),
                        field("preparationId", &AcceptInFocusRequest::preparation_id))
        .with(json::ArrayForm::Accept);
}

// The replies' tables (written with json::to_value). The requirement, the display names,
// the kind's payload and its confirmation come from the kind's rule.
constexpr auto json_record(json::For<RecordReference>) {
    using json::field;
    using R = RecordReference;
    return json::record("RecordReference", field("origin", &R::origin), field("originId", &R::origin_id),
                        field("originRevision", &R::origin_revision), field("schemaVersion", &R::schema_version),
                        field("label", &R::label), field("detail", &R::detail));
}
constexpr auto json_record(json::For<IntentItemView>) {
    using json::field;
    return json::record("IntentItemView", field("label", &IntentItemView::label),
                        field("payload", &IntentItemView::payload),
                        field("reference", &IntentItemView::reference, json::IfAbsent::Omit));
}
constexpr auto json_record(json::For<IntentOfferView>) {
    using json::computed;
    using json::field;
    using V = IntentOfferView;
    return json::record(
        "IntentOfferView", field("intentId", &V::intent_id), field("kind", &V::kind),
        computed<V>("requirement", [](const V& offer) { return rule_of(offer.kind).requirement; }),
        field("source", &V::source),
        computed<V>("sourceName", [](const V& offer) { return display_name(offer.source); }),
        field("target", &V::target),
        computed<V>("targetName", [](const V& offer) { return display_name(offer.target); }),
        computed<V>("payload", [](const V& offer) { return rule_of(offer.kind).payload; }), field("items", &V::items),
        computed<V>("itemCount", [](const V& offer) { return static_cast<std::uint64_t>(offer.items.size()); }),
        field("state", &V::state),
        computed<V>("confirmation", [](const V& offer) { return confirmation_text(offer.kind); }),
        field("expiresInMs", &V::expires_in_ms));
}
// itemsChanged is always 0; notice is the fixed cancellation text.
constexpr auto json_record(json::For<DeclineReply>) {
    using json::computed;
    using D = DeclineReply;
    return json::record("DeclineReply", json::field("intentId", &D::intent_id), json::field("kind", &D::kind),
                        computed<D>("requirement", [](const D& reply) { return rule_of(reply.kind).requirement; }),
                        computed<D>("itemsChanged", [](const D&) { return std::uint64_t{0}; }),
                        computed<D>("notice", [](const D&) { return decline_notice(); }));
}
constexpr auto json_record(json::For<EditorExportView>) {
    using json::field;
    using E = EditorExportView;
    return json::record("EditorExportView", field("exportId", &E::export_id), field("label", &E::label),
                        field("stillPresent", &E::still_present), field("expiresInMs", &E::expires_in_ms));
}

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
constexpr auto json_record(json::For<HandlesAccepted>) {
    using json::computed;
    using json::field;
    using H = HandlesAccepted;
    return json::record("HandlesAccepted", field("intentId", &H::intent_id), field("kind", &H::kind),
                        computed<H>("requirement", [](const H& reply) { return rule_of(reply.kind).requirement; }),
                        computed<H>("sourceName", [](const H& reply) { return display_name(reply.source); }),
                        computed<H>("targetName", [](const H& reply) { return display_name(reply.target); }),
                        field("tokens", &H::tokens), field("labels", &H::labels), field("revision", &H::revision),
                        field("notice", &H::notice));
}

// The answers that carry an editor's document are in intent_replies.hpp.

// Attaches the eighteen zelvo_intents_* commands. They take the managed states IntentBus
// and HandleStore, and reach the apps through the ports of intent_targets.hpp, found in
// the same registry (an app that has not registered its port cannot take part).
void attach_intent_commands(hub::CommandRegistry& commands);

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor intent_descriptor;

}  // namespace zelvo::apps
