#pragma once
// The one validation every engine reply passes before any of it reaches the interface: it
// answers this request, the engine succeeded, the operation is one of the 28 known ones,
// the reply carries exactly the parts its operation may carry, and then its content. The
// reply is accepted unchanged or refused with one fixed English text.
#include <span>
#include <string_view>

#include "modules/diagnostics/check_rules.hpp"

namespace zelvo::diagnostics {

// The operations the engine runs, in their fixed order: "quick_scan" first, then the checks.
[[nodiscard]] std::span<const std::string_view> diagnostic_operations();

[[nodiscard]] Verdict validate_diagnostic_response(const PcQuickScanResponse& reply, std::string_view operation,
                                                   std::string_view request_id, bool exited_with_zero);

// The quick scan's resource sample (coverage, memory and the conclusion) and its four
// essential checks.
[[nodiscard]] Verdict validate_quick_scan_resources(const PcQuickScanResponse& reply);
[[nodiscard]] Verdict validate_quick_scan_essentials(const PcEssentialCheckup& essentials,
                                                     const std::optional<std::string>& captured);

}  // namespace zelvo::diagnostics
