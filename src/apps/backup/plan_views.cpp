/*
 * Decides whether picked folders may form a plan and turns stored plans into what the commands
 * answer. Containment rests on textual comparison keys, applied first to the paths as written and
 * then to their resolved forms, so both spelling differences and links are taken into account. A
 * definition that passes comes back with display labels, from which the summary later builds its
 * sentence; the view adds grant, schedule and retention to that summary. Nothing here keeps state
 * or takes a lock, so callers pass in the times and the running flag.
 */
#include "apps/backup/plan_views.hpp"

#include <algorithm>
#include <system_error>

#include "core/message.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"

namespace zelvo::apps::backup {

namespace {

using Code = BackupError::Code;

// The folder itself is a link (a link above it is not looked at). A folder that cannot be
// examined is not refused here: the copy reports it.
bool is_link(const std::filesystem::path& folder) {
    std::error_code unexaminable;
    // symlink_status looks at the link itself; status would follow it and report the target's
    // type.
    const auto status = std::filesystem::symlink_status(folder, unexaminable);
    return !unexaminable && std::filesystem::is_symlink(status);
}

// The folder with every link resolved, when it exists.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& folder) {
    std::error_code unresolvable;
    // canonical fails for a path that does not exist, and the empty result then leaves lies_inside
    // with the written paths alone.
    auto real = std::filesystem::canonical(folder, unresolvable);
    if (unresolvable) return std::nullopt;
    return real;
}

// a lies in b as written, or once both are resolved.
bool lies_inside(const std::filesystem::path& a, const std::optional<std::filesystem::path>& real_a,
                 const std::filesystem::path& b, const std::optional<std::filesystem::path>& real_b) {
    return is_same_or_inside(a, b) || (real_a && real_b && is_same_or_inside(*real_a, *real_b));
}

}  // namespace

std::string path_comparison_key(const std::filesystem::path& path) {
    // For example, "C:/Dados/Fotos/" becomes "c:\dados\fotos". The key is for comparing, not for
    // opening files.
    std::string key = unicode_lower(utf8_lossy(path.string()));
    std::ranges::replace(key, '/', '\\');
    while (key.ends_with('\\')) key.pop_back();
    return key;
}

bool is_same_or_inside(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string inner = path_comparison_key(a);
    const std::string outer = path_comparison_key(b);
    // The separator test keeps siblings apart: "c:\dados2" starts with "c:\dados", but its
    // character at index 8 is "2", not "\". The size test comes first so that this index lies
    // within the inner key.
    return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '\\');
}

std::expected<ResolvedPlan, BackupError> validate_plan_folders(
    std::string id, std::string name, std::vector<std::filesystem::path> sources, std::filesystem::path destination,
    std::vector<std::string> exclusions, PlanPersistence persistence, std::uint64_t created_at_ms) {
    // The counts are checked before any folder is examined on disk.
    if (sources.empty()) return std::unexpected(BackupError::of(Code::NoSourceSelected));
    if (sources.size() > max_sources_per_plan)
        return std::unexpected(BackupError::too_many(Code::TooManySources, sources.size(), max_sources_per_plan));
    if (exclusions.size() > max_exclusions)
        return std::unexpected(BackupError::too_many(Code::TooManyExclusions, exclusions.size(), max_exclusions));
    const std::string destination_label = path_display_name(destination);
    // Resolved once, as the same destination is compared with every source.
    const auto real_destination = resolved(destination);
    for (const auto& source : sources) {
        const std::string source_label = path_display_name(source);
        if (is_link(source)) return std::unexpected(BackupError::of(Code::LinkRefused, source_label));
        const auto real_source = resolved(source);
        // Equal folders satisfy both containment tests, so a destination that is also a source is
        // reported as DestinationInsideSource.
        if (lies_inside(destination, real_destination, source, real_source))
            return std::unexpected(BackupError::labels(Code::DestinationInsideSource, source_label, destination_label));
        if (lies_inside(source, real_source, destination, real_destination))
            return std::unexpected(BackupError::labels(Code::SourceInsideDestination, source_label, destination_label));
    }
    if (is_link(destination)) return std::unexpected(BackupError::of(Code::LinkRefused, destination_label));

    ResolvedPlan plan{.plan = {.id = std::move(id),
                               .name = std::move(name),
                               .destination_label = destination_label,
                               .exclusions = std::move(exclusions),
                               .persistence = persistence,
                               .created_at_ms = created_at_ms},
                      .source_roots = std::move(sources),
                      .destination_root = std::move(destination)};
    // Read from plan.source_roots because sources has been moved from; labels and roots therefore
    // share the same order.
    for (const auto& source : plan.source_roots) plan.plan.source_labels.push_back(path_display_name(source));
    return plan;
}

PlanSummary PlanSummary::from_plan(BackupPlan plan) {
    std::string join;
    for (const std::string& label : plan.source_labels) {
        // Each label adds its quotation marks, so join is empty only before the first one. Labels
        // Fotos and Textos give «Fotos», «Textos».
        if (!join.empty()) join += ", ";
        join += "«" + label + "»";
    }
    // Rendered before the plan is moved into the summary, since it still reads the destination
    // label.
    std::string sentence =
        render(Message::key("backend.backup.plans.thisPlanReadsAnd",
                            {{"join", std::move(join)}, {"destinationLabel", plan.destination_label}}));
    return PlanSummary{.plan = std::move(plan), .scope_sentence = std::move(sentence)};
}

PlanView plan_view(const PlanRecord& record, std::uint64_t now, std::uint64_t today_start, bool running) {
    // authorised has three states: absent without a grant, true while the grant stands, false once
    // it is revoked. The record is only read; its definition is copied into the summary.
    return PlanView{
        .plan = PlanSummary::from_plan(record.plan),
        .authorised = record.authorisation ? std::optional(!record.authorisation->revoked) : std::nullopt,
        .schedule =
            schedule_status(record.schedule, now, today_start, record.last_attempt_ms, record.last_completed_version),
        .retention = record.retention,
        .running = running,
    };
}

}  // namespace zelvo::apps::backup
