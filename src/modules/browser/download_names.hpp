#pragma once
// Where a download is saved: its identifier, a file name that is safe on every system and
// stays inside the download folder, the numbered name when the first is taken, and whether
// the name marks a program. Names chosen for downloads still running are held in a
// reservation set, so two downloads that start together never get the same file.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelvo::browser {

inline constexpr std::size_t max_download_name_chars = 120;
inline constexpr std::size_t max_extension_chars = 16;
inline constexpr int max_numbered_names = 999;
inline constexpr std::string_view fallback_download_name = "download";

// "dl-" and 16 lowercase hexadecimal digits: the process's own seed (drawn on first use)
// mixed with a counter that starts at 0. Safe from any thread.
[[nodiscard]] std::string new_download_id();

struct SplitName {
    std::string stem;
    std::optional<std::string> extension;  // 1 to 16 letters or digits after the last dot
    friend bool operator==(const SplitName&, const SplitName&) = default;
};
[[nodiscard]] SplitName split_file_extension(std::string_view name);

// The last component of a suggested name or path, cut at a colon, without control
// characters, bidi controls, quotes, * < > ? |, trailing dots and spaces, device names prefixed with "_",
// and at most 120 characters; "download" when nothing is left.
[[nodiscard]] std::string sanitize_download_file_name(std::string_view suggested);

// A name whose extension (ignoring ASCII case) is a program's, a script's or a shortcut's, of
// this desktop system or of the other one.
[[nodiscard]] bool is_executable_file_name(std::string_view name);

// An extended-length path prefix taken off: "\\?\UNC\server\x" is "\\server\x", "\\?\C:\x" is "C:\x".
[[nodiscard]] std::string strip_verbatim_prefix(std::string_view path);

// Makes the folder with its missing parents and answers its canonical path (links resolved,
// no extended-length prefix); none when either fails.
[[nodiscard]] std::optional<std::filesystem::path> prepare_download_folder(const std::filesystem::path& folder);

// The full paths of the files of downloads still running.
class DownloadNameReservations {
public:
    // Creates the folder, sanitises the suggested name and reserves the first free candidate
    // inside it: the name, then "stem (1).ext" .. "stem (999).ext". None when the folder
    // cannot be made, the name is no single component, or every candidate is taken (on disk
    // or reserved).
    [[nodiscard]] std::optional<std::filesystem::path> choose(const std::filesystem::path& folder,
                                                              std::string_view suggested);
    // The download ended: its name may be chosen again once its file is gone.
    void release(const std::filesystem::path& path);

private:
    std::mutex mutex_;
    std::set<std::filesystem::path> reserved_;
};

}  // namespace zelvo::browser
