/*
 * Converts maintenance rules between their flat struct and the tagged union used in JSON, and
 * instantiates the record templates for the types listed in one include file. Reading and writing
 * both go through a variant whose index equals the unit's number.
 */
#include "apps/house/house_records.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "apps/house/house_json.hpp"
#include "apps/shared/record_json_definitions.hpp"
#include "core/json_adjacent.hpp"

namespace zelvo::apps::house {

namespace {

// The rule as the adjacently tagged union it is written as: the count of each counted unit, in
// RuleUnit's order, and no count for "manual".
using RuleForm = std::variant<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::monostate>;

// Names follow the variant's alternatives; reordering one without the other, or without RuleUnit,
// would turn one unit into another.
constexpr json::AdjacentTags<5> rule_tags{"MaintenanceRule",
                                          {"days", "weeks", "months", "years", "manual"},
                                          {"Days", "Weeks", "Months", "Years", "Manual"},
                                          "unit",
                                          "every"};

template <std::size_t... I>
RuleForm rule_form(const MaintenanceRule& rule, std::index_sequence<I...>) {
    // Starts as manual, and the fold replaces it when the unit is one of 0 to 3. For {Weeks, 2}, I
    // = 1 matches and alternative 1 holds 2. The index must be explicit because four alternatives
    // share one type.
    RuleForm form(std::in_place_index<4>);  // manual
    ((static_cast<std::size_t>(rule.unit) == I ? (void)(form = RuleForm(std::in_place_index<I>, rule.every)) : void()),
     ...);
    return form;
}

}  // namespace

std::expected<MaintenanceRule, json::ReadError> json_read(json::For<MaintenanceRule>, const json::Node& node) {
    auto form = json::read_adjacent<RuleForm>(node, rule_tags);
    if (!form) return std::unexpected(std::move(form).error());
    // Index 1 becomes Weeks; `every` stays 0 unless the visit below finds a count, so manual keeps
    // 0.
    MaintenanceRule rule{static_cast<RuleUnit>(form->index()), 0};
    std::visit(
        [&]<class Count>(const Count& count) {
            if constexpr (std::is_same_v<Count, std::uint32_t>) rule.every = count;
        },
        *form);
    return rule;
}

json::Value json_write(json::For<MaintenanceRule>, const MaintenanceRule& rule) {
    return json::write_adjacent(rule_form(rule, std::make_index_sequence<4>{}), rule_tags);
}

template <class Record>
std::string record_text(const Record& record) {
    return compact_text(json::to_value(record));
}

// The template's body is visible here alone, so each listed type is instantiated for callers
// elsewhere to link.
#define ZV_HOUSE_RECORD(Record) template std::string record_text<Record>(const Record&);
#include "apps/house/house_record_types.inc"
#undef ZV_HOUSE_RECORD

}  // namespace zelvo::apps::house

namespace zelvo::apps {

// The same list again, in the namespace that encloses these two templates, as explicit
// instantiation requires.
#define ZV_HOUSE_RECORD(Record)                                                                              \
    template std::expected<house::Record, std::string> read_record_value<house::Record>(const json::Value&); \
    template json::Value to_record_value<house::Record>(const house::Record&);
#include "apps/house/house_record_types.inc"
#undef ZV_HOUSE_RECORD

}  // namespace zelvo::apps
