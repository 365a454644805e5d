/*
 * Checks identifiers that come from outside, converts the four kinds to and from JSON, and makes
 * new ones. Reading goes through BrowserId::from_text to validate_browser_id, and a refusal takes
 * its text from browser_id_refusal; writing does not check again. A generator draws its seed once,
 * then mixes it with a rising counter for each identifier.
 */
#include "modules/browser/browser_ids.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/json_read.hpp"
#include "core/text.hpp"

namespace zelvo::browser {
namespace {

bool is_id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::optional<std::string_view> validate_browser_id(std::string_view text) {
    const std::string_view id = trim_unicode_whitespace(text);
    // The length is measured after trimming, so outer white space does not count towards the 32
    // bytes.
    if (id.empty() || id.size() > max_browser_id_bytes) return std::nullopt;
    if (!std::ranges::all_of(id, is_id_character)) return std::nullopt;
    return id;
}

std::string_view browser_id_refusal(BrowserIdKind kind) {
    switch (kind) {
        case BrowserIdKind::Tab: return "not a valid Zelvo Browser TabId";
        case BrowserIdKind::Bookmark: return "not a valid Zelvo Browser BookmarkId";
        case BrowserIdKind::History: return "not a valid Zelvo Browser HistoryId";
        case BrowserIdKind::Download: return "not a valid Zelvo Browser DownloadId";
    }
    return {};
}

template <BrowserIdKind Kind>
std::expected<BrowserId<Kind>, json::ReadError> json_read(json::For<BrowserId<Kind>>, const json::Node& node) {
    if (node.kind() != json::Kind::String) return std::unexpected(node.invalid_type("a string"));
    auto id = BrowserId<Kind>::from_text(node.value().template get_ref<const std::string&>());
    if (!id) return std::unexpected(node.error(std::string(id.error()), json::Where::AfterValue));
    return std::move(*id);
}

template <BrowserIdKind Kind>
json::Value json_write(json::For<BrowserId<Kind>>, const BrowserId<Kind>& id) {
    return json::Value(id.text());
}

// The header only declares these templates, so each kind must be instantiated here; a kind left
// out fails to link where it is used.
#define ZV_BROWSER_ID_HOOKS(kind)                                                                                      \
    template std::expected<BrowserId<kind>, json::ReadError> json_read(json::For<BrowserId<kind>>, const json::Node&); \
    template json::Value json_write(json::For<BrowserId<kind>>, const BrowserId<kind>&);
ZV_BROWSER_ID_HOOKS(BrowserIdKind::Tab)
ZV_BROWSER_ID_HOOKS(BrowserIdKind::Bookmark)
ZV_BROWSER_ID_HOOKS(BrowserIdKind::History)
ZV_BROWSER_ID_HOOKS(BrowserIdKind::Download)
#undef ZV_BROWSER_ID_HOOKS

std::expected<BrowserIdGenerator, RandomError> BrowserIdGenerator::from_random(RandomSource& source) {
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    if (auto filled = source.fill(bytes); !filled) return std::unexpected(filled.error());
    std::uint64_t seed = 0;
    std::memcpy(&seed, bytes.data(), bytes.size());
    // The constructor sets the lowest bit, so seeds 6 and 7 both become 7.
    return BrowserIdGenerator(seed);
}

std::string mixed_id(std::string_view prefix, std::uint64_t seed, std::uint64_t n) {
    // Multiplying by an odd number modulo 2^64 can be undone, as can each step below, so different
    // n give different results.
    std::uint64_t x = seed ^ (n * 0x9E3779B97F4A7C15ULL);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    // Zero padding keeps the length fixed: "tab-" gives 20 characters, within the 32 allowed.
    return fmt::format("{}{:016x}", prefix, x);
}

std::string BrowserIdGenerator::next(std::string_view prefix) { return mixed_id(prefix, seed_, ++counter_); }

}  // namespace zelvo::browser
