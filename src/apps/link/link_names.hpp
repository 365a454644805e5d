#pragma once
// The link's rule for file names that come from outside (a phone's name for what it sent)
// or that go out with an offer: one plain name, safe to create in any folder.
#include <string>
#include <string_view>

#include "apps/link/link_error.hpp"

namespace zelvo::apps::link {

// The text without control characters (C0, DEL, C1) and without < > : " / \ | ? *.
[[nodiscard]] std::string strip_file_name_chars(std::string_view text);

// The last part after "/" or "\", stripped, trimmed of white space and of trailing dots
// and spaces, with a stem of at most 120 characters and an extension of at most 16.
// BadReceivedName when nothing is left, for "." and "..", and for a device name (con, prn,
// aux, nul, com1-9, lpt1-9 in any case) as the stem.
[[nodiscard]] LinkResult<std::string> sanitize_received_name(std::string_view raw);

}  // namespace zelvo::apps::link
