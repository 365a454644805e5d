#pragma once
// Texts inside the text form of the camera's errors: between double quotes, with what
// would break the line or the quoting escaped.
#include <string>
#include <string_view>

namespace zelvo::camera {

// How a NUL character is written: as backslash 0, or like the other control characters.
enum class NulEscape { Zero, CodePoint };

// Appends `text` between double quotes: a backslash before '"' and '\', tab, carriage
// return and line feed as \t \r \n, NUL as the choice says, and every other control
// character (C0, DEL, C1) as \u{hex} with the code point in lowercase hexadecimal.
void append_quoted(std::string& out, std::string_view text, NulEscape nul);

}  // namespace zelvo::camera
