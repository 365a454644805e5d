// Repairs, contacts, loans and moving lists: their checks, what an update keeps, and the frame
// every one of these commands shares (not opened, stale revision, failed write).
#include "apps/house/house_secondary.hpp"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "apps/house/house_items.hpp"
#include "core/faults.hpp"
#include "house_fixtures.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::House;
using testing::values;
using zelvo::testing::english;

// An opened inventory of items "item-a" and "item-b" and the contact "contact-1".
struct Home {
    // The constructor opens this house once, so a test starts at revision 1 and its first save has
    // to send 1.
    House house;
    Home() {
        // item-b is stored ahead of item-a, so the a, b order that the moving-list test expects
        // cannot come from the inventory's own order.
        house.seed("items",
                   values(std::vector<HouseItem>{{.id = "item-b", .name = "B"}, {.id = "item-a", .name = "A"}}));
        house.seed("contacts", values(std::vector<Contact>{{.id = "contact-1", .name = "Técnico"}}));
        // An ASSERT macro returns from the function it stands in and does not compile in a
        // constructor. With EXPECT, a failed open marks the test as failed while its body still
        // runs.
        EXPECT_TRUE(open_house(house.state, {date(2025, 1, 1)}).has_value());
    }
    [[nodiscard]] std::uint64_t revision() { return house.memory().revision; }
};

// The failure's English text, or "" for a success.
template <class Answer>
std::string outcome(const HouseResult<Answer>& result) {
    // The empty string stands for success, so one comparison covers accepted and refused saves
    // alike and a mismatch prints the text that came back.
    return result ? std::string() : english(result.error().message());
}

// The same sentence answers a blank repair summary, contact name, borrower or list name. Likewise
// item_gone below also answers an update of an unknown repair or moving list, while contacts and
// loans have a text of their own.
constexpr std::string_view name_required = "Give the object a name. Other fields are optional.";
constexpr std::string_view item_gone = "This object no longer exists in the inventory.";
constexpr std::string_view contact_gone = "This contact no longer exists.";
constexpr std::string_view loan_gone = "This loan no longer exists.";

// The cases run in order against one Home, so what an accepted case stores is still there for the
// cases after it.
TEST(HouseSecondary, EachSaveChecksItsTextsThenItsLinks) {
    Home home;
    std::string notes_4000;
    // "é" takes two bytes in UTF-8: 4000 of them are 8000 bytes. Their acceptance below shows that
    // the limit counts characters, not bytes.
    for (int i = 0; i < 4000; ++i) notes_4000 += "é";
    const struct {
        std::string_view name;
        std::function<HouseResult<HouseOverview>(HouseState&, std::uint64_t)> save;
        // Empty when the save must succeed. The loop also derives the expected revision from it.
        std::string_view refusal;
    } cases[] = {
        {"blank summary, long notes",
         [](HouseState& s, std::uint64_t r) {
             // Two texts are wrong at once: the summary is blank once trimmed and the notes are
             // over 4000. The answer is name_required, so the required text is checked before the
             // lengths.
             return save_repair(s, {r, {.item_id = "item-a", .summary = " \t", .notes = std::string(5000, 'n')}, 1});
         },
         name_required},
        {"notes of 4000 wide letters",
         [&](HouseState& s, std::uint64_t r) {
             return save_repair(s, {r, {.item_id = "item-a", .summary = "Bomba", .notes = notes_4000}, 1});
         },
         ""},
        {"notes of 4001",
         [&](HouseState& s, std::uint64_t r) {
             // One character past the limit, with all else as in the accepted case before it.
             return save_repair(s, {r, {.item_id = "item-a", .summary = "Bomba", .notes = notes_4000 + "x"}, 1});
         },
         "The field «notes» is too long for Zelvo Home."},
        {"repair of no item",
         [](HouseState& s, std::uint64_t r) {
             return save_repair(s, {r, {.item_id = "item-z", .summary = "x"}, 1});
         },
         item_gone},
        {"repair naming no contact",
         [](HouseState& s, std::uint64_t r) {
             // The contact is optional, as the earlier cases without one show, but a contact that
             // is named has to exist.
             return save_repair(s, {r, {.item_id = "item-a", .summary = "x", .contact_id = "contact-9"}, 1});
         },
         contact_gone},
        {"repair naming the contact",
         [](HouseState& s, std::uint64_t r) {
             return save_repair(s, {r, {.item_id = "item-a", .summary = "x", .contact_id = "contact-1"}, 1});
         },
         ""},
        {"update of no repair",
         [](HouseState& s, std::uint64_t r) {
             // item-a exists, so this refusal comes from the unknown repair id. A save that
             // carries an id is an update and does not add a record under that id.
             return save_repair(s, {r, {.id = "repair-9", .item_id = "item-a", .summary = "x"}, 1});
         },
         item_gone},
        {"blank contact name",
         [](HouseState& s, std::uint64_t r) {
             return save_contact(s, {r, {.name = "  "}});
         },
         name_required},
        {"update of no contact",
         [](HouseState& s, std::uint64_t r) {
             return save_contact(s, {r, {.id = "contact-9", .name = "x"}});
         },
         contact_gone},
        {"blank borrower",
         [](HouseState& s, std::uint64_t r) {
             return save_loan(s, {r, {.item_id = "item-a", .borrower = ""}});
         },
         name_required},
        {"loan of no item",
         [](HouseState& s, std::uint64_t r) {
             return save_loan(s, {r, {.item_id = "item-z", .borrower = "Rui"}});
         },
         item_gone},
        {"update of no loan",
         [](HouseState& s, std::uint64_t r) {
             // Here too the item is a known one, which leaves the loan id as the only reason to
             // refuse.
             return save_loan(s, {r, {.id = "loan-9", .item_id = "item-a", .borrower = "Rui"}});
         },
         loan_gone},
        {"return of no loan",
         [](HouseState& s, std::uint64_t r) {
             return return_loan(s, {r, "loan-9", date(2025, 2, 1)});
         },
         loan_gone},
        {"blank list name",
         [](HouseState& s, std::uint64_t r) {
             // A newline counts as blank, as the space and tab do in the first case.
             return save_moving_list(s, {r, {.name = "\n"}, 1});
         },
         name_required},
        {"update of no list",
         [](HouseState& s, std::uint64_t r) {
             return save_moving_list(s, {r, {.id = "move-9", .name = "x"}, 1});
         },
         item_gone},
    };
    for (const auto& c : cases) {
        // Read afresh for each case, because an accepted save has moved the revision and the
        // earlier number would be refused as stale.
        const std::uint64_t before = home.revision();
        EXPECT_EQ(outcome(c.save(home.house.state, before)), c.refusal) << c.name;
        // A refusal must leave the revision alone, or the caller's overview would go stale over a
        // save that stored nothing.
        EXPECT_EQ(home.revision(), before + (c.refusal.empty() ? 1 : 0)) << c.name;
    }
    // The two accepted cases: the notes of 4000 letters and the repair that names contact-1.
    EXPECT_EQ(home.house.on_disk().repairs.size(), 2u);
}

