// The overview written from the pieces the inventory keeps: after every kind of change, byte for
// byte the overview's value written whole.
#include "apps/house/house_overview.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_items.hpp"
#include "apps/house/house_maintenance.hpp"
#include "apps/house/house_secondary.hpp"
#include "house_fixtures.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::House;

// The answer written from the pieces and the overview's value written whole, under one lock.
struct BothTexts {
    std::string from_pieces;
    std::string whole;
};

// Both texts are made under one hold of the lock, so no change can come between them and a
// difference must come from the pieces. If the inventory is not open, the failure is recorded and
// two empty texts are returned.
BothTexts both_texts(HouseState& state) {
    auto guard = state.lock_inventory();
    EXPECT_TRUE(guard.has_value() && (*guard)->has_value());
    if (!guard || !(*guard)->has_value()) return {};
    // The three stars go through the result, the lock's guard and the optional inventory, in that
    // order; the check above covers the first and the last. It is a reference because the pieces
    // are kept in the inventory itself, and a copy would not exercise the kept ones.
    HouseInventory& inventory = ***guard;
    const WrittenOverview written = overview_as<WrittenOverview>(inventory);
    const auto whole = json::to_text(build_overview(inventory));
    EXPECT_TRUE(written.text.has_value() && whole.has_value());
    return {written.text.value_or(""), whole.value_or("")};
}

// Returns a copy made under the lock, so the caller can go on using it after the lock is released.
HouseInventory house_memory(HouseState& state) {
    auto guard = state.lock_inventory();
    return guard && (*guard)->has_value() ? ***guard : HouseInventory{};
}

// Whether the change answered, a written overview checked against the value written whole.
template <class Answer>
bool answered(HouseState& state, const HouseResult<Answer>& answer) {
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : testing::error_text(answer.error()));
    // Decided at compile time, because only a written overview has a text to compare. Answers
    // given as values and completions get no comparison here; the test's loop compares the texts
    // after them as well.
    if constexpr (std::is_same_v<Answer, WrittenOverview>) {
        if (answer) {
            EXPECT_EQ(answer->text, both_texts(state).whole);
        }
    }
    // The expectation above does not stop the test, so the caller uses this result to stop at the
    // first refused change.
    return answer.has_value();
}

