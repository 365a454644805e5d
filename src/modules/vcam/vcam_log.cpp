/*
 * Formats a message, writes it to stderr, then appends a stamped copy to a log file that is opened
 * and closed within the same call. The text passes through UTF-16 because the message and line
 * limits count UTF-16 units, and returns to UTF-8 for writing. When the chain of directory and
 * file opens ends in -1, the call stops after the stderr line.
 */
#include "modules/vcam/vcam_log.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf16.hpp"

namespace zelvo::vcam {
namespace {

constexpr std::size_t message_units = 1023;  // a 1024-unit buffer with its NUL
constexpr std::size_t line_units = 1399;
constexpr std::size_t line_bytes = 2400;  // with the NUL
constexpr std::size_t path_units = 259;   // a 260-unit buffer with its NUL
constexpr std::uint32_t unknown_session = 4294967295u;

// The measuring pass uses up a va_list, so it runs on a copy and leaves `arguments` for the second
// pass. The extra byte holds the NUL that vsnprintf writes and is popped afterwards. A formatting
// error gives an empty string.
std::string formatted(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    return text;
}

void write_all(int fd, const std::string& bytes) { (void)!::write(fd, bytes.data(), bytes.size()); }

std::string image_name() {
    char path[4096];
    const auto length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "?";
    const std::string full(path, static_cast<std::size_t>(length));
    // For /usr/bin/app the last slash is at 8, so the name starts at 9. Without a slash, npos + 1
    // wraps to 0 and the whole text is kept.
    return full.substr(full.rfind('/') + 1);
}

std::uint32_t session_id() {
    std::FILE* file = std::fopen("/proc/self/sessionid", "re");
    if (!file) return unknown_session;
    unsigned long value = unknown_session;
    if (std::fscanf(file, "%lu", &value) != 1 || value > unknown_session) value = unknown_session;
    std::fclose(file);
    return static_cast<std::uint32_t>(value);
}

// The directory `name` under `parent`, created when missing; refused when it is a link.
int open_folder(int parent, const char* name) {
    (void)::mkdirat(parent, name, 0755);
    // An existing folder makes mkdirat fail, which is normal, so this open alone decides the
    // result.
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// O_NONBLOCK keeps the open from waiting on a FIFO that has no reader. O_APPEND places each write
// at the current end, so processes sharing the file do not overwrite one another.
int open_log(int folder, const char* name) {
    return ::openat(folder, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
}

// The log file: vcam.log, else vcam_svc.log; -1 when neither opens or the path would not
// fit its buffer.
int open_log_file() {
    const char* program_data = std::getenv("ProgramData");
    if (!program_data) return -1;
    const auto root_units = platform::utf16(program_data).size();
    if (root_units < 1 || root_units > path_units) return -1;
    // The longer file name is counted for both: its suffix is 27 units, so a root of up to 232
    // passes.
    if (root_units + std::char_traits<char16_t>::length(u"/ZelvoCam/logs/vcam_svc.log") > path_units) return -1;
    const int root = ::open(program_data, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    const int zelvocam = open_folder(root, "ZelvoCam");
    ::close(root);
    if (zelvocam < 0) return -1;
    const int logs = open_folder(zelvocam, "logs");
    ::close(zelvocam);
    if (logs < 0) return -1;
    int file = open_log(logs, "vcam.log");
    if (file < 0) file = open_log(logs, "vcam_svc.log");
    ::close(logs);
    // A FIFO or device can still open, so the type is checked on the descriptor. A vcam.log
    // refused here does not lead to vcam_svc.log.
    if (file >= 0) {
        struct stat status {};
        if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(file);
            return -1;
        }
    }
    return file;
}

std::string time_of_day() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", unsigned(local.tm_hour), unsigned(local.tm_min),
                  unsigned(local.tm_sec), unsigned(now.tv_nsec / 1000000));
    return text;
}

}  // namespace

void vcam_log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    auto message = platform::utf16(formatted(format, arguments));
    va_end(arguments);
    if (message.size() > message_units) message.resize(message_units);
    const auto text = platform::utf8_lossy(message);

    write_all(STDERR_FILENO, "[ZelvoCamVCam] " + text + "\n");

    const int file = open_log_file();
    if (file < 0) return;
    auto line = platform::utf16(time_of_day() + " [" + image_name() + " pid " + std::to_string(::getpid()) + " sess " +
                                std::to_string(session_id()) + "] ");
    line += message;
    line += u"\r\n";
    if (line.size() > line_units) line.resize(line_units);
    const auto bytes = platform::utf8_lossy(line);
    // A line above 2399 bytes stays out of the file: 1023 characters of three bytes come to 3069
    // before the prefix.
    if (!bytes.empty() && bytes.size() + 1 <= line_bytes) write_all(file, bytes);
    ::close(file);
}

}  // namespace zelvo::vcam
