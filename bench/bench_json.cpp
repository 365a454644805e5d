// Parsing, reading and writing a collection-sized document (8 MiB, the largest file a
// record store accepts) and one wide object: every step must stay linear in the size of
// the text.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"

namespace {

using zelvo::json::Value;

struct Envelope {
    std::uint32_t schema_version = 0;
    std::string app_id;
    std::string collection;
    std::uint64_t revision = 0;
    std::vector<Value> records;
};

constexpr auto json_record(zelvo::json::For<Envelope>) {
    using zelvo::json::field;
    return zelvo::json::record("RecordEnvelope", field("schemaVersion", &Envelope::schema_version),
                               field("appId", &Envelope::app_id), field("collection", &Envelope::collection),
                               field("revision", &Envelope::revision), field("records", &Envelope::records));
}

// About `bytes` of compact envelope text: records, then an index object with a member for
// every fourth record, so large-object member handling is part of the measurement.
std::string envelope_text(std::size_t bytes) {
    Value records = Value::array();
    Value index = Value::object();
    auto& index_members = static_cast<Value::object_t::Container&>(index.get_ref<Value::object_t&>());
    std::size_t size = 0;
    for (std::uint64_t i = 0; size < bytes; ++i) {
        Value record = Value::object();
        record["id"] = "item-" + std::to_string(i);
        record["name"] = "A kitchen chair with a long description \u00e9 " + std::to_string(i);
        record["price"] = 12.5 + static_cast<double>(i);
        record["count"] = i;
        record["tags"] = Value::array({"wood", "kitchen", i % 2 == 0});
        size += record.dump().size() + 1;
        records.push_back(std::move(record));
        if (i % 4 == 0) {
            std::string key = "key-" + std::to_string(i);
            size += key.size() + std::to_string(i).size() + 4;
            index_members.emplace_back(std::move(key), i);
        }
    }
    Value envelope = Value::object();
    envelope["schemaVersion"] = 1;
    envelope["appId"] = "com.zelvo.house";
    envelope["collection"] = "items";
    envelope["revision"] = 7;
    records.push_back(std::move(index));
    envelope["records"] = std::move(records);
    return zelvo::json::write_compact(envelope).value();
}

// One object of about `bytes` with a member for every 20 or so bytes.
std::string wide_object_text(std::size_t bytes) {
    std::string text = "{";
    for (std::uint64_t i = 0; text.size() < bytes; ++i)
        text += (i == 0 ? "\"key-" : ",\"key-") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

const std::string& document_text(std::size_t bytes) {
    static const std::string one_mib = envelope_text(1u << 20);
    static const std::string eight_mib = envelope_text(8u << 20);
    return bytes == (1u << 20) ? one_mib : eight_mib;
}

const std::string& wide_text(std::size_t bytes) {
    static const std::string one_mib = wide_object_text(1u << 20);
    static const std::string eight_mib = wide_object_text(8u << 20);
    return bytes == (1u << 20) ? one_mib : eight_mib;
}

void parse_text(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(zelvo::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The first parses of a size take fresh memory from the system, which on some machines
// costs several times the parse itself; the warm-up keeps that out, so 1 MiB and 8 MiB
// compare the parser alone (8 MiB should run at no less than 80% of the 1 MiB rate).
void parse(benchmark::State& state) { parse_text(state, document_text(static_cast<std::size_t>(state.range(0)))); }
BENCHMARK(parse)->Arg(1 << 20)->Arg(8 << 20)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void parse_wide_object(benchmark::State& state) {
    parse_text(state, wide_text(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(parse_wide_object)->Arg(1 << 20)->Arg(8 << 20)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void read_envelope(benchmark::State& state) {
    const std::string& text = document_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelvo::json::read_text<Envelope>(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_envelope)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void write_compact(benchmark::State& state) {
    const std::string& text = document_text(static_cast<std::size_t>(state.range(0)));
    const Value value = zelvo::json::parse(text)->value();
    for (auto _ : state) benchmark::DoNotOptimize(zelvo::json::write_compact(value));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(write_compact)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
