#pragma once
// Full Unicode case mappings of UTF-8 text in the root locale, by ICU: 'ß' upper-cases to
// "SS", a final sigma lower-cases to 'ς'. Ill-formed bytes map to U+FFFD.
#include <string>
#include <string_view>

namespace zelvo {

[[nodiscard]] std::string unicode_lower(std::string_view text);
[[nodiscard]] std::string unicode_upper(std::string_view text);

}  // namespace zelvo
