/*
 * Turns a suggested file name into a path that is free in a download folder, and judges names by
 * their extension. Choosing a path prepares the folder, cleans the name, splits off its extension
 * and then tries numbered variants until one is neither reserved nor on disk. The set of reserved
 * paths is shared between calls and guarded by a mutex. A chosen path stays reserved until it is
 * released, so callers must hand back the same path when they are done.
 */
#include "modules/browser/download_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"
#include "modules/browser/browser_ids.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;

// Compared with the stem alone and without regard to case, so "nul.txt" is caught as well as
// "NUL".
constexpr std::array device_names = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                     "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                     "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
constexpr std::array executable_extensions = {
    // The other desktop system's programs, scripts and shortcuts.
    "exe", "msi", "msp", "bat", "cmd", "com", "pif", "scr", "ps1", "psm1", "vbs", "vbe", "js", "jse", "wsf", "wsh",
    "hta", "cpl", "msc", "jar", "reg", "lnk", "url", "gadget", "application",
    // This one's: desktop entries, shell scripts, installers, bundled programs and scripts.
    "desktop", "sh", "run", "appimage", "bin", "py", "pl"};
// Slashes, backslashes and colons are not listed, because the name is cut at those before this set
// is used.
constexpr std::string_view refused_characters = "\"*<>?|";

// The code points of UTF-8 text, each with its bytes; an invalid sequence is dropped.
struct CodePoint {
    UChar32 value;
    // Points into the text that was split, so it is valid only as long as that text.
    std::string_view bytes;
};
std::vector<CodePoint> code_points(std::string_view text) {
    std::vector<CodePoint> points;
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // Moves `i` past at least one byte each time, so the loop ends on broken input too. An
        // invalid sequence gives a negative value and is left out.
        U8_NEXT(data, i, length, c);
        if (c >= 0)
            points.push_back({c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start))});
    }
    return points;
}

bool is_control(UChar32 c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Removes any mix of the two from the end: "a. ." becomes "a", and text made only of dots and
// spaces becomes empty.
std::string without_trailing_dots_and_spaces(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// At most `limit` characters of the text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::string cut;
    std::size_t count = 0;
    // Counts code points, not bytes, so a multi-byte character is never cut in half: a limit of 2
    // on "aéb" gives "aé", which is three bytes.
    for (const CodePoint& point : code_points(text)) {
        if (count++ == limit) break;
        cut += point.bytes;
    }
    return cut;
}

std::uint64_t process_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        // The first draw fills the upper 32 bits and the second the lower 32.
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return seed;
}

}  // namespace

std::string new_download_id() {
    static std::atomic<std::uint64_t> counter{0};
    // The seed stays the same for the whole process; the atomic counter gives each call a
    // different number, even across threads.
    return mixed_id("dl-", process_seed(), counter.fetch_add(1));
}

// Only the last dot counts: "archive.tar.gz" gives "archive.tar" and "gz". A leading dot, as in
// ".profile", starts no extension, and neither does an ending that is empty, too long or not
// purely letters and digits; the whole name is then the stem.
SplitName split_file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
    const std::string_view after = name.substr(dot + 1);
    const auto points = code_points(after);
    const bool plain = !points.empty() && points.size() <= max_extension_chars &&
                       std::ranges::all_of(points, [](const CodePoint& p) { return u_isalnum(p.value) != 0; });
    if (!plain) return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(after)};
}

