#pragma once
// Semantic versions (SemVer 2.0.0, read strictly) and the total order the updater compares
// releases by: precedence first, then build metadata, so no two different texts tie.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::updates {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// The parser's reason in English for a text that is no version.
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Major, minor and patch; then the pre-release by SemVer precedence; then the build
// metadata (none first, digit-only identifiers by value and then with more leading zeros
// later, below any other identifier, others in ASCII order, a prefix list first).
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace zelvo::updates
