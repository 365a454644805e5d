/*
 * Pins down the exact JSON that view_text writes for the house views, including key order, so a
 * renamed, moved or dropped key fails a test. The tests build views with positional initialisers
 * and compare the result with raw string literals. Labels and notes are looked up in the current
 * locale, so tests that expect them set en-US first. The last test covers the lookup itself, from
 * fixed Portuguese text to its English translation.
 */
#include "apps/house/house_views.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "apps/house/house_model_texts.hpp"
#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;

// Two rules meet in one document. Fields of the views themselves are always written, with null
// when absent. Stored records nested in them, such as loans and contacts, keep their storage form,
// where an absent optional field has no key at all.
TEST(HouseViews, WriteNullForAbsentValuesAndKeepTheStoredRecordsForm) {
    // Even an empty overview has all its keys: lists appear as [] and counts as 0, so a reader
    // need not test for missing keys.
    HouseOverview empty;
    EXPECT_EQ(view_text(empty),
              R"({"revision":0,"items":[],"rooms":[],"categories":[],"upcoming":[],"openLoans":[],"contacts":[],)"
              R"("movingLists":[],"undecodableRecords":0})");

    HouseOverview overview;
    // This is the largest 64-bit unsigned value. It has to come out digit for digit, which would
    // fail if the number passed through a signed integer or a double on the way.
    overview.revision = 18446744073709551615u;
    // The first item mixes present and absent optional fields and the second has none present, so
    // null is checked for each of them. The counts are plain numbers and show 0, not null.
    overview.items = {ItemSummary{"i", "Sofá", {}, "Sala", {}, {}, 2, 1, "Rui", date(2024, 5, 1)},
                      ItemSummary{"j", "Mesa", {}, {}, {}, {}, 0, 0, {}, {}}};
    overview.rooms = {"Sala"};
    overview.upcoming = {MaintenanceOccurrence{"t", "i", date(2024, 5, 1), MaintenanceDueState::Overdue}};
    // The three empty trailing fields must leave no trace: the loan is written with four keys and
    // no nulls.
    overview.open_loans = {Loan{"l", "i", "Rui", date(2024, 3, 1), {}, {}, {}}};
    overview.contacts = {Contact{"c", "Ana", {}, {}, {}}};
    // An empty list is not an absent value: itemIds is still written as [], while the moving
    // list's other unset fields are left out.
    overview.moving_lists = {MovingList{"m", "Caixa", {}, {}, {}, 3}};
    overview.undecodable_records = 4;
    EXPECT_EQ(view_text(overview),
              R"({"revision":18446744073709551615,"items":[{"id":"i","name":"Sofá","category":null,"room":"Sala",)"
              R"("brand":null,"model":null,"attachmentCount":2,"maintenanceCount":1,"openLoan":"Rui",)"
              R"("nextMaintenance":"2024-05-01"},{"id":"j","name":"Mesa","category":null,"room":null,"brand":null,)"
              R"("model":null,"attachmentCount":0,"maintenanceCount":0,"openLoan":null,"nextMaintenance":null}],)"
              R"("rooms":["Sala"],"categories":[],"upcoming":[{"taskId":"t","itemId":"i","date":"2024-05-01",)"
              R"("state":"overdue"}],"openLoans":[{"id":"l","itemId":"i","borrower":"Rui","lentOn":"2024-03-01"}],)"
              R"("contacts":[{"id":"c","name":"Ana"}],"movingLists":[{"id":"m","name":"Caixa","itemIds":[],)"
              R"("createdAtMs":3}],"undecodableRecords":4})");
}

