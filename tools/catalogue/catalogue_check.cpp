#include "tools/catalogue/catalogue_check.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "core/plural_text.hpp"

namespace zelvo::catalogue {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_placeholder_char(char c) { return is_alnum(c) || c == '_'; }

bool is_segment(std::string_view segment) {
    return !segment.empty() && is_lower(segment.front()) && std::ranges::all_of(segment, is_alnum);
}

std::vector<std::string_view> split_dots(std::string_view key) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t dot = key.find('.', start);
        segments.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return segments;
        start = dot + 1;
    }
}

bool is_locale(std::string_view tag) { return std::ranges::find(locales, tag) != locales.end(); }

// ---- merging ----

struct Entry {
    std::string fragment;
    std::map<std::string, std::string> texts;  // locale -> text
};

// Reads one fragment into `entries`, reporting what is wrong with it.
void read_fragment(const Fragment& fragment, std::map<std::string, Entry>& entries, Problems& problems) {
    auto document = json::parse(fragment.text);
    if (!document) {
        problems.push_back(fmt::format("{}: {}", fragment.name, document.error().text()));
        return;
    }
    const json::Value& root = document->value();
    if (!root.is_object()) {
        problems.push_back(fmt::format("{}: a fragment is an object of message keys", fragment.name));
        return;
    }
    for (const auto& [key, value] : root.items()) {
        if (!is_key_name(key)) problems.push_back(fmt::format("{}: `{}` is not a message key", fragment.name, key));
        if (const auto taken = entries.find(key); taken != entries.end()) {
            problems.push_back(
                fmt::format("key `{}` is defined in both {} and {}", key, taken->second.fragment, fragment.name));
            continue;
        }
        if (!value.is_object()) {
            problems.push_back(fmt::format("{}: `{}` is not an object of texts per locale", fragment.name, key));
            continue;
        }
        Entry entry{fragment.name, {}};
        for (const auto& [locale, text] : value.items()) {
            if (!is_locale(locale))
                problems.push_back(fmt::format("{}: `{}` has the unknown locale `{}`", fragment.name, key, locale));
            else if (!text.is_string())
                problems.push_back(fmt::format("{}: `{}` in {} is not a string", fragment.name, key, locale));
            else entry.texts.emplace(locale, text.get<std::string>());
        }
        for (const std::string_view required : {reference_locale, stand_in_locale}) {
            if (!value.contains(required))
                problems.push_back(fmt::format("{}: `{}` has no {} text", fragment.name, key, required));
        }
        entries.emplace(key, std::move(entry));
    }
}

// Members appended in order: the keys come sorted and unique, and the ordered map's own
// insert would search its keys one by one (quadratic for thousands of keys).
void append_member(json::Value& object, std::string key, json::Value value) {
    using Members = std::vector<json::Value::object_t::value_type>;
    static_cast<Members&>(object.get_ref<json::Value::object_t&>()).emplace_back(std::move(key), std::move(value));
}

json::Value build_catalogue(const std::map<std::string, Entry>& entries) {
    json::Value catalogue = json::Value::object();
    for (const std::string_view locale : locales) {
        json::Value texts = json::Value::object();
        for (const auto& [key, entry] : entries) {
            const auto own = entry.texts.find(std::string(locale));
            const auto stand_in = entry.texts.find(std::string(stand_in_locale));
            append_member(texts, key,
                          own != entry.texts.end()        ? own->second
                          : stand_in != entry.texts.end() ? stand_in->second
                                                          : std::string());
        }
        append_member(catalogue, std::string(locale), std::move(texts));
    }
    return catalogue;
}

// ---- count forms ----

using Names = std::set<std::string, std::less<>>;

constexpr std::array<std::string_view, 6> plural_categories{"zero", "one", "two", "few", "many", "other"};

bool is_selector(std::string_view selector) {
    if (selector.starts_with('=')) {
        return selector.size() > 1 &&
               std::ranges::all_of(selector.substr(1), [](char c) { return c >= '0' && c <= '9'; });
    }
    return std::ranges::find(plural_categories, selector) != plural_categories.end();
}

