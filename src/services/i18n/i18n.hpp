#pragma once
// Message keys into text in the user's language.
//
// The catalogue (backend-catalogue.json, 20 locales, merged from the *.messages.json fragments at
// build time) is compiled in; the first translation finds where each locale stands in it, and a
// locale's texts are read when a lookup first reaches that locale. A key is looked up
// in the active locale, then "en-US", then "pt-PT", and as a last resort the key itself is
// the text. Until the interface chooses a locale only "pt-PT" is consulted; the choice is
// not stored across runs.
//
// A catalogue that does not parse aborts the process when a lookup reaches the fault: it is
// compiled in and checked at build time, so no input of the user reaches it. A poisoned
// locale lock reads as no locale chosen (texts come from "pt-PT" alone) and refuses every
// change; the process goes on.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/message.hpp"
#include "core/poisonable.hpp"

namespace zelvo::hub {
struct ModuleDescriptor;
class CommandRegistry;
}  // namespace zelvo::hub

namespace zelvo::platform {
class Environment;
}
namespace zelvo::i18n {

// The catalogue's locales, tags spelled exactly so (lookups are case-sensitive).
inline constexpr std::array<std::string_view, 20> catalogue_locales{
    "cs-CZ", "de-DE", "el-GR", "en-US", "es-ES", "fr-FR", "hu-HU", "id-ID", "it-IT",   "ja-JP",
    "ko-KR", "nl-NL", "pl-PL", "pt-PT", "ro-RO", "sv-SE", "tr-TR", "uk-UA", "zh-Hans", "zh-Hant",
};
// The source texts' locale: the last step of every lookup, and the only one before a choice.
inline constexpr std::string_view reference_locale = "pt-PT";

// The compiled-in catalogue document.
[[nodiscard]] std::string_view embedded_catalogue();

// A catalogue with its active locale. The hub has one (backend_localiser()); tests and
// benchmarks make their own over a document of their choice.
class Localiser {
public:
    // The document is parsed on first use and must outlive the localiser.
    explicit Localiser(std::string_view document);
    ~Localiser();
    Localiser(const Localiser&) = delete;
    Localiser& operator=(const Localiser&) = delete;

    // The key's text in the first locale of the chain that has it; the key itself otherwise.
    [[nodiscard]] std::string translate(std::string_view key) const;
    // translate(), then each {name} of the text replaced by the value of the first pair of
    // that name, in one pass: a value is inserted as it is and never searched again. A
    // placeholder with no pair stays as it is. A count form (core/plural_text.hpp) whose
    // variable has a pair gives its branch for that value under the plural rules of the
    // locale the text came from, filled the same way; one with no pair stays as it is.
    [[nodiscard]] std::string translate_with(std::string_view key, const Message::Values& values) const;
    // The same message in the active locale, found by its exact "pt-PT" text (the first
    // backend key in ascending order wins a shared text); the text unchanged when no locale
    // is active or it is no catalogue text.
    [[nodiscard]] std::string translate_source_text(std::string_view source_text) const;
    // A tool's or a game's name in the active locale, found the same way among the names the
    // catalogue gives (catalogue.<app>.name, shell.gameLibrary.title.<game>); the name
    // unchanged when no locale is active or it is no such name.
    [[nodiscard]] std::string translate_name(std::string_view name) const;
    // The active locale; empty while none was chosen.
    [[nodiscard]] std::string current_locale() const;
    // Makes `tag` the active locale when it is one of the catalogue's locales (exact
    // comparison); false, leaving the active locale unchanged, otherwise.
    [[nodiscard]] bool set_locale(std::string tag);

