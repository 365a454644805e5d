// Sealing and opening one routing envelope of 16 KiB, the largest the helper accepts: the
// canonical writer, HMAC-SHA256 and the reader on each side of the pipe.
#include <string>

#include <benchmark/benchmark.h>

#include "modules/audio_routing/routing_protocol.hpp"

namespace {

using namespace zelvo::audio_routing;

const std::uint8_t key[session_key_size] = {1, 2, 3};

// A request whose envelope is just under the limit: a long endpoint id, escapes included
// (readers do not check ids; the helper's validation would refuse this one afterwards).
RoutingRequest large_request() {
    RoutingRequest request{std::string(protocol_version), "routing-1-1", std::string(64, 'a'),
                           SetDefaultOutput{std::string(15000, 'e') + "\"\\", {DefaultRole::Console}}};
    return request;
}

std::string sealed_text_of(const RoutingRequest& request, std::size_t size) {
    auto text = *write_envelope(*seal_request(request, key));
    text.append(size - text.size(), ' ');  // white space after the document is allowed
    return text;
}

void BM_SealRequest(benchmark::State& state) {
    const RoutingRequest request = large_request();
    for (auto _ : state) {
        auto text = write_envelope(*seal_request(request, key));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SealRequest);

void BM_OpenEnvelope16KiB(benchmark::State& state) {
    const std::string text = sealed_text_of(large_request(), max_envelope_bytes);
    for (auto _ : state) {
        auto envelope = read_request_envelope(text);
        const bool authentic = envelope && open_request_envelope(*envelope, key).has_value();
        benchmark::DoNotOptimize(authentic);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OpenEnvelope16KiB);

}  // namespace
