// Fuzz target for the routing helper's request envelope reader: any bytes are either refused
// or read into a request whose canonical form reads back to the same request, and opening it
// under a key never crashes, whatever the MAC holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/audio_routing/routing_protocol.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo::audio_routing;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto envelope = read_request_envelope(text);
    if (!envelope) return 0;
    const std::uint8_t key[session_key_size] = {};
    (void)open_request_envelope(*envelope, key);
    const auto written = write_envelope(*envelope);
    check(written.has_value());
    // A record read from its positional array form is written as an object, which is longer:
    // near the limit the written text may exceed what a reader takes.
    if (written->size() > max_envelope_bytes) return 0;
    const auto again = read_request_envelope(*written);
    check(again.has_value() && again->payload == envelope->payload && again->mac == envelope->mac);
    return 0;
}
