#include "services/i18n/i18n.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/plural_text.hpp"
#include "core/text.hpp"
#include "platform/environment.hpp"

// The two symbols mark the first byte of the linked catalogue and one past its last. The length
// comes from their distance, so no terminating NUL is needed.
extern "C" const char zelvo_backend_catalogue[];
extern "C" const char zelvo_backend_catalogue_end[];

namespace zelvo::i18n {
namespace {

// Second step of a lookup, for keys the active locale lacks. It is skipped while no locale is
// active.
constexpr std::string_view stand_in_locale = "en-US";
// In bytes, counted after trimming: 32 pass, 33 give the reference locale.
constexpr std::size_t longest_locale_name = 32;

// Lets the hash maps be searched by string_view without building a string.
struct TextHash {
    using is_transparent = void;
    // A std::string key and a string_view of the same characters must hash alike; the standard
    // guarantees that for std::hash.
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// std::unordered_map keeps its elements in place when it grows. Locale::tag and the pointers
// handed out by the lookups depend on that, so a container that moves its elements cannot replace
// it.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

[[noreturn]] void abort_on_catalogue(std::string_view error) {
    fmt::print(stderr, "backend-catalogue.json is generated and checked in CI: {}\n", error);
    // std::abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Says why `document` is not an object of locales, each an object of texts, and aborts.
[[noreturn]] void abort_on_catalogue_fault(std::string_view document) {
    // Parses the whole document, which normal lookups avoid. The cost does not matter here because
    // the process is about to end.
    auto parsed = json::parse(document);
    if (!parsed) abort_on_catalogue(parsed.error().text());
    // The typed reader says where and why.
    using Document = std::map<std::string, std::map<std::string, std::string>>;
    const auto read = json::read<Document>(*parsed);
    // If the typed reader finds nothing wrong, the general wording is printed, so the process
    // still ends with a reason.
    abort_on_catalogue(read ? std::string("not an object of locales") : read.error().text());
}

constexpr std::string_view blanks = " \t\r\n";

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    // find_first_not_of gives npos when only blanks remain; the minimum turns that into the text's
    // size, which callers can compare and bounds-check.
    return std::min(text.find_first_not_of(blanks, pos), text.size());
}

// One past the closing quote of the string whose opening quote is at `at`; npos when it does
// not close.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t pos = at + 1;;) {
        const std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) return quote;
        std::size_t backslashes = 0;
        while (text[quote - 1 - backslashes] == '\\') ++backslashes;  // stops at the opening quote
        // An even run of backslashes is made of escaped backslashes, so the quote closes the
        // string; an odd run escapes the quote. For "a\"b" with the opening quote at 0, the quote
        // at 3 follows one backslash and is passed over, and the one at 5 closes, giving 6.
        if (backslashes % 2 == 0) return quote + 1;
        pos = quote + 1;
    }
}

// One past the bracket that closes the one at `at`, brackets inside strings not counted;
// npos when none does. Whether what lies between is JSON is for the parser to say.
std::size_t bracket_end(std::string_view text, std::size_t at) {
    // `at` must stand on an opening bracket: the counter is unsigned and has to be 1 before the
    // first closing bracket lowers it. Braces and square brackets share the counter, so a
    // mismatched pair is not noticed here.
    std::size_t depth = 0;
    for (std::size_t pos = at; pos < text.size(); ++pos) {
        switch (text[pos]) {
            case '"':
                pos = string_end(text, pos);
                if (pos == std::string_view::npos) return pos;
                // string_end already points past the quote and the loop adds one more. In {"a"}
                // the string ends at 4, pos steps back to 3, and the loop moves on to the closing
                // brace at 4.
                --pos;
                break;
            case '{':
            case '[': ++depth; break;
            case '}':
            case ']':
                if (--depth == 0) return pos + 1;
                break;
            default: break;
        }
    }
    return std::string_view::npos;
}

struct LocaleText {
    std::string name;
    // A view into the document, valid only as long as the document's bytes are. The name is a copy
    // because parsing resolves its escapes.
    std::string_view texts;  // the locale's object, braces included
};

