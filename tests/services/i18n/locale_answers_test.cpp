// What the hub's commands answer in a language other than Portuguese, through the real
// zelvo-invoke: no text the person sees is left in Portuguese, and each tool has the one name
// its locale gives it.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/i18n/i18n.hpp"
#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo {
namespace {

using nlohmann::json;

// Words no other catalogue language writes, in the forms the Portuguese texts use.
constexpr std::string_view portuguese_words[] = {
    "não ",        "ção",     "ções",     "está ",     "ficheiro", "sessão",          "recolh",
    "autorizaste", "avisos",  "pesquisa", "separador", "site ",    "Zelvo Ficheiros", "Secretária",
    "Companheiro", "máquina", "vírgula",  "diversos",  "tamanho",  "vídeo",
};

// The catalogue's texts: each Portuguese text with the key that holds it, and each key's
// text in every locale.
struct CatalogueTexts {
    // Inverted from the pt-PT texts. Several keys can share one Portuguese text, and then the
    // first key in alphabetical order stands for it, because emplace leaves an existing entry
    // alone.
    std::map<std::string, std::string> key_of_portuguese;
    std::map<std::string, std::map<std::string, std::string>> text_of;  // locale, key
};

// Parsed on the first call and kept until the program ends, so callers may hold the reference
// across locales and tests.
const CatalogueTexts& catalogue_texts() {
    static const CatalogueTexts texts = [] {
        CatalogueTexts read;
        // Kept in a named value because items() only refers to the json it walks; a temporary
        // would be gone before the loop ran.
        const auto catalogue = json::parse(i18n::embedded_catalogue());
        for (const auto& [locale, keys] : catalogue.items())
            for (const auto& [key, text] : keys.items()) read.text_of[locale][key] = text.get<std::string>();
        // Runs after text_of is filled, since it reads from it. at() throws when the catalogue has
        // no pt-PT texts, so the tests fail instead of comparing against nothing.
        for (const auto& [key, text] : read.text_of.at("pt-PT")) read.key_of_portuguese.emplace(text, key);
        return read;
    }();
    return texts;
}

// Why `text`, answered in `locale`, is no text of that locale; empty when it is one.
std::string fault_of(std::string_view locale, const std::string& text) {
    // The checks go from the most exact to the loosest: a bare key, a whole Portuguese text, then
    // a Portuguese word anywhere. The first hit is returned, so a whole text is reported with its
    // key and not just with one word.
    const auto& texts = catalogue_texts();
    if (text.starts_with("backend.") || text.starts_with("catalogue.")) return "a key without a text";
    // Finds only answers that equal a catalogue text from start to end. A text with a name or
    // number filled in does not match here and is left to the word search below.
    if (const auto found = texts.key_of_portuguese.find(text); found != texts.key_of_portuguese.end()) {
        const auto& own = texts.text_of.at(std::string(locale)).at(found->second);
        // Equal texts are no fault: a name may be written the same in both languages. Such a text
        // still goes through the word search.
        if (own != text) return "the Portuguese text of " + found->second + " (here: " + own + ")";
    }
    // A plain, case-sensitive substring search, so stems work: "recolh" is found in "recolher". A
    // word added to the list must not occur inside any text of the tested locales.
    for (const auto word : portuguese_words)
        if (text.find(word) != std::string::npos) return "Portuguese (" + std::string(word) + ")";
    return {};
}

// Walks an answer depth first and appends one line per faulty string, with `where` growing into
// its path. For {"notices":["a"]} the string is checked at "/notices/0", since items() gives array
// positions as names. Member names are not checked, and numbers, booleans and null pass without a
// check.
void collect_faults(std::string_view locale, const json& value, const std::string& where,
                    std::vector<std::string>& faults) {
    if (value.is_string()) {
        if (const auto fault = fault_of(locale, value.get<std::string>()); !fault.empty())
            faults.push_back(where + ": \"" + value.get<std::string>() + "\" is " + fault);
    } else if (value.is_structured()) {
        for (const auto& [name, member] : value.items()) collect_faults(locale, member, where + "/" + name, faults);
    }
}

// One request and how to read its answer. The views own nothing, so they must point at text that
// outlives the table, as string literals do.
struct Question {
    std::string_view request;
    // The members of the answer that the person reads, as JSON pointers under "ok"; the
    // whole answer when none is listed.
    std::vector<std::string_view> shown;
    // The command is refused, and its refusal is what the person reads.
    bool refused = false;
};

// Commands whose answers carry the notices, state words and names the pages show.
const std::vector<Question>& questions() {
    // The position in this table ties a question to its answer, and the requests of one locale
    // share a data directory and are sent in this order. An entry that changes stored state can
    // therefore affect the ones after it.
    static const std::vector<Question> asked = {
        {R"({"cmd":"zelvo_clipboard_status","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_clipboard_start_collecting","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_clipboard_pause_collecting","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_clipboard_clear_history","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_focus_alert_policy","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_focus_recover_session","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_focus_start_session","args":{"request":{"goal":"Relatório","mode":{"kind":"stopwatch"}}}})",
         {"/timer", "/alertPolicy", "/ownershipNotice", "/completionNotice"}},
        {R"({"cmd":"zelvo_focus_history","args":{"request":{}}})", {"/completionNotice"}},
        {R"({"cmd":"zelvo_link_coverage","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_backup_capabilities","args":{"request":{}}})", {}},
        {R"({"cmd":"zelvo_agenda_open","args":{"request":{}}})", {"/reminderPolicy", "/zones", "/zoneSentence"}},
        {R"({"cmd":"zelvo_media_capabilities","args":{"request":{}}})",
         {"/matrix", "/profiles", "/videoLimitation", "/backgroundRemovalNotice"}},
        {R"({"cmd":"editor_close_session","args":{"token":"gone"}})", {}, true},
        {R"({"cmd":"editor_create_from_user_template","args":{"id":"builtin:x"}})", {}, true},
        {R"({"cmd":"editor_forget_recent_file","args":{"recentId":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})",
         {},
         true},
        // Module manager, games, browser and diagnostics refusals and words.
        {R"({"cmd":"set_module_workspace_state","args":{"moduleId":"com.zelvo.nothing","active":true}})", {}},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.files","actionId":"files.x","expectedRevision":0}})",
         {}},
        {R"({"cmd":"run_module_quick_action","args":{"moduleId":"com.zelvo.browser","actionId":"browser.x","expectedRevision":0}})",
         {}},
        {R"({"cmd":"get_standalone_game_status","args":{"moduleId":"com.zelvo.classics.mines"}})", {"/message"}},
        {R"({"cmd":"get_standalone_game_status","args":{"moduleId":"com.zelvo.nothing"}})", {}, true},
        {R"({"cmd":"save_browser_settings","args":{"request":{"preferences":{"searchProvider":"custom","customSearchTemplate":"http://s.example/?q={query}","trackingPrevention":"off","restorePreviousSession":false,"bookmarkBarVisible":false,"showRecentOnNewTab":false,"askWhereToSave":false,"generalAutofill":false}}}})",
         {},
         true},
        {R"({"cmd":"pause_browser_download","args":{"request":{"downloadId":"dl-1"}}})", {}, true},
        // Modules: feature packs, audio monitoring, voice, editor, companions
        {R"({"cmd":"download_feature_pack","args":{"moduleId":"com.zelvo.karaoke","expectedCatalogueRevision":"x"}})",
         {},
         true},
        {R"({"cmd":"get_voice_physical_status","args":{}})", {"/virtualMicrophone"}},
        {R"({"cmd":"companions_bridge_intent","args":{"creatureId":"01HZY3K5Q8V6W4R2T0M9N7P5XA","kind":"showCreature"}})",
         {},
         true},
        // The link's refusals and session notices, the desktop's presentation tools.
        {R"({"cmd":"zelvo_link_payload_action","args":{"request":{"payloadId":1,"action":"copy"}}})", {}, true},
        {R"({"cmd":"zelvo_link_payload_action","args":{"request":{"payloadId":1,"action":"open"}}})", {}, true},
        {R"({"cmd":"zelvo_link_open_session","args":{"request":{"scope":"present"}}})",
         {"/consentSentence", "/trustStep"}},
        {R"({"cmd":"zelvo_desktop_start_presentation","args":{"request":{}}})", {"/toolsUnavailable"}},
        // Settings a module changes only through its own command.
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.camera-safe","expectedRevision":0,"settings":{}}})",
         {},
         true},
        {R"({"cmd":"save_module_settings","args":{"moduleId":"com.zelvo.updates","expectedRevision":0,"settings":{}}})",
         {},
         true},
    };
    return asked;
}

