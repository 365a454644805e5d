/*
 * Derives sentences, flags and name pieces from the records passed in, keeping no state between
 * calls. The sentence functions choose a catalogue key from the record and fill its placeholder,
 * while the two name filters share one loop and differ only in the characters they accept.
 */
#include "apps/house/house_model_texts.hpp"

#include <optional>
#include <string>

#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

// The sentence keys of a unit: its count of exactly 1, and any other count.
struct RuleSentence {
    std::string_view once;
    std::string_view counted;
};

// Indexed by the numeric value of the unit, so the order of the rows has to follow the enumerators
// of RuleUnit.
constexpr std::array<RuleSentence, 4> counted_rule_sentences{{
    {"backend.house.model.everyDay", "backend.house.model.everyNDays"},
    {"backend.house.model.everyWeek", "backend.house.model.everyNWeeks"},
    {"backend.house.model.everyMonth", "backend.house.model.everyNMonths"},
    {"backend.house.model.everyYear", "backend.house.model.everyNYears"},
}};

bool not_indicated(const std::optional<std::string>& text) { return !text || trim_unicode_whitespace(*text).empty(); }

// Explicit ranges keep the answer independent of the locale, which std::isalnum would not.
bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Walking bytes is walking characters here: every byte of a character outside ASCII is above
// 0x7f, so none of them is kept.
template <class Allowed>
std::string kept_characters(std::string_view text, std::size_t limit, Allowed allowed) {
    // The limit applies to the characters kept, not to those read: "a b-c" with a limit of 2 gives
    // "ab".
    std::string kept;
    for (const char c : text) {
        if (kept.size() == limit) break;
        if (allowed(c)) kept.push_back(c);
    }
    return kept;
}

}  // namespace

std::string count_text(std::string_view key, std::uint32_t count) {
    return i18n::translate_with(key, {{"count", std::to_string(count)}});
}

std::string describe_maintenance_rule(const MaintenanceRule& rule) {
    // Manual has no row in the table, so it has to be answered before the lookup; at() would throw
    // for a unit beyond the last row.
    if (rule.unit == RuleUnit::Manual) return i18n::translate("backend.house.model.noFrequencyMarkManually");
    const RuleSentence& sentence = counted_rule_sentences.at(static_cast<std::size_t>(rule.unit));
    // A count of 1 takes the sentence without a number; 3 goes through count_text as "3", and so
    // would 0.
    if (rule.every == 1) return i18n::translate(sentence.once);
    return count_text(sentence.counted, rule.every);
}

CoverageView coverage_view(const PurchaseRecord& purchase) {
    if (!purchase.coverage_until) return {std::nullopt, std::string(no_coverage_sentence)};
    return {purchase.coverage_until, i18n::translate_with("backend.house.model.youIndicatedAsCoverage",
                                                          {{"date", purchase.coverage_until->text_in_locale()}})};
}

// A true flag means not indicated. Texts are also tested for being blank, so a brand of two spaces
// counts as missing, whereas the dates and the price are tested for presence alone.
std::array<ProvenanceField, 10> purchase_provenance_fields(const HouseItem& item) {
    const PurchaseRecord& purchase = item.purchase;
    return {{
        {"category", not_indicated(item.category)},
        {"room", not_indicated(item.room)},
        {"brand", not_indicated(item.brand)},
        {"model", not_indicated(item.model)},
        {"serialNumber", not_indicated(item.serial_number)},
        {"notes", not_indicated(item.notes)},
        {"supplier", not_indicated(purchase.supplier)},
        {"purchaseDate", !purchase.purchase_date},
        {"price", !purchase.price_cents},
        {"coverageUntil", !purchase.coverage_until},
    }};
}

// "Fatura 2.pdf" with a limit of 20 becomes "Fatura2pdf": the dot goes too, so an extension has to
// be filtered separately.
std::string copy_name_stem(std::string_view text, std::size_t limit) {
    return kept_characters(text, limit, [](char c) { return is_ascii_letter_or_digit(c) || c == '-'; });
}

std::string copy_name_extension(std::string_view text, std::size_t limit) {
    return kept_characters(text, limit, is_ascii_letter_or_digit);
}

}  // namespace zelvo::apps::house
