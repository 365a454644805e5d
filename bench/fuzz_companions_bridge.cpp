// Fuzz target of the companions bridge's reader, which reads what the game sends: any bytes,
// cut into lines by the line reader (fed in pieces of a size the first byte picks) and every
// line parsed, give messages or the unavailable text, never a crash; no line is longer than
// the limit. Built with libFuzzer under clang; otherwise it replays the files named on its
// command line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "modules/companions/bridge_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo::companions;
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    BridgeLineReader reader([&](std::span<char> out, BridgeClock::time_point) -> std::optional<std::size_t> {
        const std::size_t count = std::min({piece, out.size(), rest.size()});
        std::memcpy(out.data(), rest.data(), count);
        rest.remove_prefix(count);
        return count;
    });
    while (const auto line = reader.read_line()) {
        if (line->empty() || line->size() > bridge_line_limit) std::abort();
        const auto message = parse_server_line(*line);
        if (!message && zelvo::render(message.error()) != bridge_unavailable_text) std::abort();
    }
    return 0;
}