// For example, "C:\tmp\re<port>.pdf ." is cut after the last backslash, loses the angle brackets
// and then the trailing dot and space, and ends as "report.pdf".
std::string sanitize_download_file_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested = suggested.substr(slash + 1);
    std::string_view trimmed = trim_unicode_whitespace(suggested);
    // Keeps what stands before the first colon, or all of it if there is none: "a.txt:b" becomes
    // "a.txt".
    trimmed = trimmed.substr(0, trimmed.find(':'));
    std::string kept;
    // The range test must come before the cast to char. U+013C would be cut down to 0x3C, which is
    // "<", and be refused by mistake.
    for (const CodePoint& point : code_points(trimmed))
        if (!is_control(point.value) && !is_bidi_control(static_cast<char32_t>(point.value)) &&
            (point.value > 0x7F || refused_characters.find(static_cast<char>(point.value)) == std::string_view::npos))
            kept += point.bytes;
    // Trimmed again because dropping characters can bring new spaces or dots to the edges.
    std::string name = std::string(
        trim_unicode_whitespace(without_trailing_dots_and_spaces(std::string(trim_unicode_whitespace(kept)))));
    if (name.empty()) return std::string(fallback_download_name);

    SplitName split = split_file_extension(name);
    // Room for the dot and the extension is set aside first, so a long name loses the end of its
    // stem and keeps its type. With "pdf", the stem may have four characters fewer than the whole
    // name.
    const std::size_t limit =
        split.extension ? max_download_name_chars - 1 - split.extension->size() : max_download_name_chars;
    if (std::ranges::any_of(device_names,
                            [&](std::string_view device) { return equal_ignoring_ascii_case(split.stem, device); }))
        split.stem = "_" + split.stem;
    // The cut can end on a dot or space, so these are stripped once more.
    std::string stem = without_trailing_dots_and_spaces(first_characters(split.stem, limit));
    if (stem.empty()) stem = fallback_download_name;
    return split.extension ? stem + "." + *split.extension : stem;
}

// Judges by the last extension only, so "report.pdf.EXE" is executable, while a name without an
// extension is not.
bool is_executable_file_name(std::string_view name) {
    const SplitName split = split_file_extension(name);
    return split.extension && std::ranges::any_of(executable_extensions, [&](std::string_view executable) {
               return equal_ignoring_ascii_case(*split.extension, executable);
           });
}

std::string strip_verbatim_prefix(std::string_view path) {
    constexpr std::string_view unc = "\\\\?\\UNC\\";
    constexpr std::string_view verbatim = "\\\\?\\";
    // The longer prefix has to be tested first, as it begins with the shorter one.
    // "\\?\UNC\srv\share" becomes "\\srv\share", and "\\?\C:\x" becomes "C:\x".
    if (path.starts_with(unc)) return "\\\\" + std::string(path.substr(unc.size()));
    if (path.starts_with(verbatim)) return std::string(path.substr(verbatim.size()));
    return std::string(path);
}

std::optional<fs::path> prepare_download_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::nullopt;
    // Needs an existing path, so the folder is created first; a folder that is already there is no
    // error.
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return std::nullopt;
    return fs::path(strip_verbatim_prefix(canonical.string()));
}

std::optional<fs::path> DownloadNameReservations::choose(const fs::path& given, std::string_view suggested) {
    const auto prepared = prepare_download_folder(given);
    if (!prepared) return std::nullopt;
    const fs::path& folder = *prepared;
    const std::string name = sanitize_download_file_name(suggested);
    const fs::path component(name);
    // The name must be one plain component, because joining an absolute path would replace the
    // folder instead of extending it.
    if (component.has_root_path() || component.filename() != component || name == "." || name == "..")
        return std::nullopt;
    const SplitName split = split_file_extension(name);

    // Held across the test and the insert, so two downloads choosing at the same time cannot get
    // the same path.
    const std::scoped_lock lock(mutex_);
    // Try 0 is the plain name and the number goes before the extension: "a.pdf", "a (1).pdf", "a
    // (2).pdf". Once the highest number is taken too, there is no result.
    for (int n = 0; n <= max_numbered_names; ++n) {
        const std::string candidate =
            n == 0 ? name
                   : fmt::format("{} ({}){}", split.stem, n, split.extension ? "." + *split.extension : std::string());
        const fs::path path = folder / candidate;
        if (path.parent_path() != folder) return std::nullopt;
        std::error_code error;
        // The reserved set covers names whose files are not on disk yet. The link itself is
        // examined, not its target, so a dangling link also counts as taken.
        if (reserved_.contains(path) || fs::exists(fs::symlink_status(path, error))) continue;
        reserved_.insert(path);
        return path;
    }
    return std::nullopt;
}

// Only forgets the reservation and leaves the disk alone. A finished file still keeps its name
// taken, since choosing also looks at the disk.
void DownloadNameReservations::release(const fs::path& path) {
    const std::scoped_lock lock(mutex_);
    reserved_.erase(path);
}

}  // namespace zelvo::browser
