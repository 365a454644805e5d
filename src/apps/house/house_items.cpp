/*
 * Answers the requests on the house's items: opening the inventory, searching, showing one item,
 * saving and deleting. The reading functions lock the inventory, require it to be open and return
 * copies or views built under that lock. save_item and delete_item instead lock at the revision
 * the caller last saw, write through HouseState, advance the revision and build the overview
 * before the lock goes. The functions templated on Overview do the same work for either result
 * type.
 */
#include "apps/house/house_items.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "apps/house/house_attachments.hpp"
#include "apps/house/house_due_dates.hpp"
#include "apps/house/house_model_texts.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "core/text_case.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::house {

namespace {

using Code = HouseError::Code;

// The item's text a query is looked for in: its name and its present texts, space-separated,
// lowercased.
std::string search_text(const HouseItem& item) {
    std::string text = item.name;
    // Absent fields add neither text nor a space. Because the texts are joined, a query can match
    // across two of them: the name "Drill" with the category "Tools" gives "drill tools", in which
    // "ll to" is found.
    for (const auto* field : {&item.category, &item.room, &item.brand, &item.model, &item.serial_number, &item.notes,
                              &item.purchase.supplier}) {
        if (!*field) continue;
        text += ' ';
        text += **field;
    }
    // search_items lowercases its query with the same function; the two must stay alike for letter
    // case not to matter.
    return unicode_lower(text);
}

// A filter that is not set lets everything through. One that is set must match exactly, including
// case, so "Kitchen" rejects "kitchen" as well as an item without a value.
bool in_place(const std::optional<std::string>& wanted, const std::optional<std::string>& value) {
    return !wanted || value == wanted;
}

// Copies the records whose item_id matches, in stored order; an item without any gives an empty
// list.
template <class Record>
std::vector<Record> of_item(const std::vector<Record>& records, const std::string& item_id) {
    std::vector<Record> kept;
    std::ranges::copy_if(records, std::back_inserter(kept),
                         [&](const Record& record) { return record.item_id == item_id; });
    return kept;
}

// The counterpart of of_item for deletion. It needs a record with a single item_id, which is why
// write_without_item treats the items and the moving lists separately.
template <class Record>
std::vector<Record> without_item(const std::vector<Record>& records, const std::string& item_id) {
    std::vector<Record> kept;
    std::ranges::copy_if(records, std::back_inserter(kept),
                         [&](const Record& record) { return record.item_id != item_id; });
    return kept;
}

// Reports a state for each purchase field: Unknown when it was marked as not indicated, otherwise
// UserEntered. No other state is produced here.
std::vector<ProvenanceEntry> provenance_of(const HouseItem& item) {
    std::vector<ProvenanceEntry> entries;
    for (const ProvenanceField& field : purchase_provenance_fields(item))
        entries.push_back(
            {std::string(field.name), field.not_indicated ? ProvenanceState::Unknown : ProvenanceState::UserEntered});
    return entries;
}

// Null when no item has the id. The pointer leads into data.items, so it holds only while the lock
// is kept and that vector is not changed.
HouseItem* find_item(HouseData& data, const std::string& id) {
    const auto found = std::ranges::find(data.items, id, &HouseItem::id);
    return found == data.items.end() ? nullptr : &*found;
}

// The item's fields trimmed and checked for length, in the order of their checks.
HouseResult<HouseItem> edited_item(const ItemInput& input) {
    // Trimmed before it is tested, so a name of nothing but whitespace is refused as missing and
    // surrounding blanks do not count towards the length.
    const std::string_view name = trim_unicode_whitespace(input.name);
    if (name.empty()) return std::unexpected(HouseError::of(Code::NameRequired));
    // The id and both timestamps are not set here; save_item fills them in, as they depend on
    // whether the item is new.
    HouseItem item{.name = std::string(name),
                   .category = trim_optional_text(input.category),
                   .room = trim_optional_text(input.room),
                   .brand = trim_optional_text(input.brand),
                   .model = trim_optional_text(input.model),
                   .serial_number = trim_optional_text(input.serial_number),
                   .notes = trim_optional_text(input.notes),
                   .purchase = {.supplier = trim_optional_text(input.supplier),
                                .purchase_date = input.purchase_date,
                                .price_cents = input.price_cents,
                                .currency = trim_optional_text(input.currency),
                                .coverage_until = input.coverage_until,
                                .coverage_note = trim_optional_text(input.coverage_note)}};
    // Points at the trimmed values in item, not at the input. The order decides which error is
    // reported: with both room and brand too long, the room is named.
    const std::pair<const std::optional<std::string>*, std::string_view> short_fields[] = {
        {&item.category, field_keys::category},
        {&item.room, field_keys::room},
        {&item.brand, field_keys::brand},
        {&item.model, field_keys::model},
        {&item.serial_number, field_keys::serial_number},
        {&item.purchase.supplier, field_keys::supplier}};
    // A text of exactly max_short_text characters passes. The limit applies to the result of
    // count_characters, not to the string's size in bytes.
    if (count_characters(item.name) > max_short_text)
        return std::unexpected(HouseError::field_too_long(field_keys::name));
    for (const auto& [text, key] : short_fields)
        if (*text && count_characters(**text) > max_short_text) return std::unexpected(HouseError::field_too_long(key));
    if (item.notes && count_characters(*item.notes) > max_long_text)
        return std::unexpected(HouseError::field_too_long(field_keys::notes));
    if (item.purchase.coverage_note && count_characters(*item.purchase.coverage_note) > max_long_text)
        return std::unexpected(HouseError::field_too_long(field_keys::coverage_note));
    return item;
}

// The wording follows the chosen disposal alone, not the number of copies deleted, so it reads the
// same for an item without attachments.
std::string removal_sentence(InternalCopyDisposal disposal) {
    const std::string copies = i18n::translate(disposal == InternalCopyDisposal::DeleteInternalCopies
                                                   ? "backend.text.houseAttachments.asCopiasQueO"
                                                   : "backend.text.houseAttachments.asCopiasQueO2");
    return i18n::translate_with("backend.house.commands.itemAndRecordsRemoved", {{"copies", copies}});
}

// Writes the inventory without the item, collection after collection; the first failing
// write ends it, those before it staying written.
HouseResult<void> write_without_item(const HouseState& state, HouseInventory& inventory, const std::string& item_id) {
    // Refers to the live inventory, so each filtered list is computed from its collection before
    // that collection is written. item_id should not refer to the stored item's own id, since the
    // items are written first and the id is still needed afterwards.
    const HouseData& data = inventory.data;
    std::vector<HouseItem> items;
    std::ranges::copy_if(data.items, std::back_inserter(items),
                         [&](const HouseItem& item) { return item.id != item_id; });
    std::vector<MovingList> moving_lists = data.moving_lists;
    // Removes each occurrence of the id but keeps the list itself, even when nothing remains in
    // it.
    for (MovingList& list : moving_lists) std::erase(list.item_ids, item_id);
    TRY_VOID(state.write(inventory, collections::items, std::move(items)));
    TRY_VOID(state.write(inventory, collections::attachments, without_item(data.attachments, item_id)));
    TRY_VOID(state.write(inventory, collections::maintenance_tasks, without_item(data.maintenance_tasks, item_id)));
    TRY_VOID(state.write(inventory, collections::maintenance_history, without_item(data.maintenance_history, item_id)));
    TRY_VOID(state.write(inventory, collections::repairs, without_item(data.repairs, item_id)));
    TRY_VOID(state.write(inventory, collections::loans, without_item(data.loans, item_id)));
    return state.write(inventory, collections::moving_lists, std::move(moving_lists));
}

}  // namespace

