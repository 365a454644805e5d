/*
 * Checks the wording and the small text rules of the house records: rule descriptions, coverage
 * sentences, which fields count as filled, and the names given to copies. The texts depend on the
 * chosen language, which is state shared by the whole process, so each test that reads them sets
 * the locale first and does not rely on the order of tests. Expected texts are written out in
 * full, so a change in the wording shows up here.
 */
#include "apps/house/house_model_texts.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "house_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {
namespace {

using testing::date;

// A count of 1 has a wording of its own in each unit, and every other number goes into the plural
// text. The describer does not check the range: 0 and the largest 32-bit unsigned number are
// written as they are, since the limits belong to saving. A manual rule ignores its count.
TEST(HouseModelTexts, DescribeEachRuleInBothLanguages) {
    const struct {
        MaintenanceRule rule;
        std::string_view portuguese;
        std::string_view english;
    } cases[] = {
        {{RuleUnit::Days, 1}, "Todos os dias", "Every day"},
        {{RuleUnit::Days, 2}, "A cada 2 dias", "Every 2 days"},
        {{RuleUnit::Days, 0}, "A cada 0 dias", "Every 0 days"},
        {{RuleUnit::Weeks, 1}, "Todas as semanas", "Every week"},
        {{RuleUnit::Weeks, 4294967295u}, "A cada 4294967295 semanas", "Every 4294967295 weeks"},
        {{RuleUnit::Months, 1}, "Todos os meses", "Every month"},
        {{RuleUnit::Months, 1001}, "A cada 1001 meses", "Every 1001 months"},
        {{RuleUnit::Years, 1}, "Todos os anos", "Every year"},
        {{RuleUnit::Years, 2}, "A cada 2 anos", "Every 2 years"},
        {{RuleUnit::Manual, 0},
         "Sem periodicidade; marcas tu quando for preciso",
         "No frequency; mark manually when needed"},
        {{RuleUnit::Manual, 1},
         "Sem periodicidade; marcas tu quando for preciso",
         "No frequency; mark manually when needed"},
    };
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    for (const auto& c : cases) EXPECT_EQ(describe_maintenance_rule(c.rule), c.portuguese);
    ASSERT_TRUE(i18n::set_locale("en-US"));
    for (const auto& c : cases) EXPECT_EQ(describe_maintenance_rule(c.rule), c.english);
}

// Just the count is filled in; another placeholder such as {date} stays in the text for the
// caller. An unknown key comes back as itself.
TEST(HouseModelTexts, FillOnlyTheCountOfACountText) {
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    EXPECT_EQ(count_text("backend.house.model.everyNDays", 4294967295u), "A cada 4294967295 dias");
    // The first 16 characters are exactly «Indicaste {date}», enough to see that the placeholder
    // is untouched.
    EXPECT_EQ(count_text("backend.house.model.youIndicatedAsCoverage", 3).substr(0, 16), "Indicaste {date}");
    EXPECT_EQ(count_text("backend.house.model.noSuchKey", 1), "backend.house.model.noSuchKey");
}

TEST(HouseModelTexts, SayWhatTheCoverageDateIsAndNeverDeriveOne) {
    ASSERT_TRUE(i18n::set_locale("en-US"));
    // February 3 tells the two orders apart: 02/03/2031 in English and 03/02/2031 in Portuguese.
    const CoverageView known = coverage_view(PurchaseRecord{.coverage_until = date(2031, 2, 3)});
    EXPECT_EQ(known.coverage_until, date(2031, 2, 3));
    EXPECT_EQ(known.sentence,
              "You entered 02/03/2031 as the coverage date. Zelvo only keeps this date and does not "
              "confirm or calculate warranty rights.");
    ASSERT_TRUE(i18n::set_locale("pt-PT"));
    EXPECT_EQ(coverage_view(PurchaseRecord{.coverage_until = date(2031, 2, 3)}).sentence,
              "Indicaste 03/02/2031 como data de cobertura. O Zelvo apenas guarda esta data e não confirma nem "
              "calcula direitos de garantia.");
    for (const auto* locale : {"pt-PT", "en-US"}) {
        ASSERT_TRUE(i18n::set_locale(locale));
        // A purchase date alone must not lead to a coverage date. The answer is then the same
        // constant in both languages.
        const CoverageView unknown = coverage_view(PurchaseRecord{.purchase_date = date(2024, 1, 1)});
        EXPECT_FALSE(unknown.coverage_until);
        EXPECT_EQ(unknown.sentence, no_coverage_sentence) << locale;
    }
}

// The flag is true when a field was not filled in. A price of 0 counts as given, because its
// presence decides and not its amount. Text counts only if something other than spaces is left,
// and the no-break and ideographic spaces in the room are spaces too.
TEST(HouseModelTexts, TellWhichFieldsTheUserFilled) {
    HouseItem item;
    item.purchase.price_cents = 0;
    item.category = "   ";
    item.room = "\u00a0\u3000";
    item.notes = "";
    item.brand = " x ";
    const auto fields = purchase_provenance_fields(item);
    const ProvenanceField expected[] = {
        {"category", true}, {"room", true},     {"brand", false},       {"model", true},  {"serialNumber", true},
        {"notes", true},    {"supplier", true}, {"purchaseDate", true}, {"price", false}, {"coverageUntil", true},
    };
    // Checked before the loop, which indexes the expected list by the same position.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i], expected[i]) << i;

    // The opposite case, with every field filled, would catch a field that is always reported as
    // missing.
    const auto full = purchase_provenance_fields(testing::full_item());
    for (const auto& field : full) EXPECT_FALSE(field.not_indicated) << field.name;
}

// Characters outside the allowed set are dropped and not replaced: «março» becomes «maro». A stem
// keeps ASCII letters, digits and the hyphen; an extension loses the hyphen too, so «tar-gz» gives
// «targz». Bytes that are not valid UTF-8 are dropped without an error, and nothing may be left at
// all.
TEST(HouseModelTexts, KeepOnlyTheSafeCharactersOfACopysName) {
    const struct {
        std::string (*filter)(std::string_view, std::size_t);
        std::string_view text;
        std::size_t limit;
        std::string_view kept;
    } cases[] = {
        {copy_name_stem, "Fatura março 2024 (1)", 64, "Faturamaro20241"},
        {copy_name_stem, "a-b_c.d e", 64, "a-bcde"},
        {copy_name_stem, "éàçõ", 64, ""},
        {copy_name_stem, "abc", 0, ""},
        {copy_name_stem, std::string_view("x\xff\x80y"), 64, "xy"},
        {copy_name_stem, "ab-cd", 3, "ab-"},
        {copy_name_extension, "p.d_f", 8, "pdf"},
        {copy_name_extension, "tar-gz", 8, "targz"},
        {copy_name_extension, "abcdefghij", 8, "abcdefgh"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter(c.text, c.limit), c.kept) << c.text;
    const std::string long_name(100, 'a');
    // The limit counts the characters kept, not those read: the leading space is dropped without
    // using up one of the 64.
    EXPECT_EQ(copy_name_stem(" " + long_name, 64), std::string(64, 'a'));
}

}  // namespace
}  // namespace zelvo::apps::house
