#pragma once
// The message catalogue's build-time checks: merging the per-area fragments (the
// `*.messages.json` files beside the code that raises their keys) into backend-catalogue.json, the invariants the
// shipped document must hold, and the scan of the sources for keys the catalogue lacks.
//
// Every check answers a list of problems, one sentence each, empty when all is well; the
// build and CI print them and fail.
#include <array>
#include <expected>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zelvo::catalogue {

using Problems = std::vector<std::string>;

// The catalogue's locales in ascending order; "pt-PT" is the reference, "en-US" stands in
// for a translation a fragment does not give yet.
inline constexpr std::array<std::string_view, 20> locales{
    "cs-CZ", "de-DE", "el-GR", "en-US", "es-ES", "fr-FR", "hu-HU", "id-ID", "it-IT",   "ja-JP",
    "ko-KR", "nl-NL", "pl-PL", "pt-PT", "ro-RO", "sv-SE", "tr-TR", "uk-UA", "zh-Hans", "zh-Hant",
};
inline constexpr std::string_view reference_locale = "pt-PT";
inline constexpr std::string_view stand_in_locale = "en-US";

// backend.<area>.<name>, backend.<area>.<group>.<name>, catalogue.<app>.name or
// shell.gameLibrary.title.<game>; every segment ASCII letters and digits, starting with a
// lower-case letter.
[[nodiscard]] bool is_key_name(std::string_view key);

// The placeholder names of a text ({name}: letters, digits, underscore), or the problems
// with its braces (a brace outside a placeholder, a placeholder given twice).
[[nodiscard]] std::expected<std::set<std::string, std::less<>>, Problems> placeholders_of(std::string_view text);

struct Fragment {
    std::string name;  // for messages: "work.messages.json"
    std::string text;
};

// Every fragment below `root`: the files named `*.messages.json`, in ascending path order.
[[nodiscard]] std::vector<std::filesystem::path> find_fragments(const std::filesystem::path& root);

// Merges the fragments into the catalogue: every key of every fragment in all 20 locales,
// a locale a key does not list taking its en-US text. Refuses a fragment that does not
// parse strictly, a key defined in two fragments, a key without "en-US" or "pt-PT", an
// unknown locale, a text that is not a string, and any broken invariant of the result.
[[nodiscard]] std::expected<json::Value, Problems> merge_fragments(std::span<const Fragment> fragments);

// The invariants of a shipped catalogue: exactly the 20 locales, each an object of texts;
// the same keys in every locale; per key the same placeholders in every locale; braces only
// in placeholders, each placeholder at most once; no empty text.
[[nodiscard]] Problems check_catalogue(const json::Value& catalogue);

// The document as it is embedded: one-space indentation, locales and keys in ascending
// byte order, a line break at the end.
[[nodiscard]] std::expected<std::string, std::string> write_catalogue(const json::Value& catalogue);

// ---- the scan of the sources ----

struct KeyUse {
    enum class Kind {
        Key,         // Message::key("..."), translate("..."), translate_with("...", ...)
        SourceText,  // translate_source_text("..."): a "pt-PT" text, not a key
    };
    Kind kind = Kind::Key;
    std::string literal;
    std::vector<std::string> filled;  // placeholder names given as {{"name", value}, ...}
    std::size_t line = 0;             // 1-based
};

// The literal uses of keys in one C++ source text; comments are skipped, and a call whose
// first argument is not a string literal is not a use.
[[nodiscard]] std::vector<KeyUse> find_key_uses(std::string_view source);

// Each use whose key the catalogue lacks, that fills a placeholder its key does not have,
// or whose source text is no "pt-PT" text of the catalogue; `file` names the source.
[[nodiscard]] Problems check_key_uses(const json::Value& catalogue, std::string_view file,
                                      std::span<const KeyUse> uses);

}  // namespace zelvo::catalogue
