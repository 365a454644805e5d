#pragma once
// The backup commands' arguments and answers, as the interface's contract is written from
// them (hub/command_contract.hpp) and its handlers are bound to them: each takes its record
// under `request`.
#include <tuple>
#include <vector>

#include "apps/backup/backup_requests.hpp"
#include "apps/backup/version_records.hpp"
#include "apps/backup/version_store.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::backup {

namespace contract {
inline constexpr auto list_versions =
    hub::command<hub::InRequest<PlanRequest>, std::vector<VersionView>>("zelvo_backup_list_versions");
inline constexpr auto search_version =
    hub::command<hub::InRequest<SearchRequest>, std::vector<VersionFileHit>>("zelvo_backup_search_version");
}  // namespace contract

inline constexpr auto backup_contract = std::tuple{contract::list_versions, contract::search_version};

}  // namespace zelvo::apps::backup
