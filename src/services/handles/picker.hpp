#pragma once
// The shared file and folder pickers. Apps let the user choose files and folders only
// through the system's open dialog, and every path that comes back is checked before the
// app keeps it or hands the interface an identifier for it. Also the two path-safety
// functions the apps use to place a stored relative path under a chosen folder.
//
// Paths are this machine's: absolute means starting with "/", and folders are compared
// component by component, case-sensitively, as the file system compares them. Nothing here
// keeps state; the protected system folders are read from the environment at every check.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "core/json_table.hpp"
#include "core/message.hpp"
#include "platform/dialogs.hpp"
#include "platform/environment.hpp"
#include "services/app_work/app_id.hpp"
#include "services/handles/handles.hpp"

namespace zelvo::hub {
class AppHandle;
class Runtime;
}  // namespace zelvo::hub

namespace zelvo::apps {

// At most this many items get identifiers at once, and an app works with at most this many
// base folders.
inline constexpr std::uint64_t max_picked_items = 512;
inline constexpr std::uint64_t max_base_folders = 16;
// A path segment has at most this many characters (Unicode scalar values).
inline constexpr std::size_t max_segment_characters = 255;

// The code of the refusal a page answers by saying nothing: the user closed the dialog
// without choosing.
inline constexpr std::string_view nothing_selected_code = "nothing-selected";

struct PickerError {
    enum class Code : std::uint8_t {
        NothingSelected,
        TooManyItems,    // count, maximum
        TooManyFolders,  // count, maximum
        NotAbsolute,
        DotComponent,
        ControlCharacter,  // in a name; a NUL byte would end the name the system reads
        ItemUnavailable,
        SystemFolder,       // a Windows system folder named by the environment
        LinuxSystemFolder,  // one of this system's own (/proc, /dev, /usr, ...)
        OutsideAuthorizedFolders,
        Failed,  // detail: why, for logs only
    };
    Code code = Code::Failed;
    std::uint64_t count = 0;  // carried, shown nowhere
    std::uint64_t maximum = 0;
    std::string detail{};

    // Every Failed shows the same message, whatever its detail.
    [[nodiscard]] Message message() const;
    // The code a page tells a dialog closed without a choice by (NothingSelected), so it says
    // nothing then; empty for the other refusals.
    [[nodiscard]] std::string_view refusal_code() const;
    friend bool operator==(const PickerError&, const PickerError&) = default;
};

// The answer of the commands that hand out identifiers for picked items.
struct PickedItems {
    std::vector<std::string> tokens{};  // handle-store identifiers, in the order of the items
    std::vector<std::string> labels{};  // path_display_name of each item
    std::uint64_t revision = 0;         // the app's selection generation at issue
    friend bool operator==(const PickedItems&, const PickedItems&) = default;
};
constexpr auto json_record(json::For<PickedItems>) {
    using json::field;
    return json::record("PickedItems", field("tokens", &PickedItems::tokens), field("labels", &PickedItems::labels),
                        field("revision", &PickedItems::revision));
}

// Shows the dialog on the runtime's blocking pool and waits for it. Answers the chosen
// paths sorted by their components and without repeats, each checked with
// check_picked_path; the first bad path refuses the whole choice. Entries the dialog gives
// only as URLs are dropped, so the list may be empty. A cancelled dialog is
// NothingSelected; a dialog that failed or ended without an answer, or no dialogs at all
// (null), is Failed.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, PickerError> pick_files(
    hub::Runtime& runtime, std::shared_ptr<platform::Dialogs> dialogs, platform::OpenDialogRequest request,
    const platform::Environment& environment);
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, PickerError> pick_folders(
    hub::Runtime& runtime, std::shared_ptr<platform::Dialogs> dialogs, platform::OpenDialogRequest request,
    const platform::Environment& environment);

// The dialogs of the app's host: none under a host without dialogs.
[[nodiscard]] std::shared_ptr<platform::Dialogs> host_dialogs(const hub::AppHandle& app);

