#include "core/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/threads.hpp"

namespace zelvo {
namespace {

constexpr std::string_view log_file_name = "zelvo.log";
constexpr std::size_t max_file_bytes = 5 * 1024 * 1024;
constexpr std::size_t max_files = 3;
// %* is the full thread name; the kernel's copy (%t gives only the id) is cut at 15 bytes.
constexpr auto line_pattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%*] %v";

#ifdef NDEBUG
constexpr bool debug_build = false;
#else
constexpr bool debug_build = true;
#endif

class ThreadNameFlag final : public spdlog::custom_flag_formatter {
public:
    // Runs on the thread that logs: every sink here is synchronous.
    void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
        const std::string_view name = current_thread_name();
        dest.append(name.data(), name.data() + name.size());
    }
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<ThreadNameFlag>();
    }
};

std::shared_ptr<spdlog::logger> make_logger(const std::vector<spdlog::sink_ptr>& sinks) {
    auto logger = std::make_shared<spdlog::logger>("zelvo", sinks.begin(), sinks.end());
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<ThreadNameFlag>('*').set_pattern(line_pattern);
    logger->set_formatter(std::move(formatter));
    logger->set_level(debug_build ? spdlog::level::debug : spdlog::level::info);
    // What leads up to a crash is usually a warning or an error: it must reach the file first.
    logger->flush_on(spdlog::level::warn);
    return logger;
}

spdlog::sink_ptr stderr_sink() { return std::make_shared<spdlog::sinks::stderr_sink_mt>(); }

std::atomic<std::shared_ptr<spdlog::logger>>& active_logger() {
    static std::atomic<std::shared_ptr<spdlog::logger>> logger{make_logger({stderr_sink()})};
    return logger;
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warn: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

// Called by exit() with its code.
void log_exit(int code, void*) {
    log_message(LogLevel::Error, fmt::format("the process ends: exit({}) was called, past its own way out", code));
    flush_logs();
}

[[noreturn]] void log_terminate() {
    std::string why = "no exception was being handled";
    if (const auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& failure) {
            why = std::string("an exception: ") + failure.what();
        } catch (...) {
            why = "an exception that is not a std::exception";
        }
    }
    log_message(LogLevel::Error, "the process ends: std::terminate, " + why);
    flush_logs();
    std::abort();
}

}  // namespace

void log_unexpected_endings() {
    // The logger is built first, so it is still there when exit() calls the handler.
    (void)active_logger();
    std::set_terminate(log_terminate);
    ::on_exit(log_exit, nullptr);
}

std::expected<void, std::string> init_logging(const std::filesystem::path& logs_folder) {
    std::error_code error;
    std::filesystem::create_directories(logs_folder, error);
    if (error) return std::unexpected("cannot create the logs folder " + logs_folder.string() + ": " + error.message());
    std::vector<spdlog::sink_ptr> sinks;
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((logs_folder / log_file_name).string(),
                                                                               max_file_bytes, max_files));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("cannot open the log file: ") + e.what());
    }
    if (debug_build) sinks.push_back(stderr_sink());
    const auto previous = active_logger().exchange(make_logger(sinks));
    previous->flush();
    return {};
}

void flush_logs() { active_logger().load()->flush(); }

bool log_enabled(LogLevel level) { return active_logger().load()->should_log(to_spdlog(level)); }

void log_message(LogLevel level, std::string_view text) {
    active_logger().load()->log(to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace zelvo