// The locales of an object of objects and where each one's object stands, found without
// reading their texts; nullopt when the document is not such an object.
std::optional<std::vector<LocaleText>> locate_locales(std::string_view document) {
    std::vector<LocaleText> found;
    // Checks the bound before reading, so a document cut short ends in nullopt and not in a read
    // past its end.
    const auto at = [&](std::size_t pos, char c) { return pos < document.size() && document[pos] == c; };
    std::size_t pos = skip_blanks(document, 0);
    if (!at(pos, '{')) return std::nullopt;
    pos = skip_blanks(document, pos + 1);
    for (bool first = true;; first = false) {
        // Tested before the comma, so {} is accepted and gives an empty list. A trailing comma is
        // refused, since after a comma the next character must open a name.
        if (at(pos, '}')) break;
        if (!first) {
            if (!at(pos, ',')) return std::nullopt;
            pos = skip_blanks(document, pos + 1);
        }
        if (!at(pos, '"')) return std::nullopt;
        const std::size_t name_end = string_end(document, pos);
        if (name_end == std::string_view::npos) return std::nullopt;
        // The name goes through the JSON parser with its quotes, so escapes in it are resolved
        // before it becomes a map key.
        auto name = json::parse(document.substr(pos, name_end - pos));
        if (!name || !name->value().is_string()) return std::nullopt;
        pos = skip_blanks(document, name_end);
        if (!at(pos, ':')) return std::nullopt;
        pos = skip_blanks(document, pos + 1);
        if (!at(pos, '{')) return std::nullopt;
        const std::size_t texts_end = bracket_end(document, pos);
        if (texts_end == std::string_view::npos) return std::nullopt;
        found.push_back({std::move(*name).take_value().get<std::string>(), document.substr(pos, texts_end - pos)});
        pos = skip_blanks(document, texts_end);
    }
    // pos stands on the closing brace here. Only blanks may follow it; anything else makes the
    // document invalid.
    if (skip_blanks(document, pos + 1) != document.size()) return std::nullopt;
    return found;
}

