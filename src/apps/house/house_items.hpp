#pragma once
// Opening the inventory and the items: the overview every change answers, search, an item's
// detail, saving an item and deleting it with everything that belongs to it.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/house/house_overview.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_views.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::house {

// One item with what belongs to it, views computed with the request's today.
struct ItemDetail {
    HouseItem item;
    CoverageView coverage;
    std::vector<ProvenanceEntry> provenance;
    std::vector<AttachmentView> attachments{};
    std::vector<MaintenanceSchedule> maintenance{};
    std::vector<MaintenanceEvent> history;
    std::vector<Repair> repairs;
    std::vector<Loan> loans;
};

constexpr auto json_record(json::For<ItemDetail>) {
    using json::field;
    using D = ItemDetail;
    return json::record("ItemDetail", field("item", &D::item), field("coverage", &D::coverage),
                        field("provenance", &D::provenance), field("attachments", &D::attachments),
                        field("maintenance", &D::maintenance), field("history", &D::history),
                        field("repairs", &D::repairs), field("loans", &D::loans));
}

// What deleting an item removed. A user's own file is never deleted, so deletedUserFiles is 0.
struct ItemRemoval {
    std::uint64_t removed_attachments = 0;
    std::uint64_t deleted_internal_copies = 0;
    std::string sentence;
    HouseOverview snapshot;
};

constexpr auto json_record(json::For<ItemRemoval>) {
    using json::field;
    using R = ItemRemoval;
    return json::record("ItemRemoval", field("removedAttachments", &R::removed_attachments),
                        field("deletedInternalCopies", &R::deleted_internal_copies),
                        json::computed<R>("deletedUserFiles", [](const R&) { return std::uint64_t{0}; }),
                        field("sentence", &R::sentence), field("snapshot", &R::snapshot));
}

// Reads the inventory from the files and answers its overview with the records that did not
// read. Each operation that answers the overview answers it as a value, or written as the
// commands send it (overview_as).
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> open_house(HouseState& state, const OpenRequest& request);

// The items whose lowercased text holds the trimmed, lowercased query (accents kept), in the
// room and category given byte for byte.
[[nodiscard]] HouseResult<std::vector<ItemSummary>> search_items(HouseState& state, const SearchRequest& request);

[[nodiscard]] HouseResult<ItemDetail> item_detail(HouseState& state, const ItemDetailRequest& request);

// Creates the item (no id) or replaces an item's editable fields and purchase.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_item(HouseState& state, const SaveItemRequest& request);

// Releases the item's documents' files first (a failed removal stops with DiskOperation, no
// record changed), then removes the item, its documents, tasks, history, repairs and loans
// and its place in the moving lists, writing each collection in turn.
[[nodiscard]] HouseResult<ItemRemoval> delete_item(HouseState& state, const DeleteItemRequest& request);

}  // namespace zelvo::apps::house
