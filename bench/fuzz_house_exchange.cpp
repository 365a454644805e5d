// Fuzz target of the house's readers, above all the exchange document, which arrives from
// outside through an import: any bytes that parse as JSON, read as every request and every
// stored record, give a value or one non-empty failure text, never a crash; a document that
// reads is written indented and reads back the same, and a stored record that reads is written
// to its stored value and reads back the same. Built with libFuzzer under clang; otherwise it
// replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/house/house_exchange.hpp"
#include "apps/house/house_records.hpp"
#include "apps/house/house_requests.hpp"
#include "fuzz_record_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace zelvo::apps::house;
namespace json = zelvo::json;
using zelvo::apps::read_request_value;
using zelvo::fuzz::expect_stored_round_trip;
using zelvo::fuzz::expect_value_or_text;

void expect_document_round_trip(const json::Value& value) {
    const auto transfer = read_request_value<HouseTransfer>(value);
    expect_value_or_text(transfer);
    if (!transfer) return;
    const auto text = exchange_document_text(*transfer);
    if (!text) std::abort();  // what was read from parsed text is valid UTF-8
    auto document = json::parse(*text);
    if (!document) std::abort();
    const auto again = read_request_value<HouseTransfer>(document->value());
    if (!again || !(*again == *transfer)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    const json::Value value = std::move(*document).take_value();
    expect_document_round_trip(value);
#define ZV_HOUSE_REQUEST(Request) expect_value_or_text(read_request_value<Request>(value));
#include "apps/house/house_request_types.inc"
#undef ZV_HOUSE_REQUEST
#define ZV_HOUSE_RECORD(Record) expect_stored_round_trip<Record>(value);
#include "apps/house/house_record_types.inc"
#undef ZV_HOUSE_RECORD
    return 0;
}