bool is_locale_name_char(char c) {
    // ASCII ranges are spelled out so the answer does not depend on the C library's locale. The
    // dot is not accepted, which is why system_locale cuts off the encoding first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// A locale's texts are read when a lookup first reaches it: a process speaks one or two of the
// catalogue's locales, and every start of the hub and of most test programs pays for what it
// reads.
struct Localiser::Locale {
    // Views the key of the map node that holds this Locale, so the node must outlive it and stay
    // in place.
    std::string_view tag;       // its name, the catalogue's key
    std::string_view document;  // its object in the catalogue
    mutable std::once_flag read;
    // To be read only after find_locale has run `read`; from then on it no longer changes and
    // needs no lock.
    mutable TextMap<std::string> texts;
    // The language's plural rules, made when a count form of the locale is first filled;
    // nullptr when ICU has none for it (every count then reads as "other").
    mutable std::once_flag ruled;
    // To be read only after the call_once on `ruled` in plural_category, which may leave it null.
    mutable std::unique_ptr<icu::PluralRules> plural_rules;
};

struct Localiser::Catalogue {
    TextMap<Locale> locales;
};

// Maps reference-locale texts back to their keys. Names and messages are kept apart, so a name
// spelled like a message does not lead to that message's key.
struct Localiser::SourceTextIndex {
    TextMap<std::string> key_of_text;  // the backend's messages
    TextMap<std::string> key_of_name;  // the names of the tools and games
};

namespace {
bool is_name_key(std::string_view key) {
    // For example "catalogue.clock.name" is a name key, while "catalogue.clock.description" is
    // not.
    return (key.starts_with("catalogue.") && key.ends_with(".name")) || key.starts_with("shell.gameLibrary.title.");
}
}  // namespace

// Nothing is parsed here, so a malformed catalogue shows only when it is first used.
Localiser::Localiser(std::string_view document) : document_(document) {}
// Defined here because destroying the owned Catalogue and SourceTextIndex needs their complete
// types.
Localiser::~Localiser() = default;

const Localiser::Catalogue& Localiser::catalogue() const {
    // Threads arriving during the first call wait until the catalogue is built, then share it.
    std::call_once(located_, [this] {
        auto located = locate_locales(document_);
        if (!located) abort_on_catalogue_fault(document_);
        auto built = std::make_unique<Catalogue>();
        for (auto& [name, texts] : *located) {
            // Builds the Locale inside the map, since its once flags can be neither copied nor
            // moved.
            const auto [locale, added] = built->locales.try_emplace(std::move(name));
            // A locale name given twice aborts; otherwise one of the two objects would be silently
            // ignored.
            if (!added) abort_on_catalogue_fault(document_);
            // Must point at the key in the map, not at `name`, whose contents have been moved
            // away.
            locale->second.tag = locale->first;
            locale->second.document = texts;
        }
        catalogue_ = std::move(built);
    });
    return *catalogue_;
}

const Localiser::Locale* Localiser::find_locale(std::string_view name) const {
    const auto found = catalogue().locales.find(name);
    if (found == catalogue().locales.end()) return nullptr;
    const Locale& locale = found->second;
    // The parse runs once per locale, and concurrent callers wait for it. The outer split only
    // matched brackets and strings, so malformed JSON inside a locale is first noticed here.
    std::call_once(locale.read, [&] {
        auto parsed = json::parse(locale.document);
        if (!parsed) abort_on_catalogue_fault(document_);
        // The texts move from the parsed value into the lookup map, with no map between them.
        json::Value value = std::move(*parsed).take_value();
        if (!value.is_object()) abort_on_catalogue_fault(document_);
        locale.texts.reserve(value.size());
        for (auto& [key, text] : value.items()) {
            if (!text.is_string()) abort_on_catalogue_fault(document_);
            locale.texts.emplace(key, std::move(text.get_ref<std::string&>()));
        }
    });
    return &locale;
}

// Gives nullptr both for an unknown locale and for a missing key. The pointer stays valid as long
// as the Localiser, because the texts are not changed after they are read.
const std::string* Localiser::find_text(std::string_view locale_name, std::string_view key) const {
    const Locale* locale = find_locale(locale_name);
    if (locale == nullptr) return nullptr;
    const auto text = locale->texts.find(key);
    return text == locale->texts.end() ? nullptr : &text->second;
}

const Localiser::SourceTextIndex& Localiser::source_text_index() const {
    // find_locale uses other once flags, so calling it from in here is fine. Calling
    // source_text_index from inside this block would deadlock.
    std::call_once(indexed_, [this] {
        auto built = std::make_unique<SourceTextIndex>();
        if (const Locale* reference = find_locale(reference_locale)) {
            // Pointers into the texts, gathered for sorting because the hash map's own order is
            // unspecified. If the catalogue has no reference locale, both maps stay empty.
            std::vector<const std::pair<const std::string, std::string>*> entries;
            for (const auto& entry : reference->texts) {
                if (entry.first.starts_with("backend.") || is_name_key(entry.first)) entries.push_back(&entry);
            }
            // Byte order, so a text shared by several keys leads to the first of them.
            std::ranges::sort(entries, std::less<>{}, [](const auto* entry) { return std::string_view(entry->first); });
            // try_emplace keeps the first entry. If "backend.a" and "backend.b" share a text, that
            // text leads to "backend.a".
            for (const auto* entry : entries)
                (is_name_key(entry->first) ? built->key_of_name : built->key_of_text)
                    .try_emplace(entry->second, entry->first);
        }
        index_ = std::move(built);
    });
    return *index_;
}

std::string Localiser::current_locale() const {
    // A lock that cannot be read is answered like no active locale, with an empty string.
    auto locale = active_locale_.read();
    if (!locale) return {};
    return **locale;
}

Localiser::Found Localiser::lookup(std::string_view key) const {
    const std::string active = current_locale();  // copied: the lock is not held while looking up
    const std::array<std::string_view, 3> chain{active, stand_in_locale, reference_locale};
    const std::span<const std::string_view> steps =
        active.empty() ? std::span<const std::string_view>(chain).last(1) : std::span<const std::string_view>(chain);
    for (const std::string_view locale : steps) {
        // Returns the locale the text was found in, not the active one, so a fallback text is
        // inflected by its own language's plural rules.
        if (const std::string* text = find_text(locale, key)) return {*text, find_locale(locale)};
    }
    // An unknown key becomes the text itself. With no locale attached, its plural forms use the
    // category "other".
    return {std::string(key), nullptr};
}

std::string Localiser::translate(std::string_view key) const { return lookup(key).text; }

std::string Localiser::plural_category(const Locale* locale, std::string_view value) const {
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole value must be a number: "1,5" stops at the comma and so counts as "other".
    if (locale == nullptr || error != std::errc{} || end != value.data() + value.size()) return "other";
    std::call_once(locale->ruled, [&] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale language = icu::Locale::forLanguageTag(std::string(locale->tag), status);
        std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(language, status));
        // On failure the rules stay null and are not tried again, because the once flag is already
        // spent.
        if (U_SUCCESS(status)) locale->plural_rules = std::move(rules);
    });
    if (!locale->plural_rules) return "other";
    std::string category;
    // ICU answers with a category keyword; under English rules 1 gives "one" and 2 gives "other".
    locale->plural_rules->select(number).toUTF8String(category);
    return category;
}

