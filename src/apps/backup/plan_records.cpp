/*
 * Moves plan records between their stored JSON form and the paths the backup operations use,
 * relying on the field tables declared beside the types.
 */
#include "apps/backup/plan_records.hpp"

#include "apps/shared/record_json_definitions.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"

namespace zelvo::apps::backup {

std::filesystem::path ResolvedPlan::versions_dir() const {
    return destination_root / "zelvo-salvaguarda" / plan.id / "versions";
}

// Consumes the record: the definition and source texts are moved out, so the caller must not read
// them from it afterwards.
ResolvedPlan PlanRecord::resolve() && {
    ResolvedPlan resolved{.plan = std::move(plan), .destination_root = std::filesystem::path(destination_root)};
    resolved.source_roots.reserve(source_roots.size());
    for (auto& root : source_roots) resolved.source_roots.emplace_back(std::move(root));
    return resolved;
}

std::expected<PlanRecord, json::ReadError> read_plan_record(const json::Value& value) {
    return json::read<PlanRecord>(value);
}

json::Value write_plan_record(const PlanRecord& record) { return json::to_value(record); }

}  // namespace zelvo::apps::backup

namespace zelvo::apps {

// Instantiates the record templates for PlanRecord here, so other units can link to them without
// their definitions.
template std::expected<backup::PlanRecord, std::string> read_record_value<backup::PlanRecord>(const json::Value&);
template json::Value to_record_value<backup::PlanRecord>(const backup::PlanRecord&);

}  // namespace zelvo::apps
