#pragma once
// Small builders shared by the house's tests.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "apps/house/house_date.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_state.hpp"
#include "platform/sim/fake_environment.hpp"
#include "services/app_work/app_work.hpp"
#include "support/english_messages.hpp"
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

// One item with every kind of record, a second item, a contact and a moving list.
inline HouseData household() {
    HouseData data;
    data.items = {{.id = "item-1",
                   .name = "Caldeira",
                   .category = "Aquecimento",
                   .brand = "   ",
                   .model = " X 2 ",
                   .serial_number = "SN-9",
                   .notes = "Na cave",
                   .purchase = {.supplier = "Loja",
                                .purchase_date = date(2024, 3, 1),
                                .price_cents = 0,
                                .coverage_until = date(2026, 3, 1)}},
                  {.id = "item-2", .name = "Fogão", .purchase = {.price_cents = -1, .currency = "EUR"}}};
    data.attachments = {{.id = "doc-1", .item_id = "item-1", .role = DocumentRole::Invoice, .label = "fatura.pdf"},
                        {.id = "doc-2",
                         .item_id = "item-1",
                         .role = DocumentRole::Manual,
                         .mode = AttachmentMode::InternalCopy,
                         .label = "manual.pdf"}};
    data.maintenance_tasks = {{.id = "task-1",
                               .item_id = "item-1",
                               .name = "Revisão",
                               .rule = {RuleUnit::Years, 1},
                               .anchor_date = date(2024, 2, 29),
                               .consumables = {{.id = "cons-1", .name = "Filtro"}}},
                              {.id = "task-2",
                               .item_id = "item-1",
                               .name = "Purga",
                               .rule = {RuleUnit::Manual, 0},
                               .shared_with_agenda = true}};
    data.maintenance_history = {{.id = "event-1", .task_id = "task-1", .item_id = "item-1"}};
    data.repairs = {{.id = "repair-1",
                     .item_id = "item-1",
                     .summary = "Fuga",
                     .occurred_on = date(2025, 1, 2),
                     .declared_cost_cents = 12345,
                     .currency = "EUR",
                     .contact_id = "contact-1"}};
    data.contacts = {{.id = "contact-1", .name = "Técnico"}};
    data.loans = {{.id = "loan-1", .item_id = "item-2", .borrower = "Ana"}};
    data.moving_lists = {{.id = "move-1", .name = "Cozinha", .item_ids = {"item-2", "item-1"}}};
    return data;
}

// The error's text as an English-speaking user reads it.
inline std::string error_text(const HouseError& error) { return zelvo::testing::english(error.message()); }

inline constexpr std::string_view name_taken = "A file with this name already exists in the destination.";

// A work port that counts its open tickets, and refuses to begin or to finish one when told.
class TestWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "TestWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId app,
                                                                   app_work::AppWorkKind kind) override {
        if (refuse_begin)
            return std::unexpected(app_work::WorkError{.code = app_work::WorkError::Code::LedgerUnavailable});
        ++open;
        return app_work::WorkTicket{.id = ++begun, .app = app, .kind = kind};
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override {
        --open;
        if (refuse_finish)
            return std::unexpected(app_work::WorkError{.code = app_work::WorkError::Code::LedgerUnavailable});
        return {};
    }
    std::uint64_t open_count() const override { return open; }

    bool refuse_begin = false;
    bool refuse_finish = false;
    std::uint64_t begun = 0;
    std::uint64_t open = 0;
};

// A house state on a data folder of its own, with a work port of its own.
struct House {
    zelvo::testing::TempDir data;
    std::shared_ptr<TestWork> work = std::make_shared<TestWork>();
    HouseState state{data.path(), std::make_shared<platform::FakeEnvironment>(), work};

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
    // Whether the plan runner left nothing in the staging folder (which it may not have made).
    [[nodiscard]] bool staging_clean() const {
        const std::filesystem::path staging = state.staging_folder();
        return !std::filesystem::exists(staging) || std::filesystem::is_empty(staging);
    }
    // The inventory as a fresh state reads it from the files.
    [[nodiscard]] HouseData on_disk() const {
        HouseState fresh(data.path(), std::make_shared<platform::FakeEnvironment>());
        EXPECT_TRUE(fresh.open(CivilDate()).has_value());
        auto guard = fresh.lock_inventory();
        return guard && (*guard)->has_value() ? (**guard)->data : HouseData{};
    }
};

// The records as stored.
template <class Record>
std::vector<json::Value> values(const std::vector<Record>& records) {
    std::vector<json::Value> stored;
    for (const Record& record : records) stored.push_back(to_record_value(record));
    return stored;
}

// Writes every collection of `data` as another writer would.
inline void seed_all(const House& house, const HouseData& data) {
    house.seed("items", values(data.items));
    house.seed("attachments", values(data.attachments));
    house.seed("maintenance-tasks", values(data.maintenance_tasks));
    house.seed("maintenance-history", values(data.maintenance_history));
    house.seed("repairs", values(data.repairs));
    house.seed("contacts", values(data.contacts));
    house.seed("loans", values(data.loans));
    house.seed("moving-lists", values(data.moving_lists));
}

}  // namespace zelvo::apps::house::testing
