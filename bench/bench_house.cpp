// The house's hot paths over an inventory of 5000 items (the most the inventory takes):
// reading the "items" collection (every open reads it), writing it (every whole write of the
// collection, an import say) and writing the whole exchange document indented (every structured
// export), aim: each under 100 ms; opening the whole inventory from its files, aim: under 300 ms,
// and searching its items, aim: under 50 ms (both are synchronous commands on the main thread);
// saving one item into it, and into an inventory of 500, aim: at most twice a flushed write of
// the items file, and the save at 5000 within 1.5 times the save at 500. Every item is of the
// size people make: a full purchase on every other one, notes on every third; the document adds
// two documents, a maintenance task with its history, and every tenth item a repair and a loan.
//
// Documents and exports through their commands: planning and confirming 64 internal copies of
// 1 MiB each, aim: near the disk's copy rate, beside `cp` of the same files; planning and
// confirming a structured export of the full inventory, aim: under one second.
//
// Imports: the merge of documents of 1024 to 65,536 records into as many held ones (half of them
// replaced, half appended), aim: a cost that grows linearly, the same "per_record" time at every
// size and a small "RMS" of the fit to N; and a document of 200,000 items sent to the full
// inventory, refused before it is merged: aim under 100 ms, and a peak resident size under
// 32 MiB beside the document (it fails past that bound).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/house/house_documents.hpp"
#include "apps/house/house_exchange.hpp"
#include "apps/house/house_export.hpp"
#include "apps/house/house_items.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_state.hpp"
#include "apps/house/house_transfer.hpp"
#include "core/json_write.hpp"
#include "core/json_write_text.hpp"
#include "peak_memory.hpp"
#include "platform/sim/fake_environment.hpp"
#include "side_by_side.hpp"

