/*
 * Turns JSON text into a Document: a value tree, plus a parallel list of marks recording where
 * each kept value lies in the text, plus the newline offsets that turn a byte offset into line and
 * column. A recursive-descent parser builds all three in one pass and stops at the first error.
 * The rest is the reading side: a Node pairs a value with the index of its mark, walks children by
 * stepping over mark subtrees, and builds errors that carry a position when a document is
 * attached. The built-in readers, the enumeration lookup and the record helpers return those
 * errors through std::expected. Values and marks must stay in step, so whatever drops a value
 * while parsing must leave out its mark too.
 */
#include "core/json.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.hpp"
#include "core/json_tagged.hpp"
#include "core/json_text.hpp"

namespace zelvo::json {

// Without a position, as for a value built in memory, the text is the bare message; otherwise the
// line and column are appended.
std::string ReadError::text() const {
    if (!position) return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

// ---- big integers ----

bool is_big_integer(const Value& value) {
    // The order of the tests matters: get_binary throws for a value of another type, so is_binary
    // has to come first.
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == big_integer_subtype;
}

// The view points into the value's own bytes, so it lasts no longer than the value and is broken
// by changing it. Call it only for a value that is_big_integer accepts.
std::string_view big_integer_digits(const Value& value) {
    const auto& bytes = value.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The nearest double to the stored digits. The result code can be ignored for values from the
// parser, because number() stores digits only after to_double has accepted the same literal.
double big_integer_value(const Value& value) {
    const std::string_view digits = big_integer_digits(value);
    double number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

// ---- Document ----

Document::Document(std::unique_ptr<Value> value, std::vector<detail::Mark> marks, std::vector<std::uint32_t> newlines)
    : value_(std::move(value)), marks_(std::move(marks)), newlines_(std::move(newlines)) {}
// The moves and the destructor are defaulted here, where Value is a complete type; unique_ptr
// needs that to destroy what it owns.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// Moves the tree out of an expiring document. The marks go with it because they describe places in
// a tree that the document no longer holds.
Value Document::take_value() && {
    marks_.clear();
    return std::move(*value_);
}

// Maps a byte offset to a line counted from 1 and a column equal to the number of bytes between
// the line's start and the offset, so column 0 is possible.
Position Document::position_at(std::size_t offset) const {
    // Lines end at "\n"; the column counts the bytes of the line before `offset`.
    const auto before = std::lower_bound(newlines_.begin(), newlines_.end(), offset);
    const auto lines_before = static_cast<std::size_t>(before - newlines_.begin());
    // The stored offset is widened before 1 is added, so the sum is computed in size_t rather than
    // in 32 bits.
    const std::size_t line_start = lines_before == 0 ? 0 : std::size_t{newlines_[lines_before - 1]} + 1;
    return Position{lines_before + 1, offset - line_start};
}

// ---- the parser ----

namespace detail {
namespace {

using MemberStack = std::vector<std::pair<std::string, Value>>;

// Finds a repeated key as each member of one object is read. Small objects are searched
// directly; past a few members the keys are indexed in an open-addressing table of their
// places on the stack, so a wide object costs about one probe per member.
class MemberKeys {
public:
    // `base` is the stack height when the object opened. Members of enclosing objects lie below it
    // and are left out of the search.
    MemberKeys(const MemberStack& stack, std::size_t base) : stack_(stack), base_(base) {}

    // Whether the key of the member on top of the stack is new to its object; it is
    // remembered if so.
    [[nodiscard]] bool last_is_new() {
        // Call this once for each member, right after its key is pushed and before its value is
        // read. Nested objects take their members off the stack when they close, so everything
        // from base_ up belongs to this object.
        const std::size_t last = stack_.size() - 1;
        const std::size_t earlier = last - base_;
        // With up to 16 earlier members a direct scan does the work and no table is allocated.
        if (earlier < small_object) {
            const std::string& key = stack_[last].first;
            return std::none_of(stack_.begin() + static_cast<std::ptrdiff_t>(base_),
                                stack_.begin() + static_cast<std::ptrdiff_t>(last),
                                [&](const auto& member) { return member.first == key; });
        }
        // Makes room before inserting, counting the new member. The seventeenth member gives 34 >
        // 0 and creates 64 slots; the thirty-third gives 66 > 64 and doubles them to 128.
        if (2 * (earlier + 1) > slots_.size()) grow();
        // The first time the table is used, the 16 members that were only scanned so far are
        // entered as well. Their results are ignored, since some may be repeats when the limits
        // keep repeated keys.
        if (earlier == small_object) {
            for (std::size_t member = base_; member < last; ++member) (void)insert(member);
        }
        return insert(last);
    }

private:
    // The number of earlier members up to which scanning is used; the switch to the table happens
    // exactly when this count is reached, so the two tests in last_is_new must use the same
    // constant.
    static constexpr std::size_t small_object = 16;

    // Eight bytes, so a wide object's table stays small; texts under 4 GiB hold fewer
    // than 2^32 members.
    struct Slot {
        // The low 32 bits of the key's hash. They select the starting slot, spare most string
        // comparisons, and let grow() move entries without hashing the keys again.
        std::uint32_t hash = 0;
        std::uint32_t member = 0;  // its place above the object's base, plus one; 0 when free
    };

    // False when an equal key is already in the table.
    bool insert(std::size_t member) {
        // `member` is an absolute index into the stack, while the slot keeps it relative to base_.
        const std::string& key = stack_[member].first;
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string>{}(key));
        const std::size_t mask = slots_.size() - 1;
        // Linear probing: the mask wraps the index around, which works because the size is a power
        // of two. The loop ends because at least half the slots are free, so a probe meets either
        // the equal key or a free slot.
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.member == 0) {
                // One is added so that the object's first member is stored as 1 and stays distinct
                // from a free slot's 0.
                slot = Slot{hash, static_cast<std::uint32_t>(member - base_ + 1)};
                return true;
            }
            // Equal hashes do not prove equal keys, so the strings are compared too; the 1 added
            // on storing is taken off again.
            if (slot.hash == hash && stack_[base_ + slot.member - 1].first == key) return false;
        }
    }

    // Doubles the table, starting from 64 slots. The new size is computed from the old table
    // before exchange replaces it.
    void grow() {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
        const std::size_t mask = slots_.size() - 1;
        // Places depend on the mask, so each entry is placed anew. No key comparison is needed,
        // because the entries of the old table are already distinct.
        for (const Slot& slot : old) {
            if (slot.member == 0) continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].member != 0) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    // Held as a reference to the vector, with members named by index, because pushes by this
    // object and nested ones may reallocate its storage.
    const MemberStack& stack_;
    std::size_t base_;
    std::vector<Slot> slots_;  // a power of two in size, at most half full
};

}  // namespace

// A recursive-descent parser for one text, used for a single run(). Its parsing methods return
// false after recording an error, and each caller passes that false straight up, so the first
// error is the one reported.
class Parser {
public:
    // Values nested deeper than `kept_levels` (the document is level 1) are checked and
    // then dropped.
    Parser(std::string_view text, ParseLimits limits, std::size_t kept_levels)
        : text_(text), limits_(limits), kept_levels_(kept_levels) {}

    // Parses one value and requires that nothing but blanks follows it. A false from either step
    // means error_ is set, which is why it can be dereferenced without a test.
    std::expected<Document, ReadError> run() {
        // Marks and newline offsets are stored in 32 bits, so a text whose offsets might not fit
        // is refused before anything is read.
        if (text_.size() >= std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(ReadError{"document too large", Position{1, 0}});
        auto root = std::make_unique<Value>();
        if (!parse_value(*root, 0) || !expect_end()) return std::unexpected(std::move(*error_));
        std::vector<std::uint32_t> newlines;
        // The newline list is built only once parsing has succeeded; errors raised while parsing
        // count their lines in fail_at. A raw newline inside a string is refused, so the offsets
        // found here all lie between tokens.
        for (std::size_t i = text_.find('\n'); i != std::string_view::npos; i = text_.find('\n', i + 1))
            newlines.push_back(static_cast<std::uint32_t>(i));
        return Document(std::move(root), std::move(marks_), std::move(newlines));
    }

private:
    [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
    // Reads without a bounds check, so the caller must have ruled out at_end() first.
    [[nodiscard]] char peek() const { return text_[pos_]; }

    // Exactly the four blanks JSON allows; any other byte, including other kinds of white space,
    // stops the skipping and is judged by the caller.
    void skip_blanks() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
            ++pos_;
        }
    }

    // Faults point where reading stopped: after the last byte taken (`fail`) or at the
    // byte looked at but not taken (`fail_at_next`).
    bool fail_at(std::size_t offset, std::string message) {
        const std::string_view before = text_.substr(0, offset);
        const std::size_t last_newline = before.rfind('\n');
        const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
        const auto lines = static_cast<std::size_t>(std::ranges::count(before, '\n'));
        error_ = ReadError{std::move(message), Position{lines + 1, offset - line_start}};
        // Returning false lets callers write `return fail(...)` and record the error and give up
        // in one step.
        return false;
    }
    bool fail(std::string message) { return fail_at(pos_, std::move(message)); }
    // The minimum keeps the offset inside the text when the input ended and there is no next byte
    // to point at.
    bool fail_at_next(std::string message) { return fail_at(std::min(text_.size(), pos_ + 1), std::move(message)); }

    bool expect_end() {
        skip_blanks();
        return at_end() || fail_at_next("trailing characters");
    }

    // Whether the values inside a container `depth` levels down are kept; the document
    // itself sits in depth 0.
    [[nodiscard]] bool kept(std::size_t depth) const { return depth < kept_levels_; }

    // Reads one value and its leading blanks into `out`. For a kept value it pushes a mark before
    // any child can push its own, which gives the marks the parent-first order that Node::elements
    // and Node::members depend on.
    bool parse_value(Value& out, std::size_t depth) {
        skip_blanks();
        if (at_end()) return fail_at_next("EOF while parsing a value");
        // Dropped values count as well, so the limit bounds the work done on the whole text and
        // not just the size of the result.
        if (++values_ > limits_.max_values) return fail_at_next(fmt::format("more than {} values", limits_.max_values));
        const bool keep = kept(depth);
        // The mark is remembered by index because children push further marks and may reallocate
        // the vector.
        const std::size_t mark = marks_.size();
        if (keep) marks_.push_back(Mark{.start = static_cast<std::uint32_t>(pos_)});
        bool ok = false;
        switch (peek()) {
            case 'n':
                ok = ident("null");
                out = nullptr;
                break;
            case 't':
                ok = ident("true");
                out = true;
                break;
            case 'f':
                ok = ident("false");
                out = false;
                break;
            case '"':
                ++pos_;
                // A kept string is read straight into the value. A dropped one goes to a reused
                // buffer, so its escapes and its UTF-8 are still checked.
                if (keep) {
                    out = std::string();
                    ok = string(out.get_ref<std::string&>());
                } else {
                    dropped_text_.clear();
                    ok = string(dropped_text_);
                }
                break;
            // The depth passed on is that of the container's children, one more than its own.
            case '[': ok = array(out, depth + 1); break;
            case '{': ok = object(out, depth + 1); break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    ok = number(out);
                    break;
                }
                return fail_at_next("expected value");
        }
        if (!ok) return false;
        if (!keep) return true;
        // The end is the offset just past the value's last byte. The size counts the value's own
        // mark and those of its descendants: for [1,[2]] the four marks get sizes 4, 1, 2 and 1.
        marks_[mark].end = static_cast<std::uint32_t>(pos_);
        marks_[mark].size = static_cast<std::uint32_t>(marks_.size() - mark);
        return true;
    }

    // Takes the rest of a literal word byte by byte, so an error points just past the first wrong
    // byte. What follows the word is left to the caller: "nulls" passes here and fails later on
    // the s.
    bool ident(std::string_view word) {
        ++pos_;  // the first letter was looked at by the caller
        for (const char expected : word.substr(1)) {
            if (at_end()) return fail("EOF while parsing a value");
            if (text_[pos_++] != expected) return fail("expected ident");
        }
        return true;
    }

    // Checked before the opening bracket is taken, so the error points at that bracket. It also
    // bounds the recursion, and with it the use of the call stack.
    bool enter(std::size_t depth) { return depth <= limits_.max_depth || fail_at_next("recursion limit exceeded"); }

    // Elements and members are gathered on the parser's stacks and moved into their
    // container once it closes, so each container is allocated once at its final size and
    // nothing already read is copied as it grows.
    bool array(Value& out, std::size_t depth) {
        if (!enter(depth)) return false;
        ++pos_;
        // Elements above this height belong to this array; those below belong to enclosing arrays
        // that are still open.
        const std::size_t base = elements_.size();
        for (bool first = true;; first = false) {
            skip_blanks();
            if (at_end()) return fail_at_next("EOF while parsing a list");
            if (peek() == ']') {
                ++pos_;
                // An array that is kept while its elements are not still becomes an array, an
                // empty one, rather than null.
                if (kept(depth - 1)) out = take_elements(base);
                return true;
            }
            if (!first) {
                if (peek() != ',') return fail_at_next("expected `,` or `]`");
                ++pos_;
                skip_blanks();
                if (at_end()) return fail_at_next("EOF while parsing a value");
                // A bracket right after a comma is caught here, since parse_value would report it
                // as a missing value instead.
                if (peek() == ']') return fail_at_next("trailing comma");
            }
            // The element is read into a local, not into a slot of elements_, because a nested
            // array pushes onto the same vector and could move that slot while it is being filled.
            Value element;
            if (!parse_value(element, depth)) return false;
            if (kept(depth)) elements_.push_back(std::move(element));
        }
    }

    // Works like array(), with one difference: a key is pushed before its value is read, so a
    // repeated key is reported without reading the value after it.
    bool object(Value& out, std::size_t depth) {
        if (!enter(depth)) return false;
        ++pos_;
        const std::size_t base = members_.size();
        MemberKeys keys(members_, base);
        for (bool first = true;; first = false) {
            skip_blanks();
            if (at_end()) return fail_at_next("EOF while parsing an object");
            if (peek() == '}') {
                ++pos_;
                // This must come before take_members, so that an object at the last kept level
                // comes out empty instead of holding keys with null values.
                if (!kept(depth)) members_.resize(base);  // their keys were held for the duplicate check only
                if (kept(depth - 1)) out = take_members(base);
                return true;
            }
            if (!first) {
                if (peek() != ',') return fail_at_next("expected `,` or `}`");
                ++pos_;
                skip_blanks();
                if (at_end()) return fail_at_next("EOF while parsing a value");
                if (peek() == '}') return fail_at_next("trailing comma");
            }
            if (peek() != '"') return fail_at_next("key must be a string");
            ++pos_;
            std::string key;
            if (!string(key)) return false;
            // Taken before the blanks are skipped: this offset and the colon's differ in text such
            // as "a" : 1, and errors use one or the other.
            const std::size_t key_end = pos_;
            skip_blanks();
            members_.emplace_back(std::move(key), Value());
            // The blanks are already skipped, so the error lands where Where::AfterKey points for
            // a parsed member. When the limits keep repeated keys, both members stay in the
            // object, in document order.
            if (!keys.last_is_new() && !limits_.keep_repeated_keys)
                return fail(fmt::format("duplicate field `{}`", members_.back().first));
            if (at_end()) return fail_at_next("EOF while parsing an object");
            if (peek() != ':') return fail_at_next("expected `:`");
            const std::size_t colon = pos_;
            ++pos_;
            // An index again, because nested objects push onto members_ while this member's value
            // is being read.
            const std::size_t member = members_.size() - 1;
            // The index the value's mark will get, since parse_value pushes that mark before any
            // other. If the value is not kept no mark appears there, hence the `continue` before
            // the marks are written.
            const std::size_t mark = marks_.size();
            Value value;
            if (!parse_value(value, depth)) return false;
            if (!kept(depth)) continue;
            members_[member].second = std::move(value);
            // The key's offsets are stored on the value's mark. A member's key ends at offset 3 at
            // the earliest, as in {"", so Node::position can read 0 as "not an object member".
            marks_[mark].key_end = static_cast<std::uint32_t>(key_end);
            marks_[mark].colon = static_cast<std::uint32_t>(colon);
        }
    }

    // Moves everything above `base` into a new array and cuts the stack back, leaving the
    // enclosing arrays' elements as they were.
    Value take_elements(std::size_t base) {
        Value array = Value::array();
        auto& items = array.get_ref<Value::array_t&>();
        items.reserve(elements_.size() - base);
        for (auto it = elements_.begin() + static_cast<std::ptrdiff_t>(base); it != elements_.end(); ++it)
            items.push_back(std::move(*it));
        elements_.resize(base);
        return array;
    }

    // Members go straight into the ordered map's vector: its own insert searches the keys
    // linearly, which would make large objects quadratic.
    Value take_members(std::size_t base) {
        Value object = Value::object();
        // Going through the vector base also skips the map's check for equal keys, so the
        // uniqueness of members rests on the last_is_new test made while reading.
        auto& members = static_cast<std::vector<Value::object_t::value_type>&>(object.get_ref<Value::object_t&>());
        members.reserve(members_.size() - base);
        for (auto it = members_.begin() + static_cast<std::ptrdiff_t>(base); it != members_.end(); ++it)
            members.emplace_back(std::move(it->first), std::move(it->second));
        members_.resize(base);
        return object;
    }

    // Reads the rest of a string after its opening quote. Invalid UTF-8 is reported once
    // the whole string has been read, after its closing quote.
    bool string(std::string& out) {
        // The start of the run of plain bytes not yet copied. Runs are appended whole, at an
        // escape or at the closing quote.
        std::size_t start = pos_;
        bool invalid_utf8 = false;
        const auto take = [&](std::size_t end) {
            const std::string_view piece = text_.substr(start, end - start);
            // Each run can be checked by itself: a backslash is ASCII and cannot occur inside a
            // multi-byte sequence, so a sequence cut by an escape is invalid anyway.
            invalid_utf8 = invalid_utf8 || find_invalid_utf8(piece).has_value();
            out.append(piece);
        };
        while (true) {
            while (!at_end()) {
                // The byte is made unsigned so that those from 0x80 up are not taken for control
                // characters where char is signed.
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++pos_;
            }
            if (at_end()) return fail("EOF while parsing a string");
            if (peek() == '"') {
                take(pos_);
                ++pos_;
                return !invalid_utf8 || fail("invalid unicode code point");
            }
            if (peek() == '\\') {
                take(pos_);
                ++pos_;
                if (!escape(out)) return false;
                // The next run starts after the escape, whose decoded form is already in `out`.
                start = pos_;
                continue;
            }
            ++pos_;
            return fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
    }

    // Called with the backslash already taken. The escape's letter is taken before it is judged,
    // so an error for an unknown one points just past it.
    bool escape(std::string& out) {
        if (at_end()) return fail("EOF while parsing a string");
        switch (text_[pos_++]) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return unicode_escape(out);
            default: return fail("invalid escape");
        }
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t first = 0;
        if (!hex4(first)) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (first < 0xD800 || first > 0xDBFF) {
            append_utf8(out, first);
            return true;
        }
        // A leading surrogate must be followed by the escape of a trailing one.
        for (const char expected : {'\\', 'u'}) {
            if (at_end()) return fail("EOF while parsing a string");
            if (text_[pos_++] != expected) return fail("unexpected end of hex escape");
        }
        std::uint32_t second = 0;
        if (!hex4(second)) return false;
        if (second < 0xDC00 || second > 0xDFFF) return fail("lone leading surrogate in hex escape");
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        return true;
    }

    bool hex4(std::uint32_t& out) {
        // The position moves to the end first, so the error points at the end of the text and not
        // at the first digit.
        if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
        }
        const std::string_view digits = text_.substr(pos_, 4);
        // All four bytes are taken before they are checked, so an error for a bad digit points
        // past the group, whichever digit it was.
        pos_ += 4;
        out = 0;
        for (const char c : digits) {
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else return fail("invalid escape");
            out = out * 16 + digit;
        }
        return true;
    }

