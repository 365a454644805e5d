#pragma once
// The link's rule for file names that come from outside (a phone's name for what it sent)
// or that go out with an offer: one plain name, safe to create in any folder; and the name
// under which such a file is saved without replacing anything.
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/link/link_error.hpp"

namespace zelvo::apps::link {

// The text without control characters (C0, DEL, C1), bidi controls and < > : " / \ | ? *.
[[nodiscard]] std::string strip_file_name_chars(std::string_view text);

// The last part after "/" or "\", stripped, trimmed of white space and of trailing dots
// and spaces, with a stem of at most 120 characters and an extension of at most 16.
// BadReceivedName when nothing is left, for "." and "..", and for a device name (con, prn,
// aux, nul, com1-9, lpt1-9 in any case) as the stem.
[[nodiscard]] LinkResult<std::string> sanitize_received_name(std::string_view raw);

// Whether anything at all is at the path, a link (not followed) included; an entry that
// cannot be examined counts as none.
[[nodiscard]] bool entry_exists(const std::filesystem::path& path);

// `name` when nothing in `folder` bears it, else the first of "stem (2).ext" to
// "stem (999).ext" that is free (".profile" and "notes" have no extension), else
// "stem-" and the process id, untested. Never fails: an entry that cannot be examined
// counts as free.
[[nodiscard]] std::string free_name_in_folder(const std::filesystem::path& folder, const std::string& name);

// The folder joined with the free form of the safe name, which must lie directly in the
// folder; BadReceivedName otherwise, or when the raw name has no safe form.
[[nodiscard]] LinkResult<std::filesystem::path> free_path_in_folder(const std::filesystem::path& folder,
                                                                    std::string_view raw_name);

}  // namespace zelvo::apps::link
