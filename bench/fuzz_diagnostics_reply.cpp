// Fuzz target of the diagnostics engine's reply: any bytes are read, and a reply that reads
// is validated against its own operation and request id (so that the validators see it),
// which gives success or one non-empty text; the interface form of a reply reads back to the
// same reply. Built with libFuzzer under clang; otherwise it replays the files named on its
// command line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_write.hpp"
#include "modules/diagnostics/engine_response.hpp"
#include "modules/diagnostics/response_validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo;
    using namespace zelvo::diagnostics;
    const auto reply = parse_engine_response(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply) {
        if (reply.error().empty()) std::abort();
        return 0;
    }
    const auto verdict = validate_diagnostic_response(*reply, reply->operation, reply->request_id.value_or(""), true);
    if (!verdict && verdict.error().empty() && !(reply->error_message && reply->error_message->empty())) std::abort();
    const auto form = json::write_compact(json::to_value(*reply));
    if (!form) std::abort();
    const auto again = parse_engine_response(*form);
    if (!again || !(*again == *reply)) std::abort();
    return 0;
}