// The saves form one chain: each sends the revision its predecessor left, 1 up to 7. Adding or
// dropping a step means renumbering those after it.
TEST(HouseSecondary, UpdatesKeepTheirItemTimeAndReturn) {
    Home home;
    HouseState& state = home.house.state;
    // A negative cost and a blank currency are no grounds for refusal.
    auto overview = save_repair(state, {1,
                                        {.item_id = "item-a",
                                         .summary = " Bomba ",
                                         .occurred_on = date(2025, 1, 2),
                                         .declared_cost_cents = -250,
                                         .currency = "  ",
                                         .notes = " n "},
                                        7});
    ASSERT_TRUE(overview.has_value());
    // The request gave no id, so the one made by the save is read back from memory for the update
    // to use.
    const std::string repair_id = home.house.memory().data.repairs.at(0).id;
    EXPECT_TRUE(repair_id.starts_with("repair-"));
    // The update asks for item-b and time 9; neither may take effect.
    ASSERT_TRUE(save_repair(state, {2,
                                    {.id = repair_id,
                                     .item_id = "item-b",
                                     .summary = "Motor",
                                     .occurred_on = date(2025, 1, 3),
                                     .contact_id = "contact-1"},
                                    9})
                    .has_value());
    // item_id and recorded_at_ms come from the first save, the rest from the second. An update
    // replaces the other fields as a whole: the cost, currency and notes it left out are back at
    // their defaults, not carried over.
    EXPECT_EQ(home.house.on_disk().repairs, (std::vector<Repair>{{.id = repair_id,
                                                                  .item_id = "item-a",
                                                                  .summary = "Motor",
                                                                  .occurred_on = date(2025, 1, 3),
                                                                  .contact_id = "contact-1",
                                                                  .recorded_at_ms = 7}}));

    ASSERT_TRUE(save_contact(state, {3, {.name = " Ana ", .phone = " ", .email = " a@b "}}).has_value());
    // Index 1, since the seeded contact-1 holds index 0 and a new contact goes to the end.
    const Contact contact = home.house.memory().data.contacts.at(1);
    // The id is compared with itself because it is not known beforehand. What counts is the
    // trimmed name and email, and a phone of one space stored as no phone.
    EXPECT_EQ(contact, (Contact{.id = contact.id, .name = "Ana", .email = "a@b"}));

    ASSERT_TRUE(save_loan(state, {4, {.item_id = "item-a", .borrower = " Rui ", .lent_on = date(2025, 1, 5)}}));
    const std::string loan_id = home.house.memory().data.loans.at(0).id;
    overview = return_loan(state, {5, loan_id, date(2025, 2, 1)});
    ASSERT_TRUE(overview.has_value());
    // This was the only loan, and its return date takes it off the open ones.
    EXPECT_TRUE(overview->open_loans.empty());
    // A second return keeps the first date and still moves the revision.
    overview = return_loan(state, {6, loan_id, date(2025, 3, 1)});
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(overview->revision, 7u);
    // The expected return, 2024-01-01, lies before the lending date 2025-01-06 and is still
    // accepted: the two dates are not held against each other.
    ASSERT_TRUE(save_loan(state, {7,
                                  {.id = loan_id,
                                   .item_id = "item-b",
                                   .borrower = "Rita",
                                   .lent_on = date(2025, 1, 6),
                                   .expected_back_on = date(2024, 1, 1)}}));
    // The loan stays with item-a although the update named item-b, and it keeps the return of
    // 2025-02-01 although the update gave none. Editing a returned loan therefore does not reopen
    // it.
    EXPECT_EQ(home.house.on_disk().loans, (std::vector<Loan>{{.id = loan_id,
                                                              .item_id = "item-a",
                                                              .borrower = "Rita",
                                                              .lent_on = date(2025, 1, 6),
                                                              .expected_back_on = date(2024, 1, 1),
                                                              .returned_on = date(2025, 2, 1)}}));
}

