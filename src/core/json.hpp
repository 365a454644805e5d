#pragma once
// The one JSON reader and writer of the hub.
//
// Values are nlohmann::ordered_json: objects keep their members in insertion order, so a
// record's writer fixes its key order by the order in which it adds them, and a parsed
// document keeps the order of its text (readers report faults in document order).
//
// Reading is strict (RFC 8259, UTF-8): duplicate keys, anything but white space after the
// document, nesting beyond the depth limit, invalid UTF-8, lone surrogates, leading zeros
// and the like are refused while parsing, with the reader's messages ("duplicate field
// `x`", "trailing characters", "recursion limit exceeded", "expected `,` or `}`", ...).
// Typed reading of records and values lives in core/json_read.hpp; its messages are
// "missing field `x`", "unknown field `x`, expected one of `a`, `b`", "invalid type:
// string \"s\", expected u64", ... Every message is followed by " at line L column C"
// (ReadError::text()) when the value came from text.
//
//   auto document = json::parse(text);          // std::expected<Document, ReadError>
//   if (!document) log(document.error().text());
//   const json::Value& root = document->value();
//   auto bytes = json::write_compact(root);      // std::expected<std::string, std::string>
//
// Records are described once, next to their type (tables: core/json_table.hpp; rules in
// core/json_read.hpp, which also reads bool, integers, double, strings, optionals,
// vectors, string maps and enumerations):
//
//   #include "core/json_read.hpp"
//   constexpr auto json_record(json::For<Envelope>) {          // found by ADL
//       using json::field;
//       return json::record("RecordEnvelope",                    // "expected struct RecordEnvelope"
//                           field("schemaVersion", &Envelope::schema_version),
//                           field("records", &Envelope::records))
//           .with(json::ArrayForm::Accept);                      // unknown fields: refused
//   }
//   auto envelope = json::read_text<Envelope>(bytes);            // or json::read<Envelope>(value)
//   json::Value value = json::to_value(*envelope);               // core/json_write.hpp, same table
//
// Numbers: an integer without fraction or exponent is exact: non-negative ones that fit
// in 64 bits are number_unsigned, negative ones that fit are number_integer; an integer
// beyond 64 bits is a big integer (below); anything else (fraction, exponent, -0) is a
// double. A number whose magnitude overflows a double is refused ("number out of range").
//
// A big integer keeps the digits of its text (a binary value of its own subtype), so that
// a reader names it as it was written ("invalid value: integer `18446744073709551616`,
// expected u64"), a double reads it as the nearest double, and the writers write its
// digits back.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelvo::json {

using Value = nlohmann::ordered_json;

// 1-based line and the column where reading stopped, counted as the reader counts them:
// lines end at "\n"; the column is the number of bytes from the start of the line up to
// and including the last byte read (0 when the line has none yet).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct ReadError {
    std::string message;
    std::optional<Position> position;
    // The message, with " at line L column C" appended when the position is known.
    [[nodiscard]] std::string text() const;
    friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct ParseLimits {
    // Deepest nesting of arrays and objects accepted; the outermost one is depth 1, so
    // the default accepts 127 levels and opening the 128th fails with "recursion limit
    // exceeded".
    std::size_t max_depth = 127;
    // Whether an object may repeat a key. Kept, every member stays in the value, in order:
    // the typed readers then refuse the repeat in a record ("duplicate field `x`") and take
    // the later member in a map, for formats that allow a repeat in some objects only.
    bool keep_repeated_keys = false;
    // Most values (scalars, arrays and objects, each counted once) a text may hold: a value
    // costs the reader far more than its text, so a long text of tiny values is refused
    // with "more than N values" once it passes the count, before it is all held.
    std::size_t max_values = std::numeric_limits<std::size_t>::max();
};

// The binary subtype that marks a big integer's digits.
inline constexpr std::uint8_t big_integer_subtype = 0x42;

// Whether `value` is a big integer, and its digits (with a leading '-' when negative).
[[nodiscard]] bool is_big_integer(const Value& value);
[[nodiscard]] std::string_view big_integer_digits(const Value& value);
// The nearest double (the parser made sure there is one).
[[nodiscard]] double big_integer_value(const Value& value);

