#pragma once
// Export and import of the inventory: an export of the whole inventory or of one item, as the
// readable text or the exchange document, planned into a folder the user picked and written on
// confirmation; the record-store snapshot of the stored files; and the import of an exchange
// document into the open inventory.
//
// The export file is "zelvo-casa-NNNNNN.json" or ".txt", numbered from the sequence the record
// identifiers use, and is published without replacing anything at its name.
#include <string>

#include "apps/house/house_exchange.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_views.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "core/json_table.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::apps::house {

// What an import merged, and the overview after it.
struct ImportOutcome {
    ImportReport report;
    HouseOverview snapshot;
};

constexpr auto json_record(json::For<ImportOutcome>) {
    using json::field;
    return json::record("HouseImportOutcome", field("report", &ImportOutcome::report),
                        field("snapshot", &ImportOutcome::snapshot));
}

// "zelvo-casa-000007.json": the number with at least six digits, the format's extension.
[[nodiscard]] std::string export_file_name(std::uint64_t number, ExportFormat format);

// Builds the file's whole content from a copy of the records taken under the inventory lock,
// then plans its one item (blocked when the name is taken) and keeps it as the one pending
// export, replacing any earlier one.
[[nodiscard]] HouseResult<Plan> plan_export(HouseState& state, const HandleStore& handles, PlanStore& plans,
                                            const PlanExportRequest& request);

// Writes the pending export through the plan runner under a work ticket; the inventory is not
// locked.
[[nodiscard]] HouseResult<PlanRunReport> confirm_export(HouseState& state, PlanStore& plans,
                                                        const ConfirmExportRequest& request);

// The stored collections as the record store holds them, "repairs" and "contacts" left out
// when asked; the inventory need not be open and is not locked.
[[nodiscard]] HouseResult<StoreSnapshot> export_house_snapshot(const HouseState& state, bool leave_private_out);

// Merges the document into the open inventory and writes the eight collections in their
// order; a refused document (also one in which two records of a collection share an id)
// changes nothing.
[[nodiscard]] HouseResult<ImportOutcome> import_transfer(HouseState& state, const ImportTransferRequest& request);
// The exchange document of the picked file (a file handle of the house, at most 64 MiB),
// imported as import_transfer does. A file that cannot be read fails with the system's reason;
// one that is not an exchange document with the text of a document of another app.
[[nodiscard]] HouseResult<ImportOutcome> import_picked(HouseState& state, const HandleStore& handles,
                                                       const ImportPickedRequest& request);

}  // namespace zelvo::apps::house
