#pragma once
// The backup commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and its handlers are bound to them: each takes its record
// under `request`.
#include <tuple>
#include <vector>

#include "apps/backup/backup_requests.hpp"
#include "apps/backup/data_snapshot.hpp"
#include "apps/backup/verification.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/backup/version_store.hpp"
#include "apps/backup/version_writer.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::backup {

namespace contract {
inline constexpr auto list_versions =
    hub::command<hub::InRequest<PlanRequest>, std::vector<VersionView>>("zelvo_backup_list_versions");
inline constexpr auto search_version =
    hub::command<hub::InRequest<SearchRequest>, std::vector<VersionFileHit>>("zelvo_backup_search_version");
inline constexpr auto run_copy = hub::command<hub::InRequest<PlanRequest>, CopyReport>("zelvo_backup_run_copy");
inline constexpr auto stop_copy = hub::command<hub::InRequest<PlanRequest>, bool>("zelvo_backup_stop_copy");
inline constexpr auto verify_version =
    hub::command<hub::InRequest<VerifyRequest>, VerificationReport>("zelvo_backup_verify_version");
inline constexpr auto snapshot_data =
    hub::command<hub::InRequest<SnapshotRequest>, DataBundle>("zelvo_backup_snapshot_data");
inline constexpr auto preview_data_restore =
    hub::command<hub::InRequest<VersionRequest>, std::vector<AppRestorePreview>>("zelvo_backup_preview_data_restore");
inline constexpr auto restore_data =
    hub::command<hub::InRequest<VersionRequest>, std::vector<AppRestoreOutcome>>("zelvo_backup_restore_data");
}  // namespace contract

inline constexpr auto backup_contract = std::tuple{contract::list_versions,
                                                   contract::search_version,
                                                   contract::run_copy,
                                                   contract::stop_copy,
                                                   contract::verify_version,
                                                   contract::snapshot_data,
                                                   contract::preview_data_restore,
                                                   contract::restore_data};

}  // namespace zelvo::apps::backup