// What a one-file dialog (open or save) of the app's host ended with, shown on the app's
// blocking pool and waited for: the chosen entry, or nothing when the user cancelled. Failed
// (detail: why) when the host has no dialogs, the dialog failed, or its job did not end
// normally.
using ShowEntry = std::function<platform::FileDialogAnswer(platform::Dialogs&)>;
[[nodiscard]] std::expected<std::optional<platform::DialogEntry>, PickerError> show_file_in_host_dialog(
    const hub::AppHandle& app, ShowEntry show);

enum class PickedKind : std::uint8_t { Files, Folders };
// pick_files or pick_folders with the dialogs of the app's host (none, as under a host
// without dialogs, is Failed) on the app's runtime.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, PickerError> pick_in_host_dialog(
    const hub::AppHandle& app, PickedKind kind, const platform::Environment& environment,
    platform::OpenDialogRequest request = {});

// The pick of a command bound with hub::Bound::pick: the host's dialog of `kind` with the
// default request, checked against the environment of the bound object of type State.
template <class State>
constexpr auto in_host_dialog(PickedKind kind) {
    return [kind](const auto& call, const auto&... objects) {
        const State& state = std::get<const State&>(std::tie(objects...));
        return pick_in_host_dialog(call.app(), kind, state.environment());
    };
}

// Whether path lies in a folder no app may use: the Windows system folders named by
// SystemRoot, windir, ProgramFiles, ProgramFiles(x86) and ProgramData when they are set,
// and this system's /proc, /sys, /dev, /boot, /etc, /usr, /bin, /sbin and every top-level
// /lib* folder.
[[nodiscard]] bool is_protected_system_path(const std::filesystem::path& path,
                                            const platform::Environment& environment);

// NotAbsolute, DotComponent (a ".." anywhere), ControlCharacter, LinuxSystemFolder or
// SystemFolder.
[[nodiscard]] std::expected<void, PickerError> check_picked_path(const std::filesystem::path& path,
                                                                 const platform::Environment& environment);

// Chosen base folders: 1 to 16, each a checked path of an existing folder (a file, a
// missing path or one that cannot be examined is ItemUnavailable). Sorted, without repeats.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, PickerError> validate_picked_roots(
    std::vector<std::filesystem::path> paths, const platform::Environment& environment);

// Identifiers for 1 to 512 picked items, each a checked path inside one of the app's
// authorized folders, issued for 30 minutes in the app's current selection. A handle-store
// failure is Failed; identifiers issued before it stay until they expire. The items are
// not sorted again.
[[nodiscard]] std::expected<PickedItems, PickerError> issue_picked_file_handles(
    HandleStore& store, app_work::AppId app, HandleKind kind, std::span<const std::filesystem::path> authorized_folders,
    std::vector<std::filesystem::path> items, const platform::Environment& environment);

// True when path equals one of the absolute roots or lies below one, by lexically
// normalised components (a trailing separator does not matter; links are not resolved).
[[nodiscard]] bool roots_contain_path(std::span<const std::filesystem::path> roots, const std::filesystem::path& path);

enum class PathSegmentProblem : std::uint8_t {
    Empty,             // "" or "."
    ParentDirectory,   // ".."
    ControlCharacter,  // C0 (NUL included), DEL, C1: "..\0" would reach the system as ".."
    DriveOrStream,     // contains ":"
    ReservedName,      // CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT with ¹ ² ³, before any extension
    TrailingDotOrSpace,
    TooLong,  // more than max_segment_characters
};

// One segment of a stored relative path, judged by the Windows rules since records travel
// between machines. Checks in this order: Empty, ParentDirectory, ControlCharacter, TooLong,
// DriveOrStream, TrailingDotOrSpace, ReservedName. Other characters are not judged here.
[[nodiscard]] std::expected<void, PathSegmentProblem> check_path_segment(std::string_view segment);

// root joined with a stored relative path ("\" and "/" both separate). Every segment is
// checked, empty ones included (a leading, trailing or doubled separator), and the result
// must lie strictly below root.
[[nodiscard]] std::expected<std::filesystem::path, PathSegmentProblem> join_relative_path(
    const std::filesystem::path& root, std::string_view relative);

}  // namespace zelvo::apps
