#include "apps/shared/intent/intent_views.hpp"

#include <nlohmann/json.hpp>

#include "core/json_read.hpp"

namespace zelvo::apps {
namespace {

using json::field;

template <class E, std::size_t N>
std::expected<E, json::ReadError> read_name(const json::Node& node, const std::array<E, N>& values) {
    std::array<std::string_view, N> names{};
    std::ranges::transform(values, names.begin(), [](E value) { return to_string(value); });
    auto index = json::read_variant(node, names);
    if (!index) return std::unexpected(std::move(index).error());
    return values[*index];
}

// The requests' tables; each is read with the array form accepted and unknown keys refused.
constexpr auto request_record(json::For<PartyRequest>) {
    return json::record("PartyRequest", field("party", &PartyRequest::party));
}
constexpr auto request_record(json::For<IntentPartyRequest>) {
    return json::record("IntentPartyRequest", field("intentId", &IntentPartyRequest::intent_id),
                        field("party", &IntentPartyRequest::party));
}
constexpr auto request_record(json::For<IntentRequest>) {
    return json::record("IntentRequest", field("intentId", &IntentRequest::intent_id));
}
constexpr auto request_record(json::For<EmptyRequest>) { return json::record<EmptyRequest>("EmptyRequest"); }
constexpr auto request_record(json::For<OfferFilesRequest>) {
    return json::record("OfferFilesRequest", field("kind", &OfferFilesRequest::kind),
                        field("revision", &OfferFilesRequest::revision), field("tokens", &OfferFilesRequest::tokens));
}
constexpr auto request_record(json::For<OfferEditorCopyRequest>) {
    return json::record("OfferEditorCopyRequest", field("kind", &OfferEditorCopyRequest::kind),
                        field("exportId", &OfferEditorCopyRequest::export_id));
}
constexpr auto request_record(json::For<OfferPhotoRequest>) {
    return json::record("OfferPhotoRequest", field("transferId", &OfferPhotoRequest::transfer_id));
}
constexpr auto request_record(json::For<OfferMaintenanceRequest>) {
    return json::record("OfferMaintenanceRequest", field("linkKey", &OfferMaintenanceRequest::link_key));
}
constexpr auto request_record(json::For<OfferFocusSessionRequest>) {
    return json::record("OfferFocusSessionRequest", field("eventId", &OfferFocusSessionRequest::event_id));
}
constexpr auto request_record(json::For<OfferDataExportRequest>) {
    return json::record("OfferDataExportRequest", field("source", &OfferDataExportRequest::source));
}
constexpr auto request_record(json::For<AcceptInAgendaRequest>) {
    return json::record("AcceptInAgendaRequest", field("intentId", &AcceptInAgendaRequest::intent_id),
                        field("revision", &AcceptInAgendaRequest::revision),
                        field("nowMs", &AcceptInAgendaRequest::now_ms));
}
constexpr auto request_record(json::For<AcceptInFocusRequest>) {
    return json::record("AcceptInFocusRequest", field("intentId", &AcceptInFocusRequest::intent_id),
                        field("revision", &AcceptInFocusRequest::revision),
                        field("preparationId", &AcceptInFocusRequest::preparation_id));
}

template <class T>
std::expected<T, json::ReadError> read_request(const json::Node& node) {
    return json::read_record(node, request_record(json::For<T>{}).with(json::ArrayForm::Accept));
}

json::Value name(auto value) { return json::Value(std::string(to_string(value))); }

}  // namespace

std::expected<IntentParty, json::ReadError> json_read(json::For<IntentParty>, const json::Node& node) {
    return read_name(node, all_intent_parties);
}
std::expected<IntentKind, json::ReadError> json_read(json::For<IntentKind>, const json::Node& node) {
    return read_name(node, all_intent_kinds);
}
std::expected<PartyRequest, json::ReadError> json_read(json::For<PartyRequest>, const json::Node& node) {
    return read_request<PartyRequest>(node);
}
std::expected<IntentPartyRequest, json::ReadError> json_read(json::For<IntentPartyRequest>, const json::Node& node) {
    return read_request<IntentPartyRequest>(node);
}
std::expected<IntentRequest, json::ReadError> json_read(json::For<IntentRequest>, const json::Node& node) {
    return read_request<IntentRequest>(node);
}
std::expected<EmptyRequest, json::ReadError> json_read(json::For<EmptyRequest>, const json::Node& node) {
    return read_request<EmptyRequest>(node);
}
std::expected<OfferFilesRequest, json::ReadError> json_read(json::For<OfferFilesRequest>, const json::Node& node) {
    return read_request<OfferFilesRequest>(node);
}
std::expected<OfferEditorCopyRequest, json::ReadError> json_read(json::For<OfferEditorCopyRequest>,
                                                                 const json::Node& node) {
    return read_request<OfferEditorCopyRequest>(node);
}
std::expected<OfferPhotoRequest, json::ReadError> json_read(json::For<OfferPhotoRequest>, const json::Node& node) {
    return read_request<OfferPhotoRequest>(node);
}
std::expected<OfferMaintenanceRequest, json::ReadError> json_read(json::For<OfferMaintenanceRequest>,
                                                                  const json::Node& node) {
    return read_request<OfferMaintenanceRequest>(node);
}
std::expected<OfferFocusSessionRequest, json::ReadError> json_read(json::For<OfferFocusSessionRequest>,
                                                                   const json::Node& node) {
    return read_request<OfferFocusSessionRequest>(node);
}
std::expected<OfferDataExportRequest, json::ReadError> json_read(json::For<OfferDataExportRequest>,
                                                                 const json::Node& node) {
    return read_request<OfferDataExportRequest>(node);
}
std::expected<AcceptInAgendaRequest, json::ReadError> json_read(json::For<AcceptInAgendaRequest>,
                                                                const json::Node& node) {
    return read_request<AcceptInAgendaRequest>(node);
}
std::expected<AcceptInFocusRequest, json::ReadError> json_read(json::For<AcceptInFocusRequest>,
                                                               const json::Node& node) {
    return read_request<AcceptInFocusRequest>(node);
}

// ---- replies ----

json::Value to_value(const RecordReference& reference) {
    json::Value value = json::Value::object();
    value["origin"] = name(reference.origin);
    value["originId"] = reference.origin_id;
    value["originRevision"] = reference.origin_revision;
    value["schemaVersion"] = reference.schema_version;
    value["label"] = reference.label;
    value["detail"] = reference.detail;
    return value;
}

json::Value to_value(const IntentItemView& item) {
    json::Value value = json::Value::object();
    value["label"] = item.label;
    value["payload"] = name(item.payload);
    if (item.reference) value["reference"] = to_value(*item.reference);
    return value;
}

json::Value to_value(const IntentOfferView& offer) {
    const IntentKindRule& rule = rule_of(offer.kind);
    json::Value items = json::Value::array();
    for (const IntentItemView& item : offer.items) items.push_back(to_value(item));
    json::Value value = json::Value::object();
    value["intentId"] = offer.intent_id;
    value["kind"] = name(offer.kind);
    value["requirement"] = rule.requirement;
    value["source"] = name(offer.source);
    value["sourceName"] = display_name(offer.source);
    value["target"] = name(offer.target);
    value["targetName"] = display_name(offer.target);
    value["payload"] = name(rule.payload);
    value["items"] = std::move(items);
    value["itemCount"] = static_cast<std::uint64_t>(offer.items.size());
    value["state"] = name(offer.state);
    value["confirmation"] = rule.confirmation;
    value["expiresInMs"] = offer.expires_in_ms;
    return value;
}

json::Value to_value(std::span<const IntentOfferView> offers) {
    json::Value value = json::Value::array();
    for (const IntentOfferView& offer : offers) value.push_back(to_value(offer));
    return value;
}

json::Value to_value(const DeclineReply& reply) {
    json::Value value = json::Value::object();
    value["intentId"] = reply.intent_id;
    value["kind"] = name(reply.kind);
    value["requirement"] = rule_of(reply.kind).requirement;
    value["itemsChanged"] = std::uint64_t{0};
    value["notice"] = decline_notice();
    return value;
}

json::Value to_value(const EditorExportView& entry) {
    json::Value value = json::Value::object();
    value["exportId"] = entry.export_id;
    value["label"] = entry.label;
    value["stillPresent"] = entry.still_present;
    value["expiresInMs"] = entry.expires_in_ms;
    return value;
}

json::Value to_value(std::span<const EditorExportView> entries) {
    json::Value value = json::Value::array();
    for (const EditorExportView& entry : entries) value.push_back(to_value(entry));
    return value;
}

json::Value to_value(IntentState state) { return name(state); }

json::Value offer_reply(const IntentOfferView& offer, std::string notice) {
    json::Value value = json::Value::object();
    value["offer"] = to_value(offer);
    value["notice"] = std::move(notice);
    return value;
}

json::Value to_value(const HandlesAccepted& reply) {
    json::Value value = json::Value::object();
    value["intentId"] = reply.intent_id;
    value["kind"] = name(reply.kind);
    value["requirement"] = rule_of(reply.kind).requirement;
    value["sourceName"] = display_name(reply.source);
    value["targetName"] = display_name(reply.target);
    value["tokens"] = reply.tokens;
    value["labels"] = reply.labels;
    value["revision"] = reply.revision;
    value["notice"] = reply.notice;
    return value;
}

json::Value opened_document(std::string label, json::Value opened) {
    json::Value value = json::Value::object();
    value["label"] = std::move(label);
    value["opened"] = std::move(opened);
    return value;
}

json::Value refused_document(std::string label, std::string refusal) {
    json::Value value = json::Value::object();
    value["label"] = std::move(label);
    value["refusal"] = std::move(refusal);
    return value;
}

json::Value editor_accept_reply(const AcceptedIntent& accepted, json::Value results, std::uint64_t opened_count,
                                std::uint64_t refused_count, std::string notice) {
    json::Value value = json::Value::object();
    value["intentId"] = accepted.intent_id;
    value["kind"] = name(accepted.kind);
    value["requirement"] = rule_of(accepted.kind).requirement;
    value["sourceName"] = display_name(accepted.source);
    value["results"] = std::move(results);
    value["openedCount"] = opened_count;
    value["refusedCount"] = refused_count;
    value["notice"] = std::move(notice);
    return value;
}

json::Value data_export_accept_reply(const AcceptedIntent& accepted, std::span<const RecordReference> sources,
                                     std::string notice) {
    json::Value references = json::Value::array();
    for (const RecordReference& reference : sources) references.push_back(to_value(reference));
    json::Value value = json::Value::object();
    value["intentId"] = accepted.intent_id;
    value["requirement"] = rule_of(accepted.kind).requirement;
    value["sources"] = std::move(references);
    value["notice"] = std::move(notice);
    return value;
}

}  // namespace zelvo::apps