void collect_placeholders(std::string_view text, Names& names, Problems& problems);

// The count form's variable and the placeholders of its branches; a name may recur across
// branches, as only one of them is shown.
void collect_plural_form(const PluralForm& form, Names& names, Problems& problems) {
    if (!names.emplace(form.variable).second)
        problems.push_back(fmt::format("the placeholder {{{}}} occurs twice", form.variable));
    Names in_branches;
    for (const PluralBranch& branch : form.branches) {
        if (!is_selector(branch.selector))
            problems.push_back(
                fmt::format("the count form of {{{}}} has an unknown branch `{}`", form.variable, branch.selector));
        Names own;
        collect_placeholders(branch.text, own, problems);
        in_branches.merge(own);
    }
    if (!std::ranges::any_of(form.branches, [](const PluralBranch& b) { return b.selector == "other"; }))
        problems.push_back(fmt::format("the count form of {{{}}} has no `other` branch", form.variable));
    for (const auto& name : in_branches) {
        if (!names.emplace(name).second) problems.push_back(fmt::format("the placeholder {{{}}} occurs twice", name));
    }
}

void collect_placeholders(std::string_view text, Names& names, Problems& problems) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '}') {
            problems.push_back(fmt::format("a closing brace at byte {} closes no placeholder", i));
            continue;
        }
        if (text[i] != '{') continue;
        if (const auto form = parse_plural_form(text.substr(i))) {
            collect_plural_form(*form, names, problems);
            i += form->length - 1;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && is_placeholder_char(text[end])) ++end;
        if (end == i + 1 || end == text.size() || text[end] != '}') {
            problems.push_back(fmt::format("an opening brace at byte {} starts no placeholder", i));
            continue;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (!names.emplace(name).second) problems.push_back(fmt::format("the placeholder {{{}}} occurs twice", name));
        i = end;
    }
}

// The categories whole counts take in the locale (0 to 199 reach every one a count of
// things can take), and every category its rules know; nullopt when ICU has no rules for it.
struct LocaleCategories {
    Names of_counts;
    Names known;
};
std::optional<LocaleCategories> categories_of(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(std::string(locale), status);
    const std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(language, status));
    if (U_FAILURE(status)) return std::nullopt;
    LocaleCategories categories;
    for (int count = 0; count < 200; ++count) {
        std::string category;
        rules->select(count).toUTF8String(category);
        categories.of_counts.insert(std::move(category));
    }
    const std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    while (U_SUCCESS(status)) {
        const char* keyword = keywords->next(nullptr, status);
        if (keyword == nullptr) break;
        categories.known.emplace(keyword);
    }
    return categories;
}

// Each count form of the text gives a branch for every category a count takes in the
// locale, and none the locale's rules do not know.
void check_plural_categories(std::string_view locale, std::string_view text, Problems& problems) {
    std::optional<LocaleCategories> categories;
    for (std::size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1)) {
        const auto form = parse_plural_form(text.substr(i));
        if (!form) continue;
        if (!categories) categories = categories_of(locale);
        if (!categories) return;
        Names given;
        for (const PluralBranch& branch : form->branches) {
            if (branch.selector.starts_with('=')) continue;
            given.emplace(branch.selector);
            if (!categories->known.contains(branch.selector))
                problems.push_back(fmt::format("the count form of {{{}}} has a branch `{}` the language has not",
                                               form->variable, branch.selector));
            check_plural_categories(locale, branch.text, problems);
        }
        for (const auto& category : categories->of_counts) {
            if (!given.contains(category))
                problems.push_back(
                    fmt::format("the count form of {{{}}} lacks the branch `{}`", form->variable, category));
        }
        i += form->length - 1;
    }
}

// ---- checking ----

void check_locale_set(const json::Value& catalogue, Problems& problems) {
    for (const std::string_view locale : locales) {
        if (!catalogue.contains(locale)) problems.push_back(fmt::format("the locale {} is missing", locale));
    }
    for (const auto& [locale, texts] : catalogue.items()) {
        if (!is_locale(locale)) problems.push_back(fmt::format("`{}` is not a catalogue locale", locale));
        if (!texts.is_object()) problems.push_back(fmt::format("the locale {} is not an object of texts", locale));
    }
}

