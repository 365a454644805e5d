#include "core/paths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <optional>
#include <vector>

#include <locale.h>
#include <sys/stat.h>

#include "core/file_ops.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo {
namespace {

bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

bool is_verbatim(PathPrefixKind kind) {
    return kind == PathPrefixKind::Verbatim || kind == PathPrefixKind::VerbatimUnc ||
           kind == PathPrefixKind::VerbatimDrive;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_drive(std::string_view text) { return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':'; }

// The text up to the next separator (the component) and the length it takes.
std::size_t component_length(std::string_view text, bool verbatim) {
    const auto end = std::find_if(text.begin(), text.end(), [&](char c) { return is_separator(c, verbatim); });
    return static_cast<std::size_t>(end - text.begin());
}

// "\\server\share" after its two leading separators: server, then share. The share is
// optional only in the verbatim form.
std::size_t server_and_share_length(std::string_view text, bool verbatim) {
    const std::size_t server = component_length(text, verbatim);
    if (server == text.size()) return server;
    const std::size_t share = component_length(text.substr(server + 1), verbatim);
    return share == 0 ? server : server + 1 + share;
}

PathPrefix verbatim_prefix(std::string_view after) {  // after "\\?\"
    constexpr std::string_view unc = "UNC\\";
    if (after.starts_with(unc))
        return {PathPrefixKind::VerbatimUnc, 8 + server_and_share_length(after.substr(unc.size()), true)};
    // Only an exact drive counts: "\\?\C:" alone or followed by "\".
    if (starts_with_drive(after) && (after.size() == 2 || after[2] == '\\')) return {PathPrefixKind::VerbatimDrive, 6};
    return {PathPrefixKind::Verbatim, 4 + component_length(after, true)};
}

// Upper case of one UTF-16 unit the way Windows compares names; ASCII only when the
// C library has no Unicode locale.
char16_t upper_unit(char16_t unit) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (unicode == locale_t{}) return unit < 0x80 ? static_cast<char16_t>(ascii_upper(static_cast<char>(unit))) : unit;
    return static_cast<char16_t>(::towupper_l(unit, unicode));
}

}  // namespace

PathPrefix path_prefix(std::string_view path) {
    const bool double_separator = path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false);
    if (!double_separator) {
        if (starts_with_drive(path)) return {PathPrefixKind::Drive, 2};
        return {};
    }
    if (path.starts_with("\\\\?\\")) return verbatim_prefix(path.substr(4));
    const std::string_view after = path.substr(2);
    if (after.size() >= 2 && after[0] == '.' && is_separator(after[1], false))
        return {PathPrefixKind::Device, 4 + component_length(after.substr(2), false)};
    const std::size_t server = component_length(after, false);
    const std::size_t length = server_and_share_length(after, false);
    if (server == 0 || length == server) return {};  // "\\" with no server or no share
    return {PathPrefixKind::Unc, 2 + length};
}

std::vector<std::string> path_component_strings(std::string_view path) {
    std::vector<std::string> components;
    const PathPrefix prefix = path_prefix(path);
    const bool verbatim = is_verbatim(prefix.kind);
    if (prefix.length > 0) components.push_back(utf8_lossy(path.substr(0, prefix.length)));
    std::string_view rest = path.substr(prefix.length);

    if (!rest.empty() && is_separator(rest[0], verbatim)) {
        components.emplace_back("\\");
        rest.remove_prefix(1);
    } else if (prefix.kind == PathPrefixKind::Unc || prefix.kind == PathPrefixKind::Device) {
        components.emplace_back("\\");  // a share or a device is always rooted
    } else if (prefix.kind == PathPrefixKind::None && rest.starts_with('.') &&
               (rest.size() == 1 || is_separator(rest[1], verbatim))) {
        components.emplace_back(".");
        rest.remove_prefix(1);
    }

    while (!rest.empty()) {
        const std::size_t length = component_length(rest, verbatim);
        const std::string_view name = rest.substr(0, length);
        rest.remove_prefix(std::min(length + 1, rest.size()));
        if (name.empty() || (name == "." && !verbatim)) continue;
        components.push_back(utf8_lossy(name));
    }
    return components;
}