// A schedule holds either the next due date or the reason there is none. The date fills nextDue
// and leaves scheduleNote null; a reason does the reverse, with its sentence as the note. In each
// case exactly one of the two is null.
TEST(HouseViews, NameTheDueDateOrWhyThereIsNone) {
    ASSERT_TRUE(i18n::set_locale("en-US"));
    // The unset optional fields disappear from the JSON, but the empty consumables list and the
    // false sharedWithAgenda flag are still written.
    const MaintenanceTask task{"t", "i", "Filtro", {RuleUnit::Weeks, 1}, {}, {}, {}, {}, false};
    // The nested task reads the same in all three cases, so its text is kept once and spliced into
    // each expected result.
    const std::string task_text =
        R"({"id":"t","itemId":"i","name":"Filtro","rule":{"unit":"weeks","every":1},"consumables":[],)"
        R"("sharedWithAgenda":false})";
    // The rule description stays Portuguese under en-US because the view writes the stored string
    // as it is. The schedule note is chosen from the reason when the view is written, so it
    // follows the locale.
    const struct {
        MaintenanceSchedule schedule;
        std::string text;
    } cases[] = {
        {{task,
          "Todas as semanas",
          date(2024, 1, 8),
          {{"t", "i", date(2024, 1, 8), MaintenanceDueState::Due},
           {"t", "i", date(2024, 1, 15), MaintenanceDueState::Planned}}},
         R"({"task":)" + task_text +
             R"(,"ruleDescription":"Todas as semanas","nextDue":"2024-01-08","scheduleNote":null,"upcoming":[)"
             R"({"taskId":"t","itemId":"i","date":"2024-01-08","state":"due"},)"
             R"({"taskId":"t","itemId":"i","date":"2024-01-15","state":"planned"}]})"},
        {{task, "Todas as semanas", std::unexpected(NoDueDate::NoStart), {}},
         R"({"task":)" + task_text +
             R"(,"ruleDescription":"Todas as semanas","nextDue":null,"scheduleNote":"Indicate the last maintenance )"
             R"(date or a start date so Zelvo can predict the next one.","upcoming":[]})"},
        {{task, "Todas as semanas", std::unexpected(NoDueDate::NoFrequency), {}},
         R"({"task":)" + task_text +
             R"(,"ruleDescription":"Todas as semanas","nextDue":null,"scheduleNote":"This maintenance has no defined )"
             R"(frequency, so Zelvo does not predict dates.","upcoming":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(view_text(c.schedule), c.text);
}

// Role, mode and reference state each give a stable key, such as "internal_copy", and a readable
// text that follows the locale. The rows cover all three states: a reference is present or broken,
// and an internal copy, having no original to lose, is "not_applicable" with a sentence saying so.
TEST(HouseViews, LabelDocumentsByRoleModeAndReferenceState) {
    ASSERT_TRUE(i18n::set_locale("en-US"));
    const struct {
        DocumentRole role;
        AttachmentMode mode;
        AttachmentReferenceState state;
        std::string labels;
    } cases[] = {
        {DocumentRole::Invoice, AttachmentMode::Reference, AttachmentReferenceState::Present,
         R"("role":"invoice","roleLabel":"Invoice","mode":"reference","modeLabel":"Reference to the original file",)"
         R"("label":"f.pdf","bytes":7,"referenceState":"present",)"
         R"("referenceSentence":"The original file remains where it was.")"},
        {DocumentRole::Manual, AttachmentMode::Reference, AttachmentReferenceState::Broken,
         R"("role":"manual","roleLabel":"Manual","mode":"reference","modeLabel":"Reference to the original file",)"
         R"("label":"f.pdf","bytes":7,"referenceState":"broken","referenceSentence":"The original file is no )"
         R"(longer where it was. Zelvo will not replace it with a similar one: select the file again or remove this )"
         R"(reference.")"},
        {DocumentRole::Warranty, AttachmentMode::InternalCopy, AttachmentReferenceState::NotApplicable,
         R"("role":"warranty","roleLabel":"Warranty","mode":"internal_copy","modeLabel":"Copy saved in Zelvo",)"
         R"("label":"f.pdf","bytes":7,"referenceState":"not_applicable",)"
         R"("referenceSentence":"This record has its own copy of this document.")"},
        {DocumentRole::Photo, AttachmentMode::InternalCopy, AttachmentReferenceState::NotApplicable,
         R"("role":"photo","roleLabel":"Photo","mode":"internal_copy","modeLabel":"Copy saved in Zelvo",)"
         R"("label":"f.pdf","bytes":7,"referenceState":"not_applicable",)"
         R"("referenceSentence":"This record has its own copy of this document.")"},
        {DocumentRole::Other, AttachmentMode::InternalCopy, AttachmentReferenceState::NotApplicable,
         R"("role":"other","roleLabel":"Other document","mode":"internal_copy",)"
         R"("modeLabel":"Copy saved in Zelvo","label":"f.pdf","bytes":7,"referenceState":"not_applicable",)"
         R"("referenceSentence":"This record has its own copy of this document.")"},
    };
    for (const auto& c : cases) {
        // The parts that are the same in every row are added here, around the row's own labels. By
        // position, 7 is the size in bytes and 9 the time added in milliseconds.
        const AttachmentView view{"d", "i", c.role, c.mode, "f.pdf", 7, c.state, 9};
        EXPECT_EQ(view_text(view), R"({"id":"d","itemId":"i",)" + c.labels + R"(,"addedAtMs":9})");
    }
}

