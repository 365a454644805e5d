#include "core/text_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "core/text.hpp"

namespace zelvo {
namespace {

icu::UnicodeString to_unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    // ASCII text, most names, maps letter by letter; only other text needs ICU.
    if (is_ascii(text)) return ascii_lowercase(text);
    return to_utf8(to_unicode(text).toLower(icu::Locale::getRoot()));
}
std::string unicode_upper(std::string_view text) { return to_utf8(to_unicode(text).toUpper(icu::Locale::getRoot())); }

}  // namespace zelvo
