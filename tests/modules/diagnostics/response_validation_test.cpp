/*
 * Holds the validation of engine replies to exact verdicts, each the accepted mark or the text of
 * the refusal. A table row changes a fixture reply that is accepted as it stands, and the helpers
 * turn the result into a verdict for the operation asked for. The tests go from the frame around a
 * reply to the two kinds of content: a single check, which may carry no resource sample, and the
 * quick scan, whose resources and essential checks must agree with their own summaries. Where a
 * change breaks more than one rule, the expected text also fixes which rule is checked first.
 */
#include "modules/diagnostics/response_validation.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "diagnostics_fixtures.hpp"

namespace zelvo::diagnostics {
namespace {

using testing::accepted;
using testing::Change;
using testing::reply_value;
using testing::verdict_after;
using testing::verdict_of;

// One row of a table: the change made to the fixture reply and the verdict it must lead to. The
// name appears only in the failure message.
struct Case {
    const char* name;
    Change change;
    // A view that owns nothing, so it has to point at a literal or another text that outlives the
    // table.
    std::string_view expected;
};

TEST(ResponseValidation, AcceptsTheFixtureReplyOfEveryOperation) {
    // Fatal, because the loop below would pass without checking anything if the list were empty.
    ASSERT_EQ(diagnostic_operations().size(), 28u);
    EXPECT_EQ(diagnostic_operations().front(), "quick_scan");
    for (std::string_view operation : diagnostic_operations())
        EXPECT_EQ(verdict_of(testing::reply_text(operation), operation), accepted) << operation;
}

TEST(ResponseValidation, TheFrameHoldsTheReplyToItsRequestAndTheEngineToSuccess) {
    constexpr std::string_view mismatch = "the PC Diagnostic response did not match its request";
    constexpr std::string_view not_completed = "the PC Diagnostic engine did not complete successfully";
    // Turns a reply into an engine error with a message. Rows that need a variant call it first
    // and then overwrite a member; the comma operator guarantees that order.
    const auto error = [](json::Value& r) {
        r["status"] = "error";
        r["errorMessage"] = "Acesso negado ao WMI";
    };
    // Matching the request comes before the reported error: protocol 1 with an error still gives
    // the mismatch. An error message that is empty or blank, even with the ideographic space
    // U+3000, is replaced by a general text, while " WMI " comes through with its padding. The
    // status is compared by case, so OK is no success.
    const Case cases[] = {
        {"protocol 1", [](json::Value& r) { r["protocolVersion"] = 1; }, mismatch},
        {"request id in another case", [](json::Value& r) { r["requestId"] = "PCDIAG-4242-1"; }, mismatch},
        {"request id absent", [](json::Value& r) { r.erase("requestId"); }, mismatch},
        {"another operation", [](json::Value& r) { r["operation"] = "power_plan_check"; }, mismatch},
        {"protocol 1 with an error", [&](json::Value& r) { error(r), r["protocolVersion"] = 1; }, mismatch},
        {"error with its message", error, "Acesso negado ao WMI"},
        {"error without message", [](json::Value& r) { r["status"] = "error"; },
         "the PC Diagnostic engine reported an error"},
        {"error with an empty message", [&](json::Value& r) { error(r), r["errorMessage"] = ""; },
         "the PC Diagnostic engine reported an error"},
        {"error with a blank message", [&](json::Value& r) { error(r), r["errorMessage"] = " \u3000\n"; },
         "the PC Diagnostic engine reported an error"},
        {"error with a padded message", [&](json::Value& r) { error(r), r["errorMessage"] = " WMI "; }, " WMI "},
        {"status OK", [](json::Value& r) { r["status"] = "OK"; }, not_completed},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict_after("page_file_check", c.change), c.expected) << c.name;

    const std::string ok = testing::reply_text("page_file_check");
    // With false as the last argument even a sound reply is refused. A reply that reports its own
    // error keeps its more telling message, so that error is looked at before this general
    // refusal.
    EXPECT_EQ(verdict_of(ok, "page_file_check", false), not_completed);
    json::Value failed = reply_value("page_file_check");
    error(failed);
    EXPECT_EQ(verdict_of(failed.dump(), "page_file_check", false), "Acesso negado ao WMI");

    json::Value unknown = reply_value("page_file_check");
    // Reply and request name the same operation here. Otherwise the mismatch would be reported
    // first and the allow-list never reached.
    unknown["operation"] = "registry_check";
    EXPECT_EQ(verdict_of(unknown.dump(), "registry_check"), "the PC Diagnostic operation was not allow-listed");
}

TEST(ResponseValidation, ASingleCheckCarriesNoResourceSample) {
    constexpr std::string_view unrelated = "the battery-health response contained unrelated resource evidence";
    // Mere presence is enough for a refusal: memoryPressureHigh is refused even when false. A
    // summary counts as missing only when it is empty, so a single space passes.
    const Case cases[] = {
        {"a process", [](json::Value& r) { r["processes"] = reply_value("quick_scan")["processes"]; }, unrelated},
        {"memory pressure false", [](json::Value& r) { r["memoryPressureHigh"] = false; }, unrelated},
        {"nothing significant", [](json::Value& r) { r["nothingSignificant"] = true; }, unrelated},
        {"coverage", [](json::Value& r) { r["coverage"] = reply_value("quick_scan")["coverage"]; }, unrelated},
        {"memory", [](json::Value& r) { r["memory"] = reply_value("quick_scan")["memory"]; }, unrelated},
        {"no capture time", [](json::Value& r) { r.erase("capturedAtUtc"); }, unrelated},
        {"empty summary", [](json::Value& r) { r["summary"] = ""; }, unrelated},
        {"blank summary passes", [](json::Value& r) { r["summary"] = " "; }, accepted},
        {"no essentials", [](json::Value& r) { r["essentials"] = nullptr; }, unrelated},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict_after("page_file_check", c.change), c.expected) << c.name;
}

// Puts the commitment exactly on the threshold, which belongs to high pressure. The rows name the
// unchanged fixture 84.99 % and this value 85.0 %; the first may not be called high, the second
// must be.
void high_pressure(json::Value& reply) {
    reply["memory"]["committedBytes"] = 8500;
    reply["memoryPressureHigh"] = true;
}

// No process listed, memory measured and not high, both snapshots complete.
void quiet(json::Value& reply) {
    reply["processes"] = json::Value::array();
    // One inaccessible sample is enough to make the quiet conclusion unsure. It may then be
    // neither true nor false and has to be left out.
    reply["coverage"]["inaccessibleSamples"] = 0;
    reply["nothingSignificant"] = true;
}

// Makes every part agree that memory was not measured: both availability flags are false, the
// figures are 0 and no pressure is concluded. Leaving out any of these steps gives a different
// refusal, as the rows on differing flags, leftover figures and a stated pressure show.
void unmeasured_memory(json::Value& reply) {
    reply["coverage"]["memoryAvailable"] = false;
    reply["memory"] = {{"dataAvailable", false},
                       {"committedBytes", 0},
                       {"commitLimitBytes", 0},
                       {"physicalUsedBytes", 0},
                       {"physicalTotalBytes", 0}};
    reply.erase("memoryPressureHigh");
}

TEST(ResponseValidation, TheQuickScanResourcesAgreeWithTheirConclusions) {
    constexpr std::string_view incomplete = "the PC Diagnostic response was incomplete";
    constexpr std::string_view coverage = "the PC Diagnostic resource coverage was inconsistent";
    constexpr std::string_view memory = "the PC Diagnostic memory evidence was invalid";
    constexpr std::string_view pressure = "the PC Diagnostic memory conclusion did not match its evidence";
    // The conclusion has three states. A listed process or high pressure demands
    // nothingSignificant false, even if memory was not measured. With neither, complete
    // measurements demand true, and incomplete ones demand that the member be absent.
    constexpr std::string_view conclusion = "the PC Diagnostic resource conclusion did not match its coverage";
    constexpr std::string_view measurements = "the PC Diagnostic response contained invalid measurements";
    const auto processes = [](std::size_t count) {
        return [count](json::Value& r) {
            // A copy, not a reference, because the next line replaces the array it comes from.
            const json::Value one = r["processes"][0];
            r["processes"] = json::Value::array();
            // The same process is repeated, and five of them are accepted, so the limit is on
            // their number and repetition is no fault here.
            for (std::size_t i = 0; i < count; ++i) r["processes"].push_back(one);
        };
    };
    // Changes the first listed process only, so the fixture must list at least one. The value is
    // captured by copy and stays valid after this call.
    const auto process = [](const char* member, json::Value value) {
        return [member, value](json::Value& r) { r["processes"][0][member] = value; };
    };
    // Several rows sit right at a limit. 17179869185 used bytes are 16 GiB plus one, and a name
    // may have 256 bytes but not 257. Negative zero passes as a processor share because -0.0
    // compares equal to 0, while -0.5 is refused.
    const Case cases[] = {
        {"5 processes", processes(5), accepted},
        {"6 processes", processes(6), incomplete},
        {"no coverage", [](json::Value& r) { r.erase("coverage"); }, incomplete},
        {"no summary", [](json::Value& r) { r["summary"] = ""; }, incomplete},
        {"matched above first", [](json::Value& r) { r["coverage"]["matchedSamples"] = 119; }, coverage},
        {"memory flags differ", [](json::Value& r) { r["coverage"]["memoryAvailable"] = false; }, coverage},
        {"no commit limit", [](json::Value& r) { r["memory"]["commitLimitBytes"] = 0; }, memory},
        {"used above total", [](json::Value& r) { r["memory"]["physicalUsedBytes"] = 17179869185ull; }, memory},
        {"84.99 % not high", [](json::Value& r) { r["memoryPressureHigh"] = true; }, pressure},
        {"85.0 % high", high_pressure, accepted},
        {"85.0 % said not high", [](json::Value& r) { high_pressure(r), r["memoryPressureHigh"] = false; }, pressure},
        {"pressure left out", [](json::Value& r) { r.erase("memoryPressureHigh"); }, pressure},
        {"unmeasured memory", [](json::Value& r) { unmeasured_memory(r), r.erase("nothingSignificant"); }, conclusion},
        {"unmeasured memory with a process", unmeasured_memory, accepted},
        {"unmeasured memory with figures",
         [](json::Value& r) { unmeasured_memory(r), r["memory"]["physicalTotalBytes"] = 1; },
         "the PC Diagnostic unavailable memory evidence was not empty"},
        {"unmeasured memory with a pressure",
         [](json::Value& r) { unmeasured_memory(r), r["memoryPressureHigh"] = false; }, pressure},
        {"quiet", quiet, accepted},
        {"quiet said significant", [](json::Value& r) { quiet(r), r["nothingSignificant"] = false; }, conclusion},
        {"quiet but an inaccessible sample", [](json::Value& r) { quiet(r), r["coverage"]["inaccessibleSamples"] = 1; },
         conclusion},
        {"quiet but unsure, left out",
         [](json::Value& r) { quiet(r), r["coverage"]["inaccessibleSamples"] = 1, r.erase("nothingSignificant"); },
         accepted},
        {"quiet but no sample matched", [](json::Value& r) { quiet(r), r["coverage"]["matchedSamples"] = 0; },
         conclusion},
        {"a process but nothing significant", [](json::Value& r) { r["nothingSignificant"] = true; }, conclusion},
        {"a process and no conclusion", [](json::Value& r) { r.erase("nothingSignificant"); }, conclusion},
        {"high pressure and nothing else",
         [](json::Value& r) { quiet(r), high_pressure(r), r["nothingSignificant"] = false; }, accepted},
        {"a negative zero processor share", process("cpuPercentage", -0.0), accepted},
        {"a negative processor share", process("cpuPercentage", -0.5), measurements},
        {"a negative input rate", process("ioBytesPerSecond", -1.0), measurements},
        {"a blank name", process("displayName", "   "), measurements},
        {"a name of 256 bytes", process("displayName", std::string(256, 'n')), accepted},
        {"a name of 257 bytes", process("displayName", std::string(257, 'n')), measurements},
        {"no process in the group", process("processCount", 0), measurements},
        {"a negative working set", process("workingSetBytes", -1), measurements},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict_after("quick_scan", c.change), c.expected) << c.name;
}

// Returns a reference into the reply, so assigning to the result changes the reply itself.
json::Value& essential(json::Value& reply, std::size_t index) { return reply["essentials"]["checks"][index]; }

TEST(ResponseValidation, TheQuickScanCarriesEachEssentialCheckOnce) {
    constexpr std::string_view unknown = "the PC Diagnostic response contained an unknown check";
    constexpr std::string_view incomplete = "the PC Diagnostic response contained an incomplete check";
    constexpr std::string_view outcome = "the PC Diagnostic response contained an invalid check outcome";
    // The letter v is one byte in UTF-8, so the argument is the exact size in bytes: 1024 is
    // accepted and 1025 refused.
    const auto evidence_value = [](std::size_t bytes) {
        return [bytes](json::Value& r) { essential(r, 1)["evidence"][0]["value"] = std::string(bytes, 'v'); };
    };
    // A repeated check is reported as unknown, though it is sound by itself: each place accepts a
    // check once, under its own area. A healthy check with unknown confidence fails as an invalid
    // outcome, but with medium confidence as invalid confidence. An offset of +00:00 is refused
    // although it also means UTC, and U+3000 alone counts as a blank limitation.
    const Case cases[] = {
        {"three checks said", [](json::Value& r) { r["essentials"]["totalChecks"] = 3; },
         "the PC Diagnostic check ledger was inconsistent"},
        {"counts that do not add up", [](json::Value& r) { r["essentials"]["couldNotCheck"] = 2; },
         "the PC Diagnostic check ledger was inconsistent"},
        {"a repeated check", [](json::Value& r) { essential(r, 3) = essential(r, 1); }, unknown},
        {"a check under another area", [](json::Value& r) { essential(r, 1)["area"] = "storage"; }, unknown},
        {"a check of another name", [](json::Value& r) { essential(r, 1)["id"] = "pending_reboot"; }, unknown},
        {"a time with an offset",
         [](json::Value& r) { essential(r, 0)["observedAtUtc"] = "2026-05-01T10:00:00+00:00"; }, incomplete},
        {"a time a byte off", [](json::Value& r) { essential(r, 0)["observedAtUtc"] = "2026-05-01T10:00:01Z"; },
         incomplete},
        {"seven evidence items",
         [](json::Value& r) {
             // A reference, so the reply itself grows. The added items are copies of a valid one,
             // which leaves their number as the only thing wrong.
             json::Value& items = essential(r, 0)["evidence"];
             while (items.size() < 7) items.push_back(items[0]);
         },
         incomplete},
        {"a blank limitation", [](json::Value& r) { essential(r, 2)["limitation"] = "\xE3\x80\x80"; }, incomplete},
        {"healthy with unknown confidence", [](json::Value& r) { essential(r, 1)["confidence"] = "unknown"; }, outcome},
        {"healthy with a low severity", [](json::Value& r) { essential(r, 1)["severity"] = "low"; }, outcome},
        {"could not check with high confidence", [](json::Value& r) { essential(r, 2)["confidence"] = "high"; },
         outcome},
        {"healthy with medium confidence", [](json::Value& r) { essential(r, 1)["confidence"] = "medium"; },
         "the PC Diagnostic response contained invalid confidence"},
        {"an evidence value of 1024 bytes", evidence_value(1024), accepted},
        {"an evidence value of 1025 bytes", evidence_value(1025),
         "the PC Diagnostic response contained invalid evidence"},
        {"counts of other outcomes",
         [](json::Value& r) {
             // Healthy and needsAttention still add up to three, as in the fixture, so the
             // ledger's sum holds. Only counting the outcomes of the checks themselves reveals the
             // difference, hence the other text.
             r["essentials"]["healthy"] = 1;
             r["essentials"]["needsAttention"] = 2;
         },
         "the PC Diagnostic check counts did not match their evidence"},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict_after("quick_scan", c.change), c.expected) << c.name;
}

}  // namespace
}  // namespace zelvo::diagnostics