std::string Localiser::fill(std::string_view text, const Locale* locale, const Message::Values& values,
                            std::optional<std::string_view> count) const {
    std::string out;
    out.reserve(text.size());
    // One pass over the template: what a value brings in is never taken for a placeholder.
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        // "#" stands for the count only inside a plural branch; elsewhere `count` is empty and the
        // character is copied as it is.
        if (count && rest.front() == '#') {
            out += *count;
            ++i;
            continue;
        }
        const auto named = [&](std::string_view name) {
            return std::ranges::find_if(values, [&](const auto& value) { return value.first == name; });
        };
        // Tried before plain placeholders, and skipped as a whole by its length, so its branches
        // are not scanned again as ordinary text.
        if (const auto form = parse_plural_form(rest)) {
            const auto pair = named(form->variable);
            if (pair == values.end()) {
                // Without a value for its variable, the form is copied unchanged. A form whose
                // variable is known but which has no fitting branch adds nothing.
                out += rest.substr(0, form->length);
            } else if (const auto* branch =
                           choose_plural_branch(*form, plural_category(locale, pair->second), pair->second)) {
                // The branch is a template too, so it is filled recursively. Its own value becomes
                // the count, so "#" in a nested form means the innermost number.
                out += fill(branch->text, locale, values, pair->second);
            }
            i += form->length;
            continue;
        }
        // Matches a value's name exactly between braces. The size test comes first so that the
        // read of the closing brace stays inside the text.
        const auto pair = rest.front() != '{' ? values.end() : std::ranges::find_if(values, [&](const auto& value) {
            const std::string_view name = value.first;
            return rest.size() >= name.size() + 2 && rest.substr(1, name.size()) == name &&
                   rest[name.size() + 1] == '}';
        });
        if (pair == values.end()) {
            // Copies one byte, which leaves multi-byte UTF-8 characters intact. An unmatched "{x}"
            // therefore comes out as written.
            out.push_back(text[i++]);
            continue;
        }
        out += pair->second;
        // The name plus its two braces: "{day}" moves on by 5.
        i += pair->first.size() + 2;
    }
    return out;
}

std::string Localiser::translate_with(std::string_view key, const Message::Values& values) const {
    Found found = lookup(key);
    // Without values the template is returned unscanned, so any placeholders or plural forms in it
    // stay as written.
    if (values.empty()) return std::move(found.text);
    return fill(found.text, found.locale, values, std::nullopt);
}

namespace {
// The text of the key `index` gives for the Portuguese text, in the active locale; the text
// itself while no locale is active or when the index lacks it.
std::string translate_indexed(const Localiser& localiser, const TextMap<std::string>& index,
                              std::string_view source_text) {
    if (localiser.current_locale().empty()) return std::string(source_text);
    const auto key = index.find(source_text);
    if (key == index.end()) return std::string(source_text);
    // The key goes through the normal lookup, so a text the active locale lacks still falls back
    // along the chain.
    return localiser.translate(key->second);
}
}  // namespace

std::string Localiser::translate_source_text(std::string_view source_text) const {
    return translate_indexed(*this, source_text_index().key_of_text, source_text);
}

std::string Localiser::translate_name(std::string_view name) const {
    return translate_indexed(*this, source_text_index().key_of_name, name);
}

bool Localiser::set_locale(std::string tag) {
    // The tag must equal a catalogue name exactly, case and hyphens included, so a name from
    // outside goes through normalise_locale_name first. On a refusal the active locale stays as it
    // was.
    if (!catalogue().locales.contains(tag)) return false;
    auto locale = active_locale_.write();
    if (!locale) return false;
    **locale = std::move(tag);
    return true;
}

std::string_view embedded_catalogue() {
    return {zelvo_backend_catalogue, static_cast<std::size_t>(zelvo_backend_catalogue_end - zelvo_backend_catalogue)};
}

Localiser& backend_localiser() {
    // A function-local static is initialised once even when several threads arrive together.
    static Localiser localiser(embedded_catalogue());
    return localiser;
}

