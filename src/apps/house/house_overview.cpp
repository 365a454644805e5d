/*
 * Builds the inventory's overview either as a fresh value computed from all records, or as JSON
 * text joined from cached pieces. For the text, the change calls mostly just mark pieces as stale
 * and keep the room and category counts; written then rewrites the stale pieces and joins
 * everything. Each change to the records therefore has to be reported through those calls, or the
 * text falls out of step with the data. Items are cached by position, and the all_stale_ flag
 * overrides the finer marks whenever a full rewrite is needed.
 */
#include "apps/house/house_overview.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "apps/house/house_due_dates.hpp"
#include "apps/house/house_state.hpp"

namespace zelvo::apps::house {

namespace {

// Applies to each task separately, so the upcoming list as a whole grows with the number of tasks.
constexpr std::size_t occurrences_per_task = 3;

ItemSummary summary_of(const HouseItem& item) {
    return ItemSummary{.id = item.id,
                       .name = item.name,
                       .category = item.category,
                       .room = item.room,
                       .brand = item.brand,
                       .model = item.model};
}

// Counts each document, task and loan into the summary `summary_for(item id)` gives (a record
// whose item has none is left out).
template <class SummaryFor>
void count_item_records(const HouseData& data, SummaryFor summary_for) {
    for (const Attachment& attachment : data.attachments)
        if (ItemSummary* summary = summary_for(attachment.item_id)) ++summary->attachment_count;
    // A task without a due date still counts towards maintenance_count. Of the dates that exist
    // the earliest wins, so 5 May followed by 2 May leaves 2 May.
    for (const MaintenanceTask& task : data.maintenance_tasks) {
        ItemSummary* summary = summary_for(task.item_id);
        if (summary == nullptr) continue;
        ++summary->maintenance_count;
        const auto due = next_due(task);
        if (due && (!summary->next_maintenance || *due < *summary->next_maintenance)) summary->next_maintenance = *due;
    }
    for (const Loan& loan : data.loans) {
        ItemSummary* summary = summary_for(loan.item_id);
        // The first loan in stored order that has not been returned gives the borrower; later open
        // loans do not replace it.
        if (summary != nullptr && !loan.returned_on && !summary->open_loan) summary->open_loan = loan.borrower;
    }
}

// Ids of one kind share their length and most of their bytes, but seldom their last one: it
// tells most of them apart before the whole is compared.
bool same_id(std::string_view a, std::string_view b) {
    // The empty test keeps back() from being called on an empty id.
    return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
}

// The first item with the id.
std::vector<HouseItem>::const_iterator find_item(const std::vector<HouseItem>& items, std::string_view id) {
    return std::ranges::find_if(items, [&](const HouseItem& item) { return same_id(item.id, id); });
}

// The summary of the item at `at`; the records of an id count for the first item that has it.
ItemSummary summary_at(const HouseData& data, std::size_t at) {
    const HouseItem& item = data.items[at];
    ItemSummary summary = summary_of(item);
    // A later item with a repeated id gets zero counts, which matches what item_summaries does
    // through try_emplace.
    if (find_item(data.items, item.id) != data.items.begin() + static_cast<std::ptrdiff_t>(at)) return summary;
    // Walks every attachment, task and loan for a single item, which is why refresh_items avoids
    // this path when the counts are known or everything is stale.
    count_item_records(data,
                       [&](const std::string& item_id) { return same_id(item_id, item.id) ? &summary : nullptr; });
    return summary;
}

// Each value of the field once, ascending by bytes.
std::vector<std::string_view> distinct_sorted(const std::vector<HouseItem>& items,
                                              std::optional<std::string> HouseItem::*field) {
    // The views point into the items' own strings, so they hold only while the items stay
    // unchanged.
    std::vector<std::string_view> values;
    for (const HouseItem& item : items)
        if (const auto& value = item.*field) values.emplace_back(*value);
    // Sorting has to come first, because unique only drops neighbours that are equal.
    std::ranges::sort(values);
    values.erase(std::ranges::unique(values).begin(), values.end());
    return values;
}

std::vector<std::string> owned(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

std::vector<MaintenanceOccurrence> upcoming_of(const HouseInventory& inventory) {
    std::vector<MaintenanceOccurrence> upcoming;
    for (const MaintenanceTask& task : inventory.data.maintenance_tasks)
        std::ranges::move(list_occurrences(task, inventory.today, occurrences_per_task), std::back_inserter(upcoming));
    // A stable sort keeps occurrences on the same date in the order of their tasks.
    std::ranges::stable_sort(upcoming, {}, &MaintenanceOccurrence::date);
    return upcoming;
}

std::vector<Loan> open_loans_of(const HouseData& data) {
    std::vector<Loan> open;
    std::ranges::copy_if(data.loans, std::back_inserter(open), [](const Loan& loan) { return !loan.returned_on; });
    return open;
}

// `value` written into `text`; false with `error` when it does not write.
template <class T>
bool write_piece(const T& value, std::string& text, std::string& error) {
    // The text is replaced only on success, so a failed write leaves the previous piece in place.
    auto written = json::to_text(value);
    if (!written) {
        error = std::move(written).error();
        return false;
    }
    text = std::move(*written);
    return true;
}

}  // namespace

std::vector<ItemSummary> item_summaries(const HouseData& data) {
    std::vector<ItemSummary> summaries;
    summaries.reserve(data.items.size());
    // Maps each id to a position in summaries. The keys are views of the ids in data, which does
    // not change during the call.
    std::unordered_map<std::string_view, std::size_t> at;
    for (const HouseItem& item : data.items) {
        // try_emplace keeps the position already stored, so records of a repeated id go to its
        // first item.
        at.try_emplace(item.id, summaries.size());
        summaries.push_back(summary_of(item));
    }
    // Handing out pointers into summaries works because the vector no longer grows at this point.
    count_item_records(data, [&](const std::string& item_id) -> ItemSummary* {
        const auto found = at.find(item_id);
        return found == at.end() ? nullptr : &summaries[found->second];
    });
    return summaries;
}

// The count of undecodable records is not known here; callers set it afterwards.
HouseOverview build_overview(const HouseInventory& inventory) {
    const HouseData& data = inventory.data;
    return HouseOverview{.revision = inventory.revision,
                         .items = item_summaries(data),
                         .rooms = owned(distinct_sorted(data.items, &HouseItem::room)),
                         .categories = owned(distinct_sorted(data.items, &HouseItem::category)),
                         .upcoming = upcoming_of(inventory),
                         .open_loans = open_loans_of(data),
                         .contacts = data.contacts,
                         .moving_lists = data.moving_lists};
}

template <>
HouseOverview overview_as<HouseOverview>(HouseInventory& inventory, std::uint64_t undecodable_records) {
    HouseOverview overview = build_overview(inventory);
    overview.undecodable_records = undecodable_records;
    return overview;
}

template <>
WrittenOverview overview_as<WrittenOverview>(HouseInventory& inventory, std::uint64_t undecodable_records) {
    return inventory.overview.written(inventory, undecodable_records);
}

// The text lists each name once, so it goes stale only when a name is new. With two items in one
// room, a third just raises the count from 2 to 3.
void OverviewPieces::Groups::add(const std::optional<std::string>& value) {
    if (!value) return;
    const auto [found, added] = counts.try_emplace(*value, 0);
    ++found->second;
    stale = stale || added;
}

void OverviewPieces::Groups::remove(const std::optional<std::string>& value) {
    if (!value) return;
    const auto found = counts.find(*value);
    // The decrement happens inside the condition. Going from 2 to 1 keeps the name and its text;
    // going from 1 to 0 falls through to the erase. An absent value or an unknown name changes
    // nothing.
    if (found == counts.end() || --found->second > 0) return;
    counts.erase(found);
    stale = true;
}

// Takes a null `before` for a new item. The group counts are updated even when everything is
// stale; refresh_groups then counts them afresh.
void OverviewPieces::item_changed(std::size_t at, const HouseItem* before, const HouseItem& after) {
    // Past this many marks a full rewrite replaces the single ones, which also bounds the lists.
    if (stale_at_.size() + fields_stale_at_.size() >= most_stale) all_changed();
    // With the id unchanged, the item's records are still the same ones and their counts can be
    // reused; a new item or a changed id needs a count.
    if (!all_stale_) (before != nullptr && before->id == after.id ? fields_stale_at_ : stale_at_).push_back(at);
    if (before != nullptr) {
        rooms_.remove(before->room);
        categories_.remove(before->category);
    }
    rooms_.add(after.room);
    categories_.add(after.category);
}

// For a change to an item's attachments, tasks or loans. The id is kept rather than a position,
// and is looked up only at the next refresh.
void OverviewPieces::item_records_changed(std::string_view item_id) {
    if (stale_ids_.size() >= most_stale) all_changed();
    if (!all_stale_ && std::ranges::find(stale_ids_, item_id) == stale_ids_.end()) stale_ids_.emplace_back(item_id);
}

void OverviewPieces::list_changed(List list) { list_stale_[static_cast<std::size_t>(list)] = true; }

// The single marks are dropped because the full rewrite covers them. The list flags can stay, as
// all_stale_ overrides them.
void OverviewPieces::all_changed() {
    all_stale_ = true;
    stale_at_.clear();
    fields_stale_at_.clear();
    stale_ids_.clear();
}

bool OverviewPieces::write_item(const ItemSummary& summary, std::size_t at, std::string& error) {
    // The counts are remembered beside the text so that a later change to the item's own fields
    // can reuse them.
    counted_[at] = {summary.attachment_count, summary.maintenance_count, summary.open_loan, summary.next_maintenance};
    return write_piece(summary, items_[at], error);
}

bool OverviewPieces::refresh_items(const HouseData& data, std::string& error) {
    const std::vector<HouseItem>& items = data.items;
    // The marks are taken out and then cleared, since a moved-from vector has no specified
    // content. They are not put back on failure; written makes everything stale instead.
    std::vector<std::size_t> stale = std::move(stale_at_);
    std::vector<std::size_t> fields_stale = std::move(fields_stale_at_);
    stale_at_.clear();
    fields_stale_at_.clear();
    // After a removal the later items have moved down, so pieces cached by position no longer
    // belong to them.
    if (items.size() < items_.size()) all_stale_ = true;
    // An id without an item is skipped, since there is no summary to rewrite.
    for (const std::string& id : stale_ids_) {
        const auto found = find_item(items, id);
        if (found != items.end()) stale.push_back(static_cast<std::size_t>(found - items.begin()));
    }
    stale_ids_.clear();
    // Positions past the cached end have no text yet. This must run before the resize, which
    // erases the difference: with 3 cached and 5 items, positions 3 and 4 are added.
    for (std::size_t at = items_.size(); at < items.size(); ++at) stale.push_back(at);
    items_.resize(items.size());
    counted_.resize(items.size());
    // item_summaries counts all items in one pass over the records, instead of one pass for each
    // item.
    if (all_stale_) {
        std::vector<ItemSummary> summaries = item_summaries(data);
        for (std::size_t at = 0; at < summaries.size(); ++at)
            if (!write_item(summaries[at], at, error)) return false;
        return true;
    }
    // An item changed in its own fields keeps the counts of its records, which need no count
    // over every record again; one whose records changed too is counted below.
    for (const std::size_t at : fields_stale) {
        if (at >= items.size()) continue;
        ItemSummary summary = summary_of(items[at]);
        const Counted& counted = counted_[at];
        summary.attachment_count = counted.attachment_count;
        summary.maintenance_count = counted.maintenance_count;
        summary.open_loan = counted.open_loan;
        summary.next_maintenance = counted.next_maintenance;
        if (!write_item(summary, at, error)) return false;
    }
    // Runs after the loop above so that, for a position in both lists, the fresh count overwrites
    // the reused one.
    for (const std::size_t at : stale)
        if (at < items.size() && !write_item(summary_at(data, at), at, error)) return false;
    return true;
}

bool OverviewPieces::refresh_groups(const std::vector<HouseItem>& items, std::string& error) {
    if (all_stale_) {
        // The count starts from empty groups; adding to the old ones would count the items twice.
        rooms_ = {};
        categories_ = {};
        for (const HouseItem& item : items) {
            rooms_.add(item.room);
            categories_.add(item.category);
        }
    }
    for (Groups* groups : {&rooms_, &categories_}) {
        if (!groups->stale) continue;
        // The names go out in the order of the map, which has to be ascending by bytes to equal
        // what distinct_sorted gives.
        std::vector<std::string_view> names;
        names.reserve(groups->counts.size());
        for (const auto& [name, count] : groups->counts) names.emplace_back(name);
        if (!write_piece(names, groups->text, error)) return false;
        groups->stale = false;
    }
    return true;
}

bool OverviewPieces::refresh_lists(const HouseInventory& inventory, std::string& error) {
    const HouseData& data = inventory.data;
    if (!refresh_groups(data.items, error)) return false;
    // `make` is called only for a stale list, so an unchanged one costs no copying or sorting. The
    // flag is cleared only once the text is written.
    const auto refresh = [&](List list, const auto& make) {
        const auto index = static_cast<std::size_t>(list);
        if (!all_stale_ && !list_stale_[index]) return true;
        if (!write_piece(make(), lists_[index], error)) return false;
        list_stale_[index] = false;
        return true;
    };
    // The first failure stops the chain. Upcoming also depends on inventory.today, so a new day
    // has to mark it stale just as a changed task does. The last two lambdas name a reference as
    // their return type to avoid copying the vectors.
    return refresh(List::Upcoming, [&] { return upcoming_of(inventory); }) &&
           refresh(List::OpenLoans, [&] { return open_loans_of(data); }) &&
           refresh(List::Contacts, [&]() -> const std::vector<Contact>& { return data.contacts; }) &&
           refresh(List::MovingLists, [&]() -> const std::vector<MovingList>& { return data.moving_lists; });
}

WrittenOverview OverviewPieces::written(const HouseInventory& inventory, std::uint64_t undecodable_records) {
    std::string error;
    // Items go first because refresh_items may set all_stale_, which the lists then have to see.
    // On failure the marks already taken are gone, so the flag makes the next call rewrite
    // everything.
    if (!refresh_items(inventory.data, error) || !refresh_lists(inventory, error)) {
        all_stale_ = true;
        return {std::unexpected(std::move(error))};
    }
    // Cleared only here, since both refreshes read it.
    all_stale_ = false;

    const std::string head = "{\"revision\":" + std::to_string(inventory.revision) + ",\"items\":[";
    const std::string tail = ",\"undecodableRecords\":" + std::to_string(undecodable_records) + "}";
    // The first key also closes the items array. The keys and their order have to match the JSON
    // record of HouseOverview.
    const std::pair<std::string_view, const std::string*> after_items[] = {
        {"],\"rooms\":", &rooms_.text},
        {",\"categories\":", &categories_.text},
        {",\"upcoming\":", &lists_[static_cast<std::size_t>(List::Upcoming)]},
        {",\"openLoans\":", &lists_[static_cast<std::size_t>(List::OpenLoans)]},
        {",\"contacts\":", &lists_[static_cast<std::size_t>(List::Contacts)]},
        {",\"movingLists\":", &lists_[static_cast<std::size_t>(List::MovingLists)]},
    };
    // items_.size() stands for the commas: 3 items need 2, so one byte is spare.
    std::size_t length = head.size() + tail.size() + items_.size();
    for (const std::string& item : items_) length += item.size();
    for (const auto& [key, piece] : after_items) length += key.size() + piece->size();

    std::string text;
    text.reserve(length);
    text += head;
    for (std::size_t at = 0; at < items_.size(); ++at) {
        if (at > 0) text += ',';
        text += items_[at];
    }
    for (const auto& [key, piece] : after_items) {
        text += key;
        text += *piece;
    }
    text += tail;
#ifndef NDEBUG
    // Debug builds compute the whole overview again and compare the texts, so an unreported change
    // or a misplaced key stops at the assert.
    HouseOverview value = build_overview(inventory);
    value.undecodable_records = undecodable_records;
    assert(json::to_text(value) == text);  // the pieces in step with the records
#endif
    return {std::move(text)};
}

}  // namespace zelvo::apps::house