bool is_reserved_device_name(std::string_view name) {
    std::string_view base = name.substr(0, std::min(name.find('.'), name.find(':')));
    while (base.ends_with(' ')) base.remove_suffix(1);
    std::string upper;
    for (const char c : base) upper += ascii_upper(c);
    constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::ranges::find(plain, upper) != plain.end()) return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(upper).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

bool has_trailing_dot_or_space(std::string_view name) { return name.ends_with('.') || name.ends_with(' '); }

std::expected<void, SegmentProblem> check_path_segment(std::string_view segment) {
    if (segment.empty()) return std::unexpected(SegmentProblem::Empty);
    if (segment == ".") return std::unexpected(SegmentProblem::CurrentFolder);
    if (segment == "..") return std::unexpected(SegmentProblem::ParentFolder);
    if (segment.find_first_of("/\\") != std::string_view::npos) return std::unexpected(SegmentProblem::Separator);
    if (contains_control_character(segment)) return std::unexpected(SegmentProblem::ControlCharacter);
    if (segment.find(':') != std::string_view::npos) return std::unexpected(SegmentProblem::Colon);
    if (is_reserved_device_name(segment)) return std::unexpected(SegmentProblem::ReservedName);
    if (has_trailing_dot_or_space(segment)) return std::unexpected(SegmentProblem::TrailingDotOrSpace);
    return {};
}

bool names_collide(std::string_view a, std::string_view b) {
    const std::u16string left = utf8_to_utf16_lossy(a);
    const std::u16string right = utf8_to_utf16_lossy(b);
    return std::ranges::equal(left, right, [](char16_t x, char16_t y) { return upper_unit(x) == upper_unit(y); });
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

namespace {

// Lexically normalised components without "." and the empty name of a trailing "/".
std::vector<std::filesystem::path> normal_components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.lexically_normal())
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

}  // namespace

bool has_control_character(const std::filesystem::path& path) {
    const std::string& text = path.native();
    return contains_control_character(text) && remove_control_characters(text, U"\t\n") != text;
}

namespace {

// The normalised names of path below root, when it is within; none otherwise.
std::optional<std::vector<std::filesystem::path>> names_below(const std::filesystem::path& root,
                                                              const std::filesystem::path& path) {
    // An empty root names no folder, so it holds nothing (not every path).
    if (root.empty() || has_control_character(root) || has_control_character(path)) return std::nullopt;
    const auto root_parts = normal_components(root);
    auto path_parts = normal_components(path);
    if (path_parts.size() < root_parts.size()) return std::nullopt;
    if (!std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) return std::nullopt;
    path_parts.erase(path_parts.begin(), path_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
    // A relative path keeps leading ".." after normalising; those climb out of the root.
    if (std::ranges::any_of(path_parts, [](const std::filesystem::path& part) { return part == ".."; }))
        return std::nullopt;
    return path_parts;
}

// Whether normalising leaves the text as it is: no "." or ".." name, no doubled or trailing "/".
bool is_plainly_spelt(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '/') text.remove_prefix(1);
    for (;;) {
        const std::size_t length = std::min(text.find('/'), text.size());
        const std::string_view name = text.substr(0, length);
        if (name.empty() || name == "." || name == "..") return false;
        if (length == text.size()) return true;
        text.remove_prefix(length + 1);
    }
}

// Whether root and path can be compared as text: both plainly spelt, no control character.
bool both_plainly_spelt(const std::filesystem::path& root, const std::filesystem::path& path) {
    return is_plainly_spelt(root.native()) && is_plainly_spelt(path.native()) && !has_control_character(root) &&
           !has_control_character(path);
}

// path_below of a root and path both plainly spelt, found as text: the part after the root and
// its "/" (the names compare equal exactly when their text does).
std::optional<std::string_view> plain_text_below(std::string_view root, std::string_view path) {
    if (path == root) return std::string_view();
    if (path.size() <= root.size() || !path.starts_with(root) || path[root.size()] != '/') return std::nullopt;
    return path.substr(root.size() + 1);
}

}  // namespace