// The changes run one after another on a single inventory, so a piece left stale by one of them
// also shows in the steps that follow.
TEST(HouseOverviewPieces, EveryChangeAnswersTheOverviewAsItsValueWritesIt) {
    House house;
    HouseData household = testing::household();
    testing::seed_all(house, household);
    // The loans are written again with one more record that cannot be read as a loan. This must
    // happen before opening, which is when the records are decoded.
    std::vector<json::Value> loans = testing::values(household.loans);
    loans.push_back(json::Value{{"id", 5}});  // of another version, say: left out and counted
    ASSERT_TRUE(house.state.record_store().save_collection("loans", 1, std::move(loans)).has_value());
    const auto opened = open_house<WrittenOverview>(house.state, {date(2025, 1, 1)});
    ASSERT_TRUE(opened.has_value() && opened->text.has_value());
    HouseOverview value = build_overview(house.memory());
    // Set by hand on the comparison value, to match the one record the opening had to leave out.
    value.undecodable_records = 1;
    EXPECT_EQ(opened->text, json::to_text(value));
    const MaintenanceRule half_yearly{RuleUnit::Months, 6};
    // In order, each over the inventory the ones before it left.
    const struct {
        std::string_view change;
        // Each function gets the inventory's current revision and tells whether its change was
        // accepted. It makes its own checks on the answer where answered has none.
        std::function<bool(HouseState&, std::uint64_t)> make;
    } changes[] = {
        {"an item renamed",
         [](HouseState& s, std::uint64_t r) {
             return answered(s, save_item<WrittenOverview>(s, {r, {.id = "item-2", .name = "Fogão novo"}, 2}));
         }},
        {"an item moved to a room of its own, its category the last of its name dropped",
         [](HouseState& s, std::uint64_t r) {
             return answered(
                 s, save_item<WrittenOverview>(s, {r, {.id = "item-1", .name = "Caldeira", .room = "Cave"}, 3}));
         }},
        {"a new item in a room already named",
         [](HouseState& s, std::uint64_t r) {
             return answered(
                 s, save_item<WrittenOverview>(s, {r, {.name = "Arca", .category = "Frio", .room = "Cave"}, 4}));
         }},
        {"a task of the second item",
         [&](HouseState& s, std::uint64_t r) {
             return answered(s, save_maintenance<WrittenOverview>(s, {r,
                                                                      {.item_id = "item-2",
                                                                       .name = "Limpeza",
                                                                       .rule = half_yearly,
                                                                       .anchor_date = date(2024, 11, 3)}}));
         }},
        {"a task moved on by its completion, answered as a value",
         [](HouseState& s, std::uint64_t r) {
             // Answers with a value, so no text was sent for this change, and the next written
             // overview has to include it all the same.
             return answered(s, complete_maintenance(s, {r, "task-1", date(2025, 1, 1), {}, {}, 5}));
         }},
        {"a task completed again, its snapshot as sent",
         [](HouseState& s, std::uint64_t r) {
             const auto completed =
                 complete_maintenance<WrittenOverview>(s, {r, "task-1", date(2025, 2, 1), {}, {}, 6});
             // Must come before the lines below, which read the completion without another check.
             if (!answered(s, completed)) return false;
             EXPECT_EQ(completed->snapshot.text, both_texts(s).whole);
             // The same completion with its overview as a value. Writing both to text shows that
             // the ready-made snapshot sits inside the surrounding object exactly as a written
             // value would.
             MaintenanceCompletion as_value{completed->recorded, completed->next_due, completed->sentence,
                                            build_overview(house_memory(s))};
             EXPECT_EQ(json::to_text(*completed), json::to_text(as_value));
             return true;
         }},
        {"a loan of the first item",
         [](HouseState& s, std::uint64_t r) {
             return answered(s, save_loan<WrittenOverview>(
                                    s, {r, {.item_id = "item-1", .borrower = "Rui", .lent_on = date(2025, 1, 1)}}));
         }},
        {"the loan of the second item returned",
         [](HouseState& s, std::uint64_t r) {
             return answered(s, return_loan<WrittenOverview>(s, {r, "loan-1", date(2025, 1, 1)}));
         }},
        {"a contact renamed",
         [](HouseState& s, std::uint64_t r) {
             return answered(s, save_contact<WrittenOverview>(s, {r, {.id = "contact-1", .name = "Oficina"}}));
         }},
        {"a moving list",
         [](HouseState& s, std::uint64_t r) {
             return answered(
                 s, save_moving_list<WrittenOverview>(s, {r, {.name = "Cave", .item_ids = {"item-1", "item-2"}}, 6}));
         }},
        {"a repair, which the overview does not show",
         [](HouseState& s, std::uint64_t r) {
             // Nothing of a repair is listed in the overview, but saving it still moves the
             // revision on, so an answer reused from before would be out of date.
             return answered(s, save_repair<WrittenOverview>(s, {r, {.item_id = "item-1", .summary = "Válvula"}, 7}));
         }},
        {"seventy items saved, answered as values, then one as sent",
         [](HouseState& s, std::uint64_t r) {
             // Each save raises the revision by one, so r is counted along and is current again
             // for the last save. The items go by turns into two rooms, 35 each. None of the
             // seventy asks for a text, so the save after them has to answer with all of these
             // changes at once.
             for (int n = 0; n < 70; ++n)
                 if (!answered(s, save_item(s, {r++, {.name = "Caixa", .room = n % 2 == 0 ? "Sótão" : "Cave"}, 9})))
                     return false;
             return answered(s, save_item<WrittenOverview>(s, {r, {.id = "item-2", .name = "Fogão"}, 10}));
         }},
        {"an item deleted with its records, answered as a value",
         [](HouseState& s, std::uint64_t r) {
             // Removes the item together with its tasks and loans while answering with a value;
             // the save that follows then shows that nothing of them is left in the written text.
             return answered(s, delete_item(s, {r, "item-1"}));
         }},
        {"an item after the deletion",
         [](HouseState& s, std::uint64_t r) {
             return answered(s, save_item<WrittenOverview>(s, {r, {.name = "Aspirador", .room = "Sala"}, 8}));
         }},
    };
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        // Fatal, because later changes build on the earlier ones. The trace set just before names
        // the change in any failure, including those recorded inside the helpers.
        ASSERT_TRUE(make(house.state, house.memory().revision));
        // Done after every change, whatever form its answer had, so the pieces are compared even
        // where no text was returned.
        const BothTexts texts = both_texts(house.state);
        EXPECT_EQ(texts.from_pieces, texts.whole);
    }
}

}  // namespace
}  // namespace zelvo::apps::house
