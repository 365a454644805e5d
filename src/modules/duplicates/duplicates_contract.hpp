#pragma once
// The duplicates finder's commands' arguments and answers, as the interface's contract is
// written from them (hub/command_contract.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json_table.hpp"
#include "hub/command_contract.hpp"
#include "modules/duplicates/duplicates_records.hpp"

namespace zelvo::duplicates {

namespace contract {

// The picked folders to scan, and the smallest file size that counts, in MB (null: 0).
struct StartScanArgs {
    std::vector<std::string> roots;
    std::optional<std::uint64_t> minimum_file_mb;
};
constexpr auto json_record(json::For<StartScanArgs>) {
    return json::record("DuplicatesStartScanArgs", json::field("roots", &StartScanArgs::roots),
                        json::field("minimumFileMb", &StartScanArgs::minimum_file_mb));
}

// Files of the scan `scanId`, as its groups list them.
struct DeleteFilesArgs {
    std::uint64_t scan_id = 0;
    std::vector<std::string> paths;
};
constexpr auto json_record(json::For<DeleteFilesArgs>) {
    return json::record("DuplicatesDeleteFilesArgs", json::field("scanId", &DeleteFilesArgs::scan_id),
                        json::field("paths", &DeleteFilesArgs::paths));
}

inline constexpr auto duplicates_contract = std::tuple{
    hub::command<void, DuplicateScanStatus>("get_duplicate_scan_status"),
    hub::command<void, DuplicateScanStatus>("cancel_duplicate_scan"),
    hub::command<void, std::vector<std::string>>("pick_duplicate_scan_folders"),
    hub::command<StartScanArgs, DuplicateScanStatus>("start_duplicate_scan"),
    hub::command<DeleteFilesArgs, DeletionReport>("delete_duplicate_files"),
};

}  // namespace contract

using contract::duplicates_contract;

}  // namespace zelvo::duplicates
