/*
 * Checks the bundled FFmpeg against its pinned digests and runs it as a child process.
 * locate_ffmpeg hashes the files and keeps the program's descriptor, ffmpeg_executable caches that
 * result for the process, and run_ffmpeg forks and executes the descriptor. During a run, a reader
 * thread drains the error pipe while the calling thread alternates between the stop flag and the
 * child's state. The collected text is shared between the two threads without a lock, so it may be
 * read only after the reader has been joined.
 */
#include "apps/media/ffmpeg/ffmpeg_runner.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/text.hpp"

extern char** environ;  // NOLINT: the process's environment, handed on to FFmpeg

namespace zelvo::apps::media {

namespace {

#include "apps/media/ffmpeg/ffmpeg_pins.inc"

// Roughly the longest time a raised stop flag goes unnoticed during a run.
constexpr auto poll_interval = std::chrono::milliseconds(150);
constexpr std::size_t refusal_characters = 200;
constexpr std::array leading_arguments{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};

[[nodiscard]] std::string ffmpeg_text(const char* key, std::string_view name, std::string value) {
    return render(Message::key(key, {{std::string(name), std::move(value)}}));
}
[[nodiscard]] std::string ffmpeg_not_found_text() {
    return render(Message::key("backend.media.ffmpeg.ffmpegIncludedInZelvo"));
}

// The whole file through its descriptor.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_whole_file(int fd) {
    std::vector<std::uint8_t> bytes;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const auto got = file_ops::read_some(fd, buffer.data(), buffer.size());
        if (!got) return std::nullopt;
        // Zero bytes is the end of the file; a read error instead discards what was collected, so
        // a partial file is never hashed.
        if (*got == 0) return bytes;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

[[nodiscard]] std::string upper_hex_sha256(std::span<const std::uint8_t> bytes) {
    return ascii_uppercase(hex_lower(crypto::sha256(bytes)));
}

}  // namespace

std::span<const FfmpegPin> ffmpeg_file_pins() { return staged_ffmpeg_pins; }

FfmpegLocation locate_ffmpeg(const std::filesystem::path& folder, std::span<const FfmpegPin> pins) {
    if (pins.empty()) return std::unexpected(ffmpeg_not_found_text());
    struct stat program {};
    const auto program_path = folder / pins.front().name;
    // Tested before any hashing, so an absent program gives the general "not found" sentence,
    // while a problem with one pinned file is reported with that file's name.
    if (::stat(program_path.c_str(), &program) != 0 || !S_ISREG(program.st_mode))
        return std::unexpected(ffmpeg_not_found_text());
    FfmpegProgram checked{.folder = folder};
    for (const auto& pin : pins) {
        auto opened = file_ops::open_regular(AT_FDCWD, folder / pin.name);
        std::optional<std::vector<std::uint8_t>> content;
        if (opened) content = read_whole_file(opened->fd.get());
        if (!content)
            return std::unexpected(
                ffmpeg_text("backend.media.ffmpeg.fileFromFfmpegIncluded", "name", std::string(pin.name)));
        if (upper_hex_sha256(*content) != pin.digest)
            return std::unexpected(ffmpeg_text("backend.media.ffmpeg.ffmpegFileIsNot", "name", std::string(pin.name)));
        // Only the first pin, the program, keeps its descriptor. It is the one the hash was read
        // through, so replacing the file at that path later does not change what a run executes.
        // The descriptors of the libraries close at the end of their turn.
        if (!checked.program) checked.program = std::make_shared<const UniqueFd>(std::move(opened->fd));
    }
    return checked;
}

const FfmpegLocation& ffmpeg_executable() {
    static const FfmpegLocation location = []() -> FfmpegLocation {
        std::error_code error;
        // The link names the running binary itself, so the folder is found whatever the working
        // directory or the way the program was started.
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || !program.has_parent_path()) return std::unexpected(ffmpeg_not_found_text());
        return locate_ffmpeg(program.parent_path() / ffmpeg_folder_name, ffmpeg_file_pins());
    }();
    return location;
}