// The dateKnown flag is not passed in: the view takes only a date and a sentence, and the flag
// follows from whether the date is there. The sentence is passed through unchanged.
TEST(HouseViews, WriteCoverageAndProvenance) {
    ASSERT_TRUE(i18n::set_locale("en-US"));
    EXPECT_EQ(view_text(CoverageView{date(2031, 2, 3), "s"}),
              R"({"dateKnown":true,"coverageUntil":"2031-02-03","sentence":"s"})");
    EXPECT_EQ(view_text(CoverageView{{}, "s"}), R"({"dateKnown":false,"coverageUntil":null,"sentence":"s"})");
    // The label depends on the state alone, while the field name is written as given.
    EXPECT_EQ(view_text(ProvenanceEntry{"price", ProvenanceState::UserEntered}),
              R"({"field":"price","state":"user_entered","label":"Set by you"})");
    EXPECT_EQ(view_text(ProvenanceEntry{"room", ProvenanceState::Unknown}),
              R"({"field":"room","state":"unknown","label":"Not indicated"})");
}

// The readable export shows the fixed texts through translate_source_text, which finds them by
// their exact pt-PT text.
TEST(HouseViews, FixedTextsAreTheCataloguesPortugueseTexts) {
    // A constant that differs from the catalogue by even one character is not found, so its
    // English text does not come back and the row fails. A new fixed text needs a row here, and a
    // reworded one must be changed in the catalogue too.
    const struct {
        std::string_view fixed;
        std::string_view english;
    } cases[] = {
        {texts::no_frequency_note, "This maintenance has no defined frequency, so Zelvo does not predict dates."},
        {texts::no_start_note, "Indicate the last maintenance date or a start date so Zelvo can predict the next one."},
        {texts::invoice_label, "Invoice"},
        {texts::manual_label, "Manual"},
        {texts::warranty_label, "Warranty"},
        {texts::photo_label, "Photo"},
        {texts::other_document_label, "Other document"},
        {texts::internal_copy_label, "Copy saved in Zelvo"},
        {texts::reference_label, "Reference to the original file"},
        {texts::reference_present, "The original file remains where it was."},
        {texts::reference_broken,
         "The original file is no longer where it was. Zelvo will not replace it with a similar one: select the file "
         "again or remove this reference."},
        {texts::own_copy, "This record has its own copy of this document."},
        {texts::user_entered, "Set by you"},
        {texts::not_indicated, "Not indicated"},
        {no_coverage_sentence,
         "You did not enter a coverage date. Zelvo does not work out warranties from the date you bought something."},
    };
    // The lookup translates into the current locale, so it has to be English for the expected
    // texts to appear.
    ASSERT_TRUE(i18n::set_locale("en-US"));
    for (const auto& c : cases) EXPECT_EQ(i18n::translate_source_text(c.fixed), c.english);
}

}  // namespace
}  // namespace zelvo::apps::house
