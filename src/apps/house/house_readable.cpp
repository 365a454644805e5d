/*
 * Renders a house transfer as plain text by appending lines to one buffer, which is moved out at
 * the end. Each item prints its own fields, then scans the whole document, task and repair
 * collections for records carrying its id. Those sections keep the collections' order, and a
 * record whose id matches no item is not printed.
 */
#include "apps/house/house_readable.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "apps/house/house_due_dates.hpp"
#include "apps/house/house_model_texts.hpp"
#include "apps/house/house_transfer.hpp"
#include "apps/house/house_views.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

using i18n::translate;
using i18n::translate_with;

constexpr std::string_view section_rule = "------------------------------------------------";

// Buffer the helpers below append to in turn, so the order of their calls is the order of the
// text.
class Lines {
public:
    void add(std::string_view line) {
        text_ += line;
        text_ += '\n';
    }
    void blank() { text_ += '\n'; }
    // "  <label>: <value>" for a value that is not blank; nothing otherwise.
    void field(std::string_view label_key, const std::optional<std::string>& value) {
        // Trimming serves the test alone: a value of spaces is skipped, while " Oak " prints with
        // its spaces.
        if (!value || trim_unicode_whitespace(*value).empty()) return;
        add("  " + translate(label_key) + ": " + *value);
    }
    // Moves the text out, so it belongs after the last line is added.
    [[nodiscard]] std::string take() { return std::move(text_); }

private:
    std::string text_;
};

void add_documents(Lines& lines, const HouseItem& item, const HouseData& data) {
    bool headed = false;
    for (const Attachment& attachment : data.attachments) {
        if (attachment.item_id != item.id) continue;
        // `exchange` returns the old flag and sets it, so the heading comes before the first match
        // and an item with no documents gets none.
        if (!std::exchange(headed, true)) lines.add("  " + translate("backend.house.readable.documents") + ":");
        lines.add("    - " + attachment.label + " (" + role_label(attachment.role) + ", " +
                  mode_label(attachment.mode) + ")");
    }
}

void add_maintenance(Lines& lines, const HouseItem& item, const HouseData& data) {
    bool headed = false;
    for (const MaintenanceTask& task : data.maintenance_tasks) {
        if (task.item_id != item.id) continue;
        if (!std::exchange(headed, true)) lines.add("  " + translate("backend.house.readable.maintenance") + ":");
        // The date is worked out from the task at each rendering; a task without one still gets
        // its line, with the "no scheduled date" text in its place.
        const auto due = next_due(task);
        const std::string next = due ? due->text_in_locale() : translate("backend.house.exchange.noScheduledDate");
        lines.add("    " + translate_with(
                               "backend.house.exchange.next",
                               {{"name", task.name}, {"rule", describe_maintenance_rule(task.rule)}, {"next", next}}));
        // Indented deeper than the task's line, so that each consumable reads as part of the task
        // above it.
        for (const Consumable& consumable : task.consumables)
            lines.add("        " + translate_with("backend.house.exchange.consumable", {{"name", consumable.name}}));
    }
}

void add_repairs(Lines& lines, const HouseItem& item, const HouseData& data) {
    bool headed = false;
    for (const Repair& repair : data.repairs) {
        if (repair.item_id != item.id) continue;
        if (!std::exchange(headed, true)) lines.add("  " + translate("backend.house.readable.repairs") + ":");
        std::string line = "    - " + repair.summary + " (" + repair.occurred_on.text_in_locale() + ")";
        // Tests presence, not amount: a declared cost of 0 is printed, an absent one adds nothing.
        // The currency may be absent even when the cost is set.
        if (repair.declared_cost_cents)
            line += "; " + translate_with("backend.house.readable.declaredCost",
                                          {{"cost", format_money(*repair.declared_cost_cents, repair.currency)}});
        lines.add(line);
    }
}

// Scans three collections for one item, so the time for a whole inventory grows with items times
// records.
void add_item(Lines& lines, const HouseItem& item, const HouseData& data) {
    lines.blank();
    lines.add(section_rule);
    lines.add(item.name);
    lines.field("backend.house.readable.category", item.category);
    lines.field("backend.house.readable.room", item.room);
    lines.field("backend.house.readable.brand", item.brand);
    lines.field("backend.house.readable.model", item.model);
    lines.field("backend.house.readable.serialNumber", item.serial_number);
    lines.field("backend.house.readable.supplier", item.purchase.supplier);
    const PurchaseRecord& purchase = item.purchase;
    // Dates and prices need formatting first, so they bypass `field` and are tested for presence
    // here; a price of 0 still gets its line.
    if (purchase.purchase_date)
        lines.add("  " + translate("backend.house.readable.purchaseDate") + ": " +
                  purchase.purchase_date->text_in_locale());
    if (purchase.price_cents)
        lines.add("  " + translate_with("backend.house.exchange.price",
                                        {{"asDeref", format_money(*purchase.price_cents, purchase.currency)}}));
    if (purchase.coverage_until)
        lines.add("  " + translate_with("backend.house.exchange.indicatedCoverageDateZelvo",
                                        {{"date", purchase.coverage_until->text_in_locale()}}));
    lines.field("backend.house.readable.notes", item.notes);
    add_documents(lines, item, data);
    add_maintenance(lines, item, data);
    add_repairs(lines, item, data);
}

}  // namespace

// Sections that depend on content, the exclusions and the moving lists, bring their own blank line
// and heading, so leaving one out leaves no gap.
std::string render_readable_inventory(const HouseTransfer& transfer) {
    const HouseData& data = transfer.data;
    const ExportExclusions& excluded = transfer.exclusions;
    Lines lines;
    const std::string title =
        translate("catalogue.house.name") + " \u2014 " + translate("backend.house.readable.inventory");
    lines.add(title);
    // Counts characters rather than bytes, as the dash takes three bytes in UTF-8: "House —
    // Inventory" is 17 characters but 19 bytes, and gets 17 signs.
    lines.add(std::string(count_characters(title), '='));
    lines.blank();
    lines.add(translate("backend.house.readable.intro"));
    // The notes are printed under this condition alone; with all four flags off, `exclusion_notes`
    // is not read.
    if (excluded.prices || excluded.serial_numbers || excluded.contacts || excluded.private_documents) {
        lines.blank();
        lines.add(translate("backend.house.readable.excludedFields"));
        for (const std::string& note : transfer.exclusion_notes) lines.add("  - " + i18n::translate_source_text(note));
    }
    lines.blank();
    // Written for an empty inventory too, with a count of 0.
    lines.add(translate_with("backend.house.readable.items", {{"count", std::to_string(data.items.size())}}));
    for (const HouseItem& item : data.items) add_item(lines, item, data);
    if (!data.moving_lists.empty()) {
        lines.blank();
        lines.add(section_rule);
        lines.add(translate("backend.house.readable.movingLists"));
        // The count is the number of ids held, so an item listed twice counts twice: a, a, b gives
        // 3.
        for (const MovingList& list : data.moving_lists)
            lines.add("  " + translate_with("backend.house.readable.listItems",
                                            {{"name", list.name}, {"count", std::to_string(list.item_ids.size())}}));
    }
    return lines.take();
}

}  // namespace zelvo::apps::house
