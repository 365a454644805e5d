/*
 * Filters copies of the house's records for an export and merges an imported document into a copy
 * of the records held, writing no file. The exclusions link the two directions:
 * build_exchange_transfer blanks the excluded fields and notes the choice in the document, and
 * merge_import reads that choice back so that keep_excluded can refill the blanks from the held
 * records. A field added to one side therefore needs its counterpart on the other. merge_import
 * works out the merged sizes first and merges only when they fit, so the two counting functions
 * must follow the same id rules as merge_records.
 */
#include "apps/house/house_transfer.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "apps/house/house_error.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

// Keeps the stored order; an id that no record names gives an empty list.
template <class Record>
std::vector<Record> of_item(const std::vector<Record>& records, std::string_view item_id) {
    std::vector<Record> kept;
    std::ranges::copy_if(records, std::back_inserter(kept),
                         [&](const Record& record) { return record.item_id == item_id; });
    return kept;
}

// These documents leave an export whole, not field by field. An import needs no refill for them: a
// held document whose id the import lacks is simply not touched.
bool is_private(const Attachment& attachment) {
    return attachment.role == DocumentRole::Invoice || attachment.role == DocumentRole::Warranty;
}

// The stored values of what the document left out, kept in the record replacing them.
void keep_excluded(HouseItem& imported, const HouseItem& held, const ExportExclusions& exclusions) {
    // Amount and currency are kept together, since a held amount beside an imported currency would
    // be a different price.
    if (exclusions.prices) {
        imported.purchase.price_cents = held.purchase.price_cents;
        imported.purchase.currency = held.purchase.currency;
    }
    if (exclusions.serial_numbers) imported.serial_number = held.serial_number;
}

void keep_excluded(Repair& imported, const Repair& held, const ExportExclusions& exclusions) {
    if (exclusions.prices) {
        imported.declared_cost_cents = held.declared_cost_cents;
        imported.currency = held.currency;
    }
    // The export blanked this link, so taking it as it came would detach the repair from its
    // contact.
    if (exclusions.contacts) imported.contact_id = held.contact_id;
}

// Chosen for record types with no excludable field; for items and repairs the plain overloads
// above win over the template.
template <class Record>
void keep_excluded(Record&, const Record&, const ExportExclusions&) {}

struct Counts {
    std::uint64_t added = 0;
    std::uint64_t updated = 0;
};

// Merges by id into `held`, in place. With held ids a, b, a and imported b, c, c: b replaces
// position 1, the first c is appended at position 3 and the second c replaces it, giving one added
// and two updated. The second a is never touched, as only the first record of an id is indexed.
template <class Record>
Counts merge_records(std::vector<Record>& held, const std::vector<Record>& imported,
                     const ExportExclusions& exclusions) {
    Counts counts;
    std::unordered_map<std::string, std::size_t> first_of_id;  // the position of the first record of each id
    first_of_id.reserve(held.size() + imported.size());
    for (std::size_t position = 0; position < held.size(); ++position)
        first_of_id.try_emplace(held[position].id, position);
    for (const Record& record : imported) {
        // The size before the append is the position the new record will take. Positions are kept
        // rather than pointers because push_back may move the records.
        const auto [found, appended] = first_of_id.try_emplace(record.id, held.size());
        if (appended) {
            held.push_back(record);
            ++counts.added;
            continue;
        }
        Record& replaced = held[found->second];
        // A copy, because the held values must still be readable in `replaced` while the excluded
        // fields are filled in.
        Record replacing = record;
        keep_excluded(replacing, replaced, exclusions);
        replaced = std::move(replacing);
        ++counts.updated;
    }
    return counts;
}

// How many items the merge leaves.
std::size_t merged_item_count(const std::vector<HouseItem>& held, const std::vector<HouseItem>& imported) {
    // Views into both lists, which must not change while the set is in use.
    std::unordered_set<std::string_view> ids;
    ids.reserve(held.size() + imported.size());
    for (const HouseItem& item : held) ids.insert(item.id);
    // Starts from the number of records, not of distinct ids, because the merge keeps held
    // duplicates: held a, a, b with imported b, c, c gives 4.
    std::size_t count = held.size();
    for (const HouseItem& item : imported) count += ids.insert(item.id).second ? 1 : 0;
    return count;
}

// Whether the merge leaves some item with more documents than it may hold: an imported document
// that replaces a held one moves to the item the document names.
bool merge_overfills_an_item(const std::vector<Attachment>& held, const std::vector<Attachment>& imported) {
    std::unordered_map<std::string_view, std::string_view> item_of_id;  // of the first document of each id
    std::unordered_map<std::string_view, std::size_t> per_item;
    item_of_id.reserve(held.size() + imported.size());
    for (const Attachment& attachment : held) {
        item_of_id.try_emplace(attachment.id, attachment.item_id);
        ++per_item[attachment.item_id];
    }
    for (const Attachment& attachment : imported) {
        const auto [found, appended] = item_of_id.try_emplace(attachment.id, attachment.item_id);
        if (!appended) {
            // Cannot pass below zero, since the document was counted on that item earlier. If item
            // x holds d1 and d2 and the import puts d1 on y, x drops to 1 and y rises by 1.
            --per_item[found->second];
            // Remembers the new item, so a second imported document with this id is taken off the
            // right one.
            found->second = attachment.item_id;
        }
        ++per_item[attachment.item_id];
    }
    // Judged on the final totals only, as an item may pass the limit midway and lose documents
    // later. Held items count too, so one already over the limit refuses the import even if the
    // document does not name it.
    return std::ranges::any_of(per_item, [](const auto& entry) { return entry.second > max_attachments_per_item; });
}

}  // namespace

