#pragma once
// Path rules. Records and archives travel between machines, so names and relative paths
// are judged by the Windows rules even here; the paths this program opens at run time are
// Linux paths ("absolute" means starting with "/").
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvo {

// ---- Windows path grammar, on UTF-8 text ----

enum class PathPrefixKind {
    None,
    Drive,          // C:
    Unc,            // \\server\share
    Device,         // \\.\COM1
    Verbatim,       // \\?\anything
    VerbatimUnc,    // \\?\UNC\server\share
    VerbatimDrive,  // \\?\C:
};

struct PathPrefix {
    PathPrefixKind kind = PathPrefixKind::None;
    std::size_t length = 0;  // bytes of the path the prefix takes, as written
    friend bool operator==(const PathPrefix&, const PathPrefix&) = default;
};

// "\" and "/" both separate, except after "\\?\", where only "\" does (Windows takes
// such paths verbatim).
[[nodiscard]] PathPrefix path_prefix(std::string_view path);

// The path's components by the Windows rules, as texts in order: the prefix as written,
// the root as "\", a leading "." as ".", ".." as "..", names as text (ill-formed UTF-8
// becomes U+FFFD). Repeated separators and inner "." are dropped; ".." is not resolved.
// A UNC or device prefix implies a root even when none is written.
[[nodiscard]] std::vector<std::string> path_component_strings(std::string_view path);

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and COM/LPT with ¹ ² ³, in any case, alone or
// before an extension ("nul.txt", "Com1.tar.gz"); Windows ignores spaces before the dot.
[[nodiscard]] bool is_reserved_device_name(std::string_view name);
// Windows drops trailing dots and spaces, so "a." and "a " name the file "a".
[[nodiscard]] bool has_trailing_dot_or_space(std::string_view name);

// Why a text cannot be one segment of a relative path, checked in this order.
enum class SegmentProblem {
    Empty,
    CurrentFolder,       // "."
    ParentFolder,        // ".."
    Separator,           // "/" or "\"
    ControlCharacter,    // C0, DEL, C1
    Colon,               // "C:" is a drive and "a:b" an alternate data stream on Windows
    ReservedName,        // see is_reserved_device_name
    TrailingDotOrSpace,  // see has_trailing_dot_or_space
};

[[nodiscard]] std::expected<void, SegmentProblem> check_path_segment(std::string_view segment);

// Whether two file names would name the same file on Windows, which ignores case (simple
// upper-case mapping of each UTF-16 unit). Names here stay case-sensitive; use this to
// refuse a pair of names that could not both exist after travelling to Windows.
[[nodiscard]] bool names_collide(std::string_view a, std::string_view b);

// ---- Linux paths at run time ----

[[nodiscard]] bool is_absolute_path(std::string_view path);

// True when a name of the path holds a control character (C0 with NUL, DEL, C1) other than a
// tab or a line break, which a person's own folders may hold (any file manager names one so).
// Every check of a path on this machine refuses such names: the kernel reads a name only up to
// its first NUL byte, so "..\0" would open "..". Names that come from elsewhere to be made
// here (check_path_segment) refuse tabs and line breaks too: they cannot travel to Windows.
[[nodiscard]] bool has_control_character(const std::filesystem::path& path);

// True when path is root or lies below it, comparing the lexically normalised components
// exactly (case-sensitive). Links are not resolved; a relative path is never within an
// absolute root, nor the other way round; a path or root with a control character in a name
// is never within.
[[nodiscard]] bool path_is_within(const std::filesystem::path& root, const std::filesystem::path& path);
// The part of path below root when path_is_within(root, path), its normalised names joined
// ("" for root itself); none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> path_below(const std::filesystem::path& root,
                                                              const std::filesystem::path& path);

// A label for the interface: the last name of the path ("/a/b.txt" and "/a/b/" give
// "b.txt" and "b"), or the whole path when it ends in no name ("/", ".", "a/.."); as text,
// ill-formed UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string path_display_name(const std::filesystem::path& path);

// Moves a file, replacing an existing file at `to`. A rename when both are on one file
// system; across file systems a copy of a regular file created exclusively, without
// following a link, under "<parent of to>/.<name of to>.zelvo-parcial-<pid>-<counter>" (with
// the source's permission bits less the umask, never set-user-ID or set-group-ID), flushed
// and renamed over `to`, then the source is deleted. The staging copy is never left behind;
// a source that cannot be deleted stays where it is and the move still succeeds. Fails with
// the failing step's error.
[[nodiscard]] std::expected<void, std::error_code> move_path(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// Creates folder and its missing parents. The folder itself is made readable by this account
// alone (0700); its parents get what the umask gives.
[[nodiscard]] std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder);

// Takes every group and other permission bit from an existing folder (links followed).
[[nodiscard]] std::expected<void, std::error_code> restrict_to_owner(const std::filesystem::path& folder);

// Whether anything on the way from root down to path is a link (what Windows calls a reparse
// point), looking at root, then each further component of path below it, one at a time, with
// lstat (never following a link). The first link met, or nothing when there is none; a
// component that does not exist is passed over; a component whose own attributes cannot be
// read fails with the system's error. path is root itself, a path below it, or a relative
// path taken below it.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::error_code> has_reparse_point_between(
    const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace zelvo
