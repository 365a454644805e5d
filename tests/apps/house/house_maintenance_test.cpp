// Saving maintenance tasks, recording completions and the links shared with the agenda.
#include "apps/house/house_maintenance.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "apps/house/house_items.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::House;
using zelvo::testing::english;
using Code = HouseError::Code;

// An opened inventory of one item, "Caldeira".
struct Boiler {
    // Only the items collection is seeded; the tasks and the history start out empty and are made
    // by the calls below.
    House house;
    Boiler() {
        house.seed("items", {to_record_value(HouseItem{.id = "item-1", .name = "Caldeira"})});
        EXPECT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    }
    // Read anew for each request, so a test can make several changes in a row without counting
    // revisions. Refused saves need no allowance either.
    [[nodiscard]] std::uint64_t revision() { return house.memory().revision; }
    HouseResult<HouseOverview> save(MaintenanceInput input) {
        return save_maintenance(house.state, {.revision = revision(), .task = std::move(input)});
    }
    // Every completion sends blank notes and a padded consumable, so the stored history shows that
    // the first becomes no value and the second is trimmed to «filtro».
    HouseResult<MaintenanceCompletion> complete(std::string task_id, CivilDate day) {
        return complete_maintenance(house.state, {.revision = revision(),
                                                  .task_id = std::move(task_id),
                                                  .completed_on = day,
                                                  .notes = "  ",
                                                  .consumable_used = " filtro ",
                                                  .now_ms = 9});
    }
};

// Leaves out the anchor date, notes, consumables and sharing; a test that needs one of them sets
// it on the result.
MaintenanceInput input_of(MaintenanceRule rule, std::string name = "Revisão") {
    return MaintenanceInput{.item_id = "item-1", .name = std::move(name), .rule = rule};
}

// The frequency runs from 1 to 1000, both included, but a manual rule has no use for its number
// and accepts 5000. Unknown items are refused, and an unknown task id is refused too instead of
// creating a task under that id.
TEST(HouseMaintenance, SavingChecksRuleNameAndNotesFirst) {
    Boiler boiler;
    // A case without a refusal must be saved. The notes are measured before trimming: 4000
    // characters pass, while 3999 and two spaces make 4001 and are refused, although trimming
    // would bring them under the limit.
    const struct {
        MaintenanceInput input;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {input_of({RuleUnit::Days, 0}), "Maintenance frequency must be between 1 and 1000."},
        {input_of({RuleUnit::Years, 1001}), "Maintenance frequency must be between 1 and 1000."},
        {input_of({RuleUnit::Months, 1000}), std::nullopt},
        {input_of({RuleUnit::Manual, 5000}), std::nullopt},
        {input_of({RuleUnit::Days, 1}, "  "), "Give the object a name. Other fields are optional."},
        {{.item_id = "item-1", .name = "a", .rule = {RuleUnit::Days, 1}, .notes = std::string(4000, 'n')},
         std::nullopt},
        {{.item_id = "item-1", .name = "a", .rule = {RuleUnit::Days, 1}, .notes = std::string(3999, 'n') + "  "},
         "The field «notes» is too long for Zelvo Home."},
        {{.item_id = "item-9", .name = "a", .rule = {RuleUnit::Days, 1}},
         "This object no longer exists in the inventory."},
        {{.id = "task-9", .item_id = "item-1", .name = "a", .rule = {RuleUnit::Days, 1}},
         "This maintenance no longer exists in this record."},
    };
    // All cases share one inventory, so tasks saved by earlier cases are still there for the later
    // ones.
    for (const auto& c : cases) {
        const auto saved = boiler.save(c.input);
        if (c.refusal) {
            ASSERT_FALSE(saved.has_value()) << c.input.name;
            EXPECT_EQ(english(saved.error().message()), *c.refusal);
        } else {
            EXPECT_TRUE(saved.has_value()) << english(saved.error().message());
        }
    }
    // The three accepted cases, 1000 months, the manual rule and the notes of 4000 characters,
    // left one task each. The refused ones left nothing on disk.
    EXPECT_EQ(boiler.house.on_disk().maintenance_tasks.size(), 3u);
}

