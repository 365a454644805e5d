#pragma once
// UTF-16 text as the Windows-shaped ports carry it, and its UTF-8 form for Linux calls.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::platform {

// Nothing when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> utf8_strict(std::u16string_view text);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string utf16(std::string_view text);
// ASCII letters folded to lower case; everything else unchanged.
[[nodiscard]] std::u16string ascii_lower(std::u16string_view text);

}  // namespace zelvo::platform
