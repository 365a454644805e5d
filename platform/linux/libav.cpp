/*
 * Opens local media files for libavformat through a custom AVIOContext, so the library reads by
 * way of read_packet() and seek() from a descriptor that the FormatInput owns. The three public
 * open functions all end in InputOpener::open(), which stores each resource in the FormatInput
 * once it is complete, so an early return frees it through reset(). Failures travel as negative
 * libav codes, which status_from_av_error() turns into the media port's values.
 */
#include "platform/linux/libav.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace zelvo::platform::libav {

// Meant for failures only: 0 is not told apart and would come out as e_fail, as AVERROR_EOF does.
media::Status status_from_av_error(int error) {
    switch (error) {
        case AVERROR(ENOMEM): return media::status::e_outofmemory;
        case AVERROR(EINVAL): return media::status::e_invalidarg;
        case AVERROR_INVALIDDATA: return media::status::mf_e_unsupported_format;
        case AVERROR(ENOENT):
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_ENCODER_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_MUXER_NOT_FOUND:
        case AVERROR_STREAM_NOT_FOUND:
        case AVERROR_PROTOCOL_NOT_FOUND: return media::status::mf_e_not_found;
        default: return media::status::e_fail;
    }
}

std::string error_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    // av_strerror writes a generic text even for a code it does not know, so its result can be
    // ignored.
    av_strerror(error, text.data(), text.size());
    return text.data();
}

