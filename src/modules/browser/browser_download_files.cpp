/*
 * Turns a finished download into an open descriptor, judges from mode bits and content whether it
 * could run, then starts xdg-open or asks the file manager over D-Bus. The open and reveal
 * commands get the path from the runtime and pass it to hand_finished_file_over on the blocking
 * pool. That function checks the file once and picks one of two launch functions, each of which
 * checks the name again before handing it on. Web addresses go to the same opener by a separate
 * route, and the folder picker stores its choice through the runtime.
 */
#include "modules/browser/browser_download_files.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/message.hpp"
#include "core/result.hpp"
#include "modules/browser/url.hpp"
#include "platform/dialogs.hpp"
#include "platform/environment.hpp"
#include "services/handles/picker.hpp"

namespace zelvo::browser {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view system_opener = "xdg-open";
// Upper bound on what is read from the start of a file to guess its type; a shorter file gives
// fewer bytes.
constexpr std::size_t sniffed_bytes = 4096;

// Content types that run when opened, each with every type derived from it.
constexpr std::array runnable_types = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-ms-dos-executable",
    "application/x-msi",
    "text/x-python",
    "application/x-perl",
    "application/x-ruby",
    "text/javascript",
    "application/x-java-archive",
};

std::string text_of(std::string_view key) { return render(Message::key(std::string(key))); }

// Any one of the three bits is enough: mode 0644 gives false, while 0744 gives true although only
// the owner may execute.
bool has_execute_bit(const struct stat& status) { return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0; }

// Guesses a content type from the name and first bytes together, then compares it with the list
// above.
bool has_runnable_content(const CheckedFile& file) {
    std::vector<char> head(sniffed_bytes);
    // Reads through the checked descriptor, not the name, so the bytes belong to the file that was
    // checked. pread leaves the descriptor's offset where it was.
    const ssize_t read = ::pread(file.descriptor.get(), head.data(), head.size(), 0);
    // A failed or empty read passes length 0, which leaves the guess to the file name. GLib
    // allocates the returned string, hence g_free.
    std::unique_ptr<gchar, decltype(&g_free)> type(
        g_content_type_guess(file.path.filename().c_str(), reinterpret_cast<const guchar*>(head.data()),
                             read > 0 ? static_cast<gsize>(read) : 0, nullptr),
        g_free);
    if (!type) return false;
    // g_content_type_is_a also matches subtypes, so a type derived from a listed one counts
    // without its own entry.
    for (const char* runnable : runnable_types)
        if (g_content_type_is_a(type.get(), runnable) != 0) return true;
    return false;
}

std::expected<std::shared_ptr<platform::ProcessLauncher>, std::string> launcher_of(const hub::Call& call) {
    return call.state<platform::ProcessLauncher>("launcher");
}

}  // namespace

// Opens the parent folder first and then the bare file name relative to it, so the strict resolve
// rules apply to the last step. Every failure gives the same text.
std::expected<CheckedFile, std::string> check_finished_file(const fs::path& file) {
    const auto gone = [] { return std::unexpected(text_of("backend.browser.integration.fileIsNoLonger")); };
    const UniqueFd folder(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return gone();
    open_how how{};
    // O_NONBLOCK keeps the open from waiting if a FIFO stands at the name, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Both matter because the file type is known only
    // after the fstat below.
    how.flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // RESOLVE_NO_SYMLINKS makes the open fail on a link instead of following it, and
    // RESOLVE_BENEATH keeps the lookup under the folder descriptor.
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    CheckedFile checked{
        .descriptor =
            UniqueFd(static_cast<int>(::syscall(SYS_openat2, folder.get(), file.filename().c_str(), &how, sizeof how))),
    };
    // fstat describes the open descriptor, so the type test and the stored device and inode
    // concern one and the same file. Directories, FIFOs and devices are refused here.
    if (!checked.descriptor.valid() || ::fstat(checked.descriptor.get(), &checked.status) != 0 ||
        !S_ISREG(checked.status.st_mode))
        return gone();
    std::error_code error;
    // The kernel's link for the descriptor gives the path of the open file, with links in the
    // folder's own path already resolved. Later steps use this path, not the one passed in.
    checked.path = fs::read_symlink("/proc/self/fd/" + std::to_string(checked.descriptor.get()), error);
    if (error) return gone();
    return checked;
}

// The mode bits come first because they are already in memory; content is read only when no
// execute bit is set.
bool could_run(const CheckedFile& file) { return has_execute_bit(file.status) || has_runnable_content(file); }

// Opens the name afresh and compares the result with the earlier check.
std::expected<void, std::string> still_names_checked(const CheckedFile& file) {
    const CheckedFile now = TRY(check_finished_file(file.path));
    // Device and inode together identify a file. The first descriptor is still open, so its inode
    // number cannot be reused by a replacement file, and equal pairs mean the same file.
    if (now.status.st_dev != file.status.st_dev || now.status.st_ino != file.status.st_ino)
        return std::unexpected(text_of("backend.browser.integration.fileIsNoLonger"));
    return {};
}

hub::Outcome<void> open_with_system(platform::ProcessLauncher& launcher, const CheckedFile& file) {
    TRY_VOID(still_names_checked(file));
    if (!launcher.start_detached({std::string(system_opener), file.path.string()}))
        return std::unexpected(text_of("backend.browser.integration.windowsCouldNotOpen"));
    return {};
}

// Reports failures as SurfaceError, unlike the download functions, which return text.
std::expected<void, platform::SurfaceError> open_url_externally(platform::ProcessLauncher& launcher,
                                                                std::string_view address) {
    const auto failure = [](std::string detail) {
        return std::unexpected(
            platform::SurfaceError{platform::SurfaceError::Kind::NavigationFailed, std::move(detail)});
    };
    const auto parsed = parse_url(address);
    if (!parsed) return failure("invalid url");
    // Only web addresses reach the opener; a file or mailto address would otherwise start whatever
    // program is registered for it.
    if (parsed->scheme != "http" && parsed->scheme != "https") return failure("blocked scheme");
    // Passes the parsed address written out again, so the opener receives the same reading that
    // the scheme test saw.
    if (auto started = launcher.start_detached({std::string(system_opener), parsed->href()}); !started)
        return failure(std::string(platform::describe(started.error())));
    return {};
}

// Blocks for the bus connection and up to 5000 ms for the answer, so it belongs on a worker
// thread. False lets reveal_in_folder fall back to opening the folder.
bool show_in_file_manager(const fs::path& file) {
    std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), g_object_unref);
    if (!bus) return false;
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr), g_free);
    if (!uri) return false;
    // The array ends in nullptr because the "^as" format below reads strings until it meets one.
    const gchar* uris[] = {uri.get(), nullptr};
    // The call takes over the floating variant from g_variant_new, so only the answer needs an
    // unref.
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (answer == nullptr) return false;
    g_variant_unref(answer);
    return true;
}

