#include "apps/shared/intent/intent_views.hpp"

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"

namespace zelvo::apps {

json::Value offer_reply(const IntentOfferView& offer, std::string notice) {
    json::Value value = json::Value::object();
    value["offer"] = json::to_value(offer);
    value["notice"] = std::move(notice);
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
    value["kind"] = json::to_value(accepted.kind);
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
    json::Value value = json::Value::object();
    value["intentId"] = accepted.intent_id;
    value["requirement"] = rule_of(accepted.kind).requirement;
    value["sources"] = json::to_value(sources);
    value["notice"] = std::move(notice);
    return value;
}

}  // namespace zelvo::apps
