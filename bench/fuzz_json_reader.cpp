// Fuzz target for the strict JSON reader: any bytes either parse, or fail with a place
// inside the text; what parses writes back out and parses again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void check_refusal(std::string_view text, const zelvo::json::ReadError& error) {
    check(!error.message.empty() && error.position.has_value());
    check(error.position->line >= 1 && error.position->line <= text.size() + 1);
    check(error.position->column <= text.size());
}

void check_round_trip(const zelvo::json::Value& value) {
    for (const auto& written : {zelvo::json::write_compact(value), zelvo::json::write_pretty(value, 2)}) {
        check(written.has_value());
        const auto again = zelvo::json::parse(*written);
        check(again.has_value() && again->value() == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = zelvo::json::parse(text);
    if (!document) {
        check_refusal(text, document.error());
        return 0;
    }
    check_round_trip(document->value());
    return 0;
}