namespace detail {
class Parser;

// Byte offsets of one value in its source text. A document keeps one per value, in
// document order (a value before the values inside it).
struct Mark {
    std::uint32_t start = 0;    // the value's first byte
    std::uint32_t end = 0;      // one past its last byte
    std::uint32_t key_end = 0;  // an object member: one past the closing quote of its key; else 0
    std::uint32_t colon = 0;    // an object member: the colon after its key (after blanks)
    std::uint32_t size = 1;     // marks of this value and everything inside it
};
}  // namespace detail

// A parsed text: the value, and where each of its values stood in the text, so that
// typed readers (core/json_read.hpp) report where reading stopped. Move-only.
class Document {
public:
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    [[nodiscard]] const Value& value() const { return *value_; }
    // Takes the value out, leaving the document without positions for it; for callers
    // that keep the value and need no more positions.
    [[nodiscard]] Value take_value() &&;

    // The position for a byte offset into the source text.
    [[nodiscard]] Position position_at(std::size_t offset) const;
    [[nodiscard]] const std::vector<detail::Mark>& marks() const { return marks_; }

private:
    friend class detail::Parser;
    Document(std::unique_ptr<Value> value, std::vector<detail::Mark> marks, std::vector<std::uint32_t> newlines);

    std::unique_ptr<Value> value_;
    std::vector<detail::Mark> marks_;
    std::vector<std::uint32_t> newlines_;  // offsets of every "\n" of the text, ascending
};

// Parses one JSON document from UTF-8 bytes. Fails with the first fault and where it is.
// Texts of 4 GiB or more are refused ("document too large").
[[nodiscard]] std::expected<Document, ReadError> parse(std::string_view text, ParseLimits limits = {});

// Checks `text` exactly as parse() does, failing the same way, but keeps only the values of
// the outermost `levels` levels (the document itself is level 1): the arrays and objects of
// the last kept level come out empty. For a reader that needs a document's frame and only
// has to know that the rest is well-formed.
[[nodiscard]] std::expected<Document, ReadError> parse_outline(std::string_view text, std::size_t levels,
                                                               ParseLimits limits = {});

// Writes compactly (no blanks, no line breaks), members in their stored order. Strings
// are written as UTF-8, escaping only '"', '\\' and control characters; a string or key
// holding invalid UTF-8 fails with a message naming its byte offset; it is never
// replaced. Doubles use the shortest form that reads back the same (1.0, 1e20, 1.5e-7);
// NaN and infinities are written as null.
[[nodiscard]] std::expected<std::string, std::string> write_compact(const Value& value);
// The same, appended to `out`: for a writer that builds one text from many values and makes
// its room once (the text is not measured first). On failure `out` is as it was.
[[nodiscard]] std::expected<void, std::string> append_compact(std::string& out, const Value& value);
// append_compact for a value that should already be in the form a store keeps: it also fails,
// `out` as it was, on an array or object `max_depth` levels down (`value` itself is level 0)
// and on an object whose members are not in ascending byte order of their keys. Checking
// while writing walks the value once instead of three times.
[[nodiscard]] std::expected<void, std::string> append_compact_sorted(std::string& out, const Value& value,
                                                                     std::size_t max_depth);

// The same, indented: one member or element per line, `indent` spaces per level,
// "key": value, "[]" and "{}" for empty containers, no line break at the end.
[[nodiscard]] std::expected<std::string, std::string> write_pretty(const Value& value, int indent);

// Compactly, for text that must reach its reader whatever it holds (a failure text, an
// event): invalid UTF-8 is replaced by U+FFFD instead of failing. Numbers are written as
// nlohmann::json writes them (1e+20, not 1e20).
[[nodiscard]] std::string write_lossy(const Value& value);

// Gives every object inside `value`, nested ones included, its members in ascending byte
// order of their keys (a reader that walks the keys then meets them in that order).
void sort_object_members(Value& value);

}  // namespace zelvo::json
