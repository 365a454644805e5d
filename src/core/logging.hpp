#pragma once
// The hub's log. Until init_logging() runs, messages go to stderr; after it, to a rotating file
// "zelvo.log" in the logs folder, and to stderr as well in debug builds. Every line carries the
// full name of the thread that wrote it (see core/threads.hpp).
//
// Never log a secret, key, token or password, nor a text that may hold one (a request or
// answer body, a header, a URL with its query): nothing here can tell them apart.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace zelvo {

enum class LogLevel { Debug, Info, Warn, Error };

// Sends every later message to "<logs_folder>/zelvo.log" (5 MiB, three files kept), creating
// the folder. On failure the stderr log stays in place and the reason is returned.
[[nodiscard]] std::expected<void, std::string> init_logging(const std::filesystem::path& logs_folder);

// Writes out what the log holds in memory. Warnings and errors are written out at once anyway.
void flush_logs();

// From now on an ending that passes the program's own way out (which writes out the logs and
// leaves with _exit) still leaves its line: std::terminate, with the text of the exception that
// led there, before the abort; and exit() called by a library (GDK's when the display connection
// is lost), with the code, as the process ends. Call once.
void log_unexpected_endings();

// False when messages of this level are dropped (debug messages in release builds).
[[nodiscard]] bool log_enabled(LogLevel level);

// Logs a text that is already formatted.
void log_message(LogLevel level, std::string_view text);

// log_info("loaded {} records from {}", count, path.string());
template <class... Args>
void log_at(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
    if (log_enabled(level)) log_message(level, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Debug, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Info, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_warn(fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Warn, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
    log_at(LogLevel::Error, format, std::forward<Args>(args)...);
}

}  // namespace zelvo
