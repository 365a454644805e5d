#pragma once
// Small builders shared by the house's tests.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_state.hpp"
#include "platform/sim/fake_environment.hpp"
#include "support/json_values.hpp"
#include "support/test_support.hpp"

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

// A house state on a data folder of its own.
struct House {
    zelvo::testing::TempDir data;
    HouseState state{data.path(), std::make_shared<platform::FakeEnvironment>()};

    // Writes a collection file as another writer would, over revision 0.
    void seed(std::string_view collection, std::vector<json::Value> records) const {
        ASSERT_TRUE(state.record_store().save_collection(collection, 0, std::move(records)).has_value());
    }
    // The records of a collection file as stored.
    [[nodiscard]] std::vector<json::Value> stored(std::string_view collection) const {
        auto envelope = state.record_store().load_collection(collection);
        EXPECT_TRUE(envelope.has_value());
        return envelope ? envelope->records : std::vector<json::Value>{};
    }
    // The inventory in memory; an empty one before the first open.
    [[nodiscard]] HouseInventory memory() {
        auto guard = state.lock_inventory();
        EXPECT_TRUE(guard.has_value());
        return guard && (*guard)->has_value() ? ***guard : HouseInventory{};
    }
    // The inventory as a fresh state reads it from the files.
    [[nodiscard]] HouseData on_disk() const {
        HouseState fresh(data.path(), std::make_shared<platform::FakeEnvironment>());
        EXPECT_TRUE(fresh.open(CivilDate()).has_value());
        auto guard = fresh.lock_inventory();
        return guard && (*guard)->has_value() ? (**guard)->data : HouseData{};
    }
};

}  // namespace zelvo::apps::house::testing
