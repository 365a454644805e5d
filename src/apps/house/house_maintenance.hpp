#pragma once
// Maintenance tasks: saving one with its rule and consumables, recording a completion, and the
// links of the tasks shared with the agenda.
#include <optional>
#include <string>
#include <vector>

#include "apps/house/house_date.hpp"
#include "apps/house/house_exchange.hpp"
#include "apps/house/house_overview.hpp"
#include "apps/house/house_requests.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_views.hpp"
#include "apps/shared/intent/intent_targets.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::house {

// What recording a completion did; recorded and alreadyRecorded are each other's opposite.
// The snapshot is the overview as a value, or written as the command sends it.
template <class Snapshot = HouseOverview>
struct MaintenanceCompletionOf {
    bool recorded = false;
    std::optional<CivilDate> next_due;
    std::string sentence;
    Snapshot snapshot;
};
using MaintenanceCompletion = MaintenanceCompletionOf<>;

template <class Snapshot>
constexpr auto json_record(json::For<MaintenanceCompletionOf<Snapshot>>) {
    using json::field;
    using C = MaintenanceCompletionOf<Snapshot>;
    return json::record("MaintenanceCompletion", field("recorded", &C::recorded),
                        json::computed<C>("alreadyRecorded", [](const C& completion) { return !completion.recorded; }),
                        field("nextDue", &C::next_due), field("sentence", &C::sentence),
                        field("snapshot", &C::snapshot));
}

namespace texts {
// backend.text.houseMaintenance.*
inline constexpr std::string_view completion_already_recorded =
    "Já tinhas registado esta manutenção neste dia. O Zelvo não criou um segundo registo.";
inline constexpr std::string_view completion_without_frequency =
    "Manutenção registada. Esta tarefa não tem periodicidade, por isso o Zelvo não prevê a próxima data.";
// backend.text.houseExchange.objectoRemovido
inline constexpr std::string_view removed_item = "Objecto removido";
}  // namespace texts

// Creates the task (no id) or replaces a task's fields; its item, last completion and place
// stay. The rule, the name and the notes are checked before the inventory is looked at.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<Overview> save_maintenance(HouseState& state, const SaveMaintenanceRequest& request);

// Records that the task was done that day, once per task and day; the last completion only
// moves forward.
template <class Overview = HouseOverview>
[[nodiscard]] HouseResult<MaintenanceCompletionOf<Overview>> complete_maintenance(
    HouseState& state, const CompleteMaintenanceRequest& request);

// One link per task shared with the agenda that has a next due date, in stored order.
[[nodiscard]] std::vector<MaintenanceLink> build_maintenance_links(const HouseData& data);
// The links of the opened inventory, under its lock; NotOpened before the first open.
[[nodiscard]] HouseResult<std::vector<MaintenanceLink>> agenda_links(HouseState& state);
// A link as the agenda takes it: without the item's and the task's ids.
[[nodiscard]] apps::MaintenanceLink agenda_link(const MaintenanceLink& link);

}  // namespace zelvo::apps::house
