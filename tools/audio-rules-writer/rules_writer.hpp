#pragma once
// Writes application rules files for tests and benchmarks: the envelope with its schema
// version, the digest of the body's canonical form and the body. The hub itself never writes
// such a file.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "modules/audio_routing/application_rules.hpp"

namespace zelvo::audio_routing::tools {

struct EnvelopeOptions {
    std::uint32_t schema_version = 2;
    bool upper_case_digest = false;
    int indent = 2;  // 0: compact
};

// The file's text for any body, its digest computed as the loader computes it.
[[nodiscard]] std::string rules_file_text(const json::Value& body, const EnvelopeOptions& options = {});
// The body of these rules (version 2 form, every member written).
[[nodiscard]] json::Value rules_body(const std::vector<ApplicationRoutingRule>& rules);

}  // namespace zelvo::audio_routing::tools
