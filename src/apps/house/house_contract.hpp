#pragma once
// The house commands' arguments and answers, as the interface's contract is written from them
// (hub/command_contract.hpp) and their handlers are bound to them: each synchronous command
// takes its record under `request`; the two pickers take nothing.
#include <tuple>
#include <vector>

#include "apps/house/house_exchange.hpp"
#include "apps/house/house_items.hpp"
#include "apps/house/house_maintenance.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_views.hpp"
#include "apps/shared/picker.hpp"
#include "hub/command_contract.hpp"

namespace zelvo::apps::house {

namespace contract {
using hub::command;
using hub::InRequest;
inline constexpr auto open = command<InRequest<OpenRequest>, HouseOverview>("zelvo_house_open");
inline constexpr auto search = command<InRequest<SearchRequest>, std::vector<ItemSummary>>("zelvo_house_search");
inline constexpr auto item_detail = command<InRequest<ItemDetailRequest>, ItemDetail>("zelvo_house_item_detail");
inline constexpr auto save_item = command<InRequest<SaveItemRequest>, HouseOverview>("zelvo_house_save_item");
inline constexpr auto delete_item = command<InRequest<DeleteItemRequest>, ItemRemoval>("zelvo_house_delete_item");
inline constexpr auto save_maintenance =
    command<InRequest<SaveMaintenanceRequest>, HouseOverview>("zelvo_house_save_maintenance");
inline constexpr auto complete_maintenance =
    command<InRequest<CompleteMaintenanceRequest>, MaintenanceCompletion>("zelvo_house_complete_maintenance");
inline constexpr auto agenda_links =
    command<InRequest<AgendaLinksRequest>, std::vector<MaintenanceLink>>("zelvo_house_agenda_links");
inline constexpr auto pick_documents = command<void, PickedItems>("zelvo_house_pick_documents");
inline constexpr auto pick_export_folder = command<void, PickedItems>("zelvo_house_pick_export_folder");
}  // namespace contract

inline constexpr auto house_contract = std::tuple{contract::open,
                                                  contract::search,
                                                  contract::item_detail,
                                                  contract::save_item,
                                                  contract::delete_item,
                                                  contract::save_maintenance,
                                                  contract::complete_maintenance,
                                                  contract::agenda_links,
                                                  contract::pick_documents,
                                                  contract::pick_export_folder};

}  // namespace zelvo::apps::house