// Opens the inventory, then locks it in a second step. What state.open returned goes into the
// overview as skipped, which the overview of save_item is built without.
template <class Overview>
HouseResult<Overview> open_house(HouseState& state, const OpenRequest& request) {
    const std::uint64_t skipped = TRY(state.open(request.today));
    auto guard = TRY(state.lock_inventory());
    // The lock is taken only after open has returned, so the presence of an inventory is tested
    // again and not assumed.
    if (!guard->has_value()) return std::unexpected(HouseError::of(Code::NotOpened));
    return overview_as<Overview>(**guard, skipped);
}
// The template's body is in this source file, so callers elsewhere can link only against the types
// instantiated here; another overview type needs its own line.
template HouseResult<HouseOverview> open_house(HouseState&, const OpenRequest&);
template HouseResult<WrittenOverview> open_house(HouseState&, const OpenRequest&);

HouseResult<std::vector<ItemSummary>> search_items(HouseState& state, const SearchRequest& request) {
    auto guard = TRY(state.lock_inventory());
    if (!guard->has_value()) return std::unexpected(HouseError::of(Code::NotOpened));
    // A query of only whitespace becomes empty and then filters nothing, leaving just the room and
    // category filters.
    const std::string query = unicode_lower(trim_unicode_whitespace(request.query));
    const std::vector<HouseItem>& items = (*guard)->data.items;
    // Built for the entire inventory at once; the loop relies on summaries[at] belonging to
    // items[at], so both must keep the same order and length.
    std::vector<ItemSummary> summaries = item_summaries((*guard)->data);
    std::vector<ItemSummary> found;
    for (std::size_t at = 0; at < items.size(); ++at) {
        const HouseItem& item = items[at];
        // An empty query would be found in any text; testing it first saves building the search
        // text for each item.
        if (!query.empty() && search_text(item).find(query) == std::string::npos) continue;
        if (!in_place(request.room, item.room) || !in_place(request.category, item.category)) continue;
        // Each index is visited once, so the summary can be moved out instead of copied.
        found.push_back(std::move(summaries[at]));
    }
    return found;
}

