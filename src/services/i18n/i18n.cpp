#include "services/i18n/i18n.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "platform/environment.hpp"

extern "C" const char zelvo_backend_catalogue[];
extern "C" const char zelvo_backend_catalogue_end[];

namespace zelvo::i18n {
namespace {

constexpr std::string_view stand_in_locale = "en-US";
constexpr std::size_t longest_locale_name = 32;

// Lets the hash maps be searched by string_view without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

[[noreturn]] void abort_on_catalogue(std::string_view error) {
    fmt::print(stderr, "backend-catalogue.json is generated and checked in CI: {}\n", error);
    std::fflush(stderr);
    std::abort();
}

// An object of locales, each an object of texts.
bool is_catalogue_shape(const json::Value& value) {
    if (!value.is_object()) return false;
    return std::ranges::all_of(value, [](const json::Value& texts) {
        return texts.is_object() &&
               std::ranges::all_of(texts, [](const json::Value& text) { return text.is_string(); });
    });
}

bool is_locale_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

struct Localiser::Catalogue {
    TextMap<TextMap<std::string>> locales;

    [[nodiscard]] const std::string* find(std::string_view locale, std::string_view key) const {
        const auto texts = locales.find(locale);
        if (texts == locales.end()) return nullptr;
        const auto text = texts->second.find(key);
        return text == texts->second.end() ? nullptr : &text->second;
    }
};

struct Localiser::SourceTextIndex {
    TextMap<std::string> key_of_text;
};

Localiser::Localiser(std::string_view document) : document_(document) {}
Localiser::~Localiser() = default;

const Localiser::Catalogue& Localiser::catalogue() const {
    std::call_once(parsed_, [this] {
        auto parsed = json::parse(document_);
        if (!parsed) abort_on_catalogue(parsed.error().text());
        if (!is_catalogue_shape(parsed->value())) {
            // The typed reader says where and why.
            using Document = std::map<std::string, std::map<std::string, std::string>>;
            const auto read = json::read<Document>(*parsed);
            abort_on_catalogue(read ? std::string("not an object of locales") : read.error().text());
        }
        // Every start of the hub and of most test programs reads the whole catalogue, so its
        // texts move from the parsed value into the lookup maps, with no map between them.
        json::Value value = std::move(*parsed).take_value();
        auto built = std::make_unique<Catalogue>();
        for (auto& [locale, texts] : value.items()) {
            auto& target = built->locales[locale];
            target.reserve(texts.size());
            for (auto& [key, text] : texts.items()) target.emplace(key, std::move(text.get_ref<std::string&>()));
        }
        catalogue_ = std::move(built);
    });
    return *catalogue_;
}

const Localiser::SourceTextIndex& Localiser::source_text_index() const {
    std::call_once(indexed_, [this] {
        auto built = std::make_unique<SourceTextIndex>();
        const auto reference = catalogue().locales.find(reference_locale);
        if (reference != catalogue().locales.end()) {
            std::vector<const std::pair<const std::string, std::string>*> entries;
            for (const auto& entry : reference->second) {
                if (entry.first.starts_with("backend.")) entries.push_back(&entry);
            }
            // Byte order, so a text shared by several keys leads to the first of them.
            std::ranges::sort(entries, std::less<>{}, [](const auto* entry) { return std::string_view(entry->first); });
            for (const auto* entry : entries) built->key_of_text.try_emplace(entry->second, entry->first);
        }
        index_ = std::move(built);
    });
    return *index_;
}

std::string Localiser::current_locale() const {
    auto locale = active_locale_.read();
    if (!locale) return {};
    return **locale;
}

std::string Localiser::translate(std::string_view key) const {
    const Catalogue& texts = catalogue();
    const std::string active = current_locale();  // copied: the lock is not held while looking up
    const std::array<std::string_view, 3> chain{active, stand_in_locale, reference_locale};
    const std::span<const std::string_view> steps =
        active.empty() ? std::span<const std::string_view>(chain).last(1) : std::span<const std::string_view>(chain);
    for (const std::string_view locale : steps) {
        if (const std::string* text = texts.find(locale, key)) return *text;
    }
    return std::string(key);
}

std::string Localiser::translate_with(std::string_view key, const Message::Values& values) const {
    const std::string text = translate(key);
    if (values.empty()) return text;
    std::string out;
    out.reserve(text.size());
    // One pass over the template: what a value brings in is never taken for a placeholder.
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = std::string_view(text).substr(i);
        const auto pair = rest.front() != '{' ? values.end() : std::ranges::find_if(values, [&](const auto& value) {
            const std::string_view name = value.first;
            return rest.size() >= name.size() + 2 && rest.substr(1, name.size()) == name &&
                   rest[name.size() + 1] == '}';
        });
        if (pair == values.end()) {
            out.push_back(text[i++]);
            continue;
        }
        out += pair->second;
        i += pair->first.size() + 2;
    }
    return out;
}

std::string Localiser::translate_source_text(std::string_view source_text) const {
    if (current_locale().empty()) return std::string(source_text);
    const auto& index = source_text_index().key_of_text;
    const auto key = index.find(source_text);
    if (key == index.end()) return std::string(source_text);
    return translate(key->second);
}

bool Localiser::set_locale(std::string tag) {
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
    static Localiser localiser(embedded_catalogue());
    return localiser;
}

std::string translate(std::string_view key) { return backend_localiser().translate(key); }
std::string translate_with(std::string_view key, const Message::Values& values) {
    return backend_localiser().translate_with(key, values);
}
std::string translate_source_text(std::string_view source_text) {
    return backend_localiser().translate_source_text(source_text);
}
std::string current_locale() { return backend_localiser().current_locale(); }
bool set_locale(std::string tag) { return backend_localiser().set_locale(std::move(tag)); }

void install_backend_translator() {
    install_translator([](const Message& message) {
        return backend_localiser().translate_with(message.key_or_text(), message.values());
    });
}

std::string normalise_locale_name(std::string_view name) {
    const std::string_view trimmed = trim_unicode_whitespace(name);
    if (trimmed.empty() || trimmed.size() > longest_locale_name || !std::ranges::all_of(trimmed, is_locale_name_char))
        return std::string(reference_locale);
    std::string tag(trimmed);
    std::ranges::replace(tag, '_', '-');
    return tag;
}

std::string system_locale(const platform::Environment& environment) {
    for (const std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = environment.get(variable);
        if (!value || value->empty()) continue;
        if (!is_valid_utf8(*value)) return std::string(reference_locale);
        std::string_view name = trim_unicode_whitespace(*value);
        name = name.substr(0, name.find_first_of(".@"));  // "pt_PT.UTF-8@euro": the language and region
        if (name == "C" || name == "POSIX") return std::string(reference_locale);
        return normalise_locale_name(name);
    }
    return std::string(reference_locale);
}

}  // namespace zelvo::i18n