std::string ffmpeg_refusal_text(std::string_view error_output) {
    const std::string bare = render(Message::key("backend.media.ffmpeg.ffmpegRefusedConversion2"));
    if (!is_valid_utf8(error_output)) return bare;
    std::string_view rest = error_output;
    // For "first\nlast\r\n" this leaves "first\nlast\r"; the loop then takes "last\r" after the
    // remaining line end, drops the carriage return and reports "last". Blank lines are skipped by
    // moving towards the front.
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    for (;;) {
        const std::size_t start = rest.rfind('\n');
        std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!trim_unicode_whitespace(line).empty())
            return ffmpeg_text("backend.media.ffmpeg.ffmpegRefusedConversion", "string",
                               std::string(truncate_to_characters(line, refusal_characters)));
        // The line just examined was the first one, so the whole text is blank.
        if (start == std::string_view::npos) return bare;
        rest = rest.substr(0, start);
    }
}

void append_error_output(std::string& kept, std::string_view more) {
    kept.append(more);
    if (kept.size() <= max_ffmpeg_error_output) return;
    // With 65,630 bytes held against the bound of 65,536, cut is 94. If the next line end is at
    // 120, cut becomes 121 and 65,509 bytes stay.
    std::size_t cut = kept.size() - max_ffmpeg_error_output;
    // The line the cut falls in is dropped whole, so the text still starts at a line and a
    // character; without a line end left there is nothing better to keep than the bytes.
    if (const std::size_t line_end = kept.find('\n', cut); line_end != std::string::npos) cut = line_end + 1;
    kept.erase(0, cut);
}

namespace {

// What the reader thread collects; shared, so a run that gives up on it can leave it behind.
struct FfmpegErrorOutput {
    UniqueFd pipe{};
    std::string text{};
};

// Takes its own share of the output, so the text and the pipe outlive a run that detaches this
// thread. It ends when every write end of the pipe is closed.
void read_error_output(const std::shared_ptr<FfmpegErrorOutput>& output) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto got = file_ops::read_some(output->pipe.get(), buffer.data(), buffer.size());
        if (!got || *got == 0) break;  // a read error keeps what was read
        append_error_output(output->text, std::string_view(buffer.data(), *got));
    }
    output->pipe.reset();
}

// The argument and environment vectors, built before the fork: the child only calls what is
// safe between fork and exec.
struct FfmpegChildImage {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;

