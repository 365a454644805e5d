#pragma once
// The answers of the intent commands that carry more than one value: written with
// json::to_value from the tables below, keys in table order. A document result holds what
// the editor answered for an opened file, so this header needs the whole JSON type; only
// the .cpp files that build these answers include it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/shared/intent/intent_views.hpp"

namespace zelvo::apps {

// {offer, notice}
struct OfferReply {
    IntentOfferView offer;
    std::string notice;
};
constexpr auto json_record(json::For<OfferReply>) {
    return json::record("OfferReply", json::field("offer", &OfferReply::offer),
                        json::field("notice", &OfferReply::notice));
}

// {label, opened} for a document the editor opened, {label, refusal} for one it did not.
struct DocumentResult {
    std::string label;
    std::optional<json::Value> opened{};
    std::optional<std::string> refusal{};
};
constexpr auto json_record(json::For<DocumentResult>) {
    using json::field;
    using D = DocumentResult;
    return json::record("DocumentResult", field("label", &D::label), field("opened", &D::opened, json::IfAbsent::Omit),
                        field("refusal", &D::refusal, json::IfAbsent::Omit));
}

// {intentId, kind, requirement, sourceName, results, openedCount, refusedCount, notice};
// `results` in item order.
struct EditorAcceptReply {
    std::string intent_id;
    IntentKind kind = IntentKind::PrepareDocuments;
    IntentParty source = IntentParty::Files;
    std::vector<DocumentResult> results;
    std::uint64_t opened_count = 0;
    std::uint64_t refused_count = 0;
    std::string notice;
};
constexpr auto json_record(json::For<EditorAcceptReply>) {
    using json::computed;
    using json::field;
    using E = EditorAcceptReply;
    return json::record("EditorAcceptReply", field("intentId", &E::intent_id), field("kind", &E::kind),
                        computed<E>("requirement", [](const E& reply) { return rule_of(reply.kind).requirement; }),
                        computed<E>("sourceName", [](const E& reply) { return display_name(reply.source); }),
                        field("results", &E::results), field("openedCount", &E::opened_count),
                        field("refusedCount", &E::refused_count), field("notice", &E::notice));
}

// {intentId, requirement, sources, notice}
struct DataExportAcceptReply {
    std::string intent_id;
    IntentKind kind = IntentKind::IncludeDataExport;
    std::vector<RecordReference> sources;
    std::string notice;
};
constexpr auto json_record(json::For<DataExportAcceptReply>) {
    using json::computed;
    using json::field;
    using D = DataExportAcceptReply;
    return json::record("DataExportAcceptReply", field("intentId", &D::intent_id),
                        computed<D>("requirement", [](const D& reply) { return rule_of(reply.kind).requirement; }),
                        field("sources", &D::sources), field("notice", &D::notice));
}

}  // namespace zelvo::apps