std::string translate(std::string_view key) { return backend_localiser().translate(key); }
std::string translate_with(std::string_view key, const Message::Values& values) {
    return backend_localiser().translate_with(key, values);
}
namespace {

// Numbers are padded here, while their order and separators come from the locale's template: 7
// March 2025 gives "07", "03" and "2025".
Message::Values date_values(std::int64_t year, unsigned month, unsigned day) {
    return {{"day", fmt::format("{:02}", day)},
            {"month", fmt::format("{:02}", month)},
            {"year", fmt::format("{:04}", year)}};
}

// The mark the active locale writes between a number's whole part and its fraction.
std::string decimal_mark() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(current_locale(), status);
    const icu::DecimalFormatSymbols symbols(language, status);
    // ICU functions do nothing once the status holds a failure, so this one check covers both
    // calls above.
    if (U_FAILURE(status)) return ".";
    std::string mark;
    symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(mark);
    return mark.empty() ? "." : mark;
}

}  // namespace

std::string clock_in_locale(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000;
    // Hours appear only from 3600 seconds on. 3725040 ms is 3725 s, giving "1:02:05", and the
    // remaining 40 ms add "04" after the decimal mark.
    std::string text = seconds >= 3600 ? fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60)
                                       : fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
    // Padded to three digits before the trailing zeros go, so 40 ms reads "04" and not "4". A
    // whole second leaves nothing, and no mark is written.
    std::string fraction = fmt::format("{:03}", ms % 1000);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += decimal_mark() + fraction;
    return text;
}

std::string size_in_locale(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr std::array<std::string_view, 4> units{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes keep growing in TB: 2048 TB stays "2048 TB".
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    // From 10 up no decimal is shown: 15360 bytes is "15 KB", while 1536 bytes is 1.5 with the
    // locale's mark.
    if (value >= 10) return fmt::format("{:.0f} {}", value, units[unit]);
    std::string text = fmt::format("{:.1f}", value);
    // fmt writes "." here whatever the locale, so the find succeeds and only the mark needs
    // replacing.
    text.replace(text.find('.'), 1, decimal_mark());
    return fmt::format("{} {}", text, units[unit]);
}

std::string date_in_locale(std::int64_t year, unsigned month, unsigned day) {
    return translate_with("backend.i18n.dates.date", date_values(year, month, day));
}

std::string date_time_in_locale(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    Message::Values values = date_values(year, month, day);
    values.emplace_back("hour", fmt::format("{:02}", hour));
    values.emplace_back("minute", fmt::format("{:02}", minute));
    return translate_with("backend.i18n.dates.dateTime", values);
}

std::string translate_source_text(std::string_view source_text) {
    return backend_localiser().translate_source_text(source_text);
}
std::string translate_name(std::string_view name) { return backend_localiser().translate_name(name); }
std::string current_locale() { return backend_localiser().current_locale(); }
bool set_locale(std::string tag) { return backend_localiser().set_locale(std::move(tag)); }

void install_backend_translator() {
    // The localiser is asked at each call, so a later set_locale also affects messages made before
    // it.
    install_translator([](const Message& message) {
        return backend_localiser().translate_with(message.key_or_text(), message.values());
    });
}

std::string normalise_locale_name(std::string_view name) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    // The length is in bytes. The result is only well-formed, not known to the catalogue: " pt_PT
    // " becomes "pt-PT", while "pt.PT" gives the reference locale.
    if (trimmed.empty() || trimmed.size() > longest_locale_name || !std::ranges::all_of(trimmed, is_locale_name_char))
        return std::string(reference_locale);
    std::string tag(trimmed);
    std::ranges::replace(tag, '_', '-');
    return tag;
}

std::string system_locale(const platform::Environment& environment) {
    // The first variable that is set and not empty decides, even if its value is unusable: with
    // LC_ALL "C" and LANG "pt_PT.UTF-8" the answer is the reference locale.
    for (const std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = environment.get(variable);
        if (!value || value->empty()) continue;
        if (!is_valid_utf8(*value)) return std::string(reference_locale);
        std::string_view name = trim_unicode_whitespace(*value);
        // Without "." or "@" the find gives npos and the whole name is kept. A value such as
        // ".UTF-8" leaves an empty name, which normalise_locale_name turns into the reference
        // locale.
        name = name.substr(0, name.find_first_of(".@"));  // "pt_PT.UTF-8@euro": the language and region
        if (name == "C" || name == "POSIX") return std::string(reference_locale);
        return normalise_locale_name(name);
    }
    return std::string(reference_locale);
}

}  // namespace zelvo::i18n
