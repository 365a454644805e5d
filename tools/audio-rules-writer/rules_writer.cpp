#include "rules_writer.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_write.hpp"

namespace zelvo::audio_routing::tools {

std::string rules_file_text(const json::Value& body, const EnvelopeOptions& options) {
    std::string digest = body_digest(body);
    if (!options.upper_case_digest)
        std::ranges::transform(digest, digest.begin(),
                               [](char c) { return (c >= 'A' && c <= 'F') ? c - 'A' + 'a' : c; });
    json::Value envelope = json::Value::object();
    envelope["schema_version"] = options.schema_version;
    envelope["body_sha256"] = digest;
    envelope["body"] = body;
    auto text = options.indent > 0 ? json::write_pretty(envelope, options.indent) : json::write_compact(envelope);
    return text.value_or(std::string());
}

json::Value rules_body(const std::vector<ApplicationRoutingRule>& rules) { return json::to_value(rules); }

}  // namespace zelvo::audio_routing::tools