TEST(HouseSecondary, AMovingListKeepsKnownItemsSortedOnce) {
    Home home;
    HouseState& state = home.house.state;
    // Unlike a repair or a loan, a list that names the unknown item-z is not refused. The ids b,
    // z, a, b become a, b: the unknown one is dropped, the repeated one kept once and the rest
    // sorted.
    ASSERT_TRUE(save_moving_list(state, {1,
                                         {.name = "Caixa 1",
                                          .item_ids = {"item-b", "item-z", "item-a", "item-b"},
                                          .box_label = " ",
                                          .destination_room = " Sala "},
                                         3}));
    MovingList list = home.house.on_disk().moving_lists.at(0);
    EXPECT_EQ(list.item_ids, (std::vector<std::string>{"item-a", "item-b"}));
    // A blank optional text is stored as absent, not as an empty string.
    EXPECT_EQ(list.box_label, std::nullopt);
    EXPECT_EQ(list.destination_room, "Sala");
    // An empty item_ids clears the list instead of leaving the old items in it, and the later time
    // 99 must not replace the creation time 3.
    ASSERT_TRUE(save_moving_list(state, {2, {.id = list.id, .name = "Caixa 2", .item_ids = {}}, 99}));
    EXPECT_EQ(home.house.on_disk().moving_lists,
              (std::vector<MovingList>{{.id = list.id, .name = "Caixa 2", .created_at_ms = 3}}));
}

TEST(HouseSecondary, EveryCommandRefusesBeforeOpenAfterAChangeAndOnAFailedWrite) {
    using Save = std::function<HouseResult<HouseOverview>(HouseState&, std::uint64_t)>;
    // item-z and loan-z do not exist. Were links looked up first, these saves would answer with
    // the missing item or loan, so the texts expected below prove the order of the checks.
    const Save saves[] = {
        [](HouseState& s, std::uint64_t r) {
            return save_repair(s, {r, {.item_id = "item-z", .summary = "x"}, 1});
        },
        [](HouseState& s, std::uint64_t r) {
            return save_contact(s, {r, {.name = "x"}});
        },
        [](HouseState& s, std::uint64_t r) {
            return save_loan(s, {r, {.item_id = "item-z", .borrower = "x"}});
        },
        [](HouseState& s, std::uint64_t r) {
            return return_loan(s, {r, "loan-z", date(2025, 1, 1)});
        },
        [](HouseState& s, std::uint64_t r) {
            return save_moving_list(s, {r, {.name = "x"}, 1});
        },
    };
    for (std::size_t at = 0; at < std::size(saves); ++at) {
        House unopened;
        EXPECT_EQ(outcome(saves[at](unopened.state, 0)), not_opened_text) << at;
        // A new Home stands at revision 1, so the 2 sent below is ahead of it, not behind: the
        // revision has to match exactly, not merely be recent enough.
        Home home;
        // A stale revision is refused before any link is looked at.
        EXPECT_EQ(outcome(saves[at](home.house.state, 2)),
                  "The inventory changed in another tab. Reload before saving.")
            << at;
    }
    Home home;
    const faults::Scope planted;
    // Only the next rename fails, with the error for a full disk; the save further down goes
    // through while the scope is still alive.
    faults::fail_next(faults::FsOp::Rename, ENOSPC);
    EXPECT_EQ(outcome(save_contact(home.house.state, {1, {.name = "Ana"}})),
              "Could not save records. No previous changes were made.");
    EXPECT_EQ(home.revision(), 1u);
    // The contact that could not be written must not linger in memory, where a later save could
    // store it.
    EXPECT_EQ(home.house.memory().data, home.house.on_disk());
    // The next save from the same overview goes through; a second one from it does not.
    EXPECT_EQ(outcome(save_contact(home.house.state, {1, {.name = "Ana"}})), "");
    // The save just before moved the revision to 2, so 1 is now stale.
    EXPECT_EQ(outcome(save_contact(home.house.state, {1, {.name = "Rui"}})),
              "The inventory changed in another tab. Reload before saving.");
    // contact-1 and one Ana: neither the failed write nor the stale save left a contact behind.
    EXPECT_EQ(home.house.on_disk().contacts.size(), 2u);
}

}  // namespace
}  // namespace zelvo::apps::house
