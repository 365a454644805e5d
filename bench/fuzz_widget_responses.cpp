// Fuzz target of the widgets' readers of the data services' answers: any bytes, read as a
// chart, a spot price, a rates table and a forecast (and as an HTTP date), give a reading or
// one non-empty failure text, never a crash; a reading is written as the page's JSON.
// Built with libFuzzer under clang; otherwise it replays the files named on its command line.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_write.hpp"
#include "modules/widgets/widget_providers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

template <class Reading>
void expect_reading(const std::expected<Reading, std::string>& reading) {
    if (!reading) {
        if (reading.error().empty()) std::abort();
        return;
    }
    if (!zelvo::json::write_compact(zelvo::json::to_value(*reading))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo::widgets;
    static const zelvo::ManualClock clock(1'766'880'000'000);
    static const std::array<std::string, 3> targets{"USD", "GBP", "JPY"};
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    expect_reading(parse_chart(body, "AAPL"));
    expect_reading(parse_spot(body, "BTC"));
    expect_reading(parse_rates(body, "EUR", targets));
    expect_reading(parse_forecast(body, "Mon, 28 Dec 2026 02:00:00 GMT", clock));
    (void)read_rfc2822_ms(body);
    return 0;
}