bool path_is_within(const std::filesystem::path& root, const std::filesystem::path& path) {
    if (both_plainly_spelt(root, path)) return plain_text_below(root.native(), path.native()).has_value();
    return names_below(root, path).has_value();
}

std::optional<std::filesystem::path> path_below(const std::filesystem::path& root, const std::filesystem::path& path) {
    if (both_plainly_spelt(root, path)) {
        const auto below = plain_text_below(root.native(), path.native());
        if (!below) return std::nullopt;
        return std::filesystem::path(*below);
    }
    const auto names = names_below(root, path);
    if (!names) return std::nullopt;
    std::filesystem::path relative;
    for (const std::filesystem::path& name : *names) relative /= name;
    return relative;
}

std::string path_display_name(const std::filesystem::path& path) {
    const std::string& text = path.native();
    std::string_view last;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t length = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, length);
        rest.remove_prefix(std::min(length + 1, rest.size()));
        if (!name.empty() && name != ".") last = name;
    }
    if (last.empty() || last == "..") return utf8_lossy(text);
    return utf8_lossy(last);
}

std::expected<void, std::error_code> move_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto renamed = file_ops::rename_replacing(from, to);
    if (renamed || renamed.error() != std::errc::cross_device_link) return renamed;

    const std::filesystem::path folder = file_ops::parent_or_current(to);
    const auto staging_name = [&](std::uint64_t counter) {
        return (folder / file_ops::staging_name(to.filename().native(), counter)).native();
    };
    const std::filesystem::path staging = TRY(file_ops::copy_file(from, staging_name));
    if (auto renamed_copy = file_ops::rename_replacing(staging, to); !renamed_copy) {
        (void)file_ops::remove_file(staging);  // the rename's error is what the caller needs
        return renamed_copy;
    }
    // The source goes only once the new name is durable: a crash in between must leave
    // two copies, never none.
    if (!file_ops::sync_folder(folder)) return {};
    (void)file_ops::remove_file(from);  // a source that cannot be deleted stays; the move is done
    return {};
}

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
    if (normal.has_relative_path() && normal.has_parent_path())
        TRY_VOID(file_ops::create_folders(normal.parent_path()));
    return file_ops::create_folder(normal, 0700);
}

std::expected<void, std::error_code> restrict_to_owner(const std::filesystem::path& folder) {
    constexpr mode_t group_and_other = 077;
    if (file_ops::has_nul_byte(folder)) return std::unexpected(file_ops::errno_code(EINVAL));
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::unexpected(file_ops::errno_code(errno));
    if ((status.st_mode & group_and_other) == 0) return {};
    if (::chmod(folder.c_str(), status.st_mode & 07777 & ~group_and_other) != 0)
        return std::unexpected(file_ops::errno_code(errno));
    return {};
}

std::expected<std::optional<std::filesystem::path>, std::error_code> has_reparse_point_between(
    const std::filesystem::path& root, const std::filesystem::path& path) {
    const std::filesystem::path below = path.is_absolute() ? path.lexically_relative(root) : path;
    std::filesystem::path current = root;
    const auto is_link = [](const std::filesystem::path& at) -> std::expected<bool, std::error_code> {
        if (file_ops::has_nul_byte(at)) return std::unexpected(file_ops::errno_code(EINVAL));
        struct stat status {};
        if (::lstat(at.c_str(), &status) == 0) return S_ISLNK(status.st_mode);
        if (errno == ENOENT) return false;
        return std::unexpected(file_ops::errno_code(errno));
    };
    if (TRY(is_link(current))) return current;
    for (const auto& component : below) {
        if (component.empty() || component == ".") continue;
        current /= component;
        if (TRY(is_link(current))) return current;
    }
    return std::nullopt;
}

}  // namespace zelvo
