/*
 * Saves maintenance tasks, records their completions and turns the tasks shared with the agenda
 * into links. Both writing operations take the inventory lock at the request's revision, change a
 * copy of the stored task, hand it to write_one, and only after that advance the revision and
 * build the overview. The link functions only read: agenda_links holds the lock while
 * build_maintenance_links walks the data. An error on the way returns at once through TRY or
 * std::unexpected, so the steps after it do not run.
 */
#include "apps/house/house_maintenance.hpp"

#include <algorithm>
#include <utility>

#include "apps/house/house_due_dates.hpp"
#include "apps/house/house_items.hpp"
#include "apps/house/house_model_texts.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;

// Turns the submitted consumables into records in the order given. One that carries an id keeps
// it, and the others get a new one; if an id cannot be made, the whole call fails and no partial
// list is returned.
HouseResult<std::vector<Consumable>> consumables_of(HouseState& state, const std::vector<ConsumableInput>& inputs) {
    std::vector<Consumable> consumables;
    for (const ConsumableInput& input : inputs) {
        std::string id = input.id ? *input.id : TRY(state.new_record_id("cons"));
        consumables.push_back({.id = std::move(id),
                               .name = std::string(trim_unicode_whitespace(input.name)),
                               .reference = trim_optional_text(input.reference),
                               .notes = trim_optional_text(input.notes)});
    }
    return consumables;
}

// The order of the tests sets the priority: a repeated completion gets its own sentence even when
// a next date exists.
std::string completion_sentence(bool recorded, const std::optional<CivilDate>& next) {
    if (!recorded) return i18n::translate_source_text(texts::completion_already_recorded);
    if (!next) return i18n::translate_source_text(texts::completion_without_frequency);
    return i18n::translate_with("backend.house.commands.maintenanceRecordedNextIs", {{"next", next->text_in_locale()}});
}

}  // namespace

template <class Overview>
HouseResult<Overview> save_maintenance(HouseState& state, const SaveMaintenanceRequest& request) {
    const MaintenanceInput& input = request.task;
    // A manual rule skips the range check, so its count may hold anything; for the other units
    // both 1 and max_rule_every are accepted.
    if (input.rule.unit != RuleUnit::Manual && (input.rule.every < 1 || input.rule.every > max_rule_every))
        return std::unexpected(HouseError::of(Code::FrequencyOutOfRange));
    // This is a view into the request's text, copied into the task only when edit runs.
    const std::string_view name = trim_unicode_whitespace(input.name);
    if (name.empty()) return std::unexpected(HouseError::of(Code::NameRequired));
    // The limit counts characters, not bytes, and is applied before trimming, so white space
    // around the notes counts towards it.
    if (input.notes && count_characters(*input.notes) > max_long_text)
        return std::unexpected(HouseError::field_too_long(field_keys::notes));
    std::vector<Consumable> consumables = TRY(consumables_of(state, input.consumables));

    // The guard lives until the function returns, so the lookups, the write and the overview all
    // see the same inventory.
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    // The item named in the request has to exist even when an existing task is edited, although
    // that task keeps the item it was stored with.
    if (std::ranges::find(inventory.data.items, input.item_id, &HouseItem::id) == inventory.data.items.end())
        return std::unexpected(HouseError::of(Code::ItemMissing));
    const std::vector<MaintenanceTask>& tasks = inventory.data.maintenance_tasks;
    // Sets just the fields a request may change; the id, the item and the last completion are left
    // as they are. It moves the consumables out, so it can run only once per call.
    auto edit = [&](MaintenanceTask& task) {
        task.name = std::string(name);
        task.rule = input.rule;
        task.anchor_date = input.anchor_date;
        task.consumables = std::move(consumables);
        task.notes = trim_optional_text(input.notes);
        task.shared_with_agenda = input.shared_with_agenda;
    };
    MaintenanceTask task;
    if (!input.id) {
        task = {.id = TRY(state.new_record_id("task")), .item_id = input.item_id};
    } else {
        const auto found = std::ranges::find(tasks, *input.id, &MaintenanceTask::id);
        if (found == tasks.end()) return std::unexpected(HouseError::of(Code::MaintenanceMissing));
        // Editing a copy leaves the stored task untouched until write_one takes the new version.
        task = *found;
    }
    edit(task);
    TRY_VOID(state.write_one(inventory, collections::maintenance_tasks, std::move(task)));
    advance_revision(inventory);
    return overview_as<Overview>(inventory);
}
// The template's body is in this source file, so each overview form that callers use has to be
// instantiated here; a further form needs its own line or it will not link.
template HouseResult<HouseOverview> save_maintenance(HouseState&, const SaveMaintenanceRequest&);
template HouseResult<WrittenOverview> save_maintenance(HouseState&, const SaveMaintenanceRequest&);

