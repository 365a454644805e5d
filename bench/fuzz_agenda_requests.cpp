// Fuzz target of the agenda's readers: any bytes that parse as JSON, read as every request and
// as every stored record, give a value or one non-empty failure text, never a crash; a stored
// record that reads is written to its stored value and reads back the same. Built with
// libFuzzer under clang; otherwise it replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/agenda/agenda_records.hpp"
#include "apps/agenda/agenda_requests.hpp"
#include "fuzz_record_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using namespace zelvo::apps::agenda;
using zelvo::apps::read_request_value;
namespace json = zelvo::json;
using zelvo::fuzz::expect_stored_round_trip;
using zelvo::fuzz::expect_value_or_text;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    const json::Value value = std::move(*document).take_value();
#define ZV_AGENDA_REQUEST(Request) expect_value_or_text(read_request_value<Request>(value));
#include "apps/agenda/agenda_request_types.inc"
#undef ZV_AGENDA_REQUEST
    expect_stored_round_trip<Event>(value);
    expect_stored_round_trip<Meeting>(value);
    expect_stored_round_trip<DeliveryRecord>(value);
    expect_stored_round_trip<Preferences>(value);
    return 0;
}
