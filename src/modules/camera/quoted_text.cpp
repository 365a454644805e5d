#include "modules/camera/quoted_text.hpp"

#include <fmt/format.h>

namespace zelvo::camera {
namespace {

void append_code_point(std::string& out, unsigned code_point) { out += fmt::format("\\u{{{:x}}}", code_point); }

}  // namespace

void append_quoted(std::string& out, std::string_view text, NulEscape nul) {
    out += '"';
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        const auto next = index + 1 < text.size() ? static_cast<unsigned char>(text[index + 1]) : 0U;
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0':
                if (nul == NulEscape::Zero) {
                    out += "\\0";
                } else {
                    append_code_point(out, 0);
                }
                continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            append_code_point(out, byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F in UTF-8
            append_code_point(out, next);
            ++index;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
}

}  // namespace zelvo::camera