hub::Outcome<void> reveal_in_folder(platform::ProcessLauncher& launcher, const ShowInFileManager& show,
                                    const CheckedFile& file) {
    TRY_VOID(still_names_checked(file));
    // The fallback starts the opener only when the file manager did not take the request, and
    // hands it the parent folder, not the file.
    if (show(file.path)) return {};
    if (!launcher.start_detached({std::string(system_opener), file.path.parent_path().string()}))
        return std::unexpected(text_of("backend.browser.integration.windowsCouldNotOpen2"));
    return {};
}

hub::Outcome<void> hand_finished_file_over(platform::ProcessLauncher& launcher, const ShowInFileManager& show,
                                           const fs::path& file, bool open_unless_it_could_run) {
    const CheckedFile checked = TRY(check_finished_file(file));
    // With the flag true, a plain PDF is opened, but a file with mode 0755 falls through to being
    // shown in its folder. With the flag false, could_run is not evaluated.
    if (open_unless_it_could_run && !could_run(checked)) return open_with_system(launcher, checked);
    return reveal_in_folder(launcher, show, checked);
}

hub::Outcome<void> reveal_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request) {
    const fs::path file = TRY(runtime.completed_download_path(request.download_id));
    const auto launcher = TRY(launcher_of(call));
    // The job copies the shared launcher pointer and the path, so it holds no reference to call or
    // runtime.
    return hub::on_blocking_pool(
        call, [launcher, file] { return hand_finished_file_over(*launcher, show_in_file_manager, file, false); },
        hub::WorkerText::key("backend.browser.integration.windowsCouldNotOpen2"));
}

hub::Outcome<void> open_download(hub::Call& call, BrowserRuntime& runtime, const DownloadIdRequest& request) {
    const fs::path file = TRY(runtime.completed_download_path(request.download_id));
    // The record's flag is read here, before the job starts, and can only forbid opening: the
    // file's own bits and content are still examined when it is false.
    const bool executable = TRY(hub::in_words(runtime.download_is_executable(request.download_id)));
    const auto launcher = TRY(launcher_of(call));
    return hub::on_blocking_pool(
        call,
        [launcher, file, executable] {
            return hand_finished_file_over(*launcher, show_in_file_manager, file, !executable);
        },
        hub::WorkerText::key("backend.browser.integration.windowsCouldNotOpen"));
}

hub::Outcome<BrowserSnapshot> pick_download_directory(hub::Call& call, BrowserRuntime& runtime) {
    const fs::path current = TRY(hub::in_words(runtime.download_directory()));
    const auto environment = TRY(call.state<platform::Environment>("environment"));
    // A synchronous command: the dialog is shown on the calling thread, not the blocking pool.
    const std::shared_ptr<platform::Dialogs> dialogs = apps::host_dialogs(call.app());
    const platform::DialogAnswer answer =
        dialogs ? dialogs->choose_folders({.title = {}, .filters = {}, .starting_folder = current})
                : platform::DialogAnswer(std::nullopt);
    // A dialog that failed chose nothing.
    if (!answer || !*answer || (*answer)->empty()) return hub::in_words(runtime.snapshot());
    // An entry can hold something other than a filesystem path; get_if then gives null and the
    // choice is refused.
    const auto* chosen = std::get_if<fs::path>(&(*answer)->front());
    if (chosen == nullptr) return std::unexpected(text_of("backend.browser.integration.selectedFolderIsNot"));
    // The check must come before the setter, which prepares the folder and saves it.
    TRY(hub::in_words(apps::check_picked_path(*chosen, *environment)));
    return hub::in_words(runtime.set_download_directory(*chosen));
}

}  // namespace zelvo::browser