    FfmpegChildImage(const FfmpegProgram& program, std::span<const std::string> caller_arguments) {
        arguments.emplace_back("ffmpeg");
        arguments.insert(arguments.end(), leading_arguments.begin(), leading_arguments.end());
        arguments.insert(arguments.end(), caller_arguments.begin(), caller_arguments.end());
        // The pinned libraries are the ones loaded.
        environment.push_back("LD_LIBRARY_PATH=" + program.folder.string());
        // An inherited LD_LIBRARY_PATH is left out, as a second entry of that name would make it
        // unclear which one the loader uses. 16 is the length of the name with its equals sign.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) environment.emplace_back(*entry);
        // The pointers are taken only after both string vectors are complete, since growing a
        // vector moves its strings. A copy of this object would still point into the original's
        // strings.
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

// Runs between fork and exec in a process that had several threads, so it must not allocate or
// take locks. The parent check covers a parent that died before prctl took effect. A failure exits
// with 127, which the parent sees as an ordinary failed run.
[[noreturn]] void exec_ffmpeg_child(int program, int error_pipe, pid_t parent, const FfmpegChildImage& image) {
    // Dies with the thread that started it, also when the hub is killed.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(nothing, 1) < 0 || ::dup2(error_pipe, 2) < 0) ::_exit(127);
    // The program descriptor stays open for the exec of itself; every other one closes.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::syscall(SYS_execveat, program, "", image.argv.data(), image.envp.data(), AT_EMPTY_PATH);
    ::_exit(127);
}

[[nodiscard]] std::string ffmpeg_system_text(int error) { return std::system_category().message(error); }

// Waits up to one poll interval, ending early when the child ends (its pidfd turns
// readable), so a finished FFmpeg is not left waiting for the rest of the interval. Without
// a pidfd the whole interval passes.
void wait_for_end_or_interval(const UniqueFd& process) {
    if (!process.valid()) {
        std::this_thread::sleep_for(poll_interval);
        return;
    }
    // A poll that returns early, for example on a signal, does no harm: the caller looks at the
    // flag and the child again.
    pollfd ended{.fd = process.get(), .events = POLLIN, .revents = 0};
    (void)::poll(&ended, 1, static_cast<int>(poll_interval.count()));
}

void kill_and_reap_ffmpeg(pid_t child) {
    ::kill(child, SIGKILL);
    // Without the reaping the killed child would remain as a zombie; a signal during the wait only
    // repeats it.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

FfmpegOutcome run_ffmpeg(const FfmpegLocation& location, std::span<const std::string> arguments,
                         const std::atomic<bool>& stop) {
    using Kind = FfmpegOutcome::Kind;
    if (!location) return FfmpegOutcome{Kind::Failed, location.error()};
    const auto could_not_start = [](int error) {
        return FfmpegOutcome{
            Kind::Failed, ffmpeg_text("backend.media.ffmpeg.couldNotStartFfmpeg", "error", ffmpeg_system_text(error))};
    };
    const FfmpegChildImage image(*location, arguments);
    std::array<int, 2> pipe_ends{};
    // Close-on-exec keeps the write end out of programs that other threads start meanwhile; one
    // holding it would keep the reader waiting after FFmpeg has ended.
    if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return could_not_start(errno);
    auto output = std::make_shared<FfmpegErrorOutput>();
    output->pipe = UniqueFd(pipe_ends[0]);
    UniqueFd write_end(pipe_ends[1]);
    // Taken before the fork so that the child can compare it with its actual parent.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return could_not_start(errno);
    if (child == 0) exec_ffmpeg_child(location->program->get(), write_end.get(), parent, image);
    // The parent's copy must be closed, or the reader would never see the end of the pipe and the
    // joins below would hang.
    write_end.reset();
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    std::thread reader;
    try {
        // The pipe is drained while FFmpeg runs; otherwise FFmpeg would block on a full pipe and
        // never end.
        reader = std::thread(read_error_output, output);
    } catch (const std::system_error& error) {
        kill_and_reap_ffmpeg(child);  // never left running unobserved
        return could_not_start(error.code().value());
    }
    for (;;) {
        // Looked at before the child's state, so a flag raised just as FFmpeg finishes still gives
        // Stopped.
        if (stop.load(std::memory_order_relaxed)) {
            kill_and_reap_ffmpeg(child);
            reader.join();
            return FfmpegOutcome{Kind::Stopped};
        }
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) {
            // Saved first, because kill can overwrite errno.
            const int error = errno;
            ::kill(child, SIGKILL);
            reader.detach();  // it owns its share of the output and ends with the pipe
            return FfmpegOutcome{Kind::Failed, ffmpeg_text("backend.media.ffmpeg.stoppedResponding", "error",
                                                           ffmpeg_system_text(error))};
        }
        if (ended == 0) {
            wait_for_end_or_interval(process);
            continue;
        }
        // After the join the text is complete and belongs to this thread alone.
        reader.join();
        // Death by a signal is not a normal exit, so it counts as Failed as well.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return FfmpegOutcome{Kind::Completed};
        return FfmpegOutcome{Kind::Failed, ffmpeg_refusal_text(output->text)};
    }
}

FfmpegOutcome run_ffmpeg(std::span<const std::string> arguments, const std::atomic<bool>& stop) {
    return run_ffmpeg(ffmpeg_executable(), arguments, stop);
}

std::string ffmpeg_outcome_message(const FfmpegOutcome& outcome) {
    if (outcome.kind == FfmpegOutcome::Kind::Stopped)
        return render(Message::key("backend.media.ffmpeg.stoppedOnRequestOriginal"));
    return outcome.text;
}

}  // namespace zelvo::apps::media
