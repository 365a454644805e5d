/*
 * Follows a diagnostic report from JSON to a file on disk: a fixture is read into the typed model,
 * validated, rendered as Markdown in the current locale and written out. Tests that need a
 * different model change a fresh copy of the fixture as JSON and compare the outcome with an exact
 * text, so the wording of the errors is held fixed too. Reading and validating are separate gates,
 * and the limit on the document's size belongs to a third, the rendering. The locale outlives a
 * single call, so it is put back once a test is done with it.
 */
#include "modules/diagnostics/report_export.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/faults.hpp"
#include "core/json_read.hpp"
#include "diagnostics_fixtures.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::diagnostics {
namespace {

using Json = nlohmann::ordered_json;

Json model_value() {
    return Json::parse(zelvo::testing::read_text(std::string(ZELVO_DIAGNOSTICS_FIXTURES) + "/report/model.json"));
}

// The value is written out as text and read back, so a key the model does not define is refused
// here, before validation can see it.
std::expected<DiagnosticExportModel, std::string> read_model(const Json& value) {
    auto model = json::read_text<DiagnosticExportModel>(value.dump());
    if (!model) return std::unexpected(model.error().text());
    return std::move(*model);
}

// "valid", "unreadable", or the validation's text.
std::string verdict_after(const std::function<void(Json&)>& change) {
    // Parsed anew for each case, so one case's change cannot leak into the next.
    Json value = model_value();
    change(value);
    const auto model = read_model(value);
    // The reader's own text is dropped: the cases hold fixed that reading fails, not how the
    // reader words it.
    if (!model) return "unreadable";
    const auto verdict = validate_export_model(*model);
    return verdict ? "valid" : verdict.error();
}

// Holds a locale for one scope. The destructor also runs when an ASSERT leaves the test early, so
// later tests start from en-US again. The constructor uses EXPECT because a fatal assertion
// returns from its function, which a constructor does not allow.
struct Locale {
    explicit Locale(const char* tag) { EXPECT_TRUE(i18n::set_locale(tag)); }
    ~Locale() { (void)i18n::set_locale("en-US"); }
};

TEST(ReportExport, RendersTheGoldenDocumentInEachLocale) {
    const auto model = read_model(model_value());
    ASSERT_TRUE(model) << model.error();
    ASSERT_TRUE(validate_export_model(*model));
    for (const char* tag : {"en-US", "pt-PT"}) {
        Locale locale(tag);
        const auto document = render_diagnostic_markdown(*model);
        ASSERT_TRUE(document) << document.error();
        EXPECT_EQ(*document, testing::golden_text(std::string("report.") + tag + ".md")) << tag;
    }
}

TEST(ReportExport, ValidatesTheModelInItsOrder) {
    // Builds a change that sets one member of one entry. The lambda copies its captures, so the
    // value outlives this call; the key is only a pointer and has to be a string literal.
    const auto entry = [](std::size_t index, const char* key, Json value) {
        return [=](Json& m) { m["entries"][index][key] = value; };
    };
    const std::string heading = "the diagnostic report contained an invalid heading";
    const std::string invented = "a report entry without results must not carry invented data";
    const std::string combination = "a measured report entry had an invalid outcome, severity or confidence";
    // The cases lean on the fixture's first five entries: 0 is measured and needs attention, 1 is
    // measured and healthy, 2 could not be checked, 3 failed and 4 was not run. Reordering the
    // fixture would make the cases test something else. A change that breaks two rules gets the
    // text of the rule checked first.
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        std::string expected;
    } cases[] = {
        {"as it is", [](Json&) {}, "valid"},
        {"a generation time with a space", [](Json& m) { m["generatedAtUtc"] = "2026-05-01 10:00:05Z"; },
         "the diagnostic report generation timestamp was invalid"},
        {"a generation time ending in z", [](Json& m) { m["generatedAtUtc"] = "2026-05-01T10:00:05z"; },
         "the diagnostic report generation timestamp was invalid"},
        {"a generation time of 19 bytes", [](Json& m) { m["generatedAtUtc"] = "2026-05-01T10:0:05Z"; },
         "the diagnostic report generation timestamp was invalid"},
        {"30 entries", [](Json& m) { m["entries"].erase(30); },
         "the diagnostic report did not cover every supported check"},
        {"32 entries", [](Json& m) { m["entries"].push_back(m["entries"][30]); },
         "the diagnostic report did not cover every supported check"},
        {"two checks swapped", [](Json& m) { std::swap(m["entries"][5], m["entries"][6]); },
         "the diagnostic report contained an unexpected check ordering"},
        {"a title of 200 multi-byte characters",
         entry(4, "title",
               [] {
                   // Each é takes two bytes in UTF-8, so this title is 400 bytes long and still
                   // valid, while 201 characters are refused: the limit counts characters, not
                   // bytes.
                   std::string t;
                   for (int i = 0; i < 200; ++i) t += "é";
                   return t;
               }()),
         "valid"},
        {"a title of 201 multi-byte characters",
         entry(4, "title",
               [] {
                   std::string t;
                   for (int i = 0; i < 201; ++i) t += "é";
                   return t;
               }()),
         heading},
        {"a title with a tab", entry(4, "title", "a\tb"), heading},
        {"a title of spaces", entry(4, "title", "   "), heading},
        {"a description of 601 characters", entry(4, "description", std::string(601, 'd')), heading},
        {"seven evidence items",
         [](Json& m) {
             // Entry 4 was not run and so may carry no evidence at all, yet seven items get the
             // text about too much evidence: the count is checked before the rule against invented
             // data. The single item pushed in a later case reaches that second rule.
             for (int i = 0; i < 7; ++i)
                 m["entries"][4]["evidence"].push_back({{"label", "l"}, {"value", "v"}, {"source", "s"}});
         },
         "the diagnostic report contained too much evidence"},
        {"an evidence value of 301 characters",
         [](Json& m) { m["entries"][1]["evidence"][0]["value"] = std::string(301, 'v'); },
         "the diagnostic report contained invalid evidence"},
        {"not run with an action", entry(4, "recommendedAction", "Run it."), invented},
        {"not run with evidence",
         [](Json& m) {
             m["entries"][4]["evidence"].push_back({{"label", "l"}, {"value", "v"}, {"source", "s"}});
         },
         invented},
        {"failed with an outcome", entry(3, "outcome", "healthy"), invented},
        {"measured without outcome", entry(1, "outcome", nullptr), "a measured report entry lacked its outcome"},
        {"measured without severity", entry(1, "severity", nullptr), "a measured report entry lacked its severity"},
        {"measured without confidence", entry(1, "confidence", nullptr),
         "a measured report entry lacked its confidence"},
        {"healthy and low", entry(1, "severity", "low"), combination},
        {"attention and healthy", entry(0, "severity", "healthy"), combination},
        {"measured with unknown confidence", entry(1, "confidence", "unknown"), "valid"},
        {"measured with medium confidence", entry(1, "confidence", "medium"), combination},
        {"could not check with an outcome", entry(2, "outcome", "healthy"),
         "an unverifiable report entry had invalid severity or confidence"},
        {"could not check with medium severity", entry(2, "severity", "medium"),
         "an unverifiable report entry had invalid severity or confidence"},
        {"an unknown status", entry(4, "status", "Measured"), "the diagnostic report contained an unknown status"},
        {"measured without time", entry(1, "observedAtUtc", nullptr),
         "a measured report entry lacked its observation time"},
        {"could not check with a bad time", entry(2, "observedAtUtc", "yesterday"),
         "a measured report entry had an invalid observation time"},
        {"measured without limitation", entry(1, "limitation", nullptr),
         "a measured report entry lacked its limitation"},
        {"a blank limitation", entry(1, "limitation", "\xC2\xA0"), "a measured report entry had an invalid limitation"},
        {"an action with a line break", entry(1, "recommendedAction", "a\nb"),
         "a measured report entry had an invalid recommended action"},
        {"measured without evidence", entry(1, "evidence", Json::array()), "a measured report entry lacked evidence"},
        {"a key the entry does not define", entry(1, "extra", 1), "unreadable"},
        {"a key the evidence does not define", [](Json& m) { m["entries"][1]["evidence"][0]["extra"] = 1; },
         "unreadable"},
        {"a key the model does not define", [](Json& m) { m["extra"] = 1; }, "unreadable"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which one it was.
    for (const auto& c : cases) EXPECT_EQ(verdict_after(c.change), c.expected) << c.name;
}

TEST(ReportExport, EscapesHeadingsAndStripsBackticksFromCode) {
    // The characters . : < & { } ~ pass unescaped, so the expected text differs from the input
    // only by the added backslashes.
    EXPECT_EQ(escape_markdown("a#(b)*c*!+-> [x]\\_`|.:<&{}~"),
              "a\\#\\(b\\)\\*c\\*\\!\\+\\-\\> \\[x\\]\\\\\\_\\`\\|.:<&{}~");
    // Inside a Markdown code span a backslash is an ordinary character and cannot escape a
    // backtick, so backticks are removed there instead.
    EXPECT_EQ(strip_backticks("a`b``c"), "abc");
}

TEST(ReportExport, AddsTheMarkdownExtensionOnlyWhereTheNameHasNone) {
    EXPECT_EQ(ensure_markdown_extension("/r/report"), "/r/report.md");
    // A leading dot marks a hidden name, not an extension, so .md is still added.
    EXPECT_EQ(ensure_markdown_extension("/r/.report"), "/r/.report.md");
    EXPECT_EQ(ensure_markdown_extension("/r/report.txt"), "/r/report.txt");
    // A trailing dot counts as an extension, so the name stays as it is.
    EXPECT_EQ(ensure_markdown_extension("/r/report."), "/r/report.");
}

// A model whose document is `bytes` long: measured entries whose evidence values of
// four-byte characters take the room, then one description of plain letters for the rest.
Json model_rendering_to(std::size_t bytes) {
    Json value = model_value();
    // A refused rendering counts as 0 bytes, which would make the gap look like the whole target.
    // Sizes are therefore taken only while the document is still below the limit, the last one
    // before the description is filled.
    const auto size = [&] { return render_diagnostic_markdown(*read_model(value)).value_or("").size(); };
    // Entries that were not run may not carry evidence, so 4 to 29 become copies of the measured
    // entry 1. Each gets the check id of its own place back, since validation demands the
    // supported order. Entry 30 is kept for the final filling.
    for (std::size_t index = 4; index < 30; ++index) {
        Json& entry = value["entries"][index];
        entry = value["entries"][1];
        entry["checkId"] = supported_export_checks()[index];
    }
    // Four bytes a character gets the most out of limits counted in characters: a value of 300
    // characters brings 1200 bytes.
    const auto wide = [](std::size_t characters) {
        std::string text;
        for (std::size_t i = 0; i < characters; ++i) text += "\xF0\x9F\x98\x80";
        return text;
    };
    // The gap is unsigned and would wrap if an item overshot the target. Far from it, an item adds
    // 2480 bytes of text. Nearer, 300 bytes are held back for the markup: a gap of 1000 gives
    // (1000 - 300) / 4 = 175 characters, or 700 bytes.
    for (std::size_t index = 4, gap = bytes - size(); gap > 600 && index < 30; gap = bytes - size()) {
        Json& evidence = value["entries"][index]["evidence"];
        const bool far = gap > 4000;
        evidence.push_back({{"label", far ? wide(160) : "l"},
                            {"value", wide(std::clamp<std::size_t>((gap - 300) / 4, 1, 300))},
                            {"source", far ? wide(160) : "s"}});
        // Validation accepts no seventh item, so the next one goes to the following entry.
        if (evidence.size() == 6) ++index;
    }
    Json& filler = value["entries"][30];
    // The new text replaces the old description, whose length is therefore added to the gap: 250
    // missing bytes and an old text of 40 give 290 letters. Plain letters need no escaping, so
    // each adds exactly one byte.
    filler["description"] = std::string(bytes - size() + filler["description"].get<std::string>().size(), 'a');
    return value;
}

TEST(ReportExport, AcceptsADocumentOfTheLimitAndRefusesOneByteMore) {
    for (const std::size_t bytes : {max_report_bytes, max_report_bytes + 1}) {
        const auto model = read_model(model_rendering_to(bytes));
        ASSERT_TRUE(model) << model.error();
        // Both models pass validation, so the refusal of the longer one can come only from the
        // rendering.
        ASSERT_TRUE(validate_export_model(*model));
        const auto document = render_diagnostic_markdown(*model);
        if (bytes == max_report_bytes) {
            ASSERT_TRUE(document) << document.error();
            EXPECT_EQ(document->size(), bytes);
        } else {
            EXPECT_EQ(document.error(), "the diagnostic report exceeded its internal size limit");
        }
    }
}

TEST(ReportExport, AFailedWriteLeavesTheEarlierFileWhole) {
    const faults::Scope faults;
    zelvo::testing::TempDir folder;
    const auto path = folder / "Zelvo_Diagnostic.md";
    zelvo::testing::write_text(path, "the earlier report\n");
    // Only the next write fails, with the error for a full disk; the same call succeeds further
    // down without resetting anything.
    faults::fail_next(faults::FsOp::Write, ENOSPC);
    EXPECT_EQ(write_diagnostic_report(path, "the new report\n").error(),
              "Could not write the diagnostic report: No space left on device");
    // The earlier text must survive in full, so the target may not be truncated before the new
    // content has been written.
    EXPECT_EQ(zelvo::testing::read_text(path), "the earlier report\n");
    EXPECT_TRUE(write_diagnostic_report(path, "the new report\n"));
    EXPECT_EQ(zelvo::testing::read_text(path), "the new report\n");
}

}  // namespace
}  // namespace zelvo::diagnostics