// Turns one answer line into its faults. An answer of the wrong kind, such as "ok" where a refusal
// is expected, is itself returned as the single fault, so an unexpected outcome cannot pass as a
// text without faults.
std::vector<std::string> faults_in(std::string_view locale, std::string_view line, const Question& question) {
    std::vector<std::string> faults;
    const auto answer = json::parse(line);
    if (question.refused) {
        // Has to come before answer["err"]: on a const json, operator[] requires the member to
        // exist.
        if (!answer.contains("err")) return {std::string(question.request) + " was not refused: " + std::string(line)};
        collect_faults(locale, answer["err"], std::string(question.request), faults);
        return faults;
    }
    if (!answer.contains("ok")) return {std::string(question.request) + " failed: " + std::string(line)};
    if (question.shown.empty()) collect_faults(locale, answer["ok"], std::string(question.request), faults);
    // Does nothing when no pointer is listed. at() throws on a pointer that leads nowhere, so a
    // renamed member fails the test instead of going unchecked. With "/timer", the strings under
    // ok.timer are checked and reported below the request's text plus "/timer".
    for (const auto pointer : question.shown)
        collect_faults(locale, answer["ok"].at(json::json_pointer(std::string(pointer))),
                       std::string(question.request) + std::string(pointer), faults);
    return faults;
}

