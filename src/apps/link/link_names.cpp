/*
 * Turns a name from outside into one plain file name and finds a free place for it in a folder.
 * free_path_in_folder runs the whole chain: sanitize, pick an unused name, join, then confirm that
 * the result lies directly in the folder. Either the sanitizing or that last check can refuse,
 * both with BadReceivedName. Nothing is created here, so a free name is free only at the moment of
 * the look.
 */
#include "apps/link/link_names.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "apps/shared/beneath.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::link {
namespace {

// Both limits count characters, not bytes, so a cut name can take more bytes than these numbers.
constexpr std::size_t max_stem_characters = 120;
constexpr std::size_t max_extension_characters = 16;

constexpr std::string_view forbidden_chars = "<>:\"/\\|?*";

// Expects the stem without its extension. "COM1" lowers to "com1" and matches; "com0" and "com10"
// do not, by last digit and by length.
bool is_device_name(std::string_view stem) {
    const std::string lower = ascii_lowercase(stem);
    constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    for (const std::string_view name : plain)
        if (lower == name) return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
           lower[3] <= '9';
}

// Returns a view into the caller's text, which must outlive it. Mixed endings go too: "a. ."
// becomes "a".
std::string_view without_trailing_dots_and_spaces(std::string_view text) {
    while (text.ends_with('.') || text.ends_with(' ')) text.remove_suffix(1);
    return text;
}

LinkResult<std::string> refused() { return std::unexpected(LinkError::of(LinkError::Code::BadReceivedName)); }

constexpr int first_numbered_name = 2;
constexpr int last_numbered_name = 999;

}  // namespace

std::string strip_file_name_chars(std::string_view text) {
    std::string kept;
    // The nine are ASCII, so they never stand inside a multi-byte character.
    for (const char c : remove_bidi_controls(remove_control_characters(text)))
        if (forbidden_chars.find(c) == std::string_view::npos) kept += c;
    return kept;
}

LinkResult<std::string> sanitize_received_name(std::string_view raw) {
    // Both separators count whatever the platform: "C:\pics\a.jpg" leaves "a.jpg". A name that
    // ends in a separator leaves nothing and is refused below.
    if (const auto slash = raw.find_last_of("/\\"); slash != std::string_view::npos) raw.remove_prefix(slash + 1);
    if (raw.empty() || raw == "." || raw == "..") return refused();
    const std::string stripped = strip_file_name_chars(raw);
    // `name` is a view into `stripped`, which must stay alive until the end. The outer trim is
    // needed because removing a final dot can expose other Unicode white space before it.
    const std::string_view name =
        trim_unicode_whitespace(without_trailing_dots_and_spaces(trim_unicode_whitespace(stripped)));
    if (name.empty()) return refused();
    std::string_view stem = name;
    std::string_view extension;
    // A dot at the very start doesn't split, so ".profile" is all stem. "a.tar.gz" splits at the
    // last dot into "a.tar" and "gz".
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    if (is_device_name(stem)) return refused();
    // Stem and extension are cut separately, so a long name keeps its type: 130 characters plus
    // ".jpg" become 120 plus ".jpg".
    std::string safe(truncate_to_characters(stem, max_stem_characters));
    if (!extension.empty()) safe += "." + std::string(truncate_to_characters(extension, max_extension_characters));
    return safe;
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still occupies its name. The
    // error_code overload keeps a failed look from throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// With "photo.jpg" taken, the next tries are "photo (2).jpg", "photo (3).jpg" and so on. The
// extension keeps its dot here, unlike in sanitize_received_name, so it is appended as it is.
std::string free_name_in_folder(const std::filesystem::path& folder, const std::string& name) {
    if (!entry_exists(folder / name)) return name;
    std::string_view stem = name;
    std::string extension;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = std::string_view(name).substr(0, dot);
        extension = name.substr(dot);
    }
    for (int number = first_numbered_name; number <= last_numbered_name; ++number) {
        std::string candidate = fmt::format("{} ({}){}", stem, number, extension);
        if (!entry_exists(folder / candidate)) return candidate;
    }
    return fmt::format("{}-{}", stem, ::getpid());
}

LinkResult<std::filesystem::path> free_path_in_folder(const std::filesystem::path& folder, std::string_view raw_name) {
    const std::string safe = TRY(sanitize_received_name(raw_name));
    const std::string name = free_name_in_folder(folder, safe);
    std::filesystem::path joined = folder / name;
    // One plain name, nothing above or below it.
    const auto below = relative_below(folder, joined);
    // Compares the part below the folder with the whole name, so a path that leaves the folder or
    // goes deeper is refused.
    if (!below || *below != std::filesystem::path(name))
        return std::unexpected(LinkError::of(LinkError::Code::BadReceivedName));
    return joined;
}

}  // namespace zelvo::apps::link
