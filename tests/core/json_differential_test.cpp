// The strict reader against nlohmann's parser on a few thousand seeded inputs: random
// documents and byte-level mutations of them. Where both accept, the values are equal; one
// accepts only where the other does, except for what the strict reader refuses on purpose
// (a repeated key, a number beyond the double range). The outline reader gives the same
// verdicts as the full one.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace zelvo::json {
namespace {

class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint64_t seed) : random_(seed) {}

    std::string document() {
        std::string text;
        value(text, 0);
        blanks(text);
        return text;
    }

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

private:
    static constexpr std::size_t max_depth = 6;

    bool one_in(std::size_t n) { return below(n) == 0; }

    void blanks(std::string& text) {
        static constexpr std::string_view blank = " \t\r\n";
        while (one_in(4)) text += blank[below(blank.size())];
    }

    void value(std::string& text, std::size_t depth) {
        blanks(text);
        switch (below(depth < max_depth ? 8 : 6)) {
            case 0: text += "null"; break;
            case 1: text += one_in(2) ? "true" : "false"; break;
            case 2:
            case 3: number(text); break;
            case 4:
            case 5: string(text); break;
            case 6: array(text, depth + 1); break;
            default: object(text, depth + 1); break;
        }
        blanks(text);
    }

    void number(std::string& text) {
        static constexpr std::string_view fixed[] = {
            "0",
            "-0",
            "18446744073709551615",
            "18446744073709551616",
            "-9223372036854775808",
            "-9223372036854775809",
            "1e308",
            "1e-400",
            "2.2250738585072014e-308",
            "0.1",
            "-1.5E+3",
        };
        if (one_in(4)) {
            text += fixed[below(std::size(fixed))];
            return;
        }
        if (one_in(3)) text += '-';
        text += std::to_string(random_() >> below(64));
        if (one_in(3)) text += "." + std::to_string(below(100000));
        if (one_in(4)) text += std::string(one_in(2) ? "e" : "E") + (one_in(2) ? "-" : "") + std::to_string(below(30));
    }

    void string(std::string& text) {
        static constexpr std::string_view pieces[] = {
            "a",
            "key",
            " ",
            "\\\"",
            "\\\\",
            "\\/",
            "\\b\\f\\n\\r\\t",
            "\\u0041",
            "\\u00e9",
            "\\ud83d\\ude00",
            "\xC3\xA9",
            "\xE2\x82\xAC",
            "\xF0\x9F\x98\x80",
            "\\u0000",
        };
        text += '"';
        for (std::size_t n = below(5); n > 0; --n) text += pieces[below(std::size(pieces))];
        text += '"';
    }

    void array(std::string& text, std::size_t depth) {
        text += '[';
        for (std::size_t i = 0, n = below(5); i < n; ++i) {
            if (i > 0) text += ',';
            value(text, depth);
        }
        blanks(text);
        text += ']';
    }

    // Keys are mostly distinct; a few objects repeat one, and some are wide enough for the
    // reader's indexed duplicate check.
    void object(std::string& text, std::size_t depth) {
        text += '{';
        const std::size_t n = one_in(10) ? 20 + below(30) : below(5);
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) text += ',';
            blanks(text);
            text += '"' + std::to_string(one_in(40) ? below(i + 1) : i) + '"';
            blanks(text);
            text += ':';
            value(text, depth);
        }
        blanks(text);
        text += '}';
    }

    std::mt19937_64 random_;
};

// One random edit: a byte changed, dropped or added, a piece repeated or the end cut off.
std::string mutated(std::string text, DocumentGenerator& random) {
    static constexpr std::string_view bytes = "{}[],:\"\\ 0-+.eEtnu1fa\x01\x7F\xC3\xA9\xED\xA0\xF4\x90\x80";
    const auto any_byte = [&] { return bytes[random.below(bytes.size())]; };
    if (text.empty()) return std::string(1, any_byte());
    const std::size_t at = random.below(text.size());
    switch (random.below(5)) {
        case 0: text[at] = any_byte(); break;
        case 1: text.erase(at, 1); break;
        case 2: text.insert(at, 1, any_byte()); break;
        case 3: text.insert(at, text.substr(at, random.below(8))); break;
        default: text.resize(at); break;
    }
    return text;
}

// The reference parser reads an integer beyond 64 bits as a double; ours keeps its digits.
Value with_big_integers_as_doubles(Value value) {
    if (is_big_integer(value)) return big_integer_value(value);
    if (value.is_structured())
        for (Value& item : value) item = with_big_integers_as_doubles(std::move(item));
    return value;
}

bool refused_on_purpose(const ReadError& error) {
    return error.message.starts_with("duplicate field") || error.message == "number out of range";
}

void expect_same_verdict(const std::string& text) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const auto ours = parse(text);
    // The outline reader checks as much and fails the same way.
    const auto outline = parse_outline(text, 2);
    EXPECT_EQ(outline.has_value(), ours.has_value());
    if (!ours && !outline) {
        EXPECT_EQ(outline.error(), ours.error());
    }
    const Value theirs = Value::parse(text, nullptr, false);
    if (theirs.is_discarded()) {
        EXPECT_FALSE(ours.has_value()) << "accepted text the reference refuses";
        return;
    }
    if (!ours) {
        EXPECT_TRUE(refused_on_purpose(ours.error())) << "refused valid text: " << ours.error().text();
        return;
    }
    EXPECT_EQ(with_big_integers_as_doubles(ours->value()), theirs);
}

TEST(JsonDifferential, AgreesWithTheReferenceParser) {
    DocumentGenerator random(0x5eed'2024);
    std::size_t refused = 0;
    for (int round = 0; round < 1500; ++round) {
        const std::string text = random.document();
        expect_same_verdict(text);
        std::string variant = text;
        for (int edit = 0; edit < 3; ++edit) {
            variant = mutated(variant, random);
            expect_same_verdict(variant);
            if (Value::parse(variant, nullptr, false).is_discarded()) ++refused;
        }
    }
    // The mutations must reach the refusing paths, not only the accepting ones.
    EXPECT_GT(refused, 1000u);
}

}  // namespace
}  // namespace zelvo::json