// A save with an id replaces what the user can edit and keeps the rest of the stored task. The
// last completion is not part of the input, so it has to be carried over from the task already
// there.
TEST(HouseMaintenance, SavingAgainKeepsItemCompletionAndPlace) {
    Boiler boiler;
    MaintenanceInput input = input_of({RuleUnit::Months, 1}, " Filtro ");
    // The first consumable has no id and is given one that starts with cons-; the second brings
    // its own, which must be kept. The blank reference is stored as no value.
    input.consumables = {{.name = " óleo ", .reference = " "}, {.id = "cons-keep", .name = "x"}};
    input.notes = "  ";
    ASSERT_TRUE(boiler.save(input).has_value());
    // Copied out, since memory() returns an inventory of its own that ends with the statement.
    const MaintenanceTask created = boiler.house.memory().data.maintenance_tasks.at(0);
    EXPECT_EQ(created.name, "Filtro");
    EXPECT_EQ(created.consumables[0].name, "óleo");
    EXPECT_FALSE(created.consumables[0].reference.has_value());
    EXPECT_TRUE(created.consumables[0].id.starts_with("cons-"));
    EXPECT_EQ(created.consumables[1].id, "cons-keep");
    EXPECT_FALSE(created.notes.has_value());
    ASSERT_TRUE(boiler.complete(created.id, date(2025, 1, 31)).has_value());

    // This input has no consumables, so the two stored before are dropped: the list is replaced
    // and not merged.
    MaintenanceInput change = input_of({RuleUnit::Weeks, 2}, "Filtro novo");
    change.id = created.id;
    change.item_id = "item-1";
    change.shared_with_agenda = true;
    ASSERT_TRUE(boiler.save(change).has_value());
    const MaintenanceTask changed = boiler.house.memory().data.maintenance_tasks.at(0);
    EXPECT_EQ(changed.id, created.id);
    // Recorded by the completion between the two saves, so it would be lost if the task were
    // rebuilt from the input alone.
    EXPECT_EQ(changed.last_completed_on, date(2025, 1, 31));
    EXPECT_EQ(changed.rule, (MaintenanceRule{RuleUnit::Weeks, 2}));
    EXPECT_TRUE(changed.consumables.empty());
    EXPECT_TRUE(changed.shared_with_agenda);
}

// A task's last completion only moves to a later day, while the history takes in earlier days as
// well. The next date is counted from the last completion.
TEST(HouseMaintenance, CompletionsAreRecordedOncePerDayAndOnlyMoveForward) {
    Boiler boiler;
    ASSERT_TRUE(boiler.save(input_of({RuleUnit::Months, 1})).has_value());
    ASSERT_TRUE(boiler.save(input_of({RuleUnit::Manual, 0}, "À mão")).has_value());
    const auto tasks = boiler.house.memory().data.maintenance_tasks;

    const auto first = boiler.complete(tasks[0].id, date(2025, 1, 31));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->recorded);
    // One month after January 31 has no such day in 2025, so the date falls back to the last day
    // of February.
    EXPECT_EQ(first->next_due, date(2025, 2, 28));
    EXPECT_EQ(english(Message::fixed(first->sentence)), "Maintenance recorded. The next is scheduled for 02/28/2025.");

    // The same task on the same day is answered as a success with recorded set to false, so
    // sending a completion twice does no harm to the history.
    const auto again = boiler.complete(tasks[0].id, date(2025, 1, 31));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->recorded);
    EXPECT_EQ(again->sentence,
              "You had already recorded this maintenance on this day. Zelvo did not create a second record.");
    // Opening gives 1, the two saves and the first completion bring it to 4, and the repeated
    // completion still moves it on to 5.
    EXPECT_EQ(again->snapshot.revision, 5u);

    // December 1 lies before the completion of January 31. It enters the history, but the next
    // date stays February 28 and is not moved back to January.
    const auto older = boiler.complete(tasks[0].id, date(2024, 12, 1));
    ASSERT_TRUE(older.has_value());
    EXPECT_TRUE(older->recorded);
    EXPECT_EQ(older->next_due, date(2025, 2, 28));

    const auto manual = boiler.complete(tasks[1].id, date(2025, 1, 1));
    ASSERT_TRUE(manual.has_value());
    EXPECT_FALSE(manual->next_due.has_value());
    EXPECT_EQ(manual->sentence,
              "Maintenance recorded. This task has no frequency, so Zelvo does not predict the next date.");

    const HouseData data = boiler.house.on_disk();
    EXPECT_EQ(data, boiler.house.memory().data);
    // The first, the older and the manual completion; the repeated one added nothing.
    ASSERT_EQ(data.maintenance_history.size(), 3u);
    EXPECT_EQ(data.maintenance_history[0].item_id, "item-1");
    EXPECT_FALSE(data.maintenance_history[0].notes.has_value());
    EXPECT_EQ(data.maintenance_history[0].consumable_used, "filtro");
    EXPECT_EQ(data.maintenance_tasks[0].last_completed_on, date(2025, 1, 31));

    const auto missing = boiler.complete("task-9", date(2025, 1, 1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, Code::MaintenanceMissing);
}