HouseData select_item_export(const HouseData& data, std::string_view item_id) {
    HouseData selected{.attachments = of_item(data.attachments, item_id),
                       .maintenance_tasks = of_item(data.maintenance_tasks, item_id),
                       .maintenance_history = of_item(data.maintenance_history, item_id),
                       .repairs = of_item(data.repairs, item_id),
                       .contacts = data.contacts,
                       .loans = of_item(data.loans, item_id)};
    // Items are matched by their own id, the other records by item_id, so they are copied apart.
    std::ranges::copy_if(data.items, std::back_inserter(selected.items),
                         [&](const HouseItem& item) { return item.id == item_id; });
    return selected;
}

HouseTransfer build_exchange_transfer(HouseData data, const ExportExclusions& exclusions) {
    if (exclusions.private_documents) std::erase_if(data.attachments, is_private);
    for (HouseItem& item : data.items) {
        if (exclusions.prices) {
            item.purchase.price_cents.reset();
            item.purchase.currency.reset();
        }
        if (exclusions.serial_numbers) item.serial_number.reset();
    }
    for (Repair& repair : data.repairs) {
        if (exclusions.prices) {
            repair.declared_cost_cents.reset();
            repair.currency.reset();
        }
        // Goes together with clearing the contacts below; otherwise repairs would name contacts
        // the document does not carry.
        if (exclusions.contacts) repair.contact_id.reset();
    }
    if (exclusions.contacts) data.contacts.clear();
    HouseTransfer transfer{.exclusions = exclusions, .data = std::move(data)};
    const std::pair<bool, std::string_view> notes[] = {
        {exclusions.prices, texts::prices_excluded},
        {exclusions.serial_numbers, texts::serial_numbers_excluded},
        {exclusions.contacts, texts::contacts_excluded},
        {exclusions.private_documents, texts::private_documents_excluded}};
    for (const auto& [set, note] : notes)
        if (set) transfer.exclusion_notes.emplace_back(note);
    return transfer;
}

std::string format_money(std::int64_t cents, const std::optional<std::string>& currency) {
    // The magnitude as unsigned, so the most negative amount has one too.
    const std::uint64_t magnitude =
        cents < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    // The sign is written apart because the units alone can lose it: -5 cents has 0 units and must
    // read "-0,05".
    std::string text = cents < 0 ? "-" : "";
    text += std::to_string(magnitude / 100) + ",";
    const std::uint64_t hundredths = magnitude % 100;
    // Without the zero, 1205 cents would read "12,5" instead of "12,05".
    if (hundredths < 10) text += '0';
    text += std::to_string(hundredths);
    // Trimming only decides whether the currency is blank; it is appended untrimmed.
    if (currency && !trim_unicode_whitespace(*currency).empty()) text += " " + *currency;
    return text;
}

Message import_refusal_message(ImportRefusal refusal) {
    switch (refusal) {
        case ImportRefusal::WrongApplication: return Message::key("backend.house.exchange.thisFileIsNot");
        // Leaves the switch for the return after it, which also gives the function a result for a
        // value outside the enumeration.
        case ImportRefusal::NewerDocument: break;
        case ImportRefusal::TooManyItems: return HouseError::of(HouseError::Code::TooManyItems).message();
        case ImportRefusal::TooManyAttachments: return HouseError::of(HouseError::Code::TooManyAttachments).message();
    }
    return Message::fixed(i18n::translate_source_text(texts::newer_document));
}

std::expected<MergedImport, ImportRefusal> merge_import(const HouseData& current, const HouseTransfer& transfer) {
    if (transfer.app_id != house_app_id) return std::unexpected(ImportRefusal::WrongApplication);
    // Documents of the same or an older version pass.
    if (transfer.schema_version > transfer_schema_version) return std::unexpected(ImportRefusal::NewerDocument);
    const ExportExclusions& excluded = transfer.exclusions;
    const HouseData& imported = transfer.data;
    if (merged_item_count(current.items, imported.items) > max_items)
        return std::unexpected(ImportRefusal::TooManyItems);
    if (merge_overfills_an_item(current.attachments, imported.attachments))
        return std::unexpected(ImportRefusal::TooManyAttachments);
    // All merging happens on this copy; `current` stays as it was, and installing the result is
    // left to the caller.
    MergedImport merged{.data = current};
    HouseData& data = merged.data;
    ImportReport& report = merged.report;
    const Counts items = merge_records(data.items, imported.items, excluded);
    const Counts attachments = merge_records(data.attachments, imported.attachments, excluded);
    const Counts tasks = merge_records(data.maintenance_tasks, imported.maintenance_tasks, excluded);
    report.items_added = items.added;
    report.items_updated = items.updated;
    report.attachments_added = attachments.added;
    report.attachments_updated = attachments.updated;
    report.tasks_added = tasks.added;
    report.tasks_updated = tasks.updated;
    // From here on only additions are reported, though records with a known id are replaced in
    // these collections too.
    report.history_added = merge_records(data.maintenance_history, imported.maintenance_history, excluded).added;
    report.repairs_added = merge_records(data.repairs, imported.repairs, excluded).added;
    report.contacts_added = merge_records(data.contacts, imported.contacts, excluded).added;
    report.loans_added = merge_records(data.loans, imported.loans, excluded).added;
    report.moving_lists_added = merge_records(data.moving_lists, imported.moving_lists, excluded).added;
    // An export without contacts carries an empty list, so the merge leaves the held ones alone;
    // with none held there is nothing to mention.
    if (excluded.contacts && !current.contacts.empty())
        report.preserved_because_excluded.push_back(i18n::translate("backend.house.exchange.currentContactsWereKept"));
    if (excluded.private_documents)
        report.preserved_because_excluded.push_back(i18n::translate_source_text(texts::private_documents_kept));
    return merged;
}

}  // namespace zelvo::apps::house
