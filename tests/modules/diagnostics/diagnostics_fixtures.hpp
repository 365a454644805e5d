#pragma once
// The engine replies the diagnostics tests start from: one valid reply per operation in
// replies/, read as a JSON value that a case changes before it is written out and read back
// the way the host reads the engine's output.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "modules/diagnostics/response_validation.hpp"
#include "support/test_support.hpp"

namespace zelvo::diagnostics::testing {

inline constexpr std::string_view fixture_request_id = "pcdiag-4242-1";
inline constexpr std::string_view accepted = "accepted";

inline std::string reply_text(std::string_view operation) {
    return zelvo::testing::read_text(std::string(ZELVO_DIAGNOSTICS_FIXTURES) + "/replies/" + std::string(operation) +
                                     ".json");
}

inline json::Value reply_value(std::string_view operation) { return json::Value::parse(reply_text(operation)); }

inline std::string golden_text(std::string_view name) {
    return zelvo::testing::read_text(std::string(ZELVO_DIAGNOSTICS_FIXTURES) + "/golden/" + std::string(name));
}

// What the host makes of a reply: "accepted", "unread" when the reader refuses it, or the
// validation's text.
inline std::string verdict_of(std::string_view text, std::string_view operation, bool exited_with_zero = true) {
    const auto reply = parse_engine_response(text);
    if (!reply) return "unread";
    const auto verdict = validate_diagnostic_response(*reply, operation, fixture_request_id, exited_with_zero);
    return verdict ? std::string(accepted) : verdict.error();
}

using Change = std::function<void(json::Value&)>;

// The fixture reply of `operation` with `change` applied, judged as the host judges it.
inline std::string verdict_after(std::string_view operation, const Change& change) {
    json::Value reply = reply_value(operation);
    change(reply);
    return verdict_of(reply.dump(), operation);
}

// The one check of a single-check reply, and its evidence items.
inline json::Value& the_check(json::Value& reply) { return reply["essentials"]["checks"][0]; }
inline json::Value& item(json::Value& reply, std::size_t index) { return the_check(reply)["evidence"][index]; }

// Sets the check's outcome triple and the ledger counts that go with its outcome.
inline void conclude(json::Value& reply, std::string_view outcome, std::string_view severity,
                     std::string_view confidence) {
    json::Value& check = the_check(reply);
    check["outcome"] = outcome;
    check["severity"] = severity;
    check["confidence"] = confidence;
    json::Value& essentials = reply["essentials"];
    essentials["completedChecks"] = outcome == "could_not_check" ? 0 : 1;
    essentials["healthy"] = outcome == "healthy" ? 1 : 0;
    essentials["needsAttention"] = outcome == "attention" ? 1 : 0;
    essentials["couldNotCheck"] = outcome == "could_not_check" ? 1 : 0;
}

// The value under `label` in the check's evidence (the first item that carries it).
inline void set_value(json::Value& reply, std::string_view label, std::string_view value) {
    for (json::Value& entry : the_check(reply)["evidence"])
        if (entry["label"] == label) {
            entry["value"] = value;
            return;
        }
    ADD_FAILURE() << "no evidence labelled " << label;
}

inline void set_ledger(json::Value& reply, unsigned completed, unsigned healthy, unsigned attention,
                       unsigned could_not_check) {
    json::Value& essentials = reply["essentials"];
    essentials["completedChecks"] = completed;
    essentials["healthy"] = healthy;
    essentials["needsAttention"] = attention;
    essentials["couldNotCheck"] = could_not_check;
}

// A could-not-check result with the one completeness item.
inline void could_not_check_with_unknown_item(json::Value& reply) {
    conclude(reply, "could_not_check", "information", "unknown");
    the_check(reply)["evidence"] =
        json::Value::array({{{"label", "Completude da leitura"}, {"value", "Unknown"}, {"source", "engine"}}});
}

}  // namespace zelvo::diagnostics::testing
