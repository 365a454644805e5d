#include "modules/camera/frame_json.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/result.hpp"

namespace zelvo::camera {
namespace {

using protocol_error::FloatingPointNumber;
using protocol_error::InvalidJson;

std::unexpected<ControlProtocolError> invalid() { return std::unexpected(ControlProtocolError(InvalidJson{})); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over one text. Depth counts the arrays and objects open, the outermost
// being 1.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<JsonValue, ControlProtocolError> document() {
        skip_blanks();
        JsonValue value = TRY(read_value(0));
        skip_blanks();
        if (at_ < text_.size()) return invalid();
        return value;
    }

private:
    [[nodiscard]] bool done() const { return at_ >= text_.size(); }
    [[nodiscard]] char peek() const { return text_[at_]; }

    void skip_blanks() {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++at_;
    }

    bool consume(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    std::expected<JsonValue, ControlProtocolError> read_value(std::size_t depth) {
        if (done()) return invalid();
        switch (peek()) {
            case '{': return read_object(depth + 1);
            case '[': return read_array(depth + 1);
            case '"': {
                std::string text = TRY(read_string());
                return JsonValue(std::move(text));
            }
            case 't': return consume("true") ? std::expected<JsonValue, ControlProtocolError>(true) : invalid();
            case 'f': return consume("false") ? std::expected<JsonValue, ControlProtocolError>(false) : invalid();
            case 'n': return consume("null") ? std::expected<JsonValue, ControlProtocolError>(nullptr) : invalid();
            default: return read_number();
        }
    }

    std::expected<JsonValue, ControlProtocolError> read_object(std::size_t depth) {
        if (depth > max_frame_json_depth) return invalid();
        ++at_;  // '{'
        JsonObject members;
        skip_blanks();
        if (!done() && peek() == '}') {
            ++at_;
            return JsonValue(std::move(members));
        }
        for (;;) {
            skip_blanks();
            if (done() || peek() != '"') return invalid();
            std::string key = TRY(read_string());
            skip_blanks();
            if (done() || peek() != ':') return invalid();
            ++at_;
            skip_blanks();
            JsonValue value = TRY(read_value(depth));
            members.insert_or_assign(std::move(key), std::move(value));  // a repeated key: the later value stays
            skip_blanks();
            if (done()) return invalid();
            if (peek() == '}') {
                ++at_;
                return JsonValue(std::move(members));
            }
            if (peek() != ',') return invalid();
            ++at_;
        }
    }

    std::expected<JsonValue, ControlProtocolError> read_array(std::size_t depth) {
        if (depth > max_frame_json_depth) return invalid();
        ++at_;  // '['
        JsonArray elements;
        skip_blanks();
        if (!done() && peek() == ']') {
            ++at_;
            return JsonValue(std::move(elements));
        }
        for (;;) {
            skip_blanks();
            elements.push_back(TRY(read_value(depth)));
            skip_blanks();
            if (done()) return invalid();
            if (peek() == ']') {
                ++at_;
                return JsonValue(std::move(elements));
            }
            if (peek() != ',') return invalid();
            ++at_;
        }
    }

    std::expected<JsonValue, ControlProtocolError> read_number() {
        const std::size_t start = at_;
        const bool negative = !done() && peek() == '-';
        if (negative) ++at_;
        const std::size_t digits = at_;
        if (done() || !is_digit(peek())) return invalid();
        if (peek() == '0') {
            ++at_;
        } else {
            while (!done() && is_digit(peek())) ++at_;
        }
        const std::size_t digits_end = at_;
        bool floating = false;
        if (!done() && peek() == '.') {
            floating = true;
            ++at_;
            if (done() || !is_digit(peek())) return invalid();
            while (!done() && is_digit(peek())) ++at_;
        }
        if (!done() && (peek() == 'e' || peek() == 'E')) {
            floating = true;
            ++at_;
            if (!done() && (peek() == '+' || peek() == '-')) ++at_;
            if (done() || !is_digit(peek())) return invalid();
            while (!done() && is_digit(peek())) ++at_;
        }
        const std::string_view whole = text_.substr(start, at_ - start);
        if (!floating) {
            std::uint64_t magnitude = 0;
            const auto [end, error] = std::from_chars(text_.data() + digits, text_.data() + digits_end, magnitude);
            constexpr auto min_magnitude = std::uint64_t{1} << 63;  // of -9223372036854775808
            if (error == std::errc() && !negative) return JsonValue(magnitude);
            if (error == std::errc() && negative && magnitude != 0 && magnitude <= min_magnitude)
                return JsonValue(static_cast<std::int64_t>(0 - magnitude));
        }
        double value = 0;
        const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
        if (error == std::errc::result_out_of_range)
            value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return JsonValue(JsonFloat{value});
    }

    std::expected<unsigned, ControlProtocolError> read_hex4() {
        if (text_.size() - at_ < 4) return invalid();
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return invalid();
            }
            value = value * 16 + digit;
        }
        return value;
    }