// A completion writes two collections, the tasks and then the history, and each round refuses one
// of the two renames. Memory must match the files in both cases.
TEST(HouseMaintenance, AFailedWriteOfACompletionLeavesMemoryAsTheFiles) {
    for (int failing = 0; failing < 2; ++failing) {
        Boiler boiler;
        ASSERT_TRUE(boiler.save(input_of({RuleUnit::Days, 1})).has_value());
        const std::string task = boiler.house.memory().data.maintenance_tasks.at(0).id;
        const faults::Scope planted;
        for (int i = 0; i < failing; ++i) faults::pass_next(faults::FsOp::Rename);
        faults::fail_next(faults::FsOp::Rename, ENOSPC);
        const auto refused = boiler.complete(task, date(2025, 1, 5));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, Code::Store);
        const HouseInventory memory = boiler.house.memory();
        // Opening and one save make 2; the failed completion does not raise it, even when the
        // first of its files was written.
        EXPECT_EQ(memory.revision, 2u);
        EXPECT_EQ(memory.data, boiler.house.on_disk()) << failing;
        // With failing at 0 the write of the tasks is refused and no completion is known. At 1 the
        // tasks are already on disk, so the task has moved on without an entry in the history.
        EXPECT_EQ(memory.data.maintenance_tasks[0].last_completed_on.has_value(), failing == 1);
    }
}

// A link needs both sharing and a next date. The second task is shared but has neither an anchor
// nor a completion to count from, and the third is not shared, so one link is left of three tasks.
TEST(HouseMaintenance, LinksOfferTheSharedTasksWithANextDate) {
    Boiler boiler;
    MaintenanceInput shared = input_of({RuleUnit::Years, 1}, "Inspecção");
    // A leap day, so that the yearly rule has to settle on February 28 in 2025.
    shared.anchor_date = date(2024, 2, 29);
    shared.shared_with_agenda = true;
    MaintenanceInput without_date = input_of({RuleUnit::Days, 1});
    without_date.shared_with_agenda = true;
    ASSERT_TRUE(boiler.save(shared).has_value());
    ASSERT_TRUE(boiler.save(without_date).has_value());
    ASSERT_TRUE(boiler.save(input_of({RuleUnit::Days, 1}, "Privada")).has_value());
    const auto links = agenda_links(boiler.house.state);
    ASSERT_TRUE(links.has_value());
    ASSERT_EQ(links->size(), 1u);
    const MaintenanceLink& link = links->front();
    // The key is made of the application, the item and the task, so it stays the same when the
    // task's name or date changes.
    EXPECT_EQ(link.link_key, "com.zelvo.house:item-1:" + link.task_id);
    EXPECT_EQ(link.next_due, date(2025, 2, 28));
    EXPECT_EQ(link.rule_description, "Every year");
    EXPECT_EQ(link.origin_sentence,
              "Maintenance for «Caldeira», kept in Zelvo Home. Changing the record in Zelvo Home updates this "
              "reminder; deleting the reminder does not delete the record.");

    // The agenda has a link type of its own, with the due date split into year, month and day.
    const apps::MaintenanceLink for_agenda = agenda_link(link);
    EXPECT_EQ(for_agenda.link_key, link.link_key);
    EXPECT_EQ(for_agenda.item_name, "Caldeira");
    EXPECT_EQ(for_agenda.task_name, "Inspecção");
    EXPECT_EQ(for_agenda.due.year, 2025);
    EXPECT_EQ(for_agenda.due.month, 2u);
    EXPECT_EQ(for_agenda.due.day, 28u);

    HouseData gone;
    gone.maintenance_tasks = {boiler.house.memory().data.maintenance_tasks.at(0)};
    EXPECT_EQ(build_maintenance_links(gone).at(0).item_name, "Item removed");
}

// An inventory that was not opened is refused with its own code, not answered with an empty list
// that would look like having no shared tasks.
TEST(HouseMaintenance, LinksNeedAnOpenedInventory) {
    House house;
    const auto refused = agenda_links(house.state);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, Code::NotOpened);
}

}  // namespace
}  // namespace zelvo::apps::house
