#pragma once
// Repairs, service contacts, loans and moving lists: each command creates a record (no id) or
// replaces the editable fields of the record with that id, writes the record's collection and
// answers the overview (as a value, or written as the commands send it). Required texts and lengths are checked before
// the inventory is locked; the links (item, contact) once it is, after its revision. None of these records is deleted
// by a command of its own.
#include "apps/house/house_overview.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_views.hpp"

namespace zelvo::apps::house {

// The repair's item and recorded time stay once created; its contact must exist when given.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_repair(HouseState& state, const SaveRepairRequest& request);

template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_contact(HouseState& state, const SaveContactRequest& request);

// The loan's item and its return stay once set.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_loan(HouseState& state, const SaveLoanRequest& request);

// Sets the return date once; returning again keeps the first date and still writes.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> return_loan(HouseState& state, const ReturnLoanRequest& request);

// Keeps the ids that name items, ascending by bytes, each once.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_moving_list(HouseState& state, const SaveMovingListRequest& request);

}  // namespace zelvo::apps::house