    // After the backslash and 'u'; a high surrogate must be followed by an escaped low one.
    std::expected<char32_t, ControlProtocolError> read_unicode_escape() {
        const unsigned first = TRY(read_hex4());
        if (first >= 0xdc00 && first <= 0xdfff) return invalid();
        if (first < 0xd800 || first > 0xdbff) return static_cast<char32_t>(first);
        if (!consume("\\u")) return invalid();
        const unsigned second = TRY(read_hex4());
        if (second < 0xdc00 || second > 0xdfff) return invalid();
        return static_cast<char32_t>(0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00));
    }

    static void append_utf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }

    // The length of the well-formed UTF-8 sequence at at_, or 0.
    [[nodiscard]] std::size_t utf8_sequence() const {
        const auto byte = [&](std::size_t offset) {
            return at_ + offset < text_.size() ? static_cast<unsigned char>(text_[at_ + offset]) : 0U;
        };
        const auto continuation = [&](std::size_t offset, unsigned low = 0x80, unsigned high = 0xbf) {
            return byte(offset) >= low && byte(offset) <= high;
        };
        const unsigned lead = byte(0);
        if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
        if (lead >= 0xe0 && lead <= 0xef) {
            const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
            const unsigned high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
            return continuation(1, low, high) && continuation(2) ? 3 : 0;
        }
        if (lead >= 0xf0 && lead <= 0xf4) {
            const unsigned low = lead == 0xf0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
            return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
        }
        return 0;
    }

    std::expected<std::string, ControlProtocolError> read_string() {
        ++at_;  // '"'
        std::string out;
        for (;;) {
            // A plain run is copied whole.
            const std::size_t run = at_;
            while (!done()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++at_;
            }
            out.append(text_.substr(run, at_ - run));
            if (done()) return invalid();
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) return invalid();
            if (c >= 0x80) {
                const std::size_t length = utf8_sequence();
                if (length == 0) return invalid();
                out.append(text_.substr(at_, length));
                at_ += length;
                continue;
            }
            ++at_;  // '\\'
            if (done()) return invalid();
            const char escape = text_[at_++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': append_utf8(out, TRY(read_unicode_escape())); break;
                default: return invalid();
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr std::array<char, 16> hex_digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void write_string(std::string_view text, std::string& out) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto c = static_cast<unsigned char>(text[index]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        out.append(text.substr(run, index - run));
        run = index + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex_digits[c >> 4];
                out += hex_digits[c & 0xf];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

template <class I>
void write_integer(I value, std::string& out) {
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), end);
}

}  // namespace

std::optional<std::uint64_t> JsonValue::as_unsigned(std::uint64_t max) const {
    const auto* value = get<std::uint64_t>();
    if (value == nullptr || *value > max) return std::nullopt;
    return *value;
}

std::optional<std::int64_t> JsonValue::as_signed(std::int64_t min, std::int64_t max) const {
    if (const auto* negative = get<std::int64_t>()) {
        if (*negative < min) return std::nullopt;
        return *negative;
    }
    const auto* value = get<std::uint64_t>();
    if (value == nullptr || max < 0 || *value > static_cast<std::uint64_t>(max)) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::expected<JsonValue, ControlProtocolError> read_frame_json(std::string_view text) {
    return Reader(text).document();
}

std::expected<void, ControlProtocolError> write_canonical_json(const JsonValue& value, std::string& out) {
    struct Writer {
        std::string& out;
        std::expected<void, ControlProtocolError> operator()(std::nullptr_t) const {
            out += "null";
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(bool flag) const {
            out += flag ? "true" : "false";
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(std::int64_t number) const {
            write_integer(number, out);
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(std::uint64_t number) const {
            write_integer(number, out);
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(const JsonFloat&) const {
            return std::unexpected(FloatingPointNumber{});
        }
        std::expected<void, ControlProtocolError> operator()(const std::string& text) const {
            write_string(text, out);
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(const JsonArray& elements) const {
            out += '[';
            for (std::size_t index = 0; index < elements.size(); ++index) {
                if (index > 0) out += ',';
                TRY_VOID(write_canonical_json(elements[index], out));
            }
            out += ']';
            return {};
        }
        std::expected<void, ControlProtocolError> operator()(const JsonObject& members) const {
            return write_canonical_json(members, out);
        }
    };
    return std::visit(Writer{out}, value.storage());
}

std::expected<void, ControlProtocolError> write_canonical_json(const JsonObject& object, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : object) {  // the map keeps them in ascending byte order
        if (!first) out += ',';
        first = false;
        write_string(key, out);
        out += ':';
        TRY_VOID(write_canonical_json(member, out));
    }
    out += '}';
    return {};
}

}  // namespace zelvo::camera
