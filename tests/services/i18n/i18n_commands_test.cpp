// set_backend_locale and get_system_locale through the real zelvo-invoke.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "support/zelvo_invoke_run.hpp"

namespace zelvo {
namespace {

using ::testing::ElementsAre;

// The commands go to one run and answer one line each, in order. A string that is no catalogue
// tag, the empty one included, is a normal answer of false; a missing tag or one of another type
// is an error that names the argument.
TEST(LocaleCommands, SetBackendLocaleAnswersWhetherTheTagBecameActive) {
    testing::TempDir data;
    const auto lines =
        testing::invoke_lines(data.path(), {
                                               R"({"cmd":"set_backend_locale","args":{"tag":"zh-Hans"}})",
                                               R"({"cmd":"set_backend_locale","args":{"tag":"pt-pt"}})",
                                               R"({"cmd":"set_backend_locale","args":{"tag":"en_US"}})",
                                               R"({"cmd":"set_backend_locale","args":{"tag":""}})",
                                               R"({"cmd":"set_backend_locale","args":{}})",
                                               R"({"cmd":"set_backend_locale","args":{"tag":5}})",
                                               R"({"cmd":"set_backend_locale","args":{"tag":null}})",
                                           });
    EXPECT_THAT(
        lines,
        ElementsAre(
            R"({"ok":true})", R"({"ok":false})", R"({"ok":false})", R"({"ok":false})",
            R"({"err":"invalid args `tag` for command `set_backend_locale`: command set_backend_locale missing required key tag"})",
            R"({"err":"invalid args `tag` for command `set_backend_locale`: invalid type: integer `5`, expected a string"})",
            R"({"err":"invalid args `tag` for command `set_backend_locale`: invalid type: null, expected a string"})"));
}

// The answer is a well-formed tag and need not be one the catalogue has: sr_RS@latin loses its
// modifier and gives sr-RS. An empty LC_ALL or LC_MESSAGES gives way to LANG, while C gives pt-PT.
TEST(LocaleCommands, GetSystemLocaleAnswersTheEnvironmentsLocaleAsATag) {
    const struct {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string_view line;
    } cases[] = {
        {"LANG", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "de_DE.UTF-8"}}, R"({"ok":"de-DE"})"},
        {"LC_ALL wins", {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, R"({"ok":"en-GB"})"},
        {"C", {{"LC_ALL", "C"}}, R"({"ok":"pt-PT"})"},
        {"a tag no catalogue has", {{"LC_ALL", "sr_RS@latin"}}, R"({"ok":"sr-RS"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own data directory and its own run, because the environment is handed
        // over when zelvo-invoke is called.
        testing::TempDir data;
        EXPECT_THAT(testing::invoke_lines(data.path(), {R"({"cmd":"get_system_locale","args":{}})"}, c.environment),
                    ElementsAre(c.line));
    }
}

}  // namespace
}  // namespace zelvo