void check_text(std::string_view locale, std::string_view key, const json::Value& text,
                const std::set<std::string, std::less<>>* reference_names, Problems& problems) {
    if (!text.is_string()) {
        problems.push_back(fmt::format("{} `{}`: the text is not a string", locale, key));
        return;
    }
    const auto& value = text.get_ref<const std::string&>();
    if (value.empty()) problems.push_back(fmt::format("{} `{}`: the text is empty", locale, key));
    auto names = placeholders_of(value);
    if (!names) {
        for (const auto& problem : names.error()) problems.push_back(fmt::format("{} `{}`: {}", locale, key, problem));
        return;
    }
    Problems plural_problems;
    check_plural_categories(locale, value, plural_problems);
    for (const auto& problem : plural_problems) problems.push_back(fmt::format("{} `{}`: {}", locale, key, problem));
    if (reference_names != nullptr && *names != *reference_names) {
        const auto join = [](const auto& set) {
            std::string out;
            for (const auto& name : set) out += fmt::format("{{{}}}", name);
            return out.empty() ? std::string("none") : out;
        };
        problems.push_back(fmt::format("{} `{}`: placeholders {} differ from {}'s {}", locale, key, join(*names),
                                       reference_locale, join(*reference_names)));
    }
}

// ---- scanning sources ----

// The source with comments and raw string literals blanked out (line breaks kept), other
// string and character literals left as they are.
std::string without_comments(std::string_view source) {
    std::string out(source);
    std::size_t i = 0;
    const auto skip_quoted = [&](char quote) {
        for (++i; i < out.size() && out[i] != quote && out[i] != '\n'; ++i) {
            if (out[i] == '\\') ++i;
        }
        ++i;
    };
    while (i < out.size()) {
        const char c = out[i];
        if (c == 'R' && i + 1 < out.size() && out[i + 1] == '"' && (i == 0 || !is_placeholder_char(out[i - 1]))) {
            const std::size_t open = out.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = fmt::format("){}\"", std::string_view(out).substr(i + 2, open - i - 2));
            const std::size_t end = out.find(close, open);
            const std::size_t stop = end == std::string::npos ? out.size() : end + close.size();
            for (; i < stop; ++i) {
                if (out[i] != '\n') out[i] = ' ';  // never a key: blanked with the comments
            }
        } else if (c == '"') {
            skip_quoted('"');
        } else if (c == '\'' && (i == 0 || !is_alnum(out[i - 1]))) {
            skip_quoted('\'');
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            const std::size_t end = out.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
        } else {
            ++i;
        }
    }
    return out;
}

class Scanner {
public:
    explicit Scanner(std::string_view code) : code_(code) {}

    std::vector<KeyUse> run() {
        std::vector<KeyUse> uses;
        while (pos_ < code_.size()) {
            if (!is_placeholder_char(code_[pos_]) || (pos_ > 0 && is_placeholder_char(code_[pos_ - 1]))) {
                skip_token();
                continue;
            }
            const std::size_t start = pos_;
            while (pos_ < code_.size() && is_placeholder_char(code_[pos_])) ++pos_;
            const std::string_view name = code_.substr(start, pos_ - start);
            const bool message_key = name == "key" && code_.substr(0, start).ends_with("Message::");
            const bool source_text = name == "translate_source_text";
            if (!message_key && !source_text && name != "translate" && name != "translate_with") continue;
            if (auto use = call_at(start, source_text ? KeyUse::Kind::SourceText : KeyUse::Kind::Key))
                uses.push_back(std::move(*use));
        }
        return uses;
    }

private:
    // Steps over one character, or a whole literal so nothing inside it is taken for code.
    void skip_token() {
        const char c = code_[pos_];
        if (c == '"' || (c == '\'' && (pos_ == 0 || !is_alnum(code_[pos_ - 1])))) {
            (void)literal();
            return;
        }
        ++pos_;
    }

