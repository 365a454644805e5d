#pragma once
// Full Unicode case mappings of UTF-8 text (root locale): 'ß' upper-cases to "SS", a final
// sigma lower-cases to 'ς'. Well-formed input expected; ill-formed bytes map to U+FFFD.
#include <string>
#include <string_view>

namespace zelvo::apps {

[[nodiscard]] std::string upper_case(std::string_view text);
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace zelvo::apps
