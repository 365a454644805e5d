#include "core/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/json_write_text.hpp"
#include "core/utf8_scan.hpp"

namespace zelvo::json {
namespace detail {

std::optional<std::size_t> find_invalid_utf8(std::string_view bytes) { return first_invalid_utf8(bytes); }

std::string format_double(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde+XX");
    // the layout is chosen from the decimal exponent as for the rest of the hub's JSON.
    std::array<char, 32> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string digits(scientific.substr(0, e));
    if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
    int exponent = 0;
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    std::string out = value < 0 ? "-" : "";
    if (point >= length && point <= 16) {
        out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (length == 1) {
        out += fmt::format("{}e{}", digits, exponent);
    } else {
        out += fmt::format("{}.{}e{}", digits.substr(0, 1), digits.substr(1), exponent);
    }
    return out;
}

namespace {

// Whether any of the eight bytes of `word` is a control character, '"' or '\\': the bytes
// a JSON string escapes. May say yes for a word without one (a borrow between bytes), never
// no for a word with one.
bool may_need_escape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101'0101'0101'0101;
    constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080;
    const auto has_zero_byte = [&](std::uint64_t x) { return (x - ones) & ~x & high_bits; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & high_bits;
    return (below_space | has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\'))) != 0;
}

// About the length of the text, at least as long but for escapes: a large text that grows
// step by step is copied at every step, into fresh pages each time, which costs far more
// than writing it once into room made up front. `indent` < 0 is the compact form; otherwise
// each item takes a line of its own, `level` deep.
std::size_t written_length(const Value& value, int indent, std::size_t level) {
    constexpr std::size_t widest_number = 24;
    const bool indented = indent >= 0;
    const std::size_t step = indented ? static_cast<std::size_t>(indent) : 0;
    // A line break and the item's indentation, before every item and before the closing
    // bracket of a container that has items.
    const std::size_t item_line = indented ? 1 + (level + 1) * step : 0;
    const std::size_t closing_line = indented ? 1 + level * step : 0;
    switch (value.type()) {
        case Value::value_t::string: return value.get_ref<const std::string&>().size() + 2;
        case Value::value_t::array: {
            std::size_t length = 2 + closing_line;
            for (const Value& item : value.get_ref<const Value::array_t&>())
                length += item_line + written_length(item, indent, level + 1) + 1;
            return length;
        }
        case Value::value_t::object: {
            std::size_t length = 2 + closing_line;
            for (const auto& [key, member] : value.get_ref<const Value::object_t&>())
                length += item_line + key.size() + 5 + written_length(member, indent, level + 1);
            return length;
        }
        case Value::value_t::binary: return is_big_integer(value) ? big_integer_digits(value).size() : 0;
        default: return widest_number;
    }
}

using namespace std::string_view_literals;

void put_escape(TextSink& out, unsigned char c) {
    switch (c) {
        case '"': out.put("\\\""sv); break;
        case '\\': out.put("\\\\"sv); break;
        case '\b': out.put("\\b"sv); break;
        case '\f': out.put("\\f"sv); break;
        case '\n': out.put("\\n"sv); break;
        case '\r': out.put("\\r"sv); break;
        case '\t': out.put("\\t"sv); break;
        default: {
            std::array<char, 6> code{};
            out.put(std::string_view(code.data(), fmt::format_to(code.data(), "\\u{:04x}", c)));
            break;
        }
    }
}

template <class Integer>
void put_number(TextSink& out, Integer value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.put(std::string_view(digits.data(), end));
}

class Writer {
public:
    // indent < 0: compact; otherwise one item per line, `indent` spaces per level. Appends
    // to `out`.
    Writer(int indent, TextSink& out) : indent_(indent), out_(out) {}

    // A writer that also fails on a container `max_depth` levels down (the value itself is
    // level 0) and on an object whose members are not in ascending byte order of their keys.
    Writer(TextSink& out, std::size_t max_depth) : indent_(-1), out_(out), max_depth_(max_depth), sorted_(true) {}

    // Makes room for the whole text first, then writes it.
    std::expected<void, std::string> run(const Value& value) {
        out_.text().reserve(out_.text().size() + written_length(value, indent_, 0));
        return run_in_place(value);
    }

    // Writes into the room `out` has, growing it as any string grows: for a text built of
    // many values whose room the caller made.
    std::expected<void, std::string> run_in_place(const Value& value) {
        const bool written = write(value, 0);
        out_.flush();
        if (!written) return std::unexpected(std::move(error_));
        return {};
    }

    // Writes `value` without passing it on to the string; false with error() saying why.
    bool write(const Value& value, int level) {
        switch (value.type()) {
            case Value::value_t::null: out_.put("null"sv); return true;
            case Value::value_t::boolean: out_.put(value.get<bool>() ? "true"sv : "false"sv); return true;
            case Value::value_t::number_integer: put_number(out_, value.get<std::int64_t>()); return true;
            case Value::value_t::number_unsigned: put_number(out_, value.get<std::uint64_t>()); return true;
            case Value::value_t::number_float: put_double(out_, value.get<double>()); return true;
            case Value::value_t::string: return put_string(out_, value.get_ref<const std::string&>(), error_);
            case Value::value_t::array: {
                if (!within_depth(level)) return false;
                const auto& items = value.get_ref<const Value::array_t&>();
                return container('[', ']', items, level, [&](const Value& item) { return write(item, level + 1); });
            }
            case Value::value_t::object: {
                if (!within_depth(level)) return false;
                const auto& members = value.get_ref<const Value::object_t&>();
                const std::string* previous_key = nullptr;
                return container('{', '}', members, level, [&](const auto& member) {
                    if (!in_key_order(std::exchange(previous_key, &member.first), member.first)) return false;
                    if (!put_string(out_, member.first, error_)) return false;
                    out_.put(indent_ >= 0 ? ": "sv : ":"sv);
                    return write(member.second, level + 1);
                });
            }
            case Value::value_t::binary:
                if (is_big_integer(value)) {
                    out_.put(big_integer_digits(value));
                    return true;
                }
                error_ = "a binary value cannot be written as JSON";
                return false;
            case Value::value_t::discarded: error_ = "a discarded value cannot be written as JSON"; return false;
        }
        return false;
    }

    [[nodiscard]] std::string take_error() { return std::move(error_); }

private:
    bool within_depth(int level) {
        if (static_cast<std::size_t>(level) < max_depth_) return true;
        error_ = fmt::format("nested deeper than {} levels", max_depth_);
        return false;
    }

    bool in_key_order(const std::string* previous, const std::string& key) {
        if (!sorted_ || previous == nullptr || !(key < *previous)) return true;
        error_ = fmt::format("the key \"{}\" comes after \"{}\"", key, *previous);
        return false;
    }

    template <class Items, class WriteItem>
    bool container(char open, char close, const Items& items, int level, WriteItem write_item) {
        out_.put(open);
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_.put(',');
            first = false;
            new_line(level + 1);
            if (!write_item(item)) return false;
        }
        if (!first) new_line(level);
        out_.put(close);
        return true;
    }

    void new_line(int level) {
        if (indent_ < 0) return;
        out_.put('\n');
        out_.put(static_cast<std::size_t>(level * indent_), ' ');
    }

    int indent_;
    TextSink& out_;
    std::size_t max_depth_ = std::numeric_limits<std::size_t>::max();
    bool sorted_ = false;
    std::string error_;
};

std::expected<std::string, std::string> write_text(const Value& value, int indent) {
    std::string out;
    TextSink sink(out);
    if (auto written = Writer(indent, sink).run(value); !written) return std::unexpected(std::move(written).error());
    return out;
}

// `value` written at the end of `out` by a writer made from `make_writer(sink)`, or on failure
// `out` as it was.
template <class MakeWriter>
std::expected<void, std::string> append_whole_or_nothing(std::string& out, MakeWriter make_writer, const Value& value) {
    const std::size_t before = out.size();
    TextSink sink(out);
    auto written = make_writer(sink).run_in_place(value);
    if (!written) out.resize(before);
    return written;
}

}  // namespace

// One pass checks the text is UTF-8 and finds what needs an escape. Runs of bytes that need
// neither are copied whole; plain ASCII is passed over eight bytes at a time.
bool put_string(TextSink& out, std::string_view text, std::string& error) {
    constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080;
    out.put('"');
    std::size_t plain = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t word = 0;
        if (text.size() - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & high_bits) == 0 && !may_need_escape(word)) {
                i += sizeof word;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, i);
            if (length == 0) {
                error = fmt::format("invalid UTF-8 byte 0x{:02X} at offset {} of a string", c, i);
                return false;
            }
            i += length;
            continue;
        }
        ++i;
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.put(text.substr(plain, i - 1 - plain));
        put_escape(out, c);
        plain = i;
    }
    out.put(text.substr(plain));
    out.put('"');
    return true;
}

