/*
 * Pins down the behaviour of the JSON layer: parsing text, reading values into C++ types through
 * field and name tables, and writing them back out. Most tests walk a table of inputs and compare
 * the complete result or the exact error text, so message wording and line and column numbers are
 * part of what is fixed here. Text goes through parse or read_text and its faults carry a
 * position, while a Value built in memory goes through read and its faults carry none. The record
 * and enum tables declared between the tests are shared by reading and writing tests further down,
 * so changing one can alter expectations far from it. Expected trees and reference output often
 * come from nlohmann's own parse and dump, which keeps them independent of the reader and writer
 * under test.
 */
#include "core/json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_adjacent.hpp"
#include "core/json_read.hpp"
#include "core/json_write.hpp"
#include "support/test_support.hpp"

namespace zelvo::json {
namespace {

using ::testing::Eq;
using ::testing::Property;
using zelvo::testing::HasValue;
using zelvo::testing::HoldsValue;

// The whole error as users see it: message and position.
std::string parse_error(std::string_view text, ParseLimits limits = {}) {
    // Success comes back as the marker "(parsed)" and not as an empty string, so a text that is
    // wrongly accepted shows up in the comparison as a readable mismatch.
    auto document = parse(text, limits);
    if (document) return "(parsed)";
    return document.error().text();
}

// Reads straight from text, so the message ends in a line and column. The tables below store
// instantiations of this template as plain function pointers; a further parameter, even a
// defaulted one, would change the pointer type and break them.
template <class T>
std::string read_error(std::string_view text) {
    auto value = read_text<T>(text);
    if (value) return "(read)";
    return value.error().text();
}

// The counterpart of read_error for a tree that has no source text: the same faults are expected,
// but without the "at line … column …" ending.
template <class T>
std::string memory_read_error(const Value& value) {
    auto read_value = read<T>(value);
    if (read_value) return "(read)";
    return read_value.error().text();
}

// ---- parsing ----

TEST(JsonParse, RefusesMalformedTextWithPosition) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"NaN", "expected value at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xC3\x28\" ", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},      // an encoded surrogate
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},          // an overlong '/'
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // above U+10FFFF
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},          // cut short
        {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
        {"{\n  \"a\": 1,\n  \"a\" : 2\n}", "duplicate field `a` at line 3 column 6"},
        {"[{\"x\":{\"a\":null,\"b\":[],\"a\":1}}]", "duplicate field `a` at line 1 column 26"},
    };
    for (const auto& c : cases) {
        // Names the input in a failure report, since the assertion line is the same for all rows.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(JsonParse, RefusesRepeatedKeyInLargeObject) {
    // Past a few members the keys are indexed: the message and place stay those of a small
    // object, ahead of any fault further on.
    std::string members = "{";
    // Each member ends in a comma, so the text stays open and each check below can append one more
    // member and the closing brace.
    for (int i = 0; i < 40; ++i) members += "\"k" + std::to_string(i) + "\":0,";
    // Turns an offset within the appended part into a column of the whole text. For `"k17" :` the
    // byte before the colon is the sixth appended one, and for `"k0":` it is the fourth.
    const auto column = [&](std::size_t after_members) { return std::to_string(members.size() + after_members); };
    EXPECT_EQ(parse_error(members + "\"k17\" :1}"), "duplicate field `k17` at line 1 column " + column(6));
    // The value after the repeated key is itself malformed. Expecting the duplicate message shows
    // that a key is checked before its value is parsed.
    EXPECT_EQ(parse_error(members + "\"k0\":[1,}"), "duplicate field `k0` at line 1 column " + column(4));
    // k17 occurs again, but inside a nested object. Keys have to be unique per object, not per
    // document, so this parses.
    EXPECT_THAT(parse(members + "\"k40\":{\"k17\":1}}"), HasValue());
}

