// Typed data written straight to text against the same data written as a value and then as
// text: for seeded records of every built-in the tables take, the two texts are the same
// bytes, and so are the failures of strings that are not UTF-8.
#include "core/json_write_text.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_table.hpp"
#include "core/json_write.hpp"
#include "support/json_samples.hpp"

namespace zelvo::json {
namespace {

enum class Shade { Light, Dark, OffWhite };
constexpr auto json_enum(For<Shade>) {
    return enum_names<Shade>({{Shade::Light, "light"}, {Shade::Dark, "dark"}, {Shade::OffWhite, "off \"white\""}});
}

struct Leaf {
    std::string label;
    std::optional<std::string> hint;
    std::optional<std::int64_t> cents;
    Shade shade = Shade::Light;
};
constexpr auto json_record(For<Leaf>) {
    return record("Leaf", field("label", &Leaf::label), field("hint", &Leaf::hint, IfAbsent::Omit),
                  field("cents", &Leaf::cents), field("shade", &Leaf::shade));
}

// Written by a hook, with its own table but every absent value as null.
struct Tally {
    std::int32_t count = 0;
    std::optional<std::string> note;
};
constexpr auto json_record(For<Tally>) {
    return record("Tally", field("count", &Tally::count), field("note", &Tally::note, IfAbsent::Omit));
}
Value json_write(For<Tally>, const Tally& tally) {
    return write_record(tally, json_record(For<Tally>{}), Omissions::None);
}

using Either = std::variant<Leaf, Tally>;
Value json_write(For<Either>, const Either& either) {
    return Value::object(
        {{"kind", either.index()}, {"value", std::visit([](const auto& held) { return to_value(held); }, either)}});
}

// Every built-in the tables write, a record nested at every place one can be.
struct Branch {
    bool open = false;
    std::int8_t small = 0;
    std::uint8_t byte = 0;
    std::int32_t offset = 0;
    std::uint64_t size = 0;
    std::int64_t delta = 0;
    double ratio = 0;
    float scale = 0;
    std::string name;
    std::optional<Leaf> first;
    std::vector<Leaf> leaves;
    std::vector<std::vector<std::optional<std::uint32_t>>> grid;
    std::pair<std::string, Leaf> named;
    std::map<std::string, Leaf> by_key;
    std::map<std::string, std::vector<double>> series;
    std::optional<Shade> tint;
    std::vector<bool> flags;
    Tally tally;
    std::vector<Tally> tallies;
    Value extra;
    std::vector<Either> eithers;
};
constexpr auto json_record(For<Branch>) {
    return record("Branch", field("open", &Branch::open), field("small", &Branch::small), field("byte", &Branch::byte),
                  field("offset", &Branch::offset), field("size", &Branch::size), field("delta", &Branch::delta),
                  field("ratio", &Branch::ratio), field("scale", &Branch::scale), field("name", &Branch::name),
                  computed<Branch>("leafCount", [](const Branch& branch) { return branch.leaves.size(); }),
                  computed<Branch>("title", [](const Branch& branch) { return std::string_view(branch.name); }),
                  field("first", &Branch::first, IfAbsent::Omit), field("leaves", &Branch::leaves),
                  field("grid", &Branch::grid), field("named", &Branch::named), field("byKey", &Branch::by_key),
                  field("series", &Branch::series), field("tint", &Branch::tint, IfAbsent::Omit),
                  field("flags", &Branch::flags), field("tally", &Branch::tally), field("tallies", &Branch::tallies),
                  field("extra", &Branch::extra), field("eithers", &Branch::eithers));
}

struct Tree {
    std::vector<Branch> branches;
    std::optional<Branch> spare;
};
constexpr auto json_record(For<Tree>) {
    return record("Tree", field("branches", &Tree::branches), field("spare", &Tree::spare));
}

// An empty record, and one whose every field is left out when absent.
struct Nothing {};
constexpr auto json_record(For<Nothing>) { return record<Nothing>("Nothing"); }
struct Sparse {
    std::optional<std::string> a;
    std::optional<Nothing> b;
};
constexpr auto json_record(For<Sparse>) {
    return record("Sparse", field("a", &Sparse::a, IfAbsent::Omit), field("b", &Sparse::b, IfAbsent::Omit));
}

template <class T>
std::expected<std::string, std::string> through_value(const T& value, Omissions omissions) {
    return write_compact(to_value(value, omissions));
}

TEST(JsonWriteText, WritesTheBytesTheValueWouldBeWrittenAs) {
    std::size_t written = 0;
    std::size_t refused = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        // A third of the seeds put a byte that is not UTF-8 in some strings: the first one in
        // document order fails both writers alike.
        testing::Samples samples(seed, seed % 3 == 0 ? 40 : 0);
        const Tree tree = samples.make<Tree>();
        for (const Omissions omissions : {Omissions::AsDeclared, Omissions::None}) {
            const auto text = to_text(tree, omissions);
            ASSERT_EQ(text, through_value(tree, omissions)) << "seed " << seed;
            ++(text ? written : refused);
        }
    }
    // Both outcomes were met often enough to say something.
    EXPECT_GT(written, 200u);
    EXPECT_GT(refused, 20u);
}

// Both writers' outcomes for one value.
template <class T>
std::pair<std::expected<std::string, std::string>, std::expected<std::string, std::string>> both(
    const T& value, Omissions omissions = Omissions::AsDeclared) {
    return {to_text(value, omissions), through_value(value, omissions)};
}

TEST(JsonWriteText, WritesEdgesOfTheTablesAlike) {
    Branch branch;
    branch.name = std::string("nul\0inside", 10);
    branch.by_key = {{"", Leaf{}}, {"z\"q", Leaf{.label = "\x7f", .hint = "", .cents = -1}}};
    branch.extra = std::move(*parse(R"({"big":-18446744073709551617,"deep":[[{}],[]]})")).take_value();
    const struct {
        const char* name;
        std::pair<std::expected<std::string, std::string>, std::expected<std::string, std::string>> texts;
    } cases[] = {
        {"empty record", both(Nothing{})},
        {"every field left out", both(Sparse{})},
        {"left out kept as null", both(Sparse{}, Omissions::None)},
        {"present empty record", both(Sparse{.a = "", .b = Nothing{}})},
        {"branch", both(branch)},
        {"empty list", both(std::vector<Tree>{})},
        {"bare string", both(std::string("\u2028\"\\"))},
        {"bare enum", both(Shade::OffWhite)},
        {"key not UTF-8", both(std::map<std::string, int>{{"ok", 1}, {"\xc3(", 2}})},
        {"surrogate in a value", both(std::vector<Value>{Value("a"), Value("\xed\xa0\x80")})},
        // Texts longer than the writer's parts, in short runs and in runs longer than a part.
        {"many short runs", both(std::vector<std::string>(20'000, "0123456789\"abcdé"))},
        {"long runs", both(std::vector<std::string>{"a", std::string(70'000, 'x'), std::string(300'000, 'y'), "b"})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.texts.first, c.texts.second) << c.name;
    // The fixed forms the comparison relies on.
    EXPECT_EQ(to_text(Sparse{}).value(), "{}");
    EXPECT_EQ(to_text(Sparse{}, Omissions::None).value(), R"({"a":null,"b":null})");
    EXPECT_EQ(to_text(Tally{}).value(), R"({"count":0,"note":null})");
    EXPECT_EQ(to_text(std::map<std::string, int>{{"\xc3(", 2}}).error(),
              "invalid UTF-8 byte 0xC3 at offset 0 of a string");
}

// A text written by other means goes into a larger one as it is, and so does its failure.
TEST(JsonWriteText, WritesATextWrittenAlreadyAsItIs) {
    const Tree tree{.branches = {Branch{}}, .spare = std::nullopt};
    const std::vector<Written<Tree>> written = {{to_text(tree)}, {to_text(Tree{})}};
    EXPECT_EQ(to_text(written), to_text(std::vector<Tree>{tree, Tree{}}));
    EXPECT_EQ(to_text(std::vector<Written<Tree>>{{to_text(tree)}, {std::unexpected("no text")}}).error(), "no text");
}

}  // namespace
}  // namespace zelvo::json
