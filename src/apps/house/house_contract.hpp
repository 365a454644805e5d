/*
 * Ties the name of each house command to the record it takes and the type it answers, as
 * compile-time constants without state. A call arrives under the quoted name, is read into the
 * request record, and its answer must have the JSON shape of the second type.
 * attach_house_commands binds a handler to each constant, and the tuple at the end gathers them
 * for code that needs the whole set. Changing a type here therefore changes both what handlers
 * must accept and what the interface is told.
 */
#pragma once
// The house commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp) and their handlers are bound to them: each synchronous command
// takes its record under `request`; the two pickers take nothing.
#include <tuple>
#include <vector>

#include "apps/house/house_documents.hpp"
#include "apps/house/house_exchange.hpp"
#include "apps/house/house_export.hpp"
#include "apps/house/house_items.hpp"
#include "apps/house/house_maintenance.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_views.hpp"
#include "apps/shared/plans.hpp"
#include "apps/shared/record_store.hpp"
#include "hub/command_contract.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::apps::house {

namespace contract {
using hub::command;
using hub::InRequest;
// The quoted name is what callers send, so renaming the constant is harmless while changing the
// string breaks them. The save commands, like this one, answer the whole overview and not just the
// record they changed.
inline constexpr auto open = command<InRequest<OpenRequest>, HouseOverview>("zelvo_house_open");
inline constexpr auto search = command<InRequest<SearchRequest>, std::vector<ItemSummary>>("zelvo_house_search");
inline constexpr auto item_detail = command<InRequest<ItemDetailRequest>, ItemDetail>("zelvo_house_item_detail");
inline constexpr auto save_item = command<InRequest<SaveItemRequest>, HouseOverview>("zelvo_house_save_item");
inline constexpr auto delete_item = command<InRequest<DeleteItemRequest>, ItemRemoval>("zelvo_house_delete_item");
inline constexpr auto save_maintenance =
    command<InRequest<SaveMaintenanceRequest>, HouseOverview>("zelvo_house_save_maintenance");
// The handler supplies text already written as JSON under this type's label, so that text has to
// keep the shape declared here.
inline constexpr auto complete_maintenance =
    command<InRequest<CompleteMaintenanceRequest>, MaintenanceCompletion>("zelvo_house_complete_maintenance");
// The request is required although the handler reads nothing from it. MaintenanceLink is the
// house's own type here, not the shared one the intents receive.
inline constexpr auto agenda_links =
    command<InRequest<AgendaLinksRequest>, std::vector<MaintenanceLink>>("zelvo_house_agenda_links");
// First half of a two-step command: this answers a Plan, and confirm_attachment is a separate call
// that works with the same PlanStore. The export pair below follows the same pattern, but its
// confirmation answers a PlanRunReport.
inline constexpr auto plan_attachment = command<InRequest<PlanAttachmentRequest>, Plan>("zelvo_house_plan_attachment");
inline constexpr auto confirm_attachment =
    command<InRequest<ConfirmAttachmentRequest>, AttachmentConfirmation>("zelvo_house_confirm_attachment");
inline constexpr auto detach_document =
    command<InRequest<DetachRequest>, DocumentDetach>("zelvo_house_detach_document");
inline constexpr auto save_repair = command<InRequest<SaveRepairRequest>, HouseOverview>("zelvo_house_save_repair");
inline constexpr auto save_contact = command<InRequest<SaveContactRequest>, HouseOverview>("zelvo_house_save_contact");
inline constexpr auto save_loan = command<InRequest<SaveLoanRequest>, HouseOverview>("zelvo_house_save_loan");
inline constexpr auto return_loan = command<InRequest<ReturnLoanRequest>, HouseOverview>("zelvo_house_return_loan");
inline constexpr auto save_moving_list =
    command<InRequest<SaveMovingListRequest>, HouseOverview>("zelvo_house_save_moving_list");
inline constexpr auto plan_export = command<InRequest<PlanExportRequest>, Plan>("zelvo_house_plan_export");
inline constexpr auto confirm_export =
    command<InRequest<ConfirmExportRequest>, PlanRunReport>("zelvo_house_confirm_export");
// Answers the snapshot itself in one call, with no plan to confirm, unlike plan_export and
// confirm_export.
inline constexpr auto export_snapshot =
    command<InRequest<SnapshotRequest>, StoreSnapshot>("zelvo_house_export_snapshot");
// Both imports answer an ImportOutcome, so a caller can treat their results alike. They differ in
// their source: only import_picked is bound with the HandleStore.
inline constexpr auto import_transfer =
    command<InRequest<ImportTransferRequest>, ImportOutcome>("zelvo_house_import_transfer");
inline constexpr auto import_picked =
    command<InRequest<ImportPickedRequest>, ImportOutcome>("zelvo_house_import_picked");
// With void in place of InRequest, the pickers have no `request` argument. Their answers carry
// handles, which later calls pass to the commands bound with the HandleStore.
inline constexpr auto pick_documents = command<void, PickedItems>("zelvo_house_pick_documents");
inline constexpr auto pick_export_folder = command<void, PickedItems>("zelvo_house_pick_export_folder");
}  // namespace contract

// A tuple, because each entry has its own type. Defining a constant above does not add it here: a
// new command has to be listed as well.
inline constexpr auto house_contract = std::tuple{contract::open,
                                                  contract::search,
                                                  contract::item_detail,
                                                  contract::save_item,
                                                  contract::delete_item,
                                                  contract::save_maintenance,
                                                  contract::complete_maintenance,
                                                  contract::agenda_links,
                                                  contract::plan_attachment,
                                                  contract::confirm_attachment,
                                                  contract::detach_document,
                                                  contract::save_repair,
                                                  contract::save_contact,
                                                  contract::save_loan,
                                                  contract::return_loan,
                                                  contract::save_moving_list,
                                                  contract::plan_export,
                                                  contract::confirm_export,
                                                  contract::export_snapshot,
                                                  contract::import_transfer,
                                                  contract::import_picked,
                                                  contract::pick_documents,
                                                  contract::pick_export_folder};

}  // namespace zelvo::apps::house