namespace zelvo::apps::house {
namespace {

constexpr std::size_t inventory_size = 5000;

CivilDate day_of(std::size_t i) {
    return CivilDate::make(2024, static_cast<std::uint32_t>(1 + i % 12), static_cast<std::uint32_t>(1 + i % 28))
        .value();
}

HouseItem item(std::size_t i) {
    HouseItem item;
    item.id = fmt::format("item-{:016x}-{}", i * 2654435761u, i);
    item.name = fmt::format("Objeto número {}", i);
    item.category = i % 2 == 0 ? "Eletrodomésticos" : "Mobiliário";
    item.room = fmt::format("Divisão {}", i % 9);
    if (i % 2 == 0) {
        item.brand = "Marca";
        item.model = fmt::format("M-{}", i);
        item.serial_number = fmt::format("SN{:010}", i);
        item.purchase = {"Loja do Bairro",
                         day_of(i),
                         static_cast<std::int64_t>(i) * 137,
                         "EUR",
                         day_of(i + 5),
                         "Garantia de dois anos com a fatura."};
    }
    if (i % 3 == 0) item.notes = "Verificar o estado antes de cada mudança; guardar na caixa original.";
    item.created_at_ms = 1'760'000'000'000 + i;
    item.updated_at_ms = item.created_at_ms + 1000;
    return item;
}

HouseTransfer full_transfer(std::size_t items = inventory_size) {
    HouseTransfer transfer;
    HouseData& data = transfer.data;
    for (std::size_t i = 0; i < items; ++i) {
        const HouseItem made = item(i);
        for (const auto role : {DocumentRole::Invoice, DocumentRole::Manual}) {
            data.attachments.push_back({fmt::format("doc-{}-{}", i, static_cast<int>(role)), made.id, role,
                                        AttachmentMode::InternalCopy, "Fatura.pdf",
                                        fmt::format("/home/ana/.local/share/zelvo/apps/house/attachments/{}.pdf", i),
                                        184'320, made.created_at_ms});
        }
        const std::string task_id = fmt::format("task-{}", i);
        data.maintenance_tasks.push_back({task_id,
                                          made.id,
                                          "Limpeza",
                                          {RuleUnit::Months, 6},
                                          day_of(i),
                                          day_of(i + 1),
                                          {{fmt::format("cons-{}", i), "Filtro", "F-20", {}}},
                                          {},
                                          i % 4 == 0});
        data.maintenance_history.push_back(
            {fmt::format("event-{}", i), task_id, made.id, day_of(i + 1), "Sem problemas", {}, made.updated_at_ms});
        if (i % 10 == 0) {
            data.repairs.push_back({fmt::format("repair-{}", i),
                                    made.id,
                                    "Troca da borracha",
                                    day_of(i),
                                    4500,
                                    "EUR",
                                    "contact-1",
                                    {},
                                    made.updated_at_ms});
            data.loans.push_back({fmt::format("loan-{}", i), made.id, "Rui", day_of(i), day_of(i + 2), {}, {}});
        }
        data.items.push_back(made);
    }
    data.contacts.push_back({"contact-1", "Oficina Central", "+351 210 000 000", "geral@example.org", {}});
    data.moving_lists.push_back({"move-1", "Sala", {data.items[0].id, data.items[1].id}, "Caixa 1", "Sala nova", 1});
    return transfer;
}

// The collection as the record store hands it over: one value per record, keys sorted.
std::vector<json::Value> items_collection() {
    std::vector<json::Value> values;
    values.reserve(inventory_size);
    for (std::size_t i = 0; i < inventory_size; ++i) values.push_back(to_record_value(item(i)));
    return values;
}

void read_items_collection(benchmark::State& state) {
    const std::vector<json::Value> values = items_collection();
    for (auto _ : state) {
        std::vector<HouseItem> items;
        items.reserve(values.size());
        for (const json::Value& value : values) {
            auto read = read_record_value<HouseItem>(value);
            if (!read) state.SkipWithError("a generated item did not read");
            else items.push_back(std::move(*read));
        }
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["items"] = static_cast<double>(values.size());
}
BENCHMARK(read_items_collection)->Unit(benchmark::kMillisecond);

void write_items_collection(benchmark::State& state) {
    std::vector<HouseItem> items;
    for (std::size_t i = 0; i < inventory_size; ++i) items.push_back(item(i));
    for (auto _ : state) {
        std::vector<json::Value> values;
        values.reserve(items.size());
        for (const HouseItem& each : items) values.push_back(to_record_value(each));
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(write_items_collection)->Unit(benchmark::kMillisecond);

void write_exchange_document(benchmark::State& state) {
    const HouseTransfer transfer = full_transfer();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto text = exchange_document_text(transfer);
        if (!text) state.SkipWithError(text.error().c_str());
        else bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_exchange_document)->Unit(benchmark::kMillisecond);

// The document's value alone, without its text: how the export's time divides.
void build_exchange_value(benchmark::State& state) {
    const HouseTransfer transfer = full_transfer();
    for (auto _ : state) {
        const json::Value value = json::to_value(transfer);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(build_exchange_value)->Unit(benchmark::kMillisecond);

// A work port that grants every ticket.
class FreeWork final : public app_work::AppWorkPort {
public:
    std::string describe() const override { return "FreeWork"; }
    std::expected<app_work::WorkTicket, app_work::WorkError> begin(app_work::AppId app,
                                                                   app_work::AppWorkKind kind) override {
        return app_work::WorkTicket{.id = ++begun_, .app = app, .kind = kind};
    }
    std::expected<void, app_work::WorkError> finish(const app_work::WorkTicket&) override { return {}; }
    std::uint64_t open_count() const override { return 0; }

private:
    std::atomic<std::uint64_t> begun_{0};
};

std::filesystem::path bench_folder(std::string_view name) {
    return std::filesystem::temp_directory_path() / fmt::format("zelvo-bench-house-{}-{}", name, ::getpid());
}

// The inventory's eight collection files (the full inventory unless told how many items) in a
// data folder of their own, removed at the end.
class StoredInventory {
public:
    explicit StoredInventory(std::size_t items = inventory_size)
        : folder_(bench_folder("inventory")),
          state_(folder_, std::make_shared<platform::FakeEnvironment>(), std::make_shared<FreeWork>()) {
        const HouseData data = full_transfer(items).data;
        store(collections::items, data);
        store(collections::attachments, data);
        store(collections::maintenance_tasks, data);
        store(collections::maintenance_history, data);
        store(collections::repairs, data);
        store(collections::contacts, data);
        store(collections::loans, data);
        store(collections::moving_lists, data);
    }
    ~StoredInventory() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StoredInventory(const StoredInventory&) = delete;
    StoredInventory& operator=(const StoredInventory&) = delete;

    HouseState& state() { return state_; }

private:
    template <class Record>
    void store(const HouseCollection<Record>& collection, const HouseData& data) const {
        std::vector<json::Value> values;
        for (const Record& record : data.*collection.records) values.push_back(to_record_value(record));
        (void)state_.record_store().save_collection(collection.name, 0, std::move(values));
    }

    std::filesystem::path folder_;
    HouseState state_;
};

const CivilDate bench_today = CivilDate::make(2025, 6, 1).value();

void open_full_inventory(benchmark::State& state) {
    StoredInventory stored;
    for (auto _ : state) {
        auto overview = open_house(stored.state(), {bench_today});
        if (!overview) state.SkipWithError("the inventory did not open");
        benchmark::DoNotOptimize(overview);
    }
}
BENCHMARK(open_full_inventory)->Unit(benchmark::kMillisecond);

void search_items_by_text(benchmark::State& state) {
    StoredInventory stored;
    if (!open_house(stored.state(), {bench_today})) state.SkipWithError("the inventory did not open");
    std::size_t found = 0;
    for (auto _ : state) {
        auto items = search_items(stored.state(), {.query = "  NÚMERO 49", .room = std::nullopt, .category = {}});
        if (!items) state.SkipWithError("the search failed");
        else found = items->size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(search_items_by_text)->Unit(benchmark::kMillisecond);

// Our mean at this size over our mean at the smallest size of the family that ran so far
// ("ours_per_smallest"), for the growth with the size. Each size keeps its last run's mean: the
// runs before it only found the number of iterations.
void report_growth(benchmark::State& state, const std::string& family) {
    static std::map<std::string, std::map<std::int64_t, double>> means;
    std::map<std::int64_t, double>& sizes = means[family];
    const double ours = state.counters["ours_ms"];
    sizes.insert_or_assign(state.range(0), ours);
    state.counters["ours_per_smallest"] = ours / sizes.begin()->second;
}

// One item edited and saved into an inventory of 500 or 5000 items, beside a flushed write of
// the items file the save left (the peer), on the same inventory in the same run. The aim: at
// most twice the peer, and a save at 5000 items within 1.5 times the save at 500.
//
// save_item_into_inventory: the command's work with its answer (the overview of every item)
// written as the command sends it, from the pieces the inventory keeps. save_one_item_record:
// the change alone as the inventory stores it, the part of the command that writes.
template <class Save>
void save_one_item(benchmark::State& state, const std::string& family, Save save) {
    const auto items = static_cast<std::size_t>(state.range(0));
    StoredInventory stored(items);
    auto opened = open_house(stored.state(), {bench_today});
    if (!opened) {
        state.SkipWithError("the inventory did not open");
        return;
    }
    std::uint64_t revision = opened->revision;
    const std::filesystem::path items_file = stored.state().record_store().collection_path("items");
    const std::filesystem::path plain = items_file.parent_path() / "plain.json";
    bench::SideBySide sides;
    for (std::uint64_t n = 0; auto _ : state) {
        const SaveItemRequest request{
            .revision = revision,
            .item = {.id = item(n % items).id, .name = fmt::format("Objeto editado {}", n), .room = "Sala"},
            .now_ms = 1'770'000'000'000 + ++n};
        bool saved = false;
        sides.ours([&] { saved = save(stored.state(), request, revision); });
        if (!saved) {
            state.SkipWithError("the item was not saved");
            break;
        }
        state.PauseTiming();
        const std::string bytes = read_limited(items_file, 16 << 20).value();
        std::filesystem::remove(plain);
        state.ResumeTiming();
        sides.peer([&] { bench::write_flushed(plain, bytes); });
    }
    sides.report(state, "a flushed write of the same items file");
    report_growth(state, family);
}

void save_item_into_inventory(benchmark::State& state) {
    std::size_t answer_bytes = 0;
    save_one_item(state, "save_item_into_inventory",
                  [&](HouseState& house, const SaveItemRequest& request, std::uint64_t& revision) {
                      const auto answer = save_item<WrittenOverview>(house, request);
                      if (!answer || !answer->text) return false;
                      ++revision;
                      answer_bytes = answer->text->size();
                      return true;
                  });
    state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}
BENCHMARK(save_item_into_inventory)->Arg(500)->Arg(inventory_size)->Unit(benchmark::kMillisecond)->UseRealTime();

void save_one_item_record(benchmark::State& state) {
    save_one_item(state, "save_one_item_record", [](HouseState& house, const SaveItemRequest& request, std::uint64_t&) {
        auto guard = house.lock_inventory();
        if (!guard || !(*guard)->has_value()) return false;
        HouseInventory& inventory = ***guard;
        const auto found = std::ranges::find(inventory.data.items, *request.item.id, &HouseItem::id);
        if (found == inventory.data.items.end()) return false;
        HouseItem edited = *found;
        edited.name = request.item.name;
        edited.updated_at_ms = request.now_ms;
        return house.write_one(inventory, collections::items, std::move(edited)).has_value();
    });
}
BENCHMARK(save_one_item_record)->Arg(500)->Arg(inventory_size)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's answer alone, the overview of the full inventory written to text: from the
// records' value by its table, from the pieces the inventory keeps as the commands answer, and
// through a value as it once did; how the save's time divides.
template <class Write>
void write_overview_answer(benchmark::State& state, Write write) {
    StoredInventory stored;
    const auto overview = open_house(stored.state(), {bench_today});
    if (!overview) {
        state.SkipWithError("the inventory did not open");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto text = write(*overview);
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void write_overview_answer_from_records(benchmark::State& state) {
    write_overview_answer(state, [](const HouseOverview& overview) { return json::to_text(overview); });
}
BENCHMARK(write_overview_answer_from_records)->Unit(benchmark::kMillisecond);

// The answer as the saving commands send it once no piece is stale: what every save's answer
// costs beyond the change, the copy of the pieces into one text.
void write_overview_answer_from_pieces(benchmark::State& state) {
    StoredInventory stored;
    if (!open_house<WrittenOverview>(stored.state(), {bench_today})) {
        state.SkipWithError("the inventory did not open");
        return;
    }
    auto guard = stored.state().lock_inventory();
    HouseInventory& inventory = ***guard;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const WrittenOverview written = overview_as<WrittenOverview>(inventory);
        bytes = written.text ? written.text->size() : 0;
        benchmark::DoNotOptimize(written);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_overview_answer_from_pieces)->Unit(benchmark::kMillisecond);

void write_overview_answer_through_value(benchmark::State& state) {
    write_overview_answer(state,
                          [](const HouseOverview& overview) { return json::write_compact(json::to_value(overview)); });
}
BENCHMARK(write_overview_answer_through_value)->Unit(benchmark::kMillisecond);

constexpr std::size_t copied_documents = 64;
constexpr std::size_t document_bytes = 1024 * 1024;

// 64 files of 1 MiB of varied bytes, removed at the end.
class PickedDocuments {
public:
    PickedDocuments() : folder_(bench_folder("documents")) {
        std::filesystem::create_directories(folder_);
        std::string bytes(document_bytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
        for (std::size_t n = 0; n < copied_documents; ++n) {
            bytes[0] = static_cast<char>(n);
            std::FILE* file = std::fopen((folder_ / fmt::format("Documento {}.pdf", n)).c_str(), "wb");
            if (file == nullptr) continue;
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    ~PickedDocuments() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PickedDocuments(const PickedDocuments&) = delete;
    PickedDocuments& operator=(const PickedDocuments&) = delete;
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

void attach_internal_copies(benchmark::State& state) {
    const PickedDocuments picked;
    const std::filesystem::path data = bench_folder("attach");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(data);
        HouseState house(data, std::make_shared<platform::FakeEnvironment>(), std::make_shared<FreeWork>());
        HandleStore handles;
        PlanStore plans;
        (void)house.record_store().save_collection("items", 0, {to_record_value(item(1))});
        if (!open_house(house, {bench_today})) state.SkipWithError("the inventory did not open");
        std::vector<std::string> tokens;
        for (std::size_t n = 0; n < copied_documents; ++n)
            tokens.push_back(handles
                                 .issue(app_work::AppId::House, HandleKind::File,
                                        picked.folder() / fmt::format("Documento {}.pdf", n), handle_lifetime_ms)
                                 .value());
        state.ResumeTiming();
        const auto plan = plan_attachment(house, handles, plans,
                                          {.revision = 1,
                                           .item_id = item(1).id,
                                           .document_tokens = tokens,
                                           .role = DocumentRole::Invoice,
                                           .mode = AttachmentMode::InternalCopy});
        if (!plan) state.SkipWithError("the documents were not planned");
        const auto confirmed =
            confirm_attachment(house, plans, {.revision = 1, .plan_id = plan->id, .plan_revision = 1});
        if (!confirmed || confirmed->attached.size() != copied_documents) state.SkipWithError("not every copy arrived");
    }
    std::filesystem::remove_all(data);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_documents * document_bytes));
}
BENCHMARK(attach_internal_copies)->Unit(benchmark::kMillisecond);

// The same files copied by cp(1), for the disk's copy rate in the same run.
void cp_the_same_documents(benchmark::State& state) {
    const PickedDocuments picked;
    const std::filesystem::path copies = bench_folder("cp");
    const std::string command = fmt::format("cp '{}'/*.pdf '{}'/", picked.folder().string(), copies.string());
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(copies);
        std::filesystem::create_directories(copies);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    std::filesystem::remove_all(copies);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copied_documents * document_bytes));
}
BENCHMARK(cp_the_same_documents)->Unit(benchmark::kMillisecond);

void export_full_inventory(benchmark::State& state) {
    StoredInventory stored;
    if (!open_house(stored.state(), {bench_today})) state.SkipWithError("the inventory did not open");
    const std::filesystem::path out = bench_folder("export");
    std::filesystem::create_directories(out);
    HandleStore handles;
    PlanStore plans;
    const std::string folder =
        handles.issue(app_work::AppId::House, HandleKind::Folder, out, handle_lifetime_ms).value();
    for (auto _ : state) {
        const auto plan = plan_export(stored.state(), handles, plans,
                                      {.revision = 1, .format = ExportFormat::Structured, .destination_token = folder});
        if (!plan) state.SkipWithError("the export was not planned");
        const auto report = confirm_export(stored.state(), plans, {.plan_id = plan->id, .plan_revision = 1});
        if (!report || report->items.at(0).outcome != OutcomeKind::Done) state.SkipWithError("the export failed");
    }
    std::filesystem::remove_all(out);
}
BENCHMARK(export_full_inventory)->Unit(benchmark::kMillisecond);

// Records numbered from `first`, `count` of them in the history and the contacts, and an item
// with one document for every 32nd number, so that a merge of two such stays within the limits.
HouseData numbered_records(std::size_t first, std::size_t count) {
    HouseData data;
    for (std::size_t i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        if (i % 32 == 0) {
            data.items.push_back({.id = "item-" + n, .name = "Objeto " + n});
            data.attachments.push_back({.id = "doc-" + n, .item_id = "item-" + n, .label = "Fatura.pdf"});
        }
        data.maintenance_history.push_back({.id = "event-" + n, .task_id = "task-" + n, .item_id = "item-" + n});
        data.contacts.push_back({.id = "contact-" + n, .name = "Contacto " + n});
    }
    return data;
}

void merge_import_of_n_records(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const HouseData held = numbered_records(0, n);
    HouseTransfer transfer;
    transfer.data = numbered_records(n / 2, n);
    for (auto _ : state) {
        auto merged = merge_import(held, transfer);
        if (!merged) state.SkipWithError("the merge was refused");
        benchmark::DoNotOptimize(merged);
    }
    state.SetComplexityN(static_cast<std::int64_t>(n));
    // The time per held record: about the same at every size when the cost is linear.
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(merge_import_of_n_records)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

constexpr std::size_t imported_items_past_the_limit = 200'000;
constexpr double import_peak_bound_mib = 32;

void import_past_the_item_limit(benchmark::State& state) {
    StoredInventory stored;
    if (!open_house(stored.state(), {bench_today})) state.SkipWithError("the inventory did not open");
    ImportTransferRequest request{.revision = 1, .transfer = {}};
    for (std::size_t i = 0; i < imported_items_past_the_limit; ++i)
        request.transfer.data.items.push_back(item(inventory_size + i));
    for (auto _ : state) {
        bool refused = false;
        const double peak =
            zelvo::bench::peak_growth_mib([&] { refused = !import_transfer(stored.state(), request).has_value(); });
        if (!refused) state.SkipWithError("the import was not refused");
        if (peak > import_peak_bound_mib) state.SkipWithError("the import went past its memory bound");
        state.counters["peak_MiB"] = peak;
        state.counters["bound_MiB"] = import_peak_bound_mib;
    }
    state.counters["items"] = static_cast<double>(imported_items_past_the_limit);
}
BENCHMARK(import_past_the_item_limit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace zelvo::apps::house