template <class Overview>
HouseResult<MaintenanceCompletionOf<Overview>> complete_maintenance(HouseState& state,
                                                                    const CompleteMaintenanceRequest& request) {
    std::string event_id = TRY(state.new_record_id("event"));
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    const std::vector<MaintenanceTask>& tasks = inventory.data.maintenance_tasks;
    const auto found = std::ranges::find(tasks, request.task_id, &MaintenanceTask::id);
    if (found == tasks.end()) return std::unexpected(HouseError::of(Code::MaintenanceMissing));
    MaintenanceTask task = *found;

    // A completion is a repeat only when both the task and the day match: the same task on another
    // day, or another task on the same day, is recorded.
    const bool recorded = std::ranges::none_of(inventory.data.maintenance_history, [&](const MaintenanceEvent& event) {
        return event.task_id == task.id && event.completed_on == request.completed_on;
    });
    // With a last completion of 20 March, recording 10 March still adds an event to the history,
    // but the task keeps 20 March and its next date does not move back.
    if (!task.last_completed_on || request.completed_on >= *task.last_completed_on)
        task.last_completed_on = request.completed_on;
    MaintenanceEvent event{.id = std::move(event_id),
                           .task_id = task.id,
                           .item_id = task.item_id,
                           .completed_on = request.completed_on,
                           .notes = trim_optional_text(request.notes),
                           .consumable_used = trim_optional_text(request.consumable_used),
                           .recorded_at_ms = request.now_ms};
    // Computed from the updated copy, and before that copy is moved into write_one below.
    const auto due = next_due(task);
    const std::optional<CivilDate> next = due ? std::optional(*due) : std::nullopt;

    // The task is written even for a repeat, and the revision advances then too; only the history
    // event depends on recorded.
    TRY_VOID(state.write_one(inventory, collections::maintenance_tasks, std::move(task)));
    if (recorded) TRY_VOID(state.write_one(inventory, collections::maintenance_history, std::move(event)));
    advance_revision(inventory);
    return MaintenanceCompletionOf<Overview>{.recorded = recorded,
                                             .next_due = next,
                                             .sentence = completion_sentence(recorded, next),
                                             .snapshot = overview_as<Overview>(inventory)};
}
template HouseResult<MaintenanceCompletion> complete_maintenance(HouseState&, const CompleteMaintenanceRequest&);
template HouseResult<MaintenanceCompletionOf<WrittenOverview>> complete_maintenance(HouseState&,
                                                                                    const CompleteMaintenanceRequest&);

// Tasks that are not shared, or that have no next due date, give no link.
std::vector<MaintenanceLink> build_maintenance_links(const HouseData& data) {
    std::vector<MaintenanceLink> links;
    for (const MaintenanceTask& task : data.maintenance_tasks) {
        if (!task.shared_with_agenda) continue;
        const auto due = next_due(task);
        if (!due) continue;
        // A task whose item is not found still gets a link, under the text for a removed item.
        const auto item = std::ranges::find(data.items, task.item_id, &HouseItem::id);
        std::string item_name =
            item != data.items.end() ? item->name : i18n::translate_source_text(texts::removed_item);
        // Built before item_name is moved into the link, as the sentence needs the name too.
        std::string sentence =
            i18n::translate_with("backend.house.exchange.maintenanceForKeptIn", {{"itemName", item_name}});
        // For item "a" and task "b" the key is the app id followed by ":a:b".
        links.push_back({.link_key = std::string(house_app_id) + ":" + task.item_id + ":" + task.id,
                         .item_id = task.item_id,
                         .item_name = std::move(item_name),
                         .task_id = task.id,
                         .task_name = task.name,
                         .rule_description = describe_maintenance_rule(task.rule),
                         .next_due = *due,
                         .origin_sentence = std::move(sentence)});
    }
    return links;
}

HouseResult<std::vector<MaintenanceLink>> agenda_links(HouseState& state) {
    auto guard = TRY(state.lock_inventory());
    if (!guard->has_value()) return std::unexpected(HouseError::of(Code::NotOpened));
    return build_maintenance_links((*guard)->data);
}

// The id fields are dropped, but link_key still contains both ids, and the date is split into
// plain year, month and day numbers.
apps::MaintenanceLink agenda_link(const MaintenanceLink& link) {
    return apps::MaintenanceLink{
        .link_key = link.link_key,
        .origin_app = link.origin_app,
        .item_name = link.item_name,
        .task_name = link.task_name,
        .rule_description = link.rule_description,
        .origin_sentence = link.origin_sentence,
        .due = {.year = link.next_due.year(), .month = link.next_due.month(), .day = link.next_due.day()},
    };
}

}  // namespace zelvo::apps::house
