#pragma once
// The inventory overview that the open and every saving command answer: as a value
// (build_overview), and as the text the commands send, written from pieces the inventory keeps
// beside its records (OverviewPieces): each item's summary and each list, written again only
// once a change touches what it shows, so that one change writes what it changed and the rest
// of the answer is copied as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "apps/house/house_exchange.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_views.hpp"
#include "core/json_write_text.hpp"

namespace zelvo::apps::house {

struct HouseInventory;

// The overview as the commands send it: byte for byte json::to_text of the overview's value.
using WrittenOverview = json::Written<HouseOverview>;

// One summary per item, in the items' order.
[[nodiscard]] std::vector<ItemSummary> item_summaries(const HouseData& data);

// The overview of the inventory in memory, with its open's today; undecodableRecords 0.
[[nodiscard]] HouseOverview build_overview(const HouseInventory& inventory);

// The overview of the inventory as a saving operation answers it: as a value (HouseOverview),
// or written (WrittenOverview) from the inventory's pieces, as the commands send it.
template <class Overview>
[[nodiscard]] Overview overview_as(HouseInventory& inventory, std::uint64_t undecodable_records = 0);
template <>
[[nodiscard]] HouseOverview overview_as<HouseOverview>(HouseInventory& inventory, std::uint64_t undecodable_records);
template <>
[[nodiscard]] WrittenOverview overview_as<WrittenOverview>(HouseInventory& inventory,
                                                           std::uint64_t undecodable_records);

// The overview's text in pieces. A new one holds none; HouseState's writes say what each
// change made stale.
class OverviewPieces {
public:
    // The lists of the overview that stand apart from the items.
    enum class List : std::uint8_t { Upcoming, OpenLoans, Contacts, MovingLists };

    // The item at `at` was replaced (`before`) or appended (none): its summary, and its room and
    // category counted again.
    void item_changed(std::size_t at, const HouseItem* before, const HouseItem& after);
    // A document, task or loan of the item with this id changed: its summary.
    void item_records_changed(std::string_view item_id);
    void list_changed(List list);
    // Everything, after a change of a whole collection.
    void all_changed();

    // The overview's text after the stale pieces are written again from `inventory`.
    [[nodiscard]] WrittenOverview written(const HouseInventory& inventory, std::uint64_t undecodable_records = 0);

private:
    [[nodiscard]] bool refresh_items(const HouseData& data, std::string& error);
    [[nodiscard]] bool refresh_lists(const HouseInventory& inventory, std::string& error);

    static constexpr std::size_t list_count = 4;
    // Past this many items stale, every summary is written again (and none is noted while all
    // are stale, so changes answered as values only leave nothing growing).
    static constexpr std::size_t most_stale = 64;

    // What an item's summary counts of its documents, tasks and loans.
    struct Counted {
        std::uint64_t attachment_count = 0;
        std::uint64_t maintenance_count = 0;
        std::optional<std::string> open_loan{};
        std::optional<CivilDate> next_maintenance{};
    };
    // The summary written into the item's piece, its counts kept for the next change of the item
    // alone.
    [[nodiscard]] bool write_item(const ItemSummary& summary, std::size_t at, std::string& error);

    bool all_stale_ = true;
    std::vector<std::string> items_;  // each item's summary, in the items' order
    std::vector<Counted> counted_;    // each item's counts, as its piece shows them
    std::vector<std::size_t> stale_at_;
    // Items changed in their own fields alone, their id kept: their counts stand.
    std::vector<std::size_t> fields_stale_at_;
    std::vector<std::string> stale_ids_;
    // The rooms and categories, each with the number of items that name it, and their texts.
    struct Groups {
        std::map<std::string, std::size_t, std::less<>> counts;
        std::string text;
        bool stale = true;
        // One more item, or one fewer, that names `value`; the text is stale once a name comes
        // or goes.
        void add(const std::optional<std::string>& value);
        void remove(const std::optional<std::string>& value);
    };
    [[nodiscard]] bool refresh_groups(const std::vector<HouseItem>& items, std::string& error);
    Groups rooms_;
    Groups categories_;
    std::array<bool, list_count> list_stale_{true, true, true, true};
    std::array<std::string, list_count> lists_;
};

// Notes in `pieces` what the change of one record made stale: `before` is the record it
// replaced (none for a new one), `at` its place in its collection.
template <class Record>
void note_change(OverviewPieces& pieces, std::size_t at, const Record* before, const Record& after) {
    using List = OverviewPieces::List;
    if constexpr (std::is_same_v<Record, HouseItem>) {
        pieces.item_changed(at, before, after);
    } else if constexpr (std::is_same_v<Record, Attachment> || std::is_same_v<Record, MaintenanceTask> ||
                         std::is_same_v<Record, Loan>) {
        if (before != nullptr) pieces.item_records_changed(before->item_id);
        pieces.item_records_changed(after.item_id);
    }
    if constexpr (std::is_same_v<Record, MaintenanceTask>) pieces.list_changed(List::Upcoming);
    if constexpr (std::is_same_v<Record, Loan>) pieces.list_changed(List::OpenLoans);
    if constexpr (std::is_same_v<Record, Contact>) pieces.list_changed(List::Contacts);
    if constexpr (std::is_same_v<Record, MovingList>) pieces.list_changed(List::MovingLists);
}

}  // namespace zelvo::apps::house