// The second argument counts levels from the root, and a scalar takes up a level just as a
// container does. A container at the last kept level stays as an empty one of the same kind: with
// 2 levels `"b":[2,{"c":3}]` becomes `"b":[]`. The 3 inside `{"c":3}` sits at level 4, so four
// levels keep the whole text.
TEST(JsonParse, OutlineKeepsTheOuterLevelsOnly) {
    constexpr std::string_view text = R"({"a":1,"b":[2,{"c":3}],"d":{"e":[4]},"f":"g"})";
    const struct {
        std::size_t levels;
        std::string_view kept;
    } cases[] = {
        {1, "{}"},
        {2, R"({"a":1,"b":[],"d":{},"f":"g"})"},
        {3, R"({"a":1,"b":[2,{}],"d":{"e":[]},"f":"g"})"},
        {4, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const auto outline = parse_outline(text, c.levels);
        ASSERT_THAT(outline, HasValue());
        // Value::parse is nlohmann's parser, so the expected tree does not come from the code
        // being tested.
        EXPECT_EQ(outline->value(), Value::parse(c.kept));
    }
    // Faults below the kept levels are still found, with their places.
    EXPECT_EQ(parse_outline(R"({"a":[{"b":1,"b":2}]})", 1).error().text(), "duplicate field `b` at line 1 column 16");
    // Positions of what is kept still lead the typed readers.
    using Counts = std::map<std::string, int>;
    // With two levels the array is kept but emptied, yet its position survives. A container's type
    // fault is placed at the byte before its opening bracket: here the bracket is byte 6 and the
    // column is 5.
    EXPECT_EQ(read<Counts>(*parse_outline(R"({"x":[1],"y":"z"})", 2)).error().text(),
              "invalid type: sequence, expected i32 at line 1 column 5");
}

TEST(JsonParse, NestingLimitBoundary) {
    // Builds depth opening characters, the inner text and as many closing characters, so the depth
    // under test is a plain number in the calls below.
    const auto nested = [](std::size_t depth, char open, std::string_view inner, char close) {
        return std::string(depth, open) + std::string(inner) + std::string(depth, close);
    };
    // The default limit admits 127 nested containers. The 128th is refused at its own opening
    // bracket, which for a text of brackets alone is column 128.
    EXPECT_THAT(parse(nested(127, '[', "", ']')), HasValue());
    EXPECT_EQ(parse_error(nested(128, '[', "", ']')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    EXPECT_THAT(parse(objects + "1" + std::string(127, '}')), HasValue());
    // Each `{"a":` takes 5 bytes, so 127 of them fill 635 and the brace that goes too deep is byte
    // 636. Objects count towards the limit just as arrays do, even when empty.
    EXPECT_EQ(parse_error(objects + "{}" + std::string(127, '}')), "recursion limit exceeded at line 1 column 636");
    EXPECT_THAT(parse("[[1]]", ParseLimits{.max_depth = 2}), HasValue());
    // max_depth is the number of containers that may be open at once: with 2, two arrays around a
    // number pass and the third bracket fails.
    EXPECT_EQ(parse_error("[[[1]]]", ParseLimits{.max_depth = 2}), "recursion limit exceeded at line 1 column 3");
}

TEST(JsonParse, KeepsIntegersExactAndReadsTheRestAsDoubles) {
    // JSON text has no binary type, which leaves that nlohmann kind free to mark integers that fit
    // neither 64-bit form.
    constexpr auto big = Value::value_t::binary;  // an integer beyond 64 bits keeps its digits
    // The rows sit on both sides of each boundary: 18446744073709551615 is the largest unsigned
    // value and one more becomes big; -9223372036854775808 is the smallest signed value and one
    // less becomes big. A fraction or an exponent makes a double even when the value is whole, as
    // in 1.0 and 1E2. A value too small for a double, 1e-400, becomes 0, whereas 1e400 is refused
    // in the malformed table above.
    const struct {
        std::string_view text;
        Value::value_t type;
        double as_double;
    } cases[] = {
        {"0", Value::value_t::number_unsigned, 0},
        {"18446744073709551615", Value::value_t::number_unsigned, 18446744073709551615.0},
        {"18446744073709551616", big, 18446744073709551616.0},
        {"-1", Value::value_t::number_integer, -1},
        {"-9223372036854775808", Value::value_t::number_integer, -9223372036854775808.0},
        {"-9223372036854775809", big, -9223372036854775809.0},
        {"-0", Value::value_t::number_float, -0.0},
        {"1.0", Value::value_t::number_float, 1},
        {"1E2", Value::value_t::number_float, 100},
        {"2.5e-3", Value::value_t::number_float, 0.0025},
        {"1e-400", Value::value_t::number_float, 0},
        {"123456789012345678901234567890", big, 1.2345678901234568e29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto document = parse(c.text);
        ASSERT_THAT(document, HasValue());
        EXPECT_EQ(document->value().type(), c.type);
        EXPECT_THAT(read<double>(*document), HoldsValue(c.as_double));
        // What follows concerns digits beyond 64 bits; the other rows are finished here.
        if (c.type != big) continue;
        // Written back digit for digit; a writer that cannot is given the nearest double.
        EXPECT_THAT(write_compact(document->value()), HoldsValue(std::string(c.text)));
        EXPECT_EQ(write_lossy(document->value()), Value(c.as_double).dump());
    }
    // The table's double column cannot prove this value exact, because 18446744073709551615 and
    // 18446744073709551616 round to the same double. Reading it back as an integer can.
    EXPECT_EQ(parse("18446744073709551615")->value().get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse("-9223372036854775808")->value().get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    // -0.0 == 0.0 is true in C++, so the equality check in the loop cannot notice a lost sign.
    // This is also why -0 is kept as a double: an integer zero has no sign to keep.
    EXPECT_TRUE(std::signbit(parse("-0")->value().get<double>()));
}

TEST(JsonParse, DecodesStringsAndKeepsMemberOrder) {
    auto document = parse(R"( {"z": "a\"\\\/\b\f\n\r\t", "y": "\u00e9\uD83D\uDE00", "x": "é😀"} )");
    ASSERT_THAT(document, HasValue());
    // The reference is const, so the lookups below cannot insert a key by accident; in return each
    // key named must exist.
    const Value& value = document->value();
    EXPECT_EQ(value["z"], "a\"\\/\b\f\n\r\t");
    EXPECT_EQ(value["y"], "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(value["x"], "\xC3\xA9\xF0\x9F\x98\x80");
    // The members stand in reverse alphabetical order, so an object type that sorted its keys
    // would yield x, y, z and fail.
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "y", "x"}));
}

TEST(JsonParse, TakeValueKeepsTheTree) {
    auto document = parse(R"({"records":[1,{"a":[]}]})");
    ASSERT_THAT(document, HasValue());
    // take_value is called on an rvalue, so the document counts as spent and is not read again.
    // The nested array and object check that the tree arrives whole.
    const Value taken = std::move(*document).take_value();
    EXPECT_EQ(taken, Value::parse(R"({"records":[1,{"a":[]}]})"));
}

// ---- scalars and containers ----

TEST(JsonRead, RefusesMistypedScalarsWithTheReaderMessages) {
    // The pointer member lets one table cover many target types, each row naming its own
    // read_error<T>. "invalid type" means the wrong kind of value, "invalid value" the right kind
    // out of range: 300 is an integer but not a u8. Integers beyond 64 bits are still called
    // integers and quoted digit for digit. Scalars are placed at their last byte, so ` 256 ` gives
    // column 4, while arrays and objects are placed at the byte before they open, so `[]` gives
    // column 0. A number written as a double is refused for integer targets even when whole: 1e3
    // is quoted as 1000.0.
    const struct {
        std::string (*read)(std::string_view);
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {read_error<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {read_error<std::uint32_t>, "1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
        {read_error<std::int64_t>, "\"7\"", "invalid type: string \"7\", expected i64 at line 1 column 3"},
        {read_error<std::uint32_t>, "4294967296",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {read_error<std::uint8_t>, " 256 ", "invalid value: integer `256`, expected u8 at line 1 column 4"},
        {read_error<std::int8_t>, "-129", "invalid value: integer `-129`, expected i8 at line 1 column 4"},
        {read_error<std::int64_t>, "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {read_error<std::uint64_t>, "18446744073709551616",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
        {read_error<std::int64_t>, "-9223372036854775809",
         "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20"},
        {read_error<std::string>, "123456789012345678901234567890",
         "invalid type: integer `123456789012345678901234567890`, expected a string at line 1 column 30"},
        {read_error<std::uint64_t>, "1e3", "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
        {read_error<std::uint64_t>, "-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {read_error<std::uint64_t>, "\"a\\\"b\\n\"",
         "invalid type: string \"a\\\"b\\n\", expected u64 at line 1 column 8"},
        {read_error<bool>, "1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        {read_error<std::string>, "null", "invalid type: null, expected a string at line 1 column 4"},
        {read_error<std::string>, "true", "invalid type: boolean `true`, expected a string at line 1 column 4"},
        {read_error<std::string>, "\n [1]", "invalid type: sequence, expected a string at line 2 column 1"},
        {read_error<double>, "\"x\"", "invalid type: string \"x\", expected f64 at line 1 column 3"},
        {read_error<std::vector<std::uint32_t>>, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {read_error<std::vector<std::uint8_t>>, "[1, 300]",
         "invalid value: integer `300`, expected u8 at line 1 column 7"},
        {read_error<std::map<std::string, bool>>, "[]", "invalid type: sequence, expected a map at line 1 column 0"},
        {read_error<std::map<std::string, bool>>, "{\"a\": true,\n\"b\": 0}",
         "invalid type: integer `0`, expected a boolean at line 2 column 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.read(c.text), c.error);
    }
}

// Checks the accepting side at the limits of the integer types. An integer may be read as a
// double, as with "3", although the reverse is refused in the table above.
TEST(JsonRead, ReadsBuiltInTypes) {
    EXPECT_THAT(read_text<std::uint64_t>("18446744073709551615"),
                HoldsValue(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_THAT(read_text<std::int64_t>("-9223372036854775808"), HoldsValue(std::numeric_limits<std::int64_t>::min()));
    EXPECT_THAT(read_text<std::int32_t>("42"), HoldsValue(42));
    EXPECT_THAT(read_text<double>("3"), HoldsValue(3.0));
    EXPECT_THAT(read_text<double>("-2.5"), HoldsValue(-2.5));
    // Two layers have to be told apart here: the read succeeds, and the value it yields is an
    // empty optional. A failed read would not match.
    EXPECT_THAT(read_text<std::optional<std::uint32_t>>("null"), HoldsValue(std::optional<std::uint32_t>()));
    EXPECT_THAT(read_text<std::optional<std::uint32_t>>("7"), HoldsValue(std::optional<std::uint32_t>(7)));
    EXPECT_THAT(read_text<std::vector<std::string>>(R"(["a","b"])"), HoldsValue(std::vector<std::string>{"a", "b"}));
    // The extra parentheses stop the preprocessor from splitting the macro argument at the comma
    // between the template arguments.
    EXPECT_THAT((read_text<std::map<std::string, int>>(R"({"b":2,"a":1})")),
                HoldsValue(std::map<std::string, int>{{"a", 1}, {"b", 2}}));
    // With Value as the target the tree is handed over as it stands, with no table involved.
    EXPECT_THAT(read_text<Value>(R"({"b":[1,null]})"), HoldsValue(Value::parse(R"({"b":[1,null]})")));
}

TEST(JsonRead, ValuesFromMemoryHaveNoPosition) {
    // Despite its name this holds the whole result; the error proper is taken from it after the
    // check that the read failed.
    const auto error = read<std::uint64_t>(Value(-1));
    ASSERT_FALSE(error);
    // Compares the position as well as the message: it must be absent, not a made-up line or
    // column.
    EXPECT_EQ(error.error(), (ReadError{"invalid value: integer `-1`, expected u64", std::nullopt}));
    EXPECT_EQ(memory_read_error<std::uint32_t>(Value(0.5)), "invalid type: floating point `0.5`, expected u32");
    EXPECT_EQ(memory_read_error<std::string>(Value::array()), "invalid type: sequence, expected a string");
}

// Elements are read in turn, and the length is judged only when one is lacking or when both have
// been read. So `["p1"]` reports length 1, the number of elements present, and `["p1", 3, 0]`
// reports length 3 after two good reads.
TEST(JsonRead, PairsAreArraysOfExactlyTwo) {
    using Share = std::pair<std::string, std::uint32_t>;
    EXPECT_THAT(read_text<Share>(R"(["p1", 3])"), HoldsValue(Share{"p1", 3}));
    const struct {
        Value value;
        std::string_view error;
    } cases[] = {
        {Value::parse(R"({"p1":3})"), "invalid type: map, expected a tuple of size 2"},
        {Value::parse("[]"), "invalid length 0, expected a tuple of size 2"},
        {Value::parse(R"(["p1"])"), "invalid length 1, expected a tuple of size 2"},
        {Value::parse("[5]"), "invalid type: integer `5`, expected a string"},  // the first element before the length
        {Value::parse(R"(["p1", 4294967296])"), "invalid value: integer `4294967296`, expected u32"},
        {Value::parse(R"(["p1", 3, 0])"), "invalid length 3, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(memory_read_error<Share>(c.value), c.error);
    }
    // The written form is the one the reader takes, an array of two, with the first member first.
    EXPECT_EQ(write_compact(to_value(std::pair<std::string, std::int64_t>{"p", -5})).value(), R"(["p",-5])");
}

// ---- records ----

struct Inner {
    std::uint32_t x = 0;
    // Lets the tests compare nested records with EXPECT_EQ. A friend function leaves the struct an
    // aggregate, so `Inner{4}` still works.
    friend bool operator==(const Inner&, const Inner&) = default;
};

// The unnamed parameter only selects the overload for Inner. No array form is enabled here, so
// `[1]` is refused for Inner although Envelope accepts arrays; several expectations below depend
// on that difference.
constexpr auto json_record(For<Inner>) { return record("Inner", field("x", &Inner::x)); }

// Each member stands for one case a table has to handle: a required scalar, a required string, an
// optional, a required list, a list with a default, and a nested record.
struct Envelope {
    std::uint32_t schema_version = 0;
    std::string app_id;
    std::optional<std::string> note;
    std::vector<std::uint64_t> counts;
    // The initial value is not empty, so a kept default can be told from an empty list that was
    // actually read.
    std::vector<std::string> tags{"default"};
    Inner inner;
};

// The order of the fields here matters in four places: it is the element order of the array form,
// the member order when writing, the order in which absent fields are reported, and the order of
// names in the unknown field message. Adding, moving or renaming a field means changing
// kEnvelopeFields and the element counts expected below.
constexpr auto json_record(For<Envelope>) {
    return record("Envelope", field("schemaVersion", &Envelope::schema_version), field("appId", &Envelope::app_id),
                  field("note", &Envelope::note), field("counts", &Envelope::counts),
                  field("tags", &Envelope::tags, IfMissing::KeepDefault), field("inner", &Envelope::inner))
        .with(ArrayForm::Accept);
}

// Shared ending of the unknown field messages for Envelope. It must list the names in the order of
// the table above. The "one of" wording belongs to longer lists; one or two names are worded
// differently, as the TwoFields test shows.
constexpr std::string_view kEnvelopeFields =
    "expected one of `schemaVersion`, `appId`, `note`, `counts`, `tags`, `inner`";

// With keep_repeated_keys set the parser lets duplicates through, and the target type decides. A
// map takes the last value, while a record refuses the second occurrence.
TEST(JsonParse, KeptRepeatedKeysAreRefusedByRecordsAndTakenLastByMaps) {
    const ParseLimits keep{.keep_repeated_keys = true};
    // Forty members plus one repeat, so the wide case is covered beside the two-member one further
    // down. k3 is first 3 and then 99; the map must end with 99 and still hold 40 entries.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const auto map = read_text<std::map<std::string, int>>(wide + "\"k3\":99}", keep);
    ASSERT_THAT(map, HasValue());
    EXPECT_EQ(map->at("k3"), 99);
    EXPECT_EQ(map->size(), 40u);
    EXPECT_EQ((read_text<std::map<std::string, int>>(R"({"a":1,"a":2})", keep).value()),
              (std::map<std::string, int>{{"a", 2}}));
    // The record's refusal has the same wording and the same kind of place as the parser's own:
    // the second `"x"` ends at byte 11, just before its colon.
    auto inner = read_text<Inner>(R"({"x":1, "x":2})", keep);
    ASSERT_FALSE(inner.has_value());
    EXPECT_EQ(inner.error().text(), "duplicate field `x` at line 1 column 11");
    // The same text without the option is still refused during parsing, before a target type plays
    // a part.
    EXPECT_EQ(parse_error(R"({"a":1,"a":2})"), "duplicate field `a` at line 1 column 10");
}

TEST(JsonRecord, ReadsObjectsInAnyMemberOrder) {
    // The members come in an order unlike the table's, with the nested record first. "tags" is
    // left out on purpose, and "note" is an explicit null.
    auto envelope = read_text<Envelope>(
        R"({"inner":{"x":4},"counts":[18446744073709551615],"appId":"com.zelvo.house","note":null,"schemaVersion":1})");
    ASSERT_THAT(envelope, HasValue());
    EXPECT_EQ(envelope->schema_version, 1u);
    EXPECT_EQ(envelope->app_id, "com.zelvo.house");
    EXPECT_EQ(envelope->note, std::nullopt);
    EXPECT_EQ(envelope->counts, std::vector<std::uint64_t>{18446744073709551615u});
    EXPECT_EQ(envelope->tags, std::vector<std::string>{"default"});  // missing, kept
    EXPECT_EQ(envelope->inner, Inner{4});

    // An empty array that is present replaces the default: tags ends up empty, not {"default"}.
    // Only absence keeps the initial value.
    auto with_note =
        read_text<Envelope>(R"({"schemaVersion":1,"appId":"a","note":"n","counts":[],"tags":[],"inner":{"x":0}})");
    ASSERT_THAT(with_note, HasValue());
    EXPECT_EQ(with_note->note, "n");
    EXPECT_TRUE(with_note->tags.empty());
}

// Members are read in the order of the text, so of two faults the earlier one is reported. An
// absent field can only be known at the closing brace and therefore comes after any other fault in
// that object. If several are absent, the first in table order is named: a text with only "inner"
// and "counts" reports `schemaVersion`, not `appId`.
TEST(JsonRecord, FirstFaultInDocumentOrderWins) {
    const struct {
        std::string_view text;
        std::string error;
    } cases[] = {
        {R"({"zzz":1,"schemaVersion":"x"})",
         "unknown field `zzz`, " + std::string(kEnvelopeFields) + " at line 1 column 6"},
        {R"({"schemaVersion":"x","zzz":1})", "invalid type: string \"x\", expected u32 at line 1 column 20"},
        {R"({"zzz" : 1})", "unknown field `zzz`, " + std::string(kEnvelopeFields) + " at line 1 column 7"},
        {R"({"schemaVersion":1,"appId":"a","counts":[],"inner":{"x":-1},"zzz":1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 58"},
        {R"({"inner":{"y":1},"schemaVersion":null})", "unknown field `y`, expected `x` at line 1 column 13"},
        {R"({"schemaVersion":null})", "invalid type: null, expected u32 at line 1 column 21"},
        {R"({"counts":[1,"2"]})", "invalid type: string \"2\", expected u64 at line 1 column 16"},
        {R"({"inner":{"x":1},"counts":[]})", "missing field `schemaVersion` at line 1 column 29"},
        {R"({"schemaVersion":1,"counts":[]})", "missing field `appId` at line 1 column 31"},
        {"{\"schemaVersion\":1,\"appId\":\"a\",\"counts\":[],\n\"inner\":{}}", "missing field `x` at line 2 column 10"},
        {R"("text")", "invalid type: string \"text\", expected struct Envelope at line 1 column 6"},
        {R"(null)", "invalid type: null, expected struct Envelope at line 1 column 4"},
        {R"({"schemaVersion":1,"appId":"a","counts":[],"inner":[1]})",
         "invalid type: sequence, expected struct Inner at line 1 column 51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error<Envelope>(c.text), c.error);
    }
}

TEST(JsonRecord, ArrayFormTakesFieldsInDeclaredOrder) {
    // All six elements are given, null standing for the absent note, and the nested record is
    // still written as an object.
    auto envelope = read_text<Envelope>(R"([1,"a",null,[2],["t"],{"x":4}])");
    ASSERT_THAT(envelope, HasValue());
    EXPECT_EQ(envelope->schema_version, 1u);
    EXPECT_EQ(envelope->app_id, "a");
    EXPECT_EQ(envelope->counts, std::vector<std::uint64_t>{2});
    EXPECT_EQ(envelope->tags, std::vector<std::string>{"t"});
    EXPECT_EQ(envelope->inner, Inner{4});

    // The reported length is the index of the first field that could not be filled. `[1,"a"]`
    // stops at note, index 2: an optional may be left out of an object but not off the end of an
    // array. In the second row tags, index 4, falls back to its default and inner, index 5, fails,
    // so the message says 5 although there are four elements. A surplus element is reported at its
    // first byte, column 28.
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {R"([1,"a"])", "invalid length 2, expected struct Envelope with 6 elements at line 1 column 7"},
        // A missing defaulted field is skipped; the field after it is still required.
        {R"([1,"a",null,[]])", "invalid length 5, expected struct Envelope with 6 elements at line 1 column 15"},
        {R"([1,"a",null,[],[],{"x":1}, 7])", "trailing characters at line 1 column 28"},
        {R"([1,"a",null,[],[],{"x":"1"}])", "invalid type: string \"1\", expected u32 at line 1 column 26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error<Envelope>(c.text), c.error);
    }
}

// A record with a single field that accepts arrays, used to check the singular "1 element" in the
// length message.
struct OneField {
    std::uint32_t a = 0;
};
constexpr auto json_record(For<OneField>) {
    return record("OneField", field("a", &OneField::a)).with(ArrayForm::Accept);
}

TEST(JsonRecord, ReadsFromMemoryWithTheSameRules) {
    // Note is absent here and the read still succeeds: in object form an optional field needs no
    // entry and no IfMissing setting.
    auto envelope = read<Envelope>(Value::parse(R"({"schemaVersion":2,"appId":"b","counts":[],"inner":{"x":1}})"));
    ASSERT_THAT(envelope, HasValue());
    EXPECT_EQ(envelope->schema_version, 2u);
    EXPECT_EQ(memory_read_error<Envelope>(Value::parse(R"({"appId":"b"})")), "missing field `schemaVersion`");
    EXPECT_EQ(memory_read_error<Envelope>(Value::parse(R"({"b":1})")),
              "unknown field `b`, " + std::string(kEnvelopeFields));
    // A surplus element is worded differently from text, where it is "trailing characters". From
    // memory the total length is known, so the message gives it, 7.
    EXPECT_EQ(memory_read_error<Envelope>(Value::parse(R"([1,"a",null,[],[],{"x":1},7])")),
              "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(memory_read_error<Envelope>(Value::parse(R"([1])")),
              "invalid length 1, expected struct Envelope with 6 elements");
    // Inner has not enabled the array form, so this fails on the type before any length is
    // considered.
    EXPECT_EQ(memory_read_error<Inner>(Value::parse(R"([1])")), "invalid type: sequence, expected struct Inner");
    EXPECT_EQ(memory_read_error<OneField>(Value::parse("[]")),
              "invalid length 0, expected struct OneField with 1 element");
}

struct Loose {
    std::uint32_t a = 0;
};
// Ignore turns unknown members from a fault into something to skip; the other tables in the tests
// leave it unset and refuse them.
constexpr auto json_record(For<Loose>) { return record("Loose", field("a", &Loose::a)).with(UnknownFields::Ignore); }

struct NoFields {};
// The record type is spelled out because there are no member pointers from which it could be
// deduced.
constexpr auto json_record(For<NoFields>) { return record<NoFields>("NoFields"); }

// Two fields are the one count for which the message joins the names with "or", hence a record of
// exactly this size.
struct TwoFields {
    bool a = false;
    bool b = false;
};
constexpr auto json_record(For<TwoFields>) {
    return record("TwoFields", field("a", &TwoFields::a), field("b", &TwoFields::b));
}

TEST(JsonRecord, UnknownFieldPolicyAndMessageForms) {
    // Unknown members stand both before and after the known one, and one has nested content, so
    // skipping must pass over a whole value and resume at the next key.
    auto loose = read_text<Loose>(R"({"b":{"deep":[1,2]},"a":3,"c":"x"})");
    ASSERT_THAT(loose, HasValue());
    EXPECT_EQ(loose->a, 3u);

    // With an empty table the list of names gives way to "there are no fields". The two checks at
    // the end cover one and two names.
    EXPECT_EQ(read_error<NoFields>(R"({"q":1})"), "unknown field `q`, there are no fields at line 1 column 4");
    EXPECT_THAT(read_text<NoFields>("{}"), HasValue());
    EXPECT_EQ(read_error<Inner>(R"({"q":1})"), "unknown field `q`, expected `x` at line 1 column 4");
    EXPECT_EQ(read_error<TwoFields>(R"({"q":1})"), "unknown field `q`, expected `a` or `b` at line 1 column 4");
}

// ---- enumerations ----

enum class Channel { Stable, Beta, Nightly };
// The table serves both directions, names to values when reading and values to names in name_of
// and when writing. Its order is the order of the names in the unknown variant message.
constexpr auto json_enum(For<Channel>) {
    return enum_names<Channel>({{Channel::Stable, "stable"}, {Channel::Beta, "beta"}, {Channel::Nightly, "nightly"}});
}
// This enum and the next have two names and one name, the sizes at which the message reads "`left`
// or `right`" and "`one`" in place of "one of".
enum class Side { Left, Right };
constexpr auto json_enum(For<Side>) { return enum_names<Side>({{Side::Left, "left"}, {Side::Right, "right"}}); }
enum class Only { One };
constexpr auto json_enum(For<Only>) { return enum_names<Only>({{Only::One, "one"}}); }

TEST(JsonEnum, ReadsNamesAndTheOneMemberForm) {
    EXPECT_THAT(read_text<Channel>(R"("beta")"), HoldsValue(Channel::Beta));
    // Besides a plain string, an enum may be written as an object whose single key is the name and
    // whose value is null. Spaces around the parts make no difference.
    EXPECT_THAT(read_text<Channel>(R"( { "nightly" : null } )"), HoldsValue(Channel::Nightly));
    EXPECT_THAT(read<Channel>(Value::parse(R"({"stable":null})")), HoldsValue(Channel::Stable));
    EXPECT_EQ(name_of(Channel::Nightly), "nightly");
    EXPECT_EQ(name_of(Side::Left), "left");
}

TEST(JsonEnum, RefusesOtherNamesAndForms) {
    // Names are matched with case, so "Stable" is unknown. In the object form an unknown name is
    // placed at the closing quote of the key, column 5 for `{"up" : null}`, even with a space
    // before the colon. A second member is noticed after the first null ends, hence column 12,
    // where a closing brace was due. An empty object fails at its own closing brace.
    const struct {
        std::string (*read)(std::string_view);
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {read_error<Channel>, R"("Stable")",
         "unknown variant `Stable`, expected one of `stable`, `beta`, `nightly` at line 1 column 8"},
        {read_error<Side>, R"("up")", "unknown variant `up`, expected `left` or `right` at line 1 column 4"},
        {read_error<Only>, R"("two")", "unknown variant `two`, expected `one` at line 1 column 5"},
        {read_error<Side>, R"({"up" : null})", "unknown variant `up`, expected `left` or `right` at line 1 column 5"},
        {read_error<Side>, R"({"left":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
        {read_error<Side>, R"({"left":null,"right":null})", "expected value at line 1 column 12"},
        {read_error<Side>, R"({})", "expected value at line 1 column 2"},
        {read_error<Side>, R"( 5)", "invalid type: integer `5`, expected string or map at line 1 column 2"},
        {read_error<Side>, R"(null)", "invalid type: null, expected string or map at line 1 column 4"},
        {read_error<Side>, R"(true)", "invalid type: boolean `true`, expected string or map at line 1 column 4"},
        {read_error<Side>, R"(["left"])", "invalid type: sequence, expected string or map at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.read(c.text), c.error);
    }
    EXPECT_EQ(memory_read_error<Side>(Value(5)), "invalid type: integer `5`, expected string or map");
    // From memory there is no place to point at, so an object with two members gets a message of
    // its own in place of the bare "expected value".
    EXPECT_EQ(memory_read_error<Side>(Value::parse(R"({"left":null,"right":null})")),
              "invalid value: map, expected map with a single key");
}

// ---- a type with its own reader ----

struct Even {
    std::uint32_t value = 0;
    friend bool operator==(const Even&, const Even&) = default;
};
// Takes over the reading of Even. The plain integer read comes first, so wrong kinds and ranges
// keep their usual messages, and only the parity rule is added here.
std::expected<Even, ReadError> json_read(For<Even>, const Node& node) {
    auto number = read<std::uint32_t>(node);
    // The error is passed on unchanged and so keeps the position it was given; wrapping it in a
    // new one would lose that.
    if (!number) return std::unexpected(number.error());
    // invalid_value is asked of the node, which supplies both the offending value and its place,
    // so the hook states just what was expected.
    if (*number % 2 != 0) return std::unexpected(node.invalid_value("an even number"));
    return Even{*number};
}
struct Pair {
    Even left;
    std::vector<Even> more;
};
// Neither field says anything about Even's hook: it is picked up by type, both for a direct member
// and for the elements of a vector.
constexpr auto json_record(For<Pair>) {
    return record("Pair", field("left", &Pair::left), field("more", &Pair::more, IfMissing::KeepDefault));
}

TEST(JsonRead, CustomReadersKeepMessagesAndPositions) {
    EXPECT_THAT(read_text<Even>("4"), HoldsValue(Even{4}));
    // The fault is inside a list inside a record, and the column is still that of the 5 itself,
    // byte 21, not that of the list or the record.
    EXPECT_EQ(read_error<Pair>(R"({"left":2,"more":[4,5]})"),
              "invalid value: integer `5`, expected an even number at line 1 column 21");
    EXPECT_EQ(read_error<Pair>(R"({"left":"2"})"), "invalid type: string \"2\", expected u32 at line 1 column 11");
}

// ---- writing from the tables ----

struct Sheet {
    std::string title;
    Channel channel = Channel::Stable;
    std::optional<std::string> note;
    std::optional<Side> side;
    std::vector<Inner> inners;
    std::map<std::string, std::int32_t> offsets;
    double scale = 0;
    Value extra;
};

// Four kinds of entry meet here. "note" has no option and is written as null when empty; "side" is
// left out when empty; "innerCount" has no member behind it and is computed at writing time; the
// rest are plain members. The computed entry is written where it stands in the table, before
// "inners".
constexpr auto json_record(For<Sheet>) {
    return record("Sheet", field("title", &Sheet::title), field("channel", &Sheet::channel),
                  field("note", &Sheet::note), field("side", &Sheet::side, IfAbsent::Omit),
                  computed<Sheet>("innerCount", [](const Sheet& sheet) { return sheet.inners.size(); }),
                  field("inners", &Sheet::inners), field("offsets", &Sheet::offsets), field("scale", &Sheet::scale),
                  field("extra", &Sheet::extra));
}

// Calls to_value without an omissions argument, so fields marked IfAbsent::Omit are left out when
// empty. The test that wants them written calls to_value itself.
Value written(const auto& value) { return to_value(value); }

TEST(JsonWriteTable, WritesMembersInTableOrderWithEveryBuiltIn) {
    // The offsets are given as z, then b, but std::map sorts its keys, so they are written b
    // first. Members follow the table's order, not this one.
    Sheet sheet{.title = "a",
                .channel = Channel::Nightly,
                .note = std::nullopt,
                .side = std::nullopt,
                .inners = {{1}, {2}},
                .offsets = {{"z", -1}, {"b", 2}},
                .scale = 1.5,
                .extra = Value::array({true})};
    EXPECT_EQ(write_compact(written(sheet)).value(),
              R"({"title":"a","channel":"nightly","note":null,"innerCount":2,"inners":[{"x":1},{"x":2}],)"
              R"("offsets":{"b":2,"z":-1},"scale":1.5,"extra":[true]})");
    // Filling the two optionals must put "side" back at its place in the table, after title,
    // channel and note, which is index 3. Appending it at the end would fail the check on the
    // iterator below.
    sheet.note = "n";
    sheet.side = Side::Right;
    const Value value = written(sheet);
    EXPECT_EQ(value["note"], "n");
    EXPECT_EQ(value["side"], "right");
    EXPECT_EQ(std::next(value.begin(), 3).key(), "side");
    // Integers keep their signedness, as the reader's number kinds do.
    EXPECT_TRUE(written(std::uint8_t{7}).is_number_unsigned());
    // nlohmann's is_number_integer is true for unsigned numbers as well, so the second condition
    // is needed to show that a signed type stayed signed.
    EXPECT_TRUE(written(std::int64_t{7}).is_number_integer() && !written(std::int64_t{7}).is_number_unsigned());
    EXPECT_EQ(written(std::optional<std::uint32_t>{}), Value(nullptr));
    EXPECT_EQ(written(std::string_view("s")), Value("s"));
}

TEST(JsonWriteTable, WhatIsWrittenReadsBackByTheSameTable) {
    // The absent note is written as null and reads back as absent, so it survives the round trip.
    Envelope envelope{.schema_version = 3,
                      .app_id = "com.zelvo.files",
                      .note = std::nullopt,
                      .counts = {1, 2},
                      .tags = {"x"},
                      .inner = {9}};
    const std::string text = write_compact(written(envelope)).value();
    EXPECT_EQ(text, R"({"schemaVersion":3,"appId":"com.zelvo.files","note":null,"counts":[1,2],"tags":["x"],)"
                    R"("inner":{"x":9}})");
    auto back = read_text<Envelope>(text);
    ASSERT_THAT(back, HasValue());
    // Envelope has no operator==, so equality is judged by writing the second record and comparing
    // the texts.
    EXPECT_EQ(write_compact(written(*back)).value(), text);
}

TEST(JsonWriteTable, WithoutOmissionsEveryAbsentValueIsNull) {
    // side is left unset. The first check confirms that it is normally dropped, so the null found
    // below must come from the argument.
    Sheet sheet;
    sheet.title = "a";
    EXPECT_FALSE(written(sheet).contains("side"));
    // Omissions::None overrides the field's own IfAbsent::Omit. The sheet is wrapped in a vector
    // to show that the choice reaches values below the top one.
    const Value value = to_value(std::vector<Sheet>{sheet}, Omissions::None);
    EXPECT_EQ(value[0]["side"], Value(nullptr));  // nested values follow the same choice
    EXPECT_EQ(std::next(value[0].begin(), 3).key(), "side");
}

// A type whose written form no table gives keeps a hook of its own.
Value json_write(For<Even>, const Even& even) { return Value::object({{"half", even.value / 2}}); }

TEST(JsonWriteTable, HooksTakePrecedenceInsideRecords) {
    // Even is written by its json_write hook in both places: {4} gives half 2 as a direct member
    // and {2} gives half 1 as a list element. The record around it still comes from Pair's table.
    const Pair pair{.left = {4}, .more = {{2}}};
    EXPECT_EQ(write_compact(written(pair)).value(), R"({"left":{"half":2},"more":[{"half":1}]})");
}

// ---- writing ----

TEST(JsonWrite, KeepsInsertionOrderCompactly) {
    Value value = Value::object();
    value["schemaVersion"] = 1;
    value["appId"] = "com.zelvo.house";
    // Array and object are named explicitly, since nlohmann may take a bare braced list of
    // string-led pairs for an object. "b" stands before "a" so that sorting would be noticed.
    value["records"] = Value::array({Value::object({{"b", 1}, {"a", nullptr}}), true, -3});
    EXPECT_THAT(write_compact(value),
                HoldsValue(std::string(
                    R"({"schemaVersion":1,"appId":"com.zelvo.house","records":[{"b":1,"a":null},true,-3]})")));
}

TEST(JsonWrite, IndentsOneItemPerLine) {
    // Holds both an array with contents and empty containers: the former spread over lines, the
    // latter stay `{}` and `[]` on the line of their key.
    const Value value = Value::parse(R"({"b":[1,{"c":"d"}],"a":{},"e":[]})");
    EXPECT_THAT(write_pretty(value, 2),
                HoldsValue(std::string("{\n  \"b\": [\n    1,\n    {\n      \"c\": \"d\"\n    }\n  ],\n"
                                       "  \"a\": {},\n  \"e\": []\n}")));
    // The second argument is the number of spaces per level. The same tree with 1 in place of 2
    // shows that the width is not fixed.
    EXPECT_THAT(
        write_pretty(value, 1),
        HoldsValue(std::string("{\n \"b\": [\n  1,\n  {\n   \"c\": \"d\"\n  }\n ],\n \"a\": {},\n \"e\": []\n}")));
    EXPECT_THAT(write_pretty(Value::array(), 2), HoldsValue(std::string("[]")));
    EXPECT_THAT(write_pretty(Value("x"), 2), HoldsValue(std::string("\"x\"")));
}

TEST(JsonWrite, WritesNumbersInShortestForm) {
    // Doubles keep a ".0" when whole, so reading the text again gives a double and not an integer.
    // The rows mark where the notation changes: 1e15 is written out and 1e16 is not, 0.00001 is
    // written out and 0.000001 becomes 1e-6. NaN and infinity have no JSON spelling and are
    // written as null.
    const struct {
        Value value;
        std::string_view text;
    } cases[] = {
        {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(1.0), "1.0"},
        {Value(-0.0), "-0.0"},
        {Value(0.1), "0.1"},
        {Value(1.5), "1.5"},
        {Value(123.456), "123.456"},
        {Value(1e15), "1000000000000000.0"},
        {Value(1e16), "1e16"},
        {Value(1.2345678901234568e29), "1.2345678901234568e29"},
        {Value(0.0001), "0.0001"},
        {Value(0.00001), "0.00001"},
        {Value(0.000001), "1e-6"},
        {Value(1.5e-7), "1.5e-7"},
        {Value(5e-324), "5e-324"},
        {Value(std::nan("")), "null"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(write_compact(c.value), HoldsValue(std::string(c.text)));
    }
}

TEST(JsonWrite, RoundTripsExactIntegersAndStrings) {
    const std::string text = R"({"max":18446744073709551615,"min":-9223372036854775808,"s":"\"\\\n\t\u0001)"
                             "\x7F/\xC3\xA9\xF0\x9F\x98\x80"
                             R"("})";
    auto document = parse(text);
    ASSERT_THAT(document, HasValue());
    EXPECT_THAT(write_compact(document->value()), HoldsValue(text));
    // Indexing yields a bare Value, so this read goes through the path without positions and must
    // still give the largest u64 exactly.
    EXPECT_THAT(read<std::uint64_t>(document->value()["max"]), HoldsValue(18446744073709551615u));
}

// Plain runs are passed over a word at a time: an escape at any place in a word, and in
// the bytes after the last whole word, is still written.
TEST(JsonWrite, EscapesAtEveryPlaceOfALongString) {
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        // With eight-byte words, places 0 to 7 and 8 to 15 fall in whole words and 16 to 20 in the
        // remainder, so both ways of scanning meet each special character.
        for (std::size_t at = 0; at < 21; ++at) {
            std::string text = "abcdefgh\xC3\xA9ijklmnopqrs";  // 21 bytes, one of them not ASCII
            // Replacing one byte of the pair would leave invalid UTF-8, which the writer refuses,
            // so there would be no output to compare.
            if (at == 8 || at == 9) continue;                  // inside the two-byte character
            text[at] = special;
            SCOPED_TRACE(::testing::Message() << "byte " << int(special) << " at " << at);
            EXPECT_THAT(write_compact(Value(text)), HoldsValue(Value(text).dump()));
        }
    }
    // Bytes just above the escaped ones pass as they are.
    const std::string near = " !#$[]^_`{|}~ !#$[]^_`{|}~\x7f";
    // The string is made of the neighbours of the escaped characters: the space follows 0x1F, `!`
    // and `#` enclose the quote, `[` and `]` enclose the backslash. An off-by-one range check
    // would escape one of them.
    EXPECT_THAT(write_compact(Value(near)), HoldsValue("\"" + near + "\""));
}

TEST(JsonWrite, AppendsToATextAndLeavesItAsItWasOnFailure) {
    // The text is not empty at the start, so replacing it in place of appending would be noticed.
    std::string out = "[";
    EXPECT_THAT(append_compact(out, Value::object({{"a", 1}})), HasValue());
    out += ',';
    // The 1 and the "ok" before the bad byte are writable, so a writer that stopped at the fault
    // without undoing its work would leave a partial array behind.
    EXPECT_FALSE(append_compact(out, Value::array({1, std::string("ok\xFF")})));
    EXPECT_EQ(out, R"([{"a":1},)");
}

// The writer gathers its characters before they reach the text: runs that end on, cross and
// pass its gathering buffer's length come out whole and in order.
TEST(JsonWrite, WritesRunsOfEveryLengthWhole) {
    Value value = Value::array();
    // The lengths cluster around 512 and 1024, so a run falls just short of, exactly on and just
    // past each. Every string ends in two characters that need escapes, which must follow the run
    // in the right order, and each length is used for an object key too.
    for (const std::size_t length : {0, 1, 7, 255, 510, 511, 512, 513, 1023, 1024, 1025, 4000}) {
        value.push_back(std::string(length, 'x') + "\n\"");
        value.push_back(Value::object({{std::string(length, 'k'), length}, {"z", nullptr}}));
    }
    EXPECT_THAT(write_compact(value), HoldsValue(value.dump()));
    EXPECT_THAT(write_pretty(value, 2), HoldsValue(value.dump(2)));
}

TEST(JsonWrite, AppendsASortedValueWithinItsDepthOrNothing) {
    // Sorted is a demand on the input: an object out of order is refused, not rearranged. Order is
    // by byte, so "B" (0x42) precedes "a" (0x61). The depth counts containers: a number inside
    // three arrays passes, and a fourth container fails even when empty.
    const struct {
        std::string_view name;
        Value value;
        bool written;
    } cases[] = {
        {"scalar", Value("a"), true},
        {"members in byte order", Value::object({{"B", 1}, {"a", Value::object({{"x", 1}, {"y", 2}})}}), true},
        {"a nested object out of order", Value::object({{"a", Value::array({Value::object({{"y", 1}, {"x", 2}})})}}),
         false},
        {"the outer object out of order", Value::object({{"b", 1}, {"a", 2}}), false},
        {"three levels, the limit", Value::array({Value::array({Value::array({1})})}), true},
        {"four levels", Value::array({Value::array({Value::array({Value::array()})})}), false},
        {"an empty object four levels down", Value::array({Value::array({Value::array({Value::object()})})}), false},
        {"invalid UTF-8", Value::object({{"a", std::string("ok\xFF")}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "[0,";
        const auto appended = append_compact_sorted(out, c.value, 3);
        EXPECT_EQ(appended.has_value(), c.written);
        // On refusal the text must be exactly the prefix it started with; on success the value
        // follows that prefix.
        EXPECT_EQ(out, c.written ? "[0," + c.value.dump() : "[0,");
    }
}

TEST(JsonWrite, RefusesInvalidUtf8InsteadOfReplacingIt) {
    // 0xC3 announces a two-byte character, but 0x28 is not a continuation byte. The other value
    // has its bad byte in a key, since keys are written as strings too.
    const Value bad_string = Value::object({{"a", std::string("ok\xC3\x28")}});
    const Value bad_key = Value::object({{std::string("\xFF"), 1}});
    // Iterates over pointers, which avoids copying both trees into the initializer list.
    for (const Value* value : {&bad_string, &bad_key}) {
        auto compact = write_compact(*value);
        ASSERT_FALSE(compact);
        EXPECT_THAT(compact.error(), ::testing::HasSubstr("invalid UTF-8"));
        EXPECT_FALSE(write_pretty(*value, 2));
    }
}

// The writer checks UTF-8 in the same pass that finds escapes: the first bad byte is named
// by its offset in the string, whatever plain runs, escapes and characters stand before it.
TEST(JsonWrite, NamesTheFirstByteThatIsNotUtf8) {
    // Offsets count the bytes of the string itself from 0, not those of its escaped form: in the
    // second row the quotes and the newline count one each, so 0xFF is at 9. For a sequence that
    // is cut short or not allowed, its first byte is named. The last literal is split after \x80
    // because the following "a" would otherwise be read as another hex digit.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"ok\xC3\x28", "invalid UTF-8 byte 0xC3 at offset 2 of a string"},
        {"\"quoted\"\n\xFF", "invalid UTF-8 byte 0xFF at offset 9 of a string"},
        {"abcdefgh\xE2\x82", "invalid UTF-8 byte 0xE2 at offset 8 of a string"},        // cut short
        {"\xC3\xA9\t\xED\xA0\x80", "invalid UTF-8 byte 0xED at offset 3 of a string"},  // a surrogate
        {"abcdefghijklmnop\x80", "invalid UTF-8 byte 0x80 at offset 16 of a string"},
        {"\xF0\x9F\x98\x80"
         "abcdefgh\xC0\xAF",
         "invalid UTF-8 byte 0xC0 at offset 12 of a string"},  // overlong
    };
    for (const auto& c : cases) {
        EXPECT_THAT(write_compact(Value(c.text)), zelvo::testing::HoldsError(c.error));
        // The same text as a key must give the same message, offset included.
        EXPECT_THAT(write_compact(Value::object({{c.text, 1}})), zelvo::testing::HoldsError(c.error));
    }
}

TEST(JsonSort, OrdersEveryObjectsKeysByUnsignedBytes) {
    // Bytes have to be compared as unsigned: where char is signed, 0xC3 is negative and "é" would
    // come before the ASCII keys. A key that is a prefix of another comes first, so "a" precedes
    // "ab".
    const struct {
        const char* given;
        const char* sorted;
    } cases[] = {
        // Upper case before lower case, and "é" (0xC3 0xA9) after every ASCII key.
        {R"({"é":1,"z":2,"a":3,"Z":4})", R"({"Z":4,"a":3,"z":2,"é":1})"},
        // Objects inside arrays and inside objects; arrays keep their element order.
        {R"([{"b":{"y":1,"x":[{"d":1,"c":2}]},"a":[3,1]},2])", R"([{"a":[3,1],"b":{"x":[{"c":2,"d":1}],"y":1}},2])"},
        {R"({"a":1,"ab":2,"b":3})", R"({"a":1,"ab":2,"b":3})"},
        {"7", "7"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.given);
        Value value = Value::parse(test.given);
        // Sorts the value in place, descending through arrays and objects; a lone number passes
        // through unchanged.
        sort_object_members(value);
        EXPECT_EQ(write_compact(value).value(), test.sorted);
    }
}

// ---- adjacently tagged unions ----

struct Stop {
    std::uint32_t hour = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
};
// The array form is enabled so that the content of a tagged union can also be given as `[9]`,
// which the next tests use.
constexpr auto json_record(For<Stop>) { return record("Stop", field("hour", &Stop::hour)).with(ArrayForm::Accept); }

using Ending = std::variant<Stop, std::uint32_t, std::monostate>;
// The lists run parallel to the alternatives of Ending: the first entry belongs to Stop, the
// second to the integer, the third to monostate. The lower-case names appear in the JSON, the
// others in messages such as `Ending::Never`. Reordering the variant means reordering both lists.
constexpr AdjacentTags<3> ending_tags{"Ending", {"at", "after", "never"}, {"At", "After", "Never"}};

// Wraps the value in a Node by hand because read_adjacent takes the tags as an argument and is
// called directly, not through read. The messages carry no position.
std::string ending_error(const Value& value) {
    auto ending = read_adjacent<Ending>(Node(value), ending_tags);
    if (ending) return "(read)";
    return ending.error().text();
}

TEST(JsonAdjacent, ReadsBothFormsAndSkipsOtherKeys) {
    // The kind may itself use the one-member form, `{"after":null}`, and other keys such as "note"
    // are passed over. An alternative without content accepts an absent value as well as null. The
    // array form is the kind followed by the content, and there the null has to be present.
    const struct {
        std::string_view text;
        Ending ending;
    } cases[] = {
        {R"({"kind":"at","value":{"hour":9}})", Stop{9}},
        {R"({"value":[9],"kind":"at"})", Stop{9}},  // the content waits for its kind
        {R"({"kind":{"after":null},"value":3,"note":[1]})", std::uint32_t{3}},
        {R"({"kind":"never"})", std::monostate{}},
        {R"({"kind":"never","value":null})", std::monostate{}},
        {R"(["after",3])", std::uint32_t{3}},
        {R"(["never",null])", std::monostate{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parsed tree is a temporary, but it lives until the end of the full expression and so
        // outlasts the read.
        EXPECT_THAT(read_adjacent<Ending>(Node(Value::parse(c.text)), ending_tags), HoldsValue(c.ending));
    }
}

TEST(JsonAdjacent, RefusesWithTheReaderMessages) {
    Value twice = Value::object();
    twice["kind"] = "after";
    twice["value"] = 1;
    // nlohmann's ordered object is a vector of pairs whose own insertion functions refuse an
    // existing key. Going through the underlying container avoids that check and appends a second
    // "kind".
    auto& members = static_cast<Value::object_t::Container&>(twice.get_ref<Value::object_t&>());
    members.emplace_back("kind", "after");  // only a value built in memory can repeat a key
    // "At" is the name used in messages and not a tag, so it is refused as unknown. The array form
    // is stricter than the object form: `["never"]` fails for want of a second element although
    // the alternative has no content, and the kind must be a plain string there, so
    // `{"never":null}` in first place is a type fault.
    const struct {
        Value value;
        std::string_view error;
    } cases[] = {
        {Value::parse(R"({"value":3})"), "missing field `kind`"},
        {Value::parse(R"({"note":1})"), "missing field `kind`"},
        {Value::parse(R"({"kind":"after"})"), "missing field `value`"},
        {Value::parse(R"({"kind":"At","value":3})"), "unknown variant `At`, expected one of `at`, `after`, `never`"},
        {Value::parse(R"({"kind":"never","value":3})"),
         "invalid type: integer `3`, expected unit variant Ending::Never"},
        {Value::parse(R"({"kind":"after","value":-1})"), "invalid value: integer `-1`, expected u32"},
        {twice, "duplicate field `kind`"},
        {Value::parse("[]"), "invalid length 0, expected adjacently tagged enum Ending"},
        {Value::parse(R"(["never"])"), "invalid length 1, expected adjacently tagged enum Ending"},
        {Value::parse(R"([{"never":null},null])"), "invalid type: map, expected variant identifier"},
        {Value::parse(R"(["after",3,0])"), "invalid length 3, expected fewer elements in array"},
        {Value::parse(R"("after")"), "invalid type: string \"after\", expected adjacently tagged enum Ending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(ending_error(c.value), c.error);
    }
}

TEST(JsonAdjacent, WritesTheKindAndAnyContent) {
    // Writing uses the object form, with the kind first. For monostate the "value" member is left
    // out altogether, not written as null; the reader accepts both.
    EXPECT_EQ(write_compact(write_adjacent(Ending(Stop{7}), ending_tags)).value(),
              R"({"kind":"at","value":{"hour":7}})");
    EXPECT_EQ(write_compact(write_adjacent(Ending(std::monostate{}), ending_tags)).value(), R"({"kind":"never"})");
}

}  // namespace
}  // namespace zelvo::json
