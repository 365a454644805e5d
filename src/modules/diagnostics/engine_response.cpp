/*
 * Parses the engine's output into a reply and, for display, replaces its evidence labels with
 * translated ones.
 */
#include "modules/diagnostics/engine_response.hpp"

#include "core/json_read.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::diagnostics {

std::expected<PcQuickScanResponse, std::string> parse_engine_response(std::string_view reply) {
    auto response = json::read_text<PcQuickScanResponse>(reply);
    if (!response) return std::unexpected(response.error().text());
    return std::move(*response);
}

// Call this after validation, which compares the engine's own label bytes. A reply without
// essentials is left unchanged.
void show_evidence_labels_in_locale(PcQuickScanResponse& reply) {
    if (!reply.essentials) return;
    for (PcEssentialCheck& check : reply.essentials->checks)
        for (PcEssentialEvidence& item : check.evidence) item.label = i18n::translate_source_text(item.label);
}

}  // namespace zelvo::diagnostics
