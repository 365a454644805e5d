#pragma once
// The `request` records the backup commands read. Their tables carry the "Backup" prefix:
// the files app has requests of the same names, and the page contract gives each one name.
#include <string>

#include "core/json_table.hpp"
#include "hub/empty_request.hpp"

namespace zelvo::apps::backup {

// {} or []: any member is refused (", there are no fields").
using hub::EmptyRequest;

// {planId}: other members are ignored; [planId] reads too.
struct PlanRequest {
    std::string plan_id;
    friend bool operator==(const PlanRequest&, const PlanRequest&) = default;
};
constexpr auto json_record(json::For<PlanRequest>) {
    return json::record("BackupPlanRequest", json::field("planId", &PlanRequest::plan_id))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// {planId, versionId, query}, all required, nothing else; the array of the three reads too.
struct SearchRequest {
    std::string plan_id;
    std::string version_id;
    std::string query;
    friend bool operator==(const SearchRequest&, const SearchRequest&) = default;
};
constexpr auto json_record(json::For<SearchRequest>) {
    using json::field;
    return json::record("BackupSearchRequest", field("planId", &SearchRequest::plan_id),
                        field("versionId", &SearchRequest::version_id), field("query", &SearchRequest::query))
        .with(json::ArrayForm::Accept);
}

}  // namespace zelvo::apps::backup