HouseResult<ItemDetail> item_detail(HouseState& state, const ItemDetailRequest& request) {
    auto guard = TRY(state.lock_inventory());
    if (!guard->has_value()) return std::unexpected(HouseError::of(Code::NotOpened));
    HouseData& data = (*guard)->data;
    const HouseItem* item = find_item(data, request.item_id);
    if (item == nullptr) return std::unexpected(HouseError::of(Code::ItemMissing));
    // Everything is copied into the detail, so it stays valid after the lock is released on
    // return.
    ItemDetail detail{.item = *item,
                      .coverage = coverage_view(item->purchase),
                      .provenance = provenance_of(*item),
                      .history = of_item(data.maintenance_history, item->id),
                      .repairs = of_item(data.repairs, item->id),
                      .loans = of_item(data.loans, item->id)};
    // Attachments and maintenance tasks are shown as views, so they are converted one by one where
    // history, repairs and loans are copied by of_item.
    for (const Attachment& attachment : data.attachments)
        if (attachment.item_id == item->id) detail.attachments.push_back(build_attachment_view(attachment));
    // The view is computed against the request's date, not against a clock read here.
    for (const MaintenanceTask& task : data.maintenance_tasks)
        if (task.item_id == item->id) detail.maintenance.push_back(build_maintenance_view(task, request.today));
    return detail;
}

// Without an id in the request a new item is created, with one the stored item is replaced. The
// record is built from the input alone, so an optional field left out of an edit becomes absent
// and does not keep its earlier value.
template <class Overview>
HouseResult<Overview> save_item(HouseState& state, const SaveItemRequest& request) {
    // Checked before the lock is taken, so faulty input is reported even when the revision is out
    // of date as well.
    HouseItem edited = TRY(edited_item(request.item));
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    const std::vector<HouseItem>& items = inventory.data.items;
    if (!request.item.id) {
        // The limit concerns new items only: with max_items stored, a further one is refused while
        // the existing ones can still be edited.
        if (items.size() >= max_items) return std::unexpected(HouseError::of(Code::TooManyItems));
        edited.id = TRY(state.new_record_id("item"));
        edited.created_at_ms = edited.updated_at_ms = request.now_ms;
    } else {
        const auto found = std::ranges::find(items, *request.item.id, &HouseItem::id);
        if (found == items.end()) return std::unexpected(HouseError::of(Code::ItemMissing));
        edited.id = found->id;
        // The edited record knows nothing of the stored one, so the creation time has to be
        // carried over or an edit would lose it.
        edited.created_at_ms = found->created_at_ms;
        edited.updated_at_ms = request.now_ms;
    }
    TRY_VOID(state.write_one(inventory, collections::items, std::move(edited)));
    advance_revision(inventory);
    return overview_as<Overview>(inventory);
}
template HouseResult<HouseOverview> save_item(HouseState&, const SaveItemRequest&);
template HouseResult<WrittenOverview> save_item(HouseState&, const SaveItemRequest&);

HouseResult<ItemRemoval> delete_item(HouseState& state, const DeleteItemRequest& request) {
    auto guard = TRY(state.lock_at_revision(request.revision));
    HouseInventory& inventory = **guard;
    // Comes before any file is touched, so an unknown id releases nothing.
    if (find_item(inventory.data, request.item_id) == nullptr)
        return std::unexpected(HouseError::of(Code::ItemMissing));
    ItemRemoval removal;
    const std::filesystem::path attachments_folder = state.attachments_folder();
    // The files are released before the records are written: when one fails, the deletion ends
    // there and the item and its attachments are still recorded.
    for (const Attachment& attachment : of_item(inventory.data.attachments, request.item_id)) {
        auto released = release_attachment_file(attachment, request.internal_copies, attachments_folder);
        if (!released) return std::unexpected(HouseError::disk(released.error()));
        ++removal.removed_attachments;
        // Counted apart from the attachments, as not each release frees an internal copy: three
        // attachments of which two had one released give 3 removed and 2 deleted.
        if (released->internal_copy_released) ++removal.deleted_internal_copies;
    }
    TRY_VOID(write_without_item(state, inventory, request.item_id));
    advance_revision(inventory);
    removal.sentence = removal_sentence(request.internal_copies);
    // Built after the writes and the new revision, so the caller can use the snapshot for its next
    // request.
    removal.snapshot = build_overview(inventory);
    return removal;
}

}  // namespace zelvo::apps::house