    void skip_blanks() {
        while (pos_ < code_.size() &&
               (code_[pos_] == ' ' || code_[pos_] == '\t' || code_[pos_] == '\n' || code_[pos_] == '\r'))
            ++pos_;
    }

    bool take(char c) {
        skip_blanks();
        if (pos_ >= code_.size() || code_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // A quoted literal at pos_, with its simple escapes decoded.
    std::string literal() {
        const char quote = code_[pos_++];
        std::string out;
        while (pos_ < code_.size() && code_[pos_] != quote && code_[pos_] != '\n') {
            char c = code_[pos_++];
            if (c == '\\' && pos_ < code_.size()) {
                c = code_[pos_++];
                if (c == 'n') c = '\n';
                if (c == 't') c = '\t';
            }
            out.push_back(c);
        }
        ++pos_;
        return out;
    }

    // Adjacent string literals, concatenated; nothing when the next token is not one.
    std::optional<std::string> string_literal() {
        skip_blanks();
        if (pos_ >= code_.size() || code_[pos_] != '"') return std::nullopt;
        std::string out;
        while (pos_ < code_.size() && code_[pos_] == '"') {
            out += literal();
            skip_blanks();
        }
        return out;
    }

    std::size_t line_of(std::size_t offset) const {
        return 1 + static_cast<std::size_t>(std::count(code_.begin(), code_.begin() + static_cast<long>(offset), '\n'));
    }

    std::optional<KeyUse> call_at(std::size_t start, KeyUse::Kind kind) {
        if (!take('(')) return std::nullopt;
        auto text = string_literal();
        if (!text) return std::nullopt;
        KeyUse use{kind, std::move(*text), {}, line_of(start)};
        if (kind == KeyUse::Kind::Key && take(',') && take('{')) use.filled = filled_names();
        return use;
    }

    // The names of {{"name", value}, ...} after its first brace: the first literal of each
    // inner brace pair.
    std::vector<std::string> filled_names() {
        std::vector<std::string> names;
        int depth = 1;
        while (pos_ < code_.size() && depth > 0) {
            const char c = code_[pos_];
            if (c == '{') {
                ++pos_;
                if (++depth == 2) {
                    if (auto name = string_literal()) names.push_back(std::move(*name));
                }
            } else if (c == '}') {
                ++pos_;
                --depth;
            } else if (c == ';') {
                break;  // not a braced list after all
            } else {
                skip_token();
            }
        }
        return names;
    }

    std::string_view code_;
    std::size_t pos_ = 0;
};

}  // namespace

bool is_key_name(std::string_view key) {
    const auto segments = split_dots(key);
    if (!std::ranges::all_of(segments, is_segment)) return false;
    if (segments[0] == "backend") return segments.size() == 3 || segments.size() == 4;
    if (segments[0] == "catalogue") return segments.size() == 3 && segments[2] == "name";
    if (segments[0] == "shell") return segments.size() == 4 && segments[1] == "gameLibrary" && segments[2] == "title";
    return false;
}

std::expected<std::set<std::string, std::less<>>, Problems> placeholders_of(std::string_view text) {
    Names names;
    Problems problems;
    collect_placeholders(text, names, problems);
    if (!problems.empty()) return std::unexpected(std::move(problems));
    return names;
}

std::expected<json::Value, Problems> merge_fragments(std::span<const Fragment> fragments) {
    std::map<std::string, Entry> entries;
    Problems problems;
    for (const Fragment& fragment : fragments) read_fragment(fragment, entries, problems);
    if (!problems.empty()) return std::unexpected(std::move(problems));
    json::Value catalogue = build_catalogue(entries);
    problems = check_catalogue(catalogue);
    if (!problems.empty()) return std::unexpected(std::move(problems));
    return catalogue;
}

Problems check_catalogue(const json::Value& catalogue) {
    if (!catalogue.is_object()) return {"the catalogue is an object of locales"};
    Problems problems;
    check_locale_set(catalogue, problems);
    const auto reference = catalogue.find(reference_locale);
    if (reference == catalogue.end() || !reference->is_object()) return problems;

    std::set<std::string_view> reference_keys;
    std::map<std::string_view, std::set<std::string, std::less<>>> reference_names;
    for (const auto& [key, text] : reference->items()) {
        reference_keys.insert(key);
        if (!is_key_name(key)) problems.push_back(fmt::format("`{}` is not a message key", key));
        check_text(reference_locale, key, text, nullptr, problems);
        if (!text.is_string()) continue;
        if (auto names = placeholders_of(text.get_ref<const std::string&>())) reference_names.emplace(key, *names);
    }
    for (const auto& [locale, texts] : catalogue.items()) {
        if (locale == reference_locale || !texts.is_object()) continue;
        std::set<std::string_view> keys;
        for (const auto& [key, text] : texts.items()) {
            keys.insert(key);
            if (!reference_keys.contains(key)) {
                problems.push_back(fmt::format("{} has the key `{}` that {} lacks", locale, key, reference_locale));
                continue;
            }
            const auto names = reference_names.find(key);
            check_text(locale, key, text, names == reference_names.end() ? nullptr : &names->second, problems);
        }
        for (const std::string_view key : reference_keys) {
            if (!keys.contains(key)) problems.push_back(fmt::format("{} lacks the key `{}`", locale, key));
        }
    }
    return problems;
}

std::expected<std::string, std::string> write_catalogue(const json::Value& catalogue) {
    // An ordered value written in sorted order: std::map sorts by bytes.
    std::map<std::string, std::map<std::string, std::string>> sorted;
    try {
        sorted = catalogue.get<std::map<std::string, std::map<std::string, std::string>>>();
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    json::Value ordered = json::Value::object();
    for (auto& [locale, texts] : sorted) {
        json::Value members = json::Value::object();
        for (auto& [key, text] : texts) append_member(members, key, std::move(text));
        append_member(ordered, locale, std::move(members));
    }
    auto text = json::write_pretty(ordered, 1);
    if (!text) return text;
    return *text + "\n";
}

std::vector<KeyUse> find_key_uses(std::string_view source) {
    const std::string code = without_comments(source);
    return Scanner(code).run();
}

Problems check_key_uses(const json::Value& catalogue, std::string_view file, std::span<const KeyUse> uses) {
    Problems problems;
    const auto reference = catalogue.find(reference_locale);
    if (reference == catalogue.end() || !reference->is_object()) return {"the catalogue has no pt-PT locale"};
    std::set<std::string_view> source_texts;
    std::map<std::string_view, const json::Value*> texts;
    for (const auto& [key, text] : reference->items()) {
        texts.emplace(key, &text);
        if (key.starts_with("backend.") && text.is_string()) source_texts.insert(text.get_ref<const std::string&>());
    }
    for (const KeyUse& use : uses) {
        if (use.kind == KeyUse::Kind::SourceText) {
            if (!source_texts.contains(use.literal))
                problems.push_back(
                    fmt::format("{}:{}: \"{}\" is no pt-PT text of a backend key", file, use.line, use.literal));
            continue;
        }
        const auto found = texts.find(use.literal);
        const json::Value* text = found == texts.end() ? nullptr : found->second;
        if (text == nullptr || !text->is_string()) {
            problems.push_back(fmt::format("{}:{}: the catalogue has no key `{}`", file, use.line, use.literal));
            continue;
        }
        const auto names = placeholders_of(text->get_ref<const std::string&>());
        for (const std::string& filled : use.filled) {
            if (!names || !names->contains(filled))
                problems.push_back(
                    fmt::format("{}:{}: `{}` has no placeholder {{{}}}", file, use.line, use.literal, filled));
        }
    }
    return problems;
}

std::vector<std::filesystem::path> find_fragments(const std::filesystem::path& root) {
    constexpr std::string_view suffix = ".messages.json";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix))
            paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    return paths;
}

}  // namespace zelvo::catalogue
