#pragma once
// Sentences and lists the house derives from its records: the sentence of a maintenance rule,
// an item's coverage, which of an item's fields the user filled, and the two filters that make
// safe pieces of the names of the inventory's own document copies. Texts come from the message
// catalogue in the active language, except the fixed Portuguese ones (house_views.hpp), which
// are returned as they stand. Nothing here changes anything or fails.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/house/house_records.hpp"
#include "apps/house/house_views.hpp"

namespace zelvo::apps::house {

// The key translated with its one placeholder {count} set to `count` in plain decimal digits.
[[nodiscard]] std::string count_text(std::string_view key, std::uint32_t count);

// "Todas as semanas", "A cada 3 meses", ...: by unit and by whether the count is exactly 1;
// the count is not checked. "manual" has one sentence whatever the count.
[[nodiscard]] std::string describe_maintenance_rule(const MaintenanceRule& rule);

// The fixed sentence of a purchase without a coverage date (backend.text.houseModel.naoIndicasteNenhumaData).
inline constexpr std::string_view no_coverage_sentence =
    "Não indicaste nenhuma data de cobertura. O Zelvo não deduz garantias a partir da data de compra.";

// The coverage part of an item's detail, from its coverage date alone: nothing is ever worked
// out from the date of purchase.
[[nodiscard]] CoverageView coverage_view(const PurchaseRecord& purchase);

struct ProvenanceField {
    std::string_view name;  // the field's key; "price" for priceCents
    bool not_indicated = true;
    friend bool operator==(const ProvenanceField&, const ProvenanceField&) = default;
};

// The ten fields whose filling the item detail reports, always in this order: category, room,
// brand, model, serialNumber, notes, supplier (absent, empty or only white space: not
// indicated), purchaseDate, price (a price of 0 is indicated), coverageUntil.
[[nodiscard]] std::array<ProvenanceField, 10> purchase_provenance_fields(const HouseItem& item);

// The ASCII letters, digits and "-" of `text`, in order, at most `limit` of them; everything
// else (spaces, dots, underscores, letters outside ASCII) is dropped.
[[nodiscard]] std::string copy_name_stem(std::string_view text, std::size_t limit);
// The same with ASCII letters and digits only.
[[nodiscard]] std::string copy_name_extension(std::string_view text, std::size_t limit);

}  // namespace zelvo::apps::house
