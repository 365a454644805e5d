/*
 * Pins the exact text that the inventory's exchange document and its answers are written as, so a
 * changed key, order or indent shows up as a failure. The document goes through
 * exchange_document_text, which indents and can refuse, while view_text writes answers on a single
 * line. The document is also parsed back with read_request_value and compared with the transfer it
 * came from, so writer and reader have to change together.
 */
#include "apps/house/house_exchange.hpp"

#include <string>

#include <gtest/gtest.h>

#include "apps/house/house_requests.hpp"
#include "apps/house/house_views.hpp"
#include "house_fixtures.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::parsed;
using zelvo::testing::HoldsValue;

// A default HouseTransfer already carries the schema version and app id. Empty lists and false
// exclusions are written out instead of being left out.
TEST(HouseExchangeDocument, OfAnEmptyInventoryWritesEveryKey) {
    EXPECT_THAT(exchange_document_text(HouseTransfer{}), HoldsValue(std::string(R"({
  "schemaVersion": 1,
  "appId": "com.zelvo.house",
  "exclusions": {
    "prices": false,
    "serialNumbers": false,
    "contacts": false,
    "privateDocuments": false
  },
  "exclusionNotes": [],
  "data": {
    "items": [],
    "attachments": [],
    "maintenanceTasks": [],
    "maintenanceHistory": [],
    "repairs": [],
    "contacts": [],
    "loans": [],
    "movingLists": []
  }
})")));
}

// Unset optional values lose their key, as the loan shows with four keys. The manual rule drops
// its count of 0, yet an empty purchase is still written as an empty object.
TEST(HouseExchangeDocument, IndentsItsRecordsAndReadsBackTheSame) {
    HouseTransfer transfer;
    transfer.exclusions.serial_numbers = true;
    transfer.exclusion_notes = {"Sem números de série."};
    transfer.data.items = {
        HouseItem{.id = "i", .name = "Candeeiro", .room = "Sala", .created_at_ms = 1, .updated_at_ms = 2}};
    // Members are given by position, so adding or moving one in MaintenanceTask shifts these
    // values. The closing true is what appears as sharedWithAgenda.
    transfer.data.maintenance_tasks = {
        MaintenanceTask{"t", "i", "Lâmpada", {RuleUnit::Manual, 0}, {}, {}, {{"c", "LED", {}, {}}}, {}, true}};
    transfer.data.loans = {Loan{"l", "i", "Rui", date(2024, 3, 1), {}, {}, {}}};
    const auto text = exchange_document_text(transfer);
    // Has to stop the test here, because the next lines dereference the result.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({
  "schemaVersion": 1,
  "appId": "com.zelvo.house",
  "exclusions": {
    "prices": false,
    "serialNumbers": true,
    "contacts": false,
    "privateDocuments": false
  },
  "exclusionNotes": [
    "Sem números de série."
  ],
  "data": {
    "items": [
      {
        "id": "i",
        "name": "Candeeiro",
        "room": "Sala",
        "purchase": {},
        "createdAtMs": 1,
        "updatedAtMs": 2
      }
    ],
    "attachments": [],
    "maintenanceTasks": [
      {
        "id": "t",
        "itemId": "i",
        "name": "Lâmpada",
        "rule": {
          "unit": "manual"
        },
        "consumables": [
          {
            "id": "c",
            "name": "LED"
          }
        ],
        "sharedWithAgenda": true
      }
    ],
    "maintenanceHistory": [],
    "repairs": [],
    "contacts": [],
    "loans": [
      {
        "id": "l",
        "itemId": "i",
        "borrower": "Rui",
        "lentOn": "2024-03-01"
      }
    ],
    "movingLists": []
  }
})");
    // Shows that the keys left out above read back as the same empty values.
    EXPECT_THAT(read_request_value<HouseTransfer>(parsed(*text)), HoldsValue(transfer));
}

TEST(HouseExchangeDocument, RefusesToWriteTextThatWouldNotReadBack) {
    HouseTransfer transfer;
    // The byte 0xff can't occur in UTF-8, so the writer refuses the document rather than altering
    // the name. The space after it matters: without it the escape would take the b of "byte" as
    // another hex digit.
    transfer.data.contacts = {Contact{"c", "bad \xff byte", {}, {}, {}}};
    EXPECT_FALSE(exchange_document_text(transfer).has_value());
}

TEST(HouseExchangeAnswers, WriteEveryKeyCompactly) {
    // The counters all differ, so two swapped fields would change the text.
    ImportReport report{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, {"Os preços guardados foram mantidos."}};
    EXPECT_EQ(view_text(report),
              R"({"itemsAdded":1,"itemsUpdated":2,"attachmentsAdded":3,"attachmentsUpdated":4,"tasksAdded":5,)"
              R"("tasksUpdated":6,"historyAdded":7,"repairsAdded":8,"contactsAdded":9,"loansAdded":10,)"
              R"("movingListsAdded":11,"preservedBecauseExcluded":["Os preços guardados foram mantidos."]})");
    // The link key is handed in ready-made and written as it stands; the date comes out in
    // year-month-day form.
    MaintenanceLink link{
        "com.zelvo.house:i:t", "com.zelvo.house",       "i", "Caldeira", "t", "Revisão", "Todos os anos",
        date(2025, 1, 31),     "Manutenção da Caldeira"};
    EXPECT_EQ(view_text(link),
              R"({"linkKey":"com.zelvo.house:i:t","originApp":"com.zelvo.house","itemId":"i","itemName":"Caldeira",)"
              R"("taskId":"t","taskName":"Revisão","ruleDescription":"Todos os anos","nextDue":"2025-01-31",)"
              R"("originSentence":"Manutenção da Caldeira"})");
}

}  // namespace
}  // namespace zelvo::apps::house
