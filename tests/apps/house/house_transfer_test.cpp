// What an export carries, the readable export byte for byte, money as text and the merge of an
// imported document.
#include "apps/house/house_transfer.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_error.hpp"
#include "apps/house/house_readable.hpp"
#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;
using testing::household;

// With all four flags set, build_exchange_transfer must drop each kind of excludable data and add
// one note for each. Tests that pass `{}` instead export with nothing excluded.
constexpr ExportExclusions everything{
    .prices = true, .serial_numbers = true, .contacts = true, .private_documents = true};

// Amounts are whole cents: 123456 becomes "1234,56" and 5 becomes "0,05", the fraction padded to
// two digits. The sign has to come from the amount and not from the whole part, since -1 has a
// whole part of 0 and must still read "-0,01". A currency of blanks counts as absent, while " x "
// is appended untrimmed after the separating space, hence the two spaces before x. The lowest
// int64 is there because its magnitude, 9223372036854775808, does not fit in an int64, so plain
// negation would overflow.
TEST(HouseTransfer, MoneyShowsTheSignedMagnitudeAndAPresentCurrency) {
    const struct {
        std::int64_t cents;
        std::optional<std::string> currency;
        std::string_view text;
    } cases[] = {
        {123456, "EUR", "1234,56 EUR"}, {5, std::nullopt, "0,05"},
        {-250, "  ", "-2,50"},          {0, std::nullopt, "0,00"},
        {-1, "EUR", "-0,01 EUR"},       {std::numeric_limits<std::int64_t>::min(), " x ", "-92233720368547758,08  x "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_money(c.cents, c.currency), c.text) << c.cents;
}

// Two steps narrow the data here: the selection keeps what belongs to one item, then the
// exclusions blank fields and drop records from what is left.
TEST(HouseTransfer, AnItemExportedWithEveryExclusion) {
    const HouseTransfer transfer = build_exchange_transfer(select_item_export(household(), "item-1"), everything);
    const HouseData& data = transfer.data;
    ASSERT_EQ(data.items.size(), 1u);
    EXPECT_FALSE(data.items[0].purchase.price_cents.has_value());
    EXPECT_FALSE(data.items[0].serial_number.has_value());
    // Exclusion works field by field: the price goes, but the supplier in the same purchase record
    // stays.
    EXPECT_EQ(data.items[0].purchase.supplier, "Loja");
    // The household holds two documents and doc-2 is the one that survives the private document
    // exclusion.
    ASSERT_EQ(data.attachments.size(), 1u);
    EXPECT_EQ(data.attachments[0].id, "doc-2");
    EXPECT_EQ(data.maintenance_tasks.size(), 2u);
    EXPECT_EQ(data.maintenance_history.size(), 1u);
    ASSERT_EQ(data.repairs.size(), 1u);
    // One expectation covers three fields, because any one of them being present makes the
    // condition true. The contact id has to go with the contacts, or the repair would name a
    // contact that the export does not carry.
    EXPECT_FALSE(data.repairs[0].declared_cost_cents || data.repairs[0].currency || data.repairs[0].contact_id);
    EXPECT_TRUE(data.contacts.empty());
    // No exclusion flag names loans or moving lists. The moving list still shows in the readable
    // export with every exclusion below, so its absence here comes from selecting a single item.
    EXPECT_TRUE(data.loans.empty());
    EXPECT_TRUE(data.moving_lists.empty());
    // The notes are compared as an ordered list, in the order prices, serial numbers, contacts,
    // private documents. The readable export prints them in that same order.
    EXPECT_EQ(transfer.exclusion_notes,
              (std::vector<std::string>{
                  std::string(texts::prices_excluded), std::string(texts::serial_numbers_excluded),
                  std::string(texts::contacts_excluded), std::string(texts::private_documents_excluded)}));
}

// The title, its underline and the intro in pt-PT.
constexpr std::string_view portuguese_head =
    "Zelvo Casa — inventário\n"
    "=======================\n"
    "\n"
    "Este ficheiro é uma leitura do teu inventário. Não é uma cópia de segurança: para restaurar, usa a exportação "
    "estruturada.\n";

// Rendering uses the locale in force at the call, so the Portuguese text is kept in a string and
// en-US is set again before anything is compared. Later tests compare English sentences without
// setting a locale, so a test that left pt-PT behind would disturb them.
TEST(HouseTransfer, ReadableExportOfAnEmptyInventory) {
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    const std::string portuguese = render_readable_inventory(build_exchange_transfer({}, {}));
    ASSERT_TRUE(i18n::set_locale("en-US"));
    EXPECT_EQ(portuguese, std::string(portuguese_head) +
                              "\n"
                              "Objetos: 0\n");
    // With nothing excluded and nothing stored, only the head and the item count are written, with
    // no empty section headings. The underline is as long as the title in characters, 22 here, and
    // not in bytes, since the dash takes three bytes in UTF-8.
    EXPECT_EQ(render_readable_inventory(build_exchange_transfer({}, {})),
              "Zelvo Home — inventory\n"
              "======================\n"
              "\n"
              "This file is a readable copy of your inventory. It is not a backup: to restore, use the structured "
              "export.\n"
              "\n"
              "Items: 0\n");
}

TEST(HouseTransfer, ReadableExportWithEveryExclusion) {
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    HouseData data = household();
    // This is the currency behind the "-0,01 EUR" price line looked for at the end. The first
    // item's price is 0, which must be shown as "0,00" and not taken for a missing price.
    data.items[1].purchase.currency = "EUR";
    const std::string text = render_readable_inventory(build_exchange_transfer(data, everything));
    // Both exports are rendered from the same data while pt-PT is in force, so the exclusions are
    // the one difference between them.
    const std::string shown = render_readable_inventory(build_exchange_transfer(data, {}));
    ASSERT_TRUE(i18n::set_locale("en-US"));
    const std::string rule(48, '-');
    // Comparing the whole text also catches lines that are out of order, doubled or padded. The
    // model keeps the blanks it was stored with. Absent or excluded fields write no line at all,
    // which is why the second item is down to its name, and the repair loses its cost but keeps
    // its date.
    EXPECT_EQ(text, std::string(portuguese_head) +
                        "\n"
                        "Campos deliberadamente excluídos desta exportação:\n"
                        "  - Preços de compra e custos de reparação excluídos.\n"
                        "  - Números de série excluídos.\n"
                        "  - Contactos de assistência excluídos.\n"
                        "  - Documentos privados (faturas e garantias) excluídos.\n"
                        "\n"
                        "Objetos: 2\n"
                        "\n" +
                        rule +
                        "\n"
                        "Caldeira\n"
                        "  Categoria: Aquecimento\n"
                        "  Modelo:  X 2 \n"
                        "  Fornecedor: Loja\n"
                        "  Data de compra: 01/03/2024\n"
                        "  Data de cobertura indicada: 01/03/2026 (o Zelvo não confirma garantias)\n"
                        "  Notas: Na cave\n"
                        "  Documentos:\n"
                        "    - manual.pdf (Manual, Cópia guardada no Zelvo)\n"
                        "  Manutenções:\n"
                        "    - Revisão (Todos os anos); próxima: 28/02/2025\n"
                        "        consumível: Filtro\n"
                        "    - Purga (Sem periodicidade; marcas tu quando for preciso); próxima: sem data prevista\n"
                        "  Reparações:\n"
                        "    - Fuga (02/01/2025)\n"
                        "\n" +
                        rule +
                        "\n"
                        "Fogão\n"
                        "\n" +
                        rule +
                        "\n"
                        "Listas de mudança\n"
                        "  Cozinha — 2 objetos\n");
    // Without exclusions the prices, the serial number and the invoice are shown.
    for (const std::string_view line : {"  Número de série: SN-9\n", "  Preço: 0,00\n", "  Preço: -0,01 EUR\n",
                                        "    - fatura.pdf (Fatura, Referência ao ficheiro original)\n",
                                        "    - Fuga (02/01/2025); custo declarado 123,45 EUR\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line;
}

// The same document is merged twice, first into an empty inventory and then into the result, to
// show that records are matched by id and a repeated import doubles nothing.
TEST(HouseTransfer, ImportMergesByIdAndReports) {
    const HouseTransfer exported = build_exchange_transfer(household(), {});
    const auto first = merge_import({}, exported);
    ASSERT_TRUE(first.has_value());
    // An export without exclusions loses nothing: importing it into an empty inventory gives back
    // an equal household.
    EXPECT_EQ(first->data, household());
    EXPECT_EQ(first->report, (ImportReport{.items_added = 2,
                                           .attachments_added = 2,
                                           .tasks_added = 2,
                                           .history_added = 1,
                                           .repairs_added = 1,
                                           .contacts_added = 1,
                                           .loans_added = 1,
                                           .moving_lists_added = 1}));
    const auto second = merge_import(first->data, exported);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->data, household());
    // Only items, attachments and tasks are reported as updated. The history entry, repair,
    // contact, loan and moving list are already held, so they count neither as added nor as
    // updated.
    EXPECT_EQ(second->report, (ImportReport{.items_updated = 2, .attachments_updated = 2, .tasks_updated = 2}));

    HouseTransfer twice;
    // The second entry meets the one just added under the same id: one item is added, then that
    // item is updated. The last name wins, and the household's 2 items become 3. The transfer sets
    // neither application id nor version, so the defaults must be ones that the import accepts.
    twice.data.items = {{.id = "item-9", .name = "Primeiro"}, {.id = "item-9", .name = "Segundo"}};
    const auto duplicated = merge_import(household(), twice);
    ASSERT_TRUE(duplicated.has_value());
    EXPECT_EQ(duplicated->report.items_added, 1u);
    EXPECT_EQ(duplicated->report.items_updated, 1u);
    EXPECT_EQ(duplicated->data.items.back().name, "Segundo");
    EXPECT_EQ(duplicated->data.items.size(), 3u);
}

// The document carries two edits but leaves out prices, serial numbers, contacts and private
// documents. The merge must take the edits without reading the gaps as deletions.
TEST(HouseTransfer, ImportKeepsWhatTheDocumentLeftOut) {
    HouseData changed = household();
    changed.items[0].name = "Caldeira nova";
    changed.repairs[0].summary = "Fuga grande";
    const auto merged = merge_import(household(), build_exchange_transfer(changed, everything));
    ASSERT_TRUE(merged.has_value());
    const HouseItem& item = merged->data.items[0];
    EXPECT_EQ(item.name, "Caldeira nova");
    // An empty optional never equals 0, so this proves that the stored price of zero is still
    // there and was not cleared.
    EXPECT_EQ(item.purchase.price_cents, 0);
    EXPECT_EQ(item.serial_number, "SN-9");
    EXPECT_EQ(merged->data.items[1].purchase.currency, "EUR");
    const Repair& repair = merged->data.repairs[0];
    EXPECT_EQ(repair.summary, "Fuga grande");
    EXPECT_EQ(repair.declared_cost_cents, 12345);
    EXPECT_EQ(repair.currency, "EUR");
    // The link is kept along with the contacts checked below, so the repair still points to a
    // contact that exists.
    EXPECT_EQ(repair.contact_id, "contact-1");
    EXPECT_EQ(merged->data.contacts, household().contacts);
    // The document carried one of the two attachments. The private one it left out stays in the
    // inventory.
    EXPECT_EQ(merged->data.attachments.size(), 2u);
}

TEST(HouseTransfer, ImportNotesAndRefusals) {
    // Into an empty inventory there are no contacts to keep, so that note is absent, while the
    // note about private documents is given even then. Excluded prices and serial numbers add no
    // note here.
    const auto without_contacts = merge_import({}, build_exchange_transfer({}, everything));
    ASSERT_TRUE(without_contacts.has_value());
    EXPECT_EQ(without_contacts->report.preserved_because_excluded,
              std::vector<std::string>{"Current private documents were kept: this export did not contain them."});
    const auto with_contacts = merge_import(household(), build_exchange_transfer({}, everything));
    ASSERT_TRUE(with_contacts.has_value());
    EXPECT_EQ(with_contacts->report.preserved_because_excluded,
              (std::vector<std::string>{"Current contacts were kept: this export did not contain them.",
                                        "Current private documents were kept: this export did not contain them."}));

    HouseTransfer foreign;
    // Both the application and the version are wrong here. The application is the refusal
    // reported, so a foreign file is not described as a newer export.
    foreign.app_id = "com.zelvo.agenda";
    foreign.schema_version = 2;
    EXPECT_EQ(merge_import({}, foreign).error(), ImportRefusal::WrongApplication);
    EXPECT_EQ(zelvo::testing::english(import_refusal_message(ImportRefusal::WrongApplication)),
              "This file is not a Zelvo Home export.");
    HouseTransfer newer;
    newer.schema_version = 2;
    EXPECT_EQ(merge_import({}, newer).error(), ImportRefusal::NewerDocument);
    // Only a version above the known one is refused: 2 is too new, while 0 is accepted.
    newer.schema_version = 0;
    EXPECT_TRUE(merge_import({}, newer).has_value());
}

// `count` items named "item-<first>" onwards.
std::vector<HouseItem> items_from(std::size_t first, std::size_t count) {
    // Ids are plain numbers without padding: items_from(3, 2) gives "item-3" and "item-4".
    // Overlapping ranges therefore produce the same ids, which is how the cases below mix held and
    // new items.
    std::vector<HouseItem> items;
    for (std::size_t i = first; i < first + count; ++i) {
        items.emplace_back();
        items.back().id = "item-" + std::to_string(i);
    }
    return items;
}

// `count` documents of one item, named "<item>-doc-<first>" onwards.
std::vector<Attachment> documents_of(const std::string& item, std::size_t first, std::size_t count) {
    // documents_of("item-0", 63, 2) gives "item-0-doc-63" and "item-0-doc-64". The item name in
    // the id is fixed at creation, so a document can later be given another item_id and still be
    // matched by its id.
    std::vector<Attachment> documents;
    for (std::size_t i = first; i < first + count; ++i)
        documents.push_back({.id = item + "-doc-" + std::to_string(i), .item_id = item});
    return documents;
}

TEST(HouseTransfer, ImportRefusesWhatWouldPassTheInventorysLimitsBeforeMerging) {
    // The inventory is held one short of both limits: 4999 items of 5000, and 63 documents of 64
    // on item-0. One new record fits and a second does not.
    HouseData held;
    held.items = items_from(0, max_items - 1);
    held.attachments = documents_of("item-0", 0, 63);
    const auto with = [](std::vector<HouseItem> items, std::vector<Attachment> attachments = {}) {
        HouseTransfer transfer;
        transfer.data.items = std::move(items);
        transfer.data.attachments = std::move(attachments);
        return transfer;
    };
    // Counted by entries this would reach 5001, but both entries share the id "item-5000", so the
    // inventory ends at exactly 5000 and must be accepted.
    std::vector<HouseItem> one_new_twice = items_from(max_items, 1);
    one_new_twice.push_back(one_new_twice.front());
    // The held document 0 moves to item-1, which leaves item-0 with 62, and the two new ones bring
    // it to 64. A check that ignored the move would count 65 and refuse.
    std::vector<Attachment> moved_away = documents_of("item-0", 0, 1);
    moved_away.front().item_id = "item-1";
    moved_away.push_back(documents_of("item-0", 63, 1).front());
    moved_away.push_back(documents_of("item-0", 64, 1).front());

    // The limits apply to the result of the merge, not to the size of the document. In the first
    // case item-4998 is already held and item-4999 is new, giving 5000; two new items would give
    // 5001.
    const struct {
        const char* name;
        HouseTransfer transfer;
        std::optional<ImportRefusal> refused;
    } cases[] = {
        {"the last item the inventory takes, and a held one again", with(items_from(max_items - 2, 2)), std::nullopt},
        {"one new item given twice", with(one_new_twice), std::nullopt},
        {"two new items", with(items_from(max_items - 1, 2)), ImportRefusal::TooManyItems},
        {"the last document an item takes", with({}, documents_of("item-0", 63, 1)), std::nullopt},
        {"two new documents", with({}, documents_of("item-0", 63, 2)), ImportRefusal::TooManyAttachments},
        {"two new documents, a held one moved to another item", with({}, moved_away), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case merges into the same held inventory, since the result comes back separately
        // and no case builds on the one before.
        const auto merged = merge_import(held, c.transfer);
        if (c.refused) {
            // This must stop the test on failure, because error() may not be read from a result
            // that holds a value.
            ASSERT_FALSE(merged.has_value());
            EXPECT_EQ(merged.error(), *c.refused);
        } else {
            EXPECT_TRUE(merged.has_value());
        }
    }
    // The messages spell out the limits, so changing max_items or the document limit also means
    // changing these texts.
    EXPECT_EQ(zelvo::testing::english(import_refusal_message(ImportRefusal::TooManyItems)),
              "Zelvo Home stores a maximum of 5000 objects.");
    EXPECT_EQ(zelvo::testing::english(import_refusal_message(ImportRefusal::TooManyAttachments)),
              "Each record stores a maximum of 64 documents.");
}

}  // namespace
}  // namespace zelvo::apps::house
