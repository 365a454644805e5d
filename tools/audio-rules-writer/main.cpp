// zelvo-audio-rules-writer [schema-version] < body.json > zelvo-audio-application-rules.json
// Wraps a JSON body (an array of rules) in a rules file envelope with its digest.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "rules_writer.hpp"

int main(int argc, char** argv) {
    zelvo::audio_routing::tools::EnvelopeOptions options;
    if (argc > 1) {
        const std::string_view version(argv[1]);
        const auto parsed = std::from_chars(version.data(), version.data() + version.size(), options.schema_version);
        if (parsed.ec != std::errc() || parsed.ptr != version.data() + version.size()) {
            std::cerr << "usage: zelvo-audio-rules-writer [schema-version] < body.json\n";
            return 2;
        }
    }
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto body = zelvo::json::parse(input);
    if (!body) {
        std::cerr << "the body is not JSON: " << body.error().text() << '\n';
        return 1;
    }
    std::cout << zelvo::audio_routing::tools::rules_file_text(body->value(), options) << '\n';
    return 0;
}
