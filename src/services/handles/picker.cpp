/*
 * Shows the file and folder dialogs, checks the paths that come back and exchanges them for handle
 * store identifiers. A pick runs its dialog on the blocking pool while the caller waits, then
 * sorts the paths, drops repeats and refuses the whole pick if one path fails check_picked_path.
 * Chosen folders can be validated as roots, and chosen items must lie inside such roots before
 * identifiers are issued for them. The segment functions at the end build a path under a root from
 * relative text, one checked name at a time. No state is kept here; identifiers live in the
 * HandleStore that is passed in.
 */
#include "services/handles/picker.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <future>

#include <nlohmann/json.hpp>

#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "hub/app_handle.hpp"
#include "hub/host.hpp"
#include "hub/runtime.hpp"

namespace zelvo::apps {
namespace {

using Code = PickerError::Code;

// Read from the environment because Windows and its program folders need not be on drive C. Two
// variables naming the same folder do no harm, as one match is enough.
constexpr std::array<std::string_view, 5> system_folder_variables = {
    "SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramData",
};
// Roots of whole trees. The library folders are missing here because is_library_folder matches
// them by prefix.
constexpr std::array<std::string_view, 8> system_folders = {
    "/proc", "/sys", "/dev", "/boot", "/etc", "/usr", "/bin", "/sbin",
};

// Returning std::unexpected instead of a full std::expected lets the same helper serve functions
// with different value types.
std::unexpected<PickerError> refuse(Code code) { return std::unexpected(PickerError{.code = code}); }
std::unexpected<PickerError> failed(std::string detail) {
    return std::unexpected(PickerError{.code = Code::Failed, .detail = std::move(detail)});
}

// The names of a path as one compares them: repeated and trailing separators and inner
// "." say nothing, so "/m/a/" and "/m//./a" are "/m/a".
std::vector<std::string> comparison_names(const std::filesystem::path& path) {
    // Iterating "/m/a/" gives "/", "m", "a" and an empty last part, which is skipped. The leading
    // "/" is kept, so "/m" and the relative "m" stay different; ".." is kept as well.
    std::vector<std::string> names;
    for (const auto& part : path)
        if (!part.empty() && part != ".") names.push_back(part.native());
    return names;
}

// By components, each compared by its text, case-sensitively; of equal paths the first
// given stays.
void sort_distinct(std::vector<std::filesystem::path>& paths) {
    std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> keyed;
    keyed.reserve(paths.size());
    // std::move is only a cast here; the path is moved when the pair is built, after
    // comparison_names has read it.
    for (auto& path : paths) keyed.emplace_back(comparison_names(path), std::move(path));
    // Comparing by components keeps a folder next to its contents: "/a", "/a/b", "/a-b". As plain
    // text "/a-b" would come before "/a/b", because "-" sorts before "/". The sort must be stable
    // and come before unique, which keeps the first of each run of neighbours with equal names.
    std::ranges::stable_sort(keyed, {}, &decltype(keyed)::value_type::first);
    const auto repeats = std::ranges::unique(keyed, {}, &decltype(keyed)::value_type::first);
    keyed.erase(repeats.begin(), repeats.end());
    // The elements were moved from above, so they are discarded before the vector is filled again.
    paths.clear();
    for (auto& [names, path] : keyed) paths.push_back(std::move(path));
}

// /lib, /lib64, /lib32, /libx32 and their kin: whatever the system keeps its libraries in.
bool is_library_folder(const std::filesystem::path& path) {
    // Normalising first resolves inner ".." parts, so "/x/../lib64/y" is seen as "/lib64/y". Only
    // the first name under the root counts: "/lib64/y" matches, "/home/lib" does not.
    const std::filesystem::path normal = path.lexically_normal();
    auto part = normal.begin();
    if (part == normal.end() || *part != "/") return false;
    ++part;
    return part != normal.end() && part->native().starts_with("lib");
}

// `show` with `dialogs` on the runtime's blocking pool, waited for: what the user chose, or
// nothing when they cancelled; Failed when there are no dialogs or the dialog or its job failed.
template <class Chosen>
std::expected<std::optional<Chosen>, PickerError> show_dialog(
    hub::Runtime& runtime, std::shared_ptr<platform::Dialogs> dialogs,
    std::function<std::expected<std::optional<Chosen>, std::string>(platform::Dialogs&)> show) {
    if (!dialogs) return failed("no dialogs to show");
    // The job owns the dialogs and the callable, so it holds no reference to this function's
    // locals.
    auto pending =
        runtime.spawn_blocking([dialogs = std::move(dialogs), show = std::move(show)] { return show(*dialogs); });
    std::expected<std::optional<Chosen>, std::string> answer;
    try {
        // Blocks the calling thread until the job ends, and rethrows here whatever the job threw.
        answer = pending.get();
    } catch (const std::exception& ended) {  // the job failed, or was dropped without running
        return failed(ended.what());
    } catch (...) {
        return failed("the work failed without a description");
    }
    if (!answer) return failed(std::move(answer).error());
    // An empty optional is passed on as a cancelled dialog, not as an error; each caller decides
    // what cancelling means.
    return std::move(*answer);
}

std::expected<std::vector<std::filesystem::path>, PickerError> pick(hub::Runtime& runtime,
                                                                    std::shared_ptr<platform::Dialogs> dialogs,
                                                                    platform::OpenDialogRequest request,
                                                                    const platform::Environment& environment,
                                                                    PickedKind kind) {
    // The type is spelled out because it cannot be deduced from a lambda. Once it is given, the
    // lambda converts to the std::function parameter.
    auto chosen = TRY(show_dialog<std::vector<platform::DialogEntry>>(
        runtime, std::move(dialogs), [request = std::move(request), kind](platform::Dialogs& shown) {
            return kind == PickedKind::Files ? shown.choose_files(request) : shown.choose_folders(request);
        }));
    if (!chosen) return refuse(Code::NothingSelected);

    // Entries that hold something other than a path are left out, so the list can be shorter than
    // the choice or even empty. NothingSelected is answered here only for a cancelled dialog.
    std::vector<std::filesystem::path> paths;
    for (auto& entry : *chosen)
        if (auto* path = std::get_if<std::filesystem::path>(&entry)) paths.push_back(std::move(*path));
    // Sorting before the checks means that, with several bad paths, the first in sorted order
    // decides which error is returned.
    sort_distinct(paths);
    for (const auto& path : paths)
        if (auto checked = check_picked_path(path, environment); !checked) return std::unexpected(checked.error());
    return paths;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Folds A to Z only and leaves other bytes alone, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The core's device names, and COM0 and LPT0, which Windows reserves as well.
bool is_reserved_name(std::string_view segment) {
    if (is_reserved_device_name(segment)) return true;
    // The extension does not count: "com0.txt" has the base "com0" and is reserved, while "COM01"
    // is too long to match. Without a dot, find gives npos and substr keeps the whole segment.
    const std::string_view base = segment.substr(0, segment.find('.'));
    return base.size() == 4 && base[3] == '0' &&
           (ascii_iequals(base.substr(0, 3), "COM") || ascii_iequals(base.substr(0, 3), "LPT"));
}

bool is_linux_system_path(const std::filesystem::path& path) {
    // Nothing here asks which system is running; is_protected_system_path and check_picked_path
    // apply both the Linux and the Windows test everywhere.
    const std::vector<std::filesystem::path> roots(system_folders.begin(), system_folders.end());
    return roots_contain_path(roots, path) || is_library_folder(path);
}

bool is_windows_system_path(const std::filesystem::path& path, const platform::Environment& environment) {
    // Variables that are unset or empty add no root. If none is set the list stays empty and no
    // path matches, as one expects on Linux.
    std::vector<std::filesystem::path> roots;
    for (const std::string_view variable : system_folder_variables)
        if (auto value = environment.get(variable); value && !value->empty()) roots.emplace_back(std::move(*value));
    return roots_contain_path(roots, path);
}

}  // namespace

// The text shows the limit, but neither the count that exceeded it nor the detail of a failed
// dialog; those stay in the error for the caller.
Message PickerError::message() const {
    switch (code) {
        case Code::NothingSelected: return Message::key("backend.shared.picker.nothingWasSelected");
        case Code::TooManyItems:
            return Message::key("backend.shared.picker.selectMaximumOfItems", {{"maximum", std::to_string(maximum)}});
        case Code::TooManyFolders:
            return Message::key("backend.shared.picker.thisAppWorksWith", {{"maximum", std::to_string(maximum)}});
        // Three ways for a path to be malformed share one text, though the code still tells them
        // apart.
        case Code::NotAbsolute:
        case Code::DotComponent:
        case Code::ControlCharacter: return Message::key("backend.shared.picker.oneOfSelectedPaths");
        case Code::ItemUnavailable: return Message::key("backend.shared.picker.oneOfSelectedItems");
        case Code::SystemFolder: return Message::key("backend.shared.picker.windowsSystemFoldersAre");
        case Code::LinuxSystemFolder: return Message::key("backend.shared.picker.systemFoldersAreNot");
        case Code::OutsideAuthorizedFolders: return Message::key("backend.shared.picker.thisItemIsOutside");
        case Code::Failed: return Message::key("backend.shared.picker.windowsDialogEndedWithout");
    }
    return Message::key("backend.shared.picker.windowsDialogEndedWithout");
}

std::string_view PickerError::refusal_code() const {
    // Cancelling is the only outcome with a code of its own; every other error gives an empty
    // view.
    return code == Code::NothingSelected ? nothing_selected_code : std::string_view();
}

std::expected<std::vector<std::filesystem::path>, PickerError> pick_files(hub::Runtime& runtime,
                                                                          std::shared_ptr<platform::Dialogs> dialogs,
                                                                          platform::OpenDialogRequest request,
                                                                          const platform::Environment& environment) {
    return pick(runtime, std::move(dialogs), std::move(request), environment, PickedKind::Files);
}

std::expected<std::vector<std::filesystem::path>, PickerError> pick_folders(hub::Runtime& runtime,
                                                                            std::shared_ptr<platform::Dialogs> dialogs,
                                                                            platform::OpenDialogRequest request,
                                                                            const platform::Environment& environment) {
    return pick(runtime, std::move(dialogs), std::move(request), environment, PickedKind::Folders);
}

std::shared_ptr<platform::Dialogs> host_dialogs(const hub::AppHandle& app) {
    hub::Host* host = app.host();
    // A null result is allowed: show_dialog answers it with Failed.
    return host != nullptr ? host->dialogs() : nullptr;
}

std::expected<std::optional<platform::DialogEntry>, PickerError> show_file_in_host_dialog(const hub::AppHandle& app,
                                                                                          ShowEntry show) {
    // The value type is deduced from ShowEntry, which works because it already is a std::function
    // of the expected form.
    return show_dialog(app.runtime(), host_dialogs(app), std::move(show));
}

std::expected<std::vector<std::filesystem::path>, PickerError> pick_in_host_dialog(
    const hub::AppHandle& app, PickedKind kind, const platform::Environment& environment,
    platform::OpenDialogRequest request) {
    return pick(app.runtime(), host_dialogs(app), std::move(request), environment, kind);
}

bool is_protected_system_path(const std::filesystem::path& path, const platform::Environment& environment) {
    // Both tests answer false for a relative path, so false says something about system folders
    // only when the path is absolute.
    return is_linux_system_path(path) || is_windows_system_path(path, environment);
}

std::expected<void, PickerError> check_picked_path(const std::filesystem::path& path,
                                                   const platform::Environment& environment) {
    // Comes first because the system folder tests below do not match relative paths and would let
    // one through.
    if (!is_absolute_path(path.native())) return refuse(Code::NotAbsolute);
    // A path such as "/home/../etc" does not begin with the names of the folder it reaches.
    // Refusing ".." here means that the tests by root below never have to deal with one.
    if (std::ranges::any_of(path, [](const std::filesystem::path& part) { return part == ".."; }))
        return refuse(Code::DotComponent);
    if (has_control_character(path)) return refuse(Code::ControlCharacter);
    if (is_linux_system_path(path)) return refuse(Code::LinuxSystemFolder);
    if (is_windows_system_path(path, environment)) return refuse(Code::SystemFolder);
    return {};
}

std::expected<std::vector<std::filesystem::path>, PickerError> validate_picked_roots(
    std::vector<std::filesystem::path> paths, const platform::Environment& environment) {
    if (paths.empty()) return refuse(Code::NothingSelected);
    // Counted before repeats are removed, so a folder given twice counts twice towards the limit.
    if (paths.size() > max_base_folders)
        return std::unexpected(
            PickerError{.code = Code::TooManyFolders, .count = paths.size(), .maximum = max_base_folders});
    for (const auto& path : paths) {
        if (auto checked = check_picked_path(path, environment); !checked) return std::unexpected(checked.error());
        std::error_code unreadable;
        // The overload with an error code does not throw. A missing folder, an unreadable one and
        // a plain file all give false and so the same refusal. It runs after check_picked_path, so
        // a refused path is never looked up on disk.
        if (!std::filesystem::is_directory(path, unreadable)) return refuse(Code::ItemUnavailable);
    }
    sort_distinct(paths);
    return paths;
}

std::expected<PickedItems, PickerError> issue_picked_file_handles(
    HandleStore& store, app_work::AppId app, HandleKind kind, std::span<const std::filesystem::path> authorized_folders,
    std::vector<std::filesystem::path> items, const platform::Environment& environment) {
    if (items.empty()) return refuse(Code::NothingSelected);
    if (items.size() > max_picked_items)
        return std::unexpected(
            PickerError{.code = Code::TooManyItems, .count = items.size(), .maximum = max_picked_items});
    // Every item is checked before the first identifier is issued, so a refused item leaves
    // nothing in the store. With no authorised folders every item is outside.
    for (const auto& item : items) {
        if (auto checked = check_picked_path(item, environment); !checked) return std::unexpected(checked.error());
        if (!roots_contain_path(authorized_folders, item)) return refuse(Code::OutsideAuthorizedFolders);
    }
    // The revision handed back with the tokens is the app's generation, read before the first of
    // them is issued.
    const auto generation = store.current_generation(app);
    if (!generation) return failed(generation.error().text());

    PickedItems picked{.revision = *generation};
    picked.tokens.reserve(items.size());
    picked.labels.reserve(items.size());
    for (auto& item : items) {
        // The label must be taken before the path is moved into the store. Tokens and labels are
        // filled in step, so the same index in both means the same item. Repeated items are not
        // merged; each gets its own token.
        picked.labels.push_back(path_display_name(item));
        auto token = store.issue(app, kind, std::move(item), handle_lifetime_ms);
        if (!token) return failed(token.error().text());
        picked.tokens.push_back(std::move(*token));
    }
    return picked;
}

bool roots_contain_path(std::span<const std::filesystem::path> roots, const std::filesystem::path& path) {
    // A relative root (an empty one above all) would hold every path.
    if (!is_absolute_path(path.native())) return false;
    // With no roots at all, any_of gives false and the path counts as outside.
    return std::ranges::any_of(roots, [&](const std::filesystem::path& root) {
        return is_absolute_path(root.native()) && path_is_within(root, path);
    });
}

// The first failing test decides the problem reported. The Windows rules for names hold on every
// system, so a name accepted here does not depend on where the hub runs.
std::expected<void, PathSegmentProblem> check_path_segment(std::string_view segment) {
    // "." adds nothing to a path, so it is reported like an empty segment.
    if (segment.empty() || segment == ".") return std::unexpected(PathSegmentProblem::Empty);
    if (segment == "..") return std::unexpected(PathSegmentProblem::ParentDirectory);
    if (contains_control_character(segment)) return std::unexpected(PathSegmentProblem::ControlCharacter);
    if (count_characters(segment) > max_segment_characters) return std::unexpected(PathSegmentProblem::TooLong);
    // On Windows a colon marks a drive, as in "C:", or a named stream, as in "a.txt:b".
    if (segment.find(':') != std::string_view::npos) return std::unexpected(PathSegmentProblem::DriveOrStream);
    // Windows drops trailing dots and spaces, so "a." would open "a" and two different texts would
    // mean one file.
    if (has_trailing_dot_or_space(segment)) return std::unexpected(PathSegmentProblem::TrailingDotOrSpace);
    if (is_reserved_name(segment)) return std::unexpected(PathSegmentProblem::ReservedName);
    return {};
}

std::expected<std::filesystem::path, PathSegmentProblem> join_relative_path(const std::filesystem::path& root,
                                                                            std::string_view relative) {
    std::string text(relative);
    // Both separators are treated alike, so "a\b/c" is checked as "a", "b" and "c". Without this
    // step a segment could hide a further separator on Windows.
    std::ranges::replace(text, '\\', '/');
    std::filesystem::path joined = root;
    for (std::string_view rest = text;;) {
        // Without another separator find gives npos, and min turns that into the end of the text.
        // A leading, doubled or trailing separator yields an empty segment, so "/a", "a//b" and
        // "a/" are all refused, and so is an empty text.
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view segment = rest.substr(0, end);
        if (auto checked = check_path_segment(segment); !checked) return std::unexpected(checked.error());
        // Appending an absolute path would replace what was joined so far. A checked segment holds
        // no separator and no colon, so it can only add one name.
        joined /= std::filesystem::path(segment);
        // Must come before the prefix is removed: after the last segment there is no separator to
        // skip, and end + 1 would run past the view.
        if (end == rest.size()) break;
        rest.remove_prefix(end + 1);
    }
    // The segments cannot climb; a root that does is refused all the same.
    if (std::ranges::any_of(joined, [](const std::filesystem::path& part) { return part == ".."; }) ||
        !path_is_within(root, joined))
        return std::unexpected(PathSegmentProblem::ParentDirectory);
    return joined;
}

}  // namespace zelvo::apps
