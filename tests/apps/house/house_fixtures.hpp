#pragma once
// Small builders shared by the house's tests.
#include <cstdint>

#include <gtest/gtest.h>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "support/json_values.hpp"

namespace zelvo::apps::house::testing {

using zelvo::testing::parsed;
using zelvo::testing::refusal_of;

inline CivilDate date(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    auto made = CivilDate::make(year, month, day);
    EXPECT_TRUE(made.has_value()) << year << "-" << month << "-" << day;
    return made.value_or(CivilDate());
}

// An item with every field set.
inline HouseItem full_item() {
    HouseItem item;
    item.id = "item-00000000000000ff-1";
    item.name = "Máquina de lavar";
    item.category = "Eletrodomésticos";
    item.room = "Cozinha";
    item.brand = "Marca";
    item.model = "ML-7";
    item.serial_number = "SN 123";
    item.notes = "Linha 1\nLinha \"2\"";
    item.purchase = {"Loja", date(2024, 2, 29), -1500, "EUR", date(2027, 2, 28), "Garantia alargada"};
    item.created_at_ms = 1;
    item.updated_at_ms = 18446744073709551615u;
    return item;
}

}  // namespace zelvo::apps::house::testing
