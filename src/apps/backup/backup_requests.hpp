#pragma once
// The `request` records the backup commands read. Their tables carry the "Backup" prefix:
// the files app has requests of the same names, and the page contract gives each one name.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/backup/plan_records.hpp"
#include "apps/backup/restore.hpp"
#include "apps/shared/record_sources.hpp"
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

// {planId, versionId, rehearse}, all required, nothing else; the array of the three reads too.
struct VerifyRequest {
    std::string plan_id;
    std::string version_id;
    bool rehearse = false;
    friend bool operator==(const VerifyRequest&, const VerifyRequest&) = default;
};
constexpr auto json_record(json::For<VerifyRequest>) {
    using json::field;
    return json::record("BackupVerifyRequest", field("planId", &VerifyRequest::plan_id),
                        field("versionId", &VerifyRequest::version_id), field("rehearse", &VerifyRequest::rehearse))
        .with(json::ArrayForm::Accept);
}

// {planId, versionId}, both required, nothing else; [planId, versionId] reads too.
struct VersionRequest {
    std::string plan_id;
    std::string version_id;
    friend bool operator==(const VersionRequest&, const VersionRequest&) = default;
};
constexpr auto json_record(json::For<VersionRequest>) {
    using json::field;
    return json::record("BackupVersionRequest", field("planId", &VersionRequest::plan_id),
                        field("versionId", &VersionRequest::version_id))
        .with(json::ArrayForm::Accept);
}

// {planId, versionId, selection}, all required, nothing else; the array of the three reads too.
struct SnapshotRequest {
    std::string plan_id;
    std::string version_id;
    Selection selection;
    friend bool operator==(const SnapshotRequest&, const SnapshotRequest&) = default;
};
constexpr auto json_record(json::For<SnapshotRequest>) {
    using json::field;
    return json::record("BackupSnapshotRequest", field("planId", &SnapshotRequest::plan_id),
                        field("versionId", &SnapshotRequest::version_id),
                        field("selection", &SnapshotRequest::selection))
        .with(json::ArrayForm::Accept);
}

// {name, exclusions, persistence, revision}, all required, nothing else; the array of the four
// reads too. The revision is the selection revision the last pick of sources answered.
struct DefinePlanRequest {
    std::string name;
    std::vector<std::string> exclusions;
    PlanPersistence persistence = PlanPersistence::Saved;
    std::uint64_t revision = 0;
    friend bool operator==(const DefinePlanRequest&, const DefinePlanRequest&) = default;
};
constexpr auto json_record(json::For<DefinePlanRequest>) {
    using json::field;
    using R = DefinePlanRequest;
    return json::record("BackupDefinePlanRequest", field("name", &R::name), field("exclusions", &R::exclusions),
                        field("persistence", &R::persistence), field("revision", &R::revision))
        .with(json::ArrayForm::Accept);
}

// {planId, schedule}, both required, nothing else; [planId, schedule] reads too.
struct ScheduleRequest {
    std::string plan_id;
    ScheduleSpec schedule;
    friend bool operator==(const ScheduleRequest&, const ScheduleRequest&) = default;
};
constexpr auto json_record(json::For<ScheduleRequest>) {
    using json::field;
    return json::record("BackupScheduleRequest", field("planId", &ScheduleRequest::plan_id),
                        field("schedule", &ScheduleRequest::schedule))
        .with(json::ArrayForm::Accept);
}

// {planId, policy}, both required, nothing else; [planId, policy] reads too.
struct RetentionRequest {
    std::string plan_id;
    RetentionPolicy policy;
    friend bool operator==(const RetentionRequest&, const RetentionRequest&) = default;
};
constexpr auto json_record(json::For<RetentionRequest>) {
    using json::field;
    return json::record("BackupRetentionRequest", field("planId", &RetentionRequest::plan_id),
                        field("policy", &RetentionRequest::policy))
        .with(json::ArrayForm::Accept);
}

