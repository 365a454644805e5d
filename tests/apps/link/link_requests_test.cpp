// The link's request reader: the object form with every field exactly once, the array form
// of exactly the fields' count, and nothing else; and the LinkError texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/link/link_error.hpp"
#include "apps/link/link_requests.hpp"
#include "core/json_read.hpp"

namespace zelvo::apps::link {
namespace {

// As a command reads its argument: from the parsed call.
template <class Request>
std::string read_as(std::string_view text) {
    // The request that was read is dropped and only the verdict is kept, so the table below checks
    // what is accepted or refused and not the values of the fields.
    const auto read = json::read<Request>(json::Value::parse(text));
    return read ? "(ok)" : read.error().text();
}

// One row of the table: which request to read, the JSON to read it from, and what the reader must
// answer. The views point at string literals, which live as long as the program, so the rows own
// nothing.
struct ReadCase {
    std::string_view type;
    std::string_view text;
    std::string_view refusal;  // a part of the reader's text; "(ok)" when it reads
};

// Turns the row's type name into the template argument, which has to be known when compiling and
// so cannot come from the table itself.
std::string read_case(const ReadCase& c) {
    if (c.type == "OpenSession") return read_as<OpenSessionRequest>(c.text);
    if (c.type == "Pair") return read_as<PairRequest>(c.text);
    if (c.type == "Session") return read_as<SessionRequest>(c.text);
    if (c.type == "ControlTarget") return read_as<ControlTargetRequest>(c.text);
    if (c.type == "Device") return read_as<DeviceRequest>(c.text);
    if (c.type == "Forget") return read_as<ForgetDeviceRequest>(c.text);
    if (c.type == "Combination") return read_as<RecordCombinationRequest>(c.text);
    // Whatever matches no name above is read as an EmptyRequest, including "Empty" itself. A new
    // request type needs its own line here, or its rows will be tested against the wrong reader.
    return read_as<EmptyRequest>(c.text);
}

TEST(LinkRequests, ReadStrictlyAsAnObjectOrAnArrayOfExactLength) {
    // The rows judge shape, not meaning: an empty name and " slide 3 " with its spaces are both
    // read, while a number where a string belongs is refused and not converted. In the array form
    // a length that is off either way is refused, so Pair, with three fields, fails with two and
    // with four. Even the request without fields wants {} or [], and null is no substitute.
    const std::vector<ReadCase> cases = {
        {"OpenSession", R"({"scope":"transfer"})", "(ok)"},
        {"OpenSession", R"(["present"])", "(ok)"},
        {"OpenSession", R"({"scope":"meet"})", "unknown variant `meet`"},
        {"OpenSession", R"({"scope":"present","x":1})", "unknown field `x`"},
        {"OpenSession", R"({})", "missing field `scope`"},
        {"OpenSession", R"([])", "invalid length 0"},
        {"OpenSession", R"(["present","transfer"])", "invalid length 2"},
        {"OpenSession", R"("present")", "invalid type"},
        {"Pair", R"({"sessionId":"s","code":"ABCD","displayName":"Ana"})", "(ok)"},
        {"Pair", R"(["s","ABCD","Ana"])", "(ok)"},
        {"Pair", R"(["s","ABCD"])", "invalid length 2"},
        {"Pair", R"(["s","ABCD","Ana",1])", "invalid length 4"},
        {"Pair", R"({"sessionId":"s","displayName":"Ana"})", "missing field `code`"},
        {"Pair", R"({"sessionId":"s","code":7,"displayName":"Ana"})", "invalid type"},
        {"Session", R"({"sessionId":"s"})", "(ok)"},
        {"Session", R"({"sessionId":null})", "invalid type"},
        {"Session", R"({"sessionId":"s","other":1})", "unknown field `other`"},
        {"ControlTarget", R"({"name":""})", "(ok)"},
        {"ControlTarget", R"([" slide 3 "])", "(ok)"},
        {"ControlTarget", R"({"name":["a"]})", "invalid type"},
        {"Device", R"(["0f"])", "(ok)"},
        {"Device", R"([])", "invalid length 0, expected struct DeviceRequest with 1 element"},
        {"Device", R"(["a","b"])", "fewer elements in array"},
        {"Device", R"(7)", "expected struct DeviceRequest"},
        {"Forget", R"({"recordId":"a1"})", "(ok)"},
        {"Forget", R"([])", "expected struct ForgetDeviceRequest with 1 element"},
        {"Combination", R"(["android","14","chrome","wifi",true,false])", "(ok)"},
        {"Combination", R"(["android","14","chrome","wifi",true])",
         "expected struct RecordCombinationRequest with 6 elements"},
        {"Combination",
         R"({"platform":"","osVersion":"","browser":"","network":"","fingerprintMatched":"yes","fileSentBothWays":true})",
         "invalid type"},
        {"Combination",
         R"({"platform":"","osVersion":"","browser":"","network":"","fingerprintMatched":true,"fileSentBothWays":true,"x":1})",
         "unknown field `x`"},
        {"Empty", R"({})", "(ok)"},
        {"Empty", R"([])", "(ok)"},
        {"Empty", R"({"x":1})", "unknown field `x`, there are no fields"},
        {"Empty", R"([1])", "invalid length 1"},
        {"Empty", R"(null)", "invalid type"},
    };
    for (const ReadCase& c : cases) {
        // Adds the row's type and text to a failure, as the checks below share the same two lines
        // for the whole table.
        SCOPED_TRACE(std::string(c.type) + " " + std::string(c.text));
        const std::string read = read_case(c);
        // An accepted row must match "(ok)" in full, while a refusal is searched for as a part,
        // since the rows quote just a piece of the reader's text.
        if (c.refusal == "(ok)") EXPECT_EQ(read, "(ok)");
        else EXPECT_NE(read.find(c.refusal), std::string::npos) << read;
    }
    // A repeated key, which only the text shows.
    const auto repeated = json::read_text<OpenSessionRequest>(R"({"scope":"present","scope":"transfer"})");
    // Stops here if the text was accepted, because error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(repeated.has_value());
    EXPECT_NE(repeated.error().text().find("duplicate field `scope`"), std::string::npos) << repeated.error().text();
}

TEST(LinkErrors, SayTheirTextsWithTheMaximumAndTheCarriedSentence) {
    using Code = LinkError::Code;
    // The text names the maximum, 8, and not the 9 items that were asked for.
    EXPECT_EQ(render(LinkError::too_many(9, 8).message()), "Zelvo Link processes a maximum of 8 items at a time.");
    // The detail given to connection_failed stays out of the sentence shown to the user, whereas
    // the text given to service_failed is the whole sentence.
    EXPECT_EQ(render(LinkError::connection_failed("CodeMismatch { attempts_left: 2 }").message()),
              "Connection to the device failed. Nothing was sent or saved.");
    EXPECT_EQ(render(LinkError::service_failed("Nothing was selected.").message()), "Nothing was selected.");
    EXPECT_EQ(render(LinkError::of(Code::NoDestination).message()),
              "First, choose the folder where you want to save what you received.");
    EXPECT_EQ(render(LinkError::of(Code::InternalState).message()), "The internal state of Zelvo became unavailable.");
    // Every case has a text of its own, none is a bare key.
    for (int code = 0; code <= static_cast<int>(Code::InternalState); ++code) {
        // Builds the error directly, without its named functions, and fills in the text for the
        // codes whose message carries one.
        const std::string text = render(LinkError{.code = static_cast<Code>(code), .text = "carried"}.message());
        EXPECT_EQ(text.find("backend."), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace zelvo::apps::link