namespace {

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (got > 0) return static_cast<int>(got);
        // libavformat expects the end of the data as AVERROR_EOF, not as a count of 0. A short
        // read is fine and is returned as it is.
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // With AVSEEK_SIZE libavformat asks for the file's size, and the offset must not move.
    // avio_size() relies on this answer.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat facts {};
        return ::fstat(fd, &facts) == 0 ? facts.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is libavformat's own flag, and lseek would reject a whence that still carried
    // it.
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Demuxers that would open a second file (a reference, a segment) are refused here too.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// The source is left with null pointers and -1, so its destructor frees nothing that has moved
// here.
FormatInput::FormatInput(FormatInput&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      io_(std::exchange(other.io_, nullptr)),
      fd_(std::exchange(other.fd_, -1)) {}

FormatInput& FormatInput::operator=(FormatInput&& other) noexcept {
    // Without this check a self-move would close the input and lose it.
    if (this != &other) {
        reset();
        context_ = std::exchange(other.context_, nullptr);
        io_ = std::exchange(other.io_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FormatInput::~FormatInput() { reset(); }

void FormatInput::reset() {
    // The context goes first because closing the demuxer may still use the I/O below it.
    // AVFMT_FLAG_CUSTOM_IO makes avformat_close_input leave that I/O alone, so it is freed
    // separately.
    if (context_ != nullptr) avformat_close_input(&context_);
    if (io_ != nullptr) {
        // The buffer is taken from the AVIOContext and not from the pointer first allocated, as
        // libavformat may have replaced it since.
        av_freep(&io_->buffer);
        av_free(io_->opaque);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Builds a FormatInput over a descriptor it owns from the first line on.
struct InputOpener {
    static std::expected<FormatInput, int> open(int fd, const std::string& name, int io_buffer_size,
                                                const char* demuxers, const HeaderProbe* header_probe,
                                                bool search_streams = true, const AVInputFormat* format = nullptr) {
        // libav's own log would write to the standard error; failures come back as values.
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        FormatInput input;
        input.fd_ = fd;
        struct stat facts {};
        // Directories, pipes and devices are turned away as not found, before anything is read
        // from them.
        if (::fstat(input.fd_, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::unexpected(AVERROR(ENOENT));
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(io_buffer_size)));
        if (buffer == nullptr) return std::unexpected(AVERROR(ENOMEM));
        // The descriptor lives in the FormatInput, which stays put for the context's life:
        // moving a FormatInput moves the pointers only, so opaque points into the heap copy.
        auto* fd_slot = static_cast<int*>(av_malloc(sizeof(int)));
        if (fd_slot == nullptr) {
            av_free(buffer);
            return std::unexpected(AVERROR(ENOMEM));
        }
        *fd_slot = input.fd_;
        input.io_ = avio_alloc_context(buffer, io_buffer_size, 0, fd_slot, read_packet, nullptr, seek);
        // On failure avio_alloc_context has taken neither block, so both are freed by hand; from
        // here on reset() does it.
        if (input.io_ == nullptr) {
            av_free(buffer);
            av_free(fd_slot);
            return std::unexpected(AVERROR(ENOMEM));
        }
        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr) return std::unexpected(AVERROR(ENOMEM));
        // With pb set beforehand, avformat_open_input reads from it and does not open the name as
        // a path.
        context->pb = input.io_;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->io_open = refuse_nested_open;
        // The context frees its whitelists with itself, so they must be av_strdup copies and not
        // the literals.
        context->format_whitelist = av_strdup(demuxers);
        context->protocol_whitelist = av_strdup("file");
        if (header_probe != nullptr) {
            context->probesize = header_probe->probe_bytes;
            // This field is an int and is capped at 1 MiB: a probe_bytes of 4 MiB gives 1,048,576
            // here, while probesize keeps the full 4 MiB.
            context->format_probesize = static_cast<int>(std::min<std::int64_t>(header_probe->probe_bytes, 1 << 20));
            context->max_analyze_duration = header_probe->analyze_microseconds;
            // No decoder is on this list, so the search for the streams' parameters reads
            // headers and parsers only and never decodes audio.
            context->codec_whitelist = av_strdup("none");
        }
        // The name guides the probe, unless the format is known already.
        const int opened = avformat_open_input(&context, name.c_str(), format, nullptr);
        if (opened < 0) return std::unexpected(opened);  // the context is freed on failure
        // Stored only after success: avformat_open_input has already freed a context it failed on,
        // and reset() would free it a second time.
        input.context_ = context;
        if (!search_streams) return input;
        const int found = avformat_find_stream_info(context, nullptr);
        if (found < 0) return std::unexpected(found);
        return input;
    }

    static std::expected<FormatInput, int> open_again(const FormatInput& held, const std::string& name,
                                                      bool search_streams) {
        // A default-constructed or moved-from input holds -1 and has no context, so
        // `held->iformat` below must not be reached.
        if (held.fd_ < 0) return std::unexpected(AVERROR(EBADF));
        const std::string again = "/proc/self/fd/" + std::to_string(held.fd_);
        // Opening through /proc gives a separate file offset, where dup() would share the one
        // `held` reads with and each reader would move the other.
        const int fd = ::open(again.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return std::unexpected(AVERROR(errno));
        return open(fd, name, default_io_buffer_size, local_demuxers, nullptr, search_streams, held->iformat);
    }
};

std::expected<FormatInput, int> open_local_input(const std::filesystem::path& path, int io_buffer_size,
                                                 bool search_streams) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(AVERROR(errno));
    // From this call on the descriptor belongs to InputOpener::open(), even when it fails, so it
    // must not be closed here.
    return InputOpener::open(fd, path.filename().string(), io_buffer_size, local_demuxers, nullptr, search_streams);
}

std::expected<FormatInput, int> open_again(const FormatInput& held, const std::string& name, bool search_streams) {
    return InputOpener::open_again(held, name, search_streams);
}

std::expected<FormatInput, int> open_local_descriptor(int fd, const std::string& name, const HeaderProbe& probe) {
    // Passing the probe limits the search for stream parameters, which still runs. It is read only
    // during the call, so it need not outlive it.
    return InputOpener::open(fd, name, default_io_buffer_size, probe.demuxers, &probe);
}

// Rounds to the nearest unit: at a time base of 1/90000, 45,000 gives 5,000,000 and a single tick
// gives 111. AV_NOPTS_VALUE would be scaled like any number, so callers test for it first.
std::int64_t to_hns(std::int64_t time, AVRational time_base) {
    return av_rescale_q(time, time_base, AVRational{1, 10'000'000});
}
std::int64_t from_hns(std::int64_t hns, AVRational time_base) {
    return av_rescale_q(hns, AVRational{1, 10'000'000}, time_base);
}

}  // namespace zelvo::platform::libav
