#pragma once
// A backup plan as the "plans" collection stores it: its definition, its folders, the folder
// grant the user gave, its schedule and retention settings, and what its last copy did.
//
// Records are read from objects (members in any order, none repeated) or from arrays of the
// values in declaration order. A PlanRecord refuses a member it does not have, so a stored
// record with an extra member does not read; the records inside it ignore theirs. The record
// store writes every object's members in byte order of their names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::backup {

enum class PlanPersistence : std::uint8_t { OneOff, Saved };
constexpr auto json_enum(json::For<PlanPersistence>) {
    using enum PlanPersistence;
    return json::enum_names<PlanPersistence>({{OneOff, "one_off"}, {Saved, "saved"}});
}

// What the first schedule tick after a start does with the times missed since the last attempt.
enum class CatchUpPolicy : std::uint8_t { Ask, Skip, RunOnceOnReturn };
constexpr auto json_enum(json::For<CatchUpPolicy>) {
    using enum CatchUpPolicy;
    return json::enum_names<CatchUpPolicy>({{Ask, "ask"}, {Skip, "skip"}, {RunOnceOnReturn, "run_once_on_return"}});
}

// When the schedule worker runs a plan. The list is kept as received (order, repeats and
// out-of-range values included); the schedule command enforces its limits.
struct ScheduleSpec {
    bool enabled = false;
    std::vector<std::uint32_t> daily_minutes{};  // minutes after 00:00 UTC
    CatchUpPolicy catch_up = CatchUpPolicy::Ask;
    friend bool operator==(const ScheduleSpec&, const ScheduleSpec&) = default;
};
constexpr auto json_record(json::For<ScheduleSpec>) {
    using json::field;
    return json::record("ScheduleSpec", field("enabled", &ScheduleSpec::enabled),
                        field("dailyMinutes", &ScheduleSpec::daily_minutes), field("catchUp", &ScheduleSpec::catch_up))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// Which versions the clean-up keeps; an absent limit is off and written as null.
struct RetentionPolicy {
    bool enabled = false;
    std::optional<std::uint64_t> keep_versions{};
    std::optional<std::uint64_t> keep_days{};
    std::optional<std::uint64_t> keep_bytes{};
    friend bool operator==(const RetentionPolicy&, const RetentionPolicy&) = default;
};
constexpr auto json_record(json::For<RetentionPolicy>) {
    using json::field;
    using R = RetentionPolicy;
    return json::record("RetentionPolicy", field("enabled", &R::enabled), field("keepVersions", &R::keep_versions),
                        field("keepDays", &R::keep_days), field("keepBytes", &R::keep_bytes))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// The plan's definition.
struct BackupPlan {
    std::string id{};
    std::string name{};
    std::vector<std::string> source_labels{};
    std::string destination_label{};
    std::vector<std::string> exclusions{};
    PlanPersistence persistence = PlanPersistence::Saved;
    std::uint64_t created_at_ms = 0;
    friend bool operator==(const BackupPlan&, const BackupPlan&) = default;
};
constexpr auto json_record(json::For<BackupPlan>) {
    using json::field;
    using P = BackupPlan;
    return json::record("BackupPlan", field("id", &P::id), field("name", &P::name),
                        field("sourceLabels", &P::source_labels), field("destinationLabel", &P::destination_label),
                        field("exclusions", &P::exclusions), field("persistence", &P::persistence),
                        field("createdAtMs", &P::created_at_ms))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// The folder grant of a saved plan. Its roots are comparison keys (lower-cased, "\"
// separators, no trailing "\"), not the folders as picked.
struct PlanAuthorisation {
    std::string plan_id{};
    std::vector<std::string> source_roots{};
    std::string destination_root{};
    std::uint64_t granted_at_ms = 0;
    bool revoked = false;
    friend bool operator==(const PlanAuthorisation&, const PlanAuthorisation&) = default;
};
constexpr auto json_record(json::For<PlanAuthorisation>) {
    using json::field;
    using A = PlanAuthorisation;
    return json::record("PlanAuthorisation", field("planId", &A::plan_id), field("sourceRoots", &A::source_roots),
                        field("destinationRoot", &A::destination_root), field("grantedAtMs", &A::granted_at_ms),
                        field("revoked", &A::revoked))
        .with(json::ArrayForm::Accept)
        .with(json::UnknownFields::Ignore);
}

// What the backup operations work with once a plan is found: its definition and its roots,
// each stored text taken unchanged as a path.
struct ResolvedPlan {
    BackupPlan plan;
    std::vector<std::filesystem::path> source_roots{};
    std::filesystem::path destination_root{};

    // <destination root>/zelvo-salvaguarda/<plan id>/versions. Touches no file.
    [[nodiscard]] std::filesystem::path versions_dir() const;
    friend bool operator==(const ResolvedPlan&, const ResolvedPlan&) = default;
};

// One stored plan.
struct PlanRecord {
    BackupPlan plan;
    std::vector<std::string> source_roots{};  // the folders as text
    std::string destination_root{};
    std::optional<PlanAuthorisation> authorisation{};  // none for a one-off plan
    ScheduleSpec schedule{};
    RetentionPolicy retention{};
    std::optional<std::uint64_t> last_attempt_ms{};
    std::optional<std::string> last_completed_version{};
    // Raised (saturating) by every change a waiting copy must notice.
    std::uint64_t plan_revision = 0;

    [[nodiscard]] ResolvedPlan resolve() &&;
    friend bool operator==(const PlanRecord&, const PlanRecord&) = default;
};
constexpr auto json_record(json::For<PlanRecord>) {
    using json::field;
    using R = PlanRecord;
    return json::record("PlanRecord", field("plan", &R::plan), field("sourceRoots", &R::source_roots),
                        field("destinationRoot", &R::destination_root), field("authorisation", &R::authorisation),
                        field("schedule", &R::schedule), field("retention", &R::retention),
                        field("lastAttemptMs", &R::last_attempt_ms),
                        field("lastCompletedVersion", &R::last_completed_version),
                        field("planRevision", &R::plan_revision, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// A stored record as a PlanRecord, or the reader's error.
[[nodiscard]] std::expected<PlanRecord, json::ReadError> read_plan_record(const json::Value& value);
// The record as stored (members in declaration order; the store sorts them).
[[nodiscard]] json::Value write_plan_record(const PlanRecord& record);

}  // namespace zelvo::apps::backup