    // Writes one to four bytes by the size of the code point; surrogates must have been combined
    // beforehand. U+20AC takes the three-byte branch and gives E2 82 AC.
    static void append_utf8(std::string& out, std::uint32_t code) {
        const auto byte = [](std::uint32_t b) { return static_cast<char>(static_cast<unsigned char>(b)); };
        if (code < 0x80) {
            out.push_back(byte(code));
        } else if (code < 0x800) {
            out.push_back(byte(0xC0 | (code >> 6)));
            out.push_back(byte(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(byte(0xE0 | (code >> 12)));
            out.push_back(byte(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(byte(0x80 | (code & 0x3F)));
        } else {
            out.push_back(byte(0xF0 | (code >> 18)));
            out.push_back(byte(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(byte(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(byte(0x80 | (code & 0x3F)));
        }
    }

    [[nodiscard]] bool next_is_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    void skip_digits() {
        while (next_is_digit()) ++pos_;
    }

    // A number: exact 64-bit integers where they fit, doubles for the rest.
    bool number(Value& out) {
        // Kept so that the literal, sign included, can be cut out later for conversion to a double
        // or for storing as a big integer.
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (at_end()) return fail("EOF while parsing a value");
        const char first = text_[pos_++];
        std::uint64_t magnitude = 0;
        bool fits = true;
        if (first == '0') {
            // A leading zero must stand alone: 0, 0.5 and 0e1 pass, 01 does not.
            if (next_is_digit()) return fail_at_next("invalid number");
        } else if (first >= '1' && first <= '9') {
            magnitude = static_cast<std::uint64_t>(first - '0');
            while (next_is_digit()) {
                const auto digit = static_cast<std::uint64_t>(peek() - '0');
                // Tests for overflow before multiplying. With 1844674407370955161 read so far, a
                // next digit 5 still gives exactly 2^64 - 1, while a 6 clears `fits`. From then on
                // the digits are passed over and the magnitude stays at its last value, which is
                // not zero.
                if (fits && magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
                if (fits) magnitude = magnitude * 10 + digit;
                ++pos_;
            }
        } else {
            return fail("invalid number");
        }
        // The spelling decides the type, not the value: 1.0 and 1e2 become doubles although they
        // are whole numbers.
        bool is_float = false;  // written with a fraction or an exponent
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++pos_;
            if (!next_is_digit()) return fail_at_next(at_end() ? "EOF while parsing a value" : "invalid number");
            skip_digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fail("EOF while parsing a value");
            if (!next_is_digit()) {
                ++pos_;
                return fail("invalid number");
            }
            skip_digits();
        }
        // A non-negative integer is stored as unsigned, which Node::kind reports as
        // Kind::Unsigned.
        if (!is_float && fits && !negative) {
            out = magnitude;
        } else if (!is_float && fits && magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
            // Negating the unsigned magnitude avoids signed overflow at -2^63. A zero magnitude is
            // kept out of this branch because an integer cannot hold the sign of -0.
            out = static_cast<std::int64_t>(~magnitude + 1);  // two's complement: -2^63 fits
        } else {
            const std::string_view literal = text_.substr(start, pos_ - start);
            double value = 0;
            // This covers whole numbers too: a 1 followed by 309 zeros is refused here instead of
            // becoming a big integer.
            if (!to_double(literal, value)) return fail("number out of range");
            // Without a fraction or an exponent, a zero magnitude can only mean -0 here, since
            // plain 0 was stored above as an unsigned integer.
            if (is_float || magnitude == 0) {
                out = value;  // a fraction, an exponent or -0
            } else {
                // The digits are kept exactly as written, with any minus sign, so messages can
                // quote them. This takes integers above 2^64 - 1 and those below -2^63.
                out = Value::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), big_integer_subtype);
            }
        }
        return true;
    }

    // Correctly rounded; an underflow reads as zero, an overflow is refused.
    static bool to_double(std::string_view text, double& out) {
        // For a result out of range from_chars leaves `out` unchanged and gives the same code for
        // too large and too small, so the text itself has to settle which it was.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        assert(end == text.data() + text.size());
        (void)end;
        if (ec == std::errc()) return true;
        if (!overflows(text)) {
            // A negative number too small to represent keeps its sign as -0.0.
            out = text.front() == '-' ? -0.0 : 0.0;
            return true;
        }
        return false;
    }

    // Whether a number the double range cannot hold is too large rather than too small:
    // the decimal exponent of its first significant digit is positive.
    static bool overflows(std::string_view text) {
        // Expects a literal already checked by number(), so at least one digit follows an e.
        const std::size_t e = text.find_first_of("eE");
        const std::string_view mantissa = text.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = text.substr(e + 1);
            const bool negative = digits.front() == '-';
            if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
            // The cap keeps a very long exponent from overflowing the sum; a value that large
            // decides the answer as well as the exact one would.
            for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
            if (negative) exponent = -exponent;
        }
        // Without a point the mantissa behaves as if one stood at its end.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        const std::size_t first_significant = mantissa.find_first_of("123456789");
        if (first_significant == std::string_view::npos) return false;
        // The power of ten of the first non-zero digit. 1e400 gives 0 + 400, too large; 0.001e-400
        // gives -3 - 400, too small. A leading minus shifts both indexes alike and drops out.
        const long long digit_exponent = first_significant < point
                                             ? static_cast<long long>(point - first_significant) - 1
                                             : -static_cast<long long>(first_significant - point);
        return digit_exponent + exponent > 0;
    }

    // Borrowed, so the text must outlive the parser. The Document does not refer to it: strings,
    // digits and offsets are copied out.
    std::string_view text_;
    ParseLimits limits_;
    std::size_t values_ = 0;
    std::size_t pos_ = 0;
    // One mark for each kept value, parents before their children, in document order.
    std::vector<Mark> marks_;
    std::size_t kept_levels_;
    std::vector<Value> elements_;  // of the arrays being read, innermost last
    MemberStack members_;          // of the objects being read, innermost last
    std::string dropped_text_;     // a string being checked that is not kept
    std::optional<ReadError> error_;
};

}  // namespace detail

// The largest possible level count means that nothing is dropped.
std::expected<Document, ReadError> parse(std::string_view text, ParseLimits limits) {
    return detail::Parser(text, limits, std::numeric_limits<std::size_t>::max()).run();
}

// The whole text is still checked against the grammar and the limits; only the result is cut. With
// 2 levels, {"a":[1],"b":2} yields {"a":[],"b":2}.
std::expected<Document, ReadError> parse_outline(std::string_view text, std::size_t levels, ParseLimits limits) {
    return detail::Parser(text, limits, levels).run();
}

// ---- Node ----

namespace {

// A string as the messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));  // U+0080..U+009F
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    out.push_back('"');
    return out;
}

// Expects at least one name; the callers word the empty case themselves. Three names give "one of
// `a`, `b`, `c`", two are joined by "or".
std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    return out;
}

}  // namespace

Kind Node::kind() const {
    switch (value_->type()) {
        case Value::value_t::boolean: return Kind::Boolean;
        case Value::value_t::number_unsigned: return Kind::Unsigned;
        // Values built in memory hold small non-negative numbers as signed integers;
        // the parser never does, so Signed always means negative.
        case Value::value_t::number_integer: return value_->get<std::int64_t>() < 0 ? Kind::Signed : Kind::Unsigned;
        case Value::value_t::number_float: return Kind::Float;
        case Value::value_t::string: return Kind::String;
        case Value::value_t::array: return Kind::Array;
        case Value::value_t::object: return Kind::Object;
        // Binary data without the big-integer subtype has no JSON form and is treated as null.
        case Value::value_t::binary: return is_big_integer(*value_) ? Kind::BigInteger : Kind::Null;
        case Value::value_t::null:
        case Value::value_t::discarded: return Kind::Null;
    }
    return Kind::Null;
}

// Children follow their parent's mark in document order; each child's mark says how many
// marks its own subtree takes, which gives the next sibling's.
std::vector<Node> Node::elements() const {
    // The nodes point at the elements inside this value and do not copy them, so the value, and
    // the document if there is one, must outlive them.
    std::vector<Node> out;
    if (!value_->is_array()) return out;
    out.reserve(value_->size());
    // The first child's mark directly follows its parent's. For [1,[2],3] the children have marks
    // 1, 2 and 4, because the inner array takes two.
    std::size_t mark = mark_ + 1;
    for (const Value& element : *value_) {
        out.push_back(Node(element, document_, mark));
        // Without a document there are no marks to step over, and the number passed on is not
        // used.
        if (document_ != nullptr) mark += document_->marks()[mark].size;
    }
    return out;
}

// Walks the marks as elements() does. Each Member's key is a view into the object's own key, so it
// shares the object's lifetime.
std::vector<Member> Node::members() const {
    std::vector<Member> out;
    if (!value_->is_object()) return out;
    out.reserve(value_->size());
    std::size_t mark = mark_ + 1;
    for (const auto& [key, value] : value_->get_ref<const Value::object_t&>()) {
        out.push_back(Member{key, Node(value, document_, mark)});
        if (document_ != nullptr) mark += document_->marks()[mark].size;
    }
    return out;
}

std::string Node::unexpected() const {
    switch (kind()) {
        case Kind::Null: return "null";
        case Kind::Boolean: return fmt::format("boolean `{}`", value_->get<bool>());
        case Kind::Unsigned: return fmt::format("integer `{}`", value_->get<std::uint64_t>());
        case Kind::Signed: return fmt::format("integer `{}`", value_->get<std::int64_t>());
        case Kind::BigInteger: return fmt::format("integer `{}`", big_integer_digits(*value_));
        case Kind::Float: return fmt::format("floating point `{}`", detail::format_double(value_->get<double>()));
        case Kind::String: return "string " + debug_quoted(value_->get_ref<const std::string&>());
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

std::optional<Position> Node::position(Where where) const {
    // The marks are also empty after take_value, and after an outline that kept no levels.
    if (document_ == nullptr || document_->marks().empty()) return std::nullopt;
    const detail::Mark& mark = document_->marks()[mark_];
    // For an array element or the document itself, the two key positions below fall back to the
    // end of the value.
    const bool member = mark.key_end != 0;
    switch (where) {
        case Where::AfterValue: return document_->position_at(mark.end);
        case Where::BeforeValue: return document_->position_at(mark.start);
        // A column counts the bytes up to and including the one meant, so the first byte of a
        // value lies one past its start offset.
        case Where::AtValue: return document_->position_at(std::size_t{mark.start} + 1);
        case Where::AfterKey: return document_->position_at(member ? mark.colon : mark.end);
        case Where::AtKeyEnd: return document_->position_at(member ? mark.key_end : mark.end);
    }
    return std::nullopt;
}

ReadError Node::error(std::string message, Where where) const { return ReadError{std::move(message), position(where)}; }

ReadError Node::invalid_type(std::string_view expected) const {
    // A scalar has been read when the fault is seen; an array or object has not.
    const bool container = kind() == Kind::Array || kind() == Kind::Object;
    return error(fmt::format("invalid type: {}, expected {}", unexpected(), expected),
                 container ? Where::BeforeValue : Where::AfterValue);
}

ReadError Node::invalid_value(std::string_view expected) const {
    return error(fmt::format("invalid value: {}, expected {}", unexpected(), expected), Where::AfterValue);
}

ReadError Node::invalid_length(std::size_t length, std::string_view expected) const {
    return error(fmt::format("invalid length {}, expected {}", length, expected), Where::AfterValue);
}

// ---- built-in readers ----

namespace detail {

std::expected<bool, ReadError> read_bool(const Node& node) {
    // Nothing is converted: 0, 1 and "true" are refused as the wrong type.
    if (node.kind() != Kind::Boolean) return std::unexpected(node.invalid_type("a boolean"));
    return node.value().get<bool>();
}

// A whole number outside the range is an invalid value, while anything else, even a float such as
// 1.0, is an invalid type. Reading 300 with a max of 255 and the name u8 gives "invalid value:
// integer `300`, expected u8".
std::expected<std::uint64_t, ReadError> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected) {
    switch (node.kind()) {
        case Kind::Unsigned: {
            const auto value = node.value().get<std::uint64_t>();
            if (value > max) return std::unexpected(node.invalid_value(expected));
            return value;
        }
        case Kind::Signed:      // always negative
        case Kind::BigInteger:  // beyond 64 bits
            return std::unexpected(node.invalid_value(expected));
        default: return std::unexpected(node.invalid_type(expected));
    }
}

std::expected<std::int64_t, ReadError> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                                   std::string_view expected) {
    switch (node.kind()) {
        case Kind::Unsigned: {
            const auto value = node.value().get<std::uint64_t>();
            // `max` must not be negative, or this cast would turn it into a huge bound. The
            // comparison is done unsigned, before the value is narrowed, so 2^63 is refused rather
            // than wrapped.
            if (value > static_cast<std::uint64_t>(max)) return std::unexpected(node.invalid_value(expected));
            return static_cast<std::int64_t>(value);
        }
        case Kind::Signed: {
            const auto value = node.value().get<std::int64_t>();
            if (value < min || value > max) return std::unexpected(node.invalid_value(expected));
            return value;
        }
        case Kind::BigInteger: return std::unexpected(node.invalid_value(expected));
        default: return std::unexpected(node.invalid_type(expected));
    }
}

// Integers are accepted as well, and those a double cannot hold exactly are rounded.
std::expected<double, ReadError> read_double(const Node& node) {
    switch (node.kind()) {
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Float: return node.value().get<double>();
        case Kind::BigInteger: return big_integer_value(node.value());
        default: return std::unexpected(node.invalid_type("f64"));
    }
}

std::expected<std::string, ReadError> read_string(const Node& node) {
    if (node.kind() != Kind::String) return std::unexpected(node.invalid_type("a string"));
    return node.value().get_ref<const std::string&>();
}

namespace {

// Returns the name's index in `names`. The caller picks the node and the place, since a name can
// be the value itself or a member's key.
std::expected<std::size_t, ReadError> find_variant(const Node& node, std::string_view name, Where where,
                                                   std::span<const std::string_view> names) {
    const auto found = std::ranges::find(names, name);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
    if (names.empty())
        return std::unexpected(node.error(fmt::format("unknown variant `{}`, there are no variants", name), where));
    return std::unexpected(node.error(fmt::format("unknown variant `{}`, expected {}", name, one_of(names)), where));
}

// The one-member form {"name": null}. From text, a fault is met where the reader stands
// in the object; from memory, the object is judged as a whole.
std::expected<std::size_t, ReadError> read_tagged_variant(const Node& node, std::span<const std::string_view> names) {
    const std::vector<Member> members = node.members();
    // Decided before any name is looked at, so a two-member object in memory gets this message
    // even if its first key is unknown.
    if (!node.has_positions() && members.size() != 1)
        return std::unexpected(node.invalid_value("map with a single key"));
    if (members.empty()) return std::unexpected(node.error("expected value", Where::AfterValue));
    const Member& member = members.front();
    // The member's value node is passed because its mark holds the end of the key. From text the
    // checks follow reading order: the name, then its content, then any further member.
    auto index = find_variant(member.value, member.key, Where::AtKeyEnd, names);
    if (!index) return index;
    if (member.value.kind() != Kind::Null) return std::unexpected(member.value.invalid_type("unit"));
    if (members.size() > 1) return std::unexpected(member.value.error("expected value", Where::AfterValue));
    return index;
}

}  // namespace
}  // namespace detail

// The returned index is within `names`, so callers can use it directly on a table built in the
// same order.
std::expected<std::size_t, ReadError> read_variant(const Node& node, std::span<const std::string_view> names) {
    switch (node.kind()) {
        case Kind::String:
            return detail::find_variant(node, node.value().get_ref<const std::string&>(), Where::AfterValue, names);
        case Kind::Object: return detail::read_tagged_variant(node, names);
        default: return std::unexpected(node.invalid_type("string or map"));
    }
}

// Splits a tagged value into the index of its kind and the remaining content, in the same form it
// came in: an object without "kind", or an array without its first element.
std::expected<KindAndFields, ReadError> read_kind_and_fields(const Node& node, std::span<const std::string_view> kinds,
                                                             std::string_view type) {
    std::expected<std::size_t, ReadError> kind;
    Value fields;
    if (node.kind() == Kind::Object) {
        const std::vector<Member> members = node.members();
        // The tag is looked up by key, so it may stand anywhere in the object.
        const auto tag = std::ranges::find(members, std::string_view("kind"), &Member::key);
        if (tag == members.end()) return std::unexpected(detail::missing_field(node, "kind"));
        kind = read_variant(tag->value, kinds);
        // A copy, because the tag is then removed from it and the node's value is const. The copy
        // has no marks, so errors met while reading these fields later carry no position.
        fields = node.value();
        fields.erase("kind");
    } else if (node.kind() == Kind::Array && !node.value().empty()) {
        kind = read_variant(node.elements().front(), kinds);
        // For an array holding just the kind, this range is empty and the fields are an empty
        // array.
        fields = Value(node.value().begin() + 1, node.value().end());
    } else {
        return std::unexpected(node.invalid_type(type));
    }
    if (!kind) return std::unexpected(std::move(kind).error());
    return KindAndFields{.kind = *kind, .fields = std::move(fields)};
}

namespace detail {

// The error is built on the member's value because the mark of that value stores where the key and
// its colon lie.
ReadError unknown_field(const Member& member, std::span<const std::string_view> names) {
    if (names.empty())
        return member.value.error(fmt::format("unknown field `{}`, there are no fields", member.key), Where::AfterKey);
    return member.value.error(fmt::format("unknown field `{}`, expected {}", member.key, one_of(names)),
                              Where::AfterKey);
}

ReadError duplicate_field(const Member& member) {
    return member.value.error(fmt::format("duplicate field `{}`", member.key), Where::AfterKey);
}

ReadError missing_field(const Node& object, std::string_view name) {
    // Placed after the whole object, since only at its end is it certain that the field did not
    // appear.
    return object.error(fmt::format("missing field `{}`", name), Where::AfterValue);
}

ReadError wrong_record_type(const Node& node, std::string_view record) {
    return node.invalid_type(fmt::format("struct {}", record));
}

ReadError too_few_elements(const Node& array, std::size_t field_index, std::string_view record,
                           std::size_t field_count) {
    // The index of the first field without a value equals the number of elements present: one
    // element for three fields reads "invalid length 1, expected struct Name with 3 elements".
    return array.invalid_length(
        field_index, fmt::format("struct {} with {} element{}", record, field_count, field_count == 1 ? "" : "s"));
}

// Call this only when the array holds more than `field_count` elements, because the element at
// that index is read here.
ReadError too_many_elements(const Node& array, std::size_t field_count) {
    // From text the reader meets the first extra value where it expects the closing bracket.
    if (array.has_positions()) return array.elements()[field_count].error("trailing characters", Where::AtValue);
    // In memory there is no place to point at, so the message gives the array's full length
    // instead.
    return array.invalid_length(array.value().size(), "fewer elements in array");
}

}  // namespace detail
}  // namespace zelvo::json
