#pragma once
// The identifiers of the browser's tabs, bookmarks, history entries and downloads.
//
// An identifier from outside (a request or a stored file) is accepted when, trimmed of
// Unicode white space, it is 1 to 32 ASCII letters, digits or "-"; its prefix plays no
// part, so an identifier of the wrong kind is accepted and then simply not found. A
// refused one fails the reading with its kind's fixed text ("not a valid Zelvo Browser
// TabId"); a JSON value other than a string is a type error.
//
// New identifiers come from the runtime's BrowserIdGenerator: a prefix ("tab-", "bm-",
// "hs-", "nt-", or none for the private session key) and 16 lowercase hexadecimal digits.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/random.hpp"

namespace zelvo::browser {

inline constexpr std::size_t max_browser_id_bytes = 32;

// The identifier `text` names, trimmed; nothing when it is refused.
[[nodiscard]] std::optional<std::string_view> validate_browser_id(std::string_view text);

enum class BrowserIdKind { Tab, Bookmark, History, Download };

// The refusal text of a kind, "not a valid Zelvo Browser TabId".
[[nodiscard]] std::string_view browser_id_refusal(BrowserIdKind kind);

template <BrowserIdKind Kind>
class BrowserId {
public:
    BrowserId() = default;

    // `text` as validate_browser_id accepts it, or the kind's refusal text.
    [[nodiscard]] static std::expected<BrowserId, std::string_view> from_text(std::string_view text) {
        const auto id = validate_browser_id(text);
        if (!id) return std::unexpected(browser_id_refusal(Kind));
        return BrowserId(std::string(*id));
    }
    // An identifier the runtime made; not checked.
    [[nodiscard]] static BrowserId made(std::string text) { return BrowserId(std::move(text)); }

    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const BrowserId&, const BrowserId&) = default;
    friend auto operator<=>(const BrowserId&, const BrowserId&) = default;

private:
    explicit BrowserId(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

using TabId = BrowserId<BrowserIdKind::Tab>;
using BookmarkId = BrowserId<BrowserIdKind::Bookmark>;
using HistoryId = BrowserId<BrowserIdKind::History>;
using DownloadId = BrowserId<BrowserIdKind::Download>;

// Read from a JSON string by validate_browser_id; written as the identifier's text.
template <BrowserIdKind Kind>
[[nodiscard]] std::expected<BrowserId<Kind>, json::ReadError> json_read(json::For<BrowserId<Kind>>,
                                                                        const json::Node& node);
template <BrowserIdKind Kind>
[[nodiscard]] json::Value json_write(json::For<BrowserId<Kind>>, const BrowserId<Kind>& id);

// The prefixes of the identifiers the runtime makes.
inline constexpr std::string_view tab_id_prefix = "tab-";
inline constexpr std::string_view bookmark_id_prefix = "bm-";
inline constexpr std::string_view history_id_prefix = "hs-";
inline constexpr std::string_view notice_id_prefix = "nt-";

// One per runtime. Each identifier takes the next counter value n (the first is 1) and
// mixes it with the seed, one-to-one on 64-bit numbers, so identifiers made by one
// generator never coincide whatever their prefixes; a random seed makes those of
// different runs unrelated. Not thread-safe: the runtime's lock guards it.
// `prefix` and the counter value `n` mixed with `seed`, as 16 lowercase hexadecimal digits:
// one-to-one in `n` for one seed.
[[nodiscard]] std::string mixed_id(std::string_view prefix, std::uint64_t seed, std::uint64_t n);

class BrowserIdGenerator {
public:
    // The seed's lowest bit is set.
    explicit BrowserIdGenerator(std::uint64_t seed) : seed_(seed | 1) {}

    // Seeded from `source`; fails when the source gives nothing.
    [[nodiscard]] static std::expected<BrowserIdGenerator, RandomError> from_random(RandomSource& source);

    // `prefix` followed by 16 lowercase hexadecimal digits.
    [[nodiscard]] std::string next(std::string_view prefix);

private:
    std::uint64_t seed_;
    std::uint64_t counter_ = 0;
};

}  // namespace zelvo::browser
