#pragma once
// The `request` records of the clipboard commands and the views they answer. A request reads
// strictly: an object with its keys exactly once and nothing else, or an array of its values
// in this order. The search request carries the "Clipboard" prefix: the page contract gives
// each record one name, and the files app has a SearchRequest of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/clipboard/clipboard_history.hpp"
#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::clipboard {

using hub::EmptyRequest;

struct EntryRequest {
    std::uint64_t entry_id = 0;
};
constexpr auto json_record(json::For<EntryRequest>) {
    return json::record("EntryRequest", json::field("entryId", &EntryRequest::entry_id)).with(json::ArrayForm::Accept);
}

struct PinRequest {
    std::uint64_t entry_id = 0;
    bool pinned = false;
};
constexpr auto json_record(json::For<PinRequest>) {
    return json::record("PinRequest", json::field("entryId", &PinRequest::entry_id),
                        json::field("pinned", &PinRequest::pinned))
        .with(json::ArrayForm::Accept);
}

// Absent, the query is empty: every entry.
struct SearchRequest {
    std::string query{};
};
constexpr auto json_record(json::For<SearchRequest>) {
    return json::record("ClipboardSearchRequest",
                        json::field("query", &SearchRequest::query, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

struct ExcludeApplicationRequest {
    std::string name;
};
constexpr auto json_record(json::For<ExcludeApplicationRequest>) {
    return json::record("ExcludeApplicationRequest", json::field("name", &ExcludeApplicationRequest::name))
        .with(json::ArrayForm::Accept);
}

// What the five state commands answer. The label and the explanation are the state's fixed
// texts, the same in every language.
struct ClipboardStatus {
    CollectingState state = CollectingState::Off;
    std::string state_label{};
    std::string explanation{};
    bool listener_registered = false;
    std::uint64_t entries = 0;
    std::uint64_t ignored = 0;
    HistoryPolicy policy{};
    std::vector<std::string> excluded_applications{};
    std::string background_notice{};
    friend bool operator==(const ClipboardStatus&, const ClipboardStatus&) = default;
};
constexpr auto json_record(json::For<ClipboardStatus>) {
    using json::field;
    using S = ClipboardStatus;
    return json::record("ClipboardStatus", field("state", &S::state), field("stateLabel", &S::state_label),
                        field("explanation", &S::explanation), field("listenerRegistered", &S::listener_registered),
                        field("entries", &S::entries), field("ignored", &S::ignored), field("policy", &S::policy),
                        field("excludedApplications", &S::excluded_applications),
                        field("backgroundNotice", &S::background_notice));
}

struct ClearResult {
    std::uint64_t removed = 0;
    std::string notice{};
    friend bool operator==(const ClearResult&, const ClearResult&) = default;
};
constexpr auto json_record(json::For<ClearResult>) {
    return json::record("ClipboardClearResult", json::field("removed", &ClearResult::removed),
                        json::field("notice", &ClearResult::notice));
}

}  // namespace zelvo::apps::clipboard
