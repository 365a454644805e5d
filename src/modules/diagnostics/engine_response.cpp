#include "modules/diagnostics/engine_response.hpp"

#include "core/json_read.hpp"

namespace zelvo::diagnostics {

std::expected<PcQuickScanResponse, std::string> parse_engine_response(std::string_view reply) {
    auto response = json::read_text<PcQuickScanResponse>(reply);
    if (!response) return std::unexpected(response.error().text());
    return std::move(*response);
}

}  // namespace zelvo::diagnostics