// {retentionPlanId, revision}, both required, nothing else; the array of the two reads too.
struct RunRetentionRequest {
    std::uint64_t retention_plan_id = 0;
    std::uint64_t revision = 0;
    friend bool operator==(const RunRetentionRequest&, const RunRetentionRequest&) = default;
};
constexpr auto json_record(json::For<RunRetentionRequest>) {
    using json::field;
    return json::record("BackupRunRetentionRequest", field("retentionPlanId", &RunRetentionRequest::retention_plan_id),
                        field("revision", &RunRetentionRequest::revision))
        .with(json::ArrayForm::Accept);
}

// {planId, versionId, wanted, policy}, all required, and `into` (picked_folder when absent),
// nothing else; the array of the four or five reads too. An empty `wanted` restores every entry.
struct PlanRestoreRequest {
    std::string plan_id;
    std::string version_id;
    std::vector<std::string> wanted;
    ConflictPolicy policy = ConflictPolicy::NewFolderOnly;
    RestoreInto into = RestoreInto::PickedFolder;
    friend bool operator==(const PlanRestoreRequest&, const PlanRestoreRequest&) = default;
};
constexpr auto json_record(json::For<PlanRestoreRequest>) {
    using json::field;
    using R = PlanRestoreRequest;
    return json::record("BackupPlanRestoreRequest", field("planId", &R::plan_id), field("versionId", &R::version_id),
                        field("wanted", &R::wanted), field("policy", &R::policy),
                        field("into", &R::into, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// {planId, versionId, restorePlanId, revision, policy}, all required, and `into` as for the
// preview, nothing else; the array of the five or six reads too.
struct RunRestoreRequest {
    std::string plan_id;
    std::string version_id;
    std::uint64_t restore_plan_id = 0;
    std::uint64_t revision = 0;
    ConflictPolicy policy = ConflictPolicy::NewFolderOnly;
    RestoreInto into = RestoreInto::PickedFolder;
    friend bool operator==(const RunRestoreRequest&, const RunRestoreRequest&) = default;
};
constexpr auto json_record(json::For<RunRestoreRequest>) {
    using json::field;
    using R = RunRestoreRequest;
    return json::record("BackupRunRestoreRequest", field("planId", &R::plan_id), field("versionId", &R::version_id),
                        field("restorePlanId", &R::restore_plan_id), field("revision", &R::revision),
                        field("policy", &R::policy), field("into", &R::into, json::IfMissing::KeepDefault))
        .with(json::ArrayForm::Accept);
}

// {planId, versionId, destinationToken, passphrase}, all required, nothing else; the array of
// the four reads too. Its reader's complaints never quote a value (redacted_request).
struct ExportArchiveRequest {
    std::string plan_id;
    std::string version_id;
    std::string destination_token;
    std::string passphrase;
    friend bool operator==(const ExportArchiveRequest&, const ExportArchiveRequest&) = default;
};
constexpr auto json_record(json::For<ExportArchiveRequest>) {
    using json::field;
    using R = ExportArchiveRequest;
    return json::record("BackupExportArchiveRequest", field("planId", &R::plan_id), field("versionId", &R::version_id),
                        field("destinationToken", &R::destination_token), field("passphrase", &R::passphrase))
        .with(json::ArrayForm::Accept);
}

// {archiveToken, destinationToken, passphrase}, all required, nothing else; the array of the
// three reads too.
struct ImportArchiveRequest {
    std::string archive_token;
    std::string destination_token;
    std::string passphrase;
    friend bool operator==(const ImportArchiveRequest&, const ImportArchiveRequest&) = default;
};
constexpr auto json_record(json::For<ImportArchiveRequest>) {
    using json::field;
    using R = ImportArchiveRequest;
    return json::record("BackupImportArchiveRequest", field("archiveToken", &R::archive_token),
                        field("destinationToken", &R::destination_token), field("passphrase", &R::passphrase))
        .with(json::ArrayForm::Accept);
}

// The reader's complaint about a request that carries a secret, with every value it quotes
// left out: "invalid type: string \"x\", expected u64" becomes "invalid type: string, expected
// u64". Names of members and lengths stay.
[[nodiscard]] std::string redacted_request_complaint(std::string_view complaint);

}  // namespace zelvo::apps::backup
