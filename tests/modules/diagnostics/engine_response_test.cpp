/*
 * Checks how the engine's reply text becomes a `PcQuickScanResponse` and how that record is
 * written out for the interface. One table changes a valid reply as a JSON value and writes it
 * back to text, and another supplies raw text for faults that a parsed value could not carry. Both
 * ask only whether the reader accepts the text. The remaining cases look at the decoded values,
 * the golden files, and a round trip from the written form back to an equal record.
 */
#include "modules/diagnostics/engine_response.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json_write.hpp"
#include "diagnostics_fixtures.hpp"

namespace zelvo::diagnostics {
namespace {

using testing::Change;
using testing::reply_value;

// Holds just the members a reply cannot do without. The strict JSON table builds on this text by
// cutting its first character, so it has to begin directly with the brace.
constexpr std::string_view minimal_reply =
    R"({"protocolVersion":2,"operation":"quick_scan","status":"ok","processes":[]})";

std::string interface_form(const PcQuickScanResponse& reply) { return *json::write_compact(json::to_value(reply)); }

// Drops the reader's error, so the tables below settle acceptance or refusal and say nothing about
// the reason.
bool reads(std::string_view text) { return parse_engine_response(text).has_value(); }

TEST(EngineResponseReader, ReadsAMinimalReplyWithEveryOptionalAbsent) {
    const auto reply = parse_engine_response(minimal_reply);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->protocol_version, 2u);
    // Members not named here keep their defaults, so the equality also proves that every optional
    // is empty and the process list has no entries. The outer parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    EXPECT_EQ(*reply, (PcQuickScanResponse{.protocol_version = 2, .operation = "quick_scan", .status = "ok"}));
}

// `change` is applied to a reply that is valid as it stands, so a refusal comes from that one
// change.
struct ValueCase {
    const char* name;
    Change change;
    bool read;
};

// Takes a JSON pointer, in which a number selects an array element: `/processes/0/workingSetBytes`
// is a member of the first process.
void set_in(json::Value& reply, const json::Value::json_pointer& where, json::Value value) { reply[where] = value; }

TEST(EngineResponseReader, RefusesUnknownMembersAtEveryDepthAndWrongTypes) {
    using P = json::Value::json_pointer;
    // The number rows mark the edges of each type. 4294967295 is the largest 32-bit unsigned
    // value, so one more is refused there but accepted in a 64-bit member. A negative number is
    // refused by an unsigned member and accepted by a signed one. Booleans are not converted from
    // 0, 1 or text.
    const ValueCase cases[] = {
        {"extra member at the top", [](json::Value& r) { r["extra"] = 1; }, false},
        {"extra member in coverage", [](json::Value& r) { r["coverage"]["extra"] = 1; }, false},
        {"extra member in memory", [](json::Value& r) { r["memory"]["extra"] = true; }, false},
        {"extra member in a process", [](json::Value& r) { r["processes"][0]["extra"] = "x"; }, false},
        {"extra member in essentials", [](json::Value& r) { r["essentials"]["extra"] = 0; }, false},
        {"extra member in a check", [](json::Value& r) { r["essentials"]["checks"][1]["extra"] = nullptr; }, false},
        {"extra member in evidence", [](json::Value& r) { r["essentials"]["checks"][0]["evidence"][0]["x"] = 1; },
         false},
        {"a name in another case",
         [](json::Value& r) {
             // Names are matched with their case, so this reply has two faults at once: a required
             // member is missing and an unknown one is present.
             r.erase("protocolVersion");
             r["ProtocolVersion"] = 2;
         },
         false},
        {"processes missing", [](json::Value& r) { r.erase("processes"); }, false},
        {"processes null", [](json::Value& r) { r["processes"] = nullptr; }, false},
        {"a required member of a check missing", [](json::Value& r) { r["essentials"]["checks"][0].erase("title"); },
         false},
        {"a required member null", [](json::Value& r) { r["status"] = nullptr; }, false},
        {"optional records null", [](json::Value& r) { r["coverage"] = r["memory"] = r["essentials"] = nullptr; },
         true},
        {"optional records left out",
         [](json::Value& r) {
             r.erase("coverage");
             r.erase("memory");
             r.erase("essentials");
         },
         true},
        {"u32 4294967296", [](json::Value& r) { set_in(r, P("/coverage/firstSamples"), 4294967296ull); }, false},
        {"u32 4294967295", [](json::Value& r) { set_in(r, P("/coverage/firstSamples"), 4294967295ull); }, true},
        {"u64 4294967296", [](json::Value& r) { set_in(r, P("/memory/committedBytes"), 4294967296ull); }, true},
        {"u64 -1", [](json::Value& r) { set_in(r, P("/memory/committedBytes"), -1); }, false},
        {"i64 -4096", [](json::Value& r) { set_in(r, P("/processes/0/workingSetChangeBytes"), -4096); }, true},
        {"i64 -1 working set", [](json::Value& r) { set_in(r, P("/processes/0/workingSetBytes"), -1); }, true},
        {"boolean as 0", [](json::Value& r) { r["nothingSignificant"] = 0; }, false},
        {"boolean as 1", [](json::Value& r) { r["nothingSignificant"] = 1; }, false},
        {"boolean as a string", [](json::Value& r) { r["nothingSignificant"] = "true"; }, false},
        {"text as a number", [](json::Value& r) { r["operation"] = 5; }, false},
        {"evidence in the array form",
         [](json::Value& r) {
             // A record may also come as an array, with its values in the order of its members:
             // here label, value and source. Names are absent, so the count must be exact, and the
             // next two rows with two and four values are refused.
             set_in(r, P("/essentials/checks/0/evidence/0"), {"Espaço", "9 %", "engine"});
         },
         true},
        {"evidence array one short",
         [](json::Value& r) {
             set_in(r, P("/essentials/checks/0/evidence/0"), {"Espaço", "9 %"});
         },
         false},
        {"evidence array one over",
         [](json::Value& r) {
             set_in(r, P("/essentials/checks/0/evidence/0"), {"Espaço", "9 %", "engine", "x"});
         },
         false},
    };
    for (const ValueCase& c : cases) {
        // Starts from a fresh reply for every row, so that changes do not add up.
        json::Value reply = reply_value("quick_scan");
        c.change(reply);
        EXPECT_EQ(reads(reply.dump()), c.read) << c.name;
    }
}

TEST(EngineResponseReader, TheWholeReplyInTheArrayFormNeedsEveryValueWithNullForAbsentOnes) {
    // The first text has 14 values, one for each member of the reply, and the second has 13. In
    // the object form an absent member can be left out, but in an array that would shift the
    // positions, so null has to hold its place.
    EXPECT_TRUE(reads(R"([2,"quick_scan",null,"ok",null,null,null,null,null,null,[],null,null,null])"));
    EXPECT_FALSE(reads(R"([2,"quick_scan",null,"ok",null,null,null,null,null,null,[],null,null])"));
}

// Carries text instead of a change, because a repeated member, a byte-order mark or the spelling
// `2.0` would be lost in a parsed value.
struct TextCase {
    const char* name;
    std::string text;
    bool read;
};

TEST(EngineResponseReader, HoldsTheTextToStrictJson) {
    const std::string base(minimal_reply);
    // Lets a row put its own member in front and reuse the rest: `{"status":"ok",` followed by
    // this body is a complete object in which `status` appears twice.
    const std::string body = base.substr(1);  // after the opening brace
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    // White space may surround the one value, but nothing else may. An integer member needs an
    // integer spelling, so `2.0` and `2e0` are refused although both equal 2.
    const TextCase cases[] = {
        {"trailing line feed", base + "\n", true},
        {"trailing carriage return and line feed", base + "\r\n", true},
        {"leading white space", " \t\r\n" + base, true},
        {"a second value", base + "{}", false},
        {"a stray character", base + "x", false},
        {"a byte-order mark", "\xEF\xBB\xBF" + base, false},
        {"empty", "", false},
        {"only white space", " \n", false},
        {"repeated member", R"({"status":"ok",)" + body, false},
        {"repeated null member", R"({"requestId":null,"requestId":null,)" + body, false},
        {"integer written 1.0", R"({"protocolVersion":2.0,"operation":"quick_scan","status":"ok","processes":[]})",
         false},
        {"integer written 1e0", R"({"protocolVersion":2e0,"operation":"quick_scan","status":"ok","processes":[]})",
         false},
        {"invalid UTF-8", R"({"summary":"\xC3(",)" + body, false},
        {"an unpaired surrogate escape", R"({"summary":"\ud800",)" + body, false},
        {"a surrogate pair", R"({"summary":"\ud83d\ude00",)" + body, true},
        {"a raw control character", "{\"summary\":\"a\x01\",", false},
        {"a 128th nesting level", R"({"summary":)" + deep + "," + body, false},
        {"a float beyond doubles",
         R"({"processes":[["n",1,1e400,0,0,0,false]],"protocolVersion":2,"operation":"quick_scan","status":"ok"})",
         false},
    };
    for (const TextCase& c : cases) EXPECT_EQ(reads(c.text), c.read) << c.name;
}

TEST(EngineResponseReader, DecodesEscapesAndTakesIntegersAsFloats) {
    const auto reply = parse_engine_response(
        R"({"summary":"\ud83d\ude00 \u00e9","processes":[["n",1,3,0,0,18446744073709551616,false]],)"
        R"("protocolVersion":2,"operation":"quick_scan","status":"ok"})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply->summary, "\xF0\x9F\x98\x80 \xC3\xA9");
    EXPECT_EQ(reply->processes[0].cpu_percentage, 3.0);
    // This is 2 to the power of 64, one more than an unsigned 64-bit integer can hold, so it is
    // readable only as a floating-point number. A double represents it exactly, which makes the
    // plain comparison valid.
    EXPECT_EQ(reply->processes[0].io_bytes_per_second, 18446744073709551616.0);
}

TEST(EngineResponseInterfaceForm, MatchesTheGoldenFiles) {
    const struct {
        std::string reply;
        const char* golden;
    } cases[] = {
        {std::string(minimal_reply), "minimal.json"},
        {testing::reply_text("quick_scan"), "quick_scan.json"},
        {testing::reply_text("backup_protection_check"), "backup_protection_check.json"},
    };
    // The minimal reply covers absent members, and the two fixture replies cover filled ones. The
    // comparison is on the whole text, so member order and number spelling count too.
    for (const auto& c : cases) {
        const auto reply = parse_engine_response(c.reply);
        ASSERT_TRUE(reply) << c.golden << ": " << reply.error();
        EXPECT_EQ(interface_form(*reply), testing::golden_text(c.golden)) << c.golden;
    }
}

TEST(EngineResponseInterfaceForm, ReadsBackToTheSameReply) {
    const auto reply = parse_engine_response(testing::reply_text("quick_scan"));
    ASSERT_TRUE(reply);
    // Absent members are written as null and must read back as absent. A member that was written
    // under another name or with another type than the reader expects would break the equality.
    EXPECT_EQ(parse_engine_response(interface_form(*reply)), reply);
}

}  // namespace
}  // namespace zelvo::diagnostics