// Returns the answers to `requests` alone, in their order, after switching the backend to
// `locale`. Each call has its own temporary directory, so nothing stored under one locale reaches
// the next.
std::vector<std::string> answers_in(std::string_view locale, const std::vector<std::string>& requests) {
    testing::TempDir data;
    // The locale request goes first so that the rest are answered in that language. The tag is
    // pasted into the JSON unescaped, so it has to be a plain tag such as "de-DE".
    std::vector<std::string> lines = {R"({"cmd":"set_backend_locale","args":{"tag":")" + std::string(locale) +
                                      R"("}})"};
    lines.insert(lines.end(), requests.begin(), requests.end());
    auto answers = testing::invoke_lines(data.path(), lines);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The callers check the count again before they index.
    EXPECT_EQ(answers.size(), lines.size());
    if (!answers.empty()) {
        EXPECT_EQ(answers.front(), R"({"ok":true})");
        // Drops the reply to the locale request, so that answers[0] belongs to requests[0].
        answers.erase(answers.begin());
    }
    return answers;
}

// Each tag must be spelled as in the catalogue, where it is looked up with at().
constexpr std::string_view foreign_locales[] = {"de-DE", "ja-JP"};

TEST(LocaleAnswers, NoticesStateWordsAndAlertsSpeakTheChosenLanguage) {
    std::vector<std::string> requests;
    for (const auto& question : questions()) requests.emplace_back(question.request);
    for (const auto locale : foreign_locales) {
        SCOPED_TRACE(locale);
        const auto answers = answers_in(locale, requests);
        // Stops here on a count mismatch, since the loop below pairs answers and questions by
        // index.
        ASSERT_EQ(answers.size(), questions().size());
        // Gathered over the whole table, so one failing run lists every faulty text of the locale
        // and not just the first.
        std::vector<std::string> faults;
        for (std::size_t at = 0; at < answers.size(); ++at)
            for (auto& fault : faults_in(locale, answers[at], questions()[at])) faults.push_back(std::move(fault));
        // The leading :: is needed: inside zelvo, plain `testing` means zelvo::testing, which
        // holds this project's helpers.
        EXPECT_THAT(faults, ::testing::IsEmpty());
    }
}

// The sidebar, the tabs and home take each tool's name from the shell snapshot, from the same
// catalogue names the messages write.
TEST(LocaleAnswers, EachToolHasItsLocalesOneNameInTheShellSnapshot) {
    const auto& texts = catalogue_texts();
    for (const auto locale : foreign_locales) {
        SCOPED_TRACE(locale);
        const auto answers = answers_in(locale, {R"({"cmd":"get_shell_snapshot","args":{}})"});
        ASSERT_EQ(answers.size(), 1u);
        // Copies the modules out of the temporary parse result. A refused request has no "ok", so
        // at() throws and the test fails.
        const auto modules = json::parse(answers.front()).at("ok").at("modules");
        std::map<std::string, std::string> shown;
        for (const auto& module : modules) shown[module.at("id")] = module.at("name");
        // Written out in pairs because the key does not follow from the id: com.zelvo.companions
        // takes its name from catalogue.companion.name.
        const std::map<std::string, std::string> tools = {
            {"com.zelvo.files", "catalogue.files.name"},          {"com.zelvo.desktop", "catalogue.desktop.name"},
            {"com.zelvo.companions", "catalogue.companion.name"}, {"com.zelvo.browser", "catalogue.browser.name"},
            {"com.zelvo.editor", "catalogue.editor.name"},        {"com.zelvo.voice", "catalogue.voice.name"},
            {"com.zelvo.backup", "catalogue.backup.name"},        {"com.zelvo.media", "catalogue.media.name"},
        };
        for (const auto& [id, key] : tools) {
            SCOPED_TRACE(id);
            // Comes before shown.at(id), so a tool absent from the snapshot is reported under its
            // id instead of ending in an exception.
            ASSERT_TRUE(shown.contains(id));
            EXPECT_EQ(shown.at(id), texts.text_of.at(std::string(locale)).at(key));
        }
        std::vector<std::string> faults;
        // Covers all modules in the snapshot, not only the tools listed above; those without a
        // listed key are checked just for Portuguese or a bare key.
        for (const auto& [id, name] : shown)
            if (const auto fault = fault_of(locale, name); !fault.empty()) faults.push_back(id + ": " + fault);
        EXPECT_THAT(faults, ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace zelvo