    // Test hook: poisons the active-locale lock as a failed writer would.
    void poison_locale_lock_for_test() { active_locale_.poison_for_test(); }

private:
    struct Locale;
    struct Catalogue;
    struct SourceTextIndex;
    struct Found {
        std::string text;
        const Locale* locale;  // where the text came from; nullptr for the key itself
    };
    [[nodiscard]] const Catalogue& catalogue() const;
    [[nodiscard]] Found lookup(std::string_view key) const;
    // "zero", "one", "two", "few", "many" or "other"; "other" for what is no number.
    [[nodiscard]] std::string plural_category(const Locale* locale, std::string_view value) const;
    // `count` stands for "#" inside a count form's branch.
    [[nodiscard]] std::string fill(std::string_view text, const Locale* locale, const Message::Values& values,
                                   std::optional<std::string_view> count) const;
    // The locale's texts, read on first use; nullptr for a locale the catalogue lacks.
    [[nodiscard]] const Locale* find_locale(std::string_view name) const;
    [[nodiscard]] const std::string* find_text(std::string_view locale, std::string_view key) const;
    [[nodiscard]] const SourceTextIndex& source_text_index() const;

    std::string_view document_;
    mutable std::once_flag located_;
    mutable std::unique_ptr<const Catalogue> catalogue_;
    mutable std::once_flag indexed_;
    mutable std::unique_ptr<const SourceTextIndex> index_;
    PoisonableRw<std::string> active_locale_;
};

// The hub's localiser, over the compiled-in catalogue.
[[nodiscard]] Localiser& backend_localiser();

// The hub's localiser's operations, callable from any thread.
[[nodiscard]] std::string translate(std::string_view key);
[[nodiscard]] std::string translate_with(std::string_view key, const Message::Values& values);
[[nodiscard]] std::string translate_source_text(std::string_view source_text);
[[nodiscard]] std::string translate_name(std::string_view name);
[[nodiscard]] std::string current_locale();
[[nodiscard]] bool set_locale(std::string tag);

// A calendar date, and a date with a time of day (24-hour), written as the active locale
// writes them: "28/01/2027" and "28/01/2027 09:05" in Portuguese, "01/28/2027" in American
// English. Day, month, hour and minute are zero-padded to two digits, the year to four.
[[nodiscard]] std::string date_in_locale(std::int64_t year, unsigned month, unsigned day);
[[nodiscard]] std::string date_time_in_locale(std::int64_t year, unsigned month, unsigned day, unsigned hour,
                                              unsigned minute);

// A moment of a recording, or a length, as a player's clock shows it: "00:04", "12:30",
// "1:02:03", with the fraction of a second where there is one, written with the active
// locale's decimal mark ("00:04,25" in Portuguese).
[[nodiscard]] std::string clock_in_locale(std::uint64_t ms);

// A size as the pages write it: bytes below 1 KB, then binary units with one decimal below
// ten, in the active locale's decimal mark ("900 B", "324 KB", "3,0 GB" in Portuguese).
[[nodiscard]] std::string size_in_locale(std::uint64_t bytes);

// Makes render(Message) speak through the hub's localiser: a key without values through
// translate, with values through translate_with.
void install_backend_translator();

// A locale name as the system gives it, as a tag: trimmed of white space, then 1 to 32
// ASCII letters, digits, "-" or "_", each "_" written "-" ("de_DE" gives "de-DE");
// "pt-PT" for anything else.
[[nodiscard]] std::string normalise_locale_name(std::string_view name);

// The user's locale from LC_ALL, LC_MESSAGES or LANG (the first one set and not empty),
// without its codeset and modifier ("pt_PT.UTF-8" gives "pt-PT"). "pt-PT" when none is
// set, for "C" and "POSIX" (no language chosen) and for a name normalise_locale_name
// refuses. Not checked against the catalogue: the interface decides what to set.
[[nodiscard]] std::string system_locale(const platform::Environment& environment);

// Attaches set_backend_locale and get_system_locale, and installs the backend translator.
void attach_i18n_commands(hub::CommandRegistry& commands);

// The module's registration with the hub (hub/module.hpp).
extern const hub::ModuleDescriptor i18n_descriptor;

}  // namespace zelvo::i18n