void put_integer(TextSink& out, std::int64_t value) { put_number(out, value); }
void put_integer(TextSink& out, std::uint64_t value) { put_number(out, value); }

void put_double(TextSink& out, double value) {
    if (std::isfinite(value)) out.put(format_double(value));
    else out.put("null"sv);
}

bool put_value(TextSink& out, const Value& value, std::string& error) {
    Writer writer(-1, out);
    if (writer.write(value, 0)) return true;
    error = writer.take_error();
    return false;
}

}  // namespace detail

std::expected<std::string, std::string> write_compact(const Value& value) { return detail::write_text(value, -1); }

std::expected<void, std::string> append_compact(std::string& out, const Value& value) {
    return detail::append_whole_or_nothing(
        out, [](detail::TextSink& sink) { return detail::Writer(-1, sink); }, value);
}

std::expected<void, std::string> append_compact_sorted(std::string& out, const Value& value, std::size_t max_depth) {
    return detail::append_whole_or_nothing(
        out, [max_depth](detail::TextSink& sink) { return detail::Writer(sink, max_depth); }, value);
}

std::expected<std::string, std::string> write_pretty(const Value& value, int indent) {
    return detail::write_text(value, std::max(indent, 0));
}

namespace {

bool holds_big_integer(const Value& value) {
    if (is_big_integer(value)) return true;
    if (!value.is_structured()) return false;
    return std::ranges::any_of(value, [](const Value& item) { return holds_big_integer(item); });
}

// nlohmann's writer knows no big integers: they become the nearest doubles.
void big_integers_to_doubles(Value& value) {
    if (is_big_integer(value)) {
        value = big_integer_value(value);
        return;
    }
    if (value.is_structured())
        for (Value& item : value) big_integers_to_doubles(item);
}

}  // namespace

std::string write_lossy(const Value& value) {
    constexpr auto dump = [](const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); };
    if (!holds_big_integer(value)) return dump(value);
    Value copy = value;
    big_integers_to_doubles(copy);
    return dump(copy);
}

void sort_object_members(Value& value) {
    if (value.is_array()) {
        for (Value& element : value) sort_object_members(element);
        return;
    }
    if (!value.is_object()) return;
    auto& members = value.get_ref<Value::object_t&>();
    for (auto& member : members) sort_object_members(member.second);
    const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (std::ranges::is_sorted(members, by_key)) return;
    // The map's keys are const, so the members are moved out, sorted and put back through
    // the underlying vector (the map's own insert searches for the key each time).
    std::vector<std::pair<std::string, Value>> sorted;
    sorted.reserve(members.size());
    for (auto& member : members) sorted.emplace_back(member.first, std::move(member.second));
    std::ranges::sort(sorted, by_key);
    members.clear();
    auto& storage = static_cast<Value::object_t::Container&>(members);
    for (auto& [key, child] : sorted) storage.emplace_back(std::move(key), std::move(child));
}

}  // namespace zelvo::json
