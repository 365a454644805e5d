/*
 * Opens local video files for reading and works out what a probe reports about them. A session
 * counts as one user of the process-wide platform and travels into the reader, which keeps it for
 * as long as it reads. Both probes first describe the streams from their types, then read
 * compressed samples of the first video stream: one from the start, the other in two stretches
 * placed by seeking. Platform times are in 100 ns units and probe times in milliseconds, hence the
 * divisions by 10,000. The sample limit applies to the probe as a whole, and a probe that hits it
 * gives no duration.
 */
#include "apps/media/video/mf/source_reader.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "apps/media/video/media_codec.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace pm = platform::media;

namespace {

// Guards users and is held across the platform's start and shut-down, so a second thread cannot
// count itself in before the start has finished.
std::mutex users_lock;
std::uint64_t users = 0;

// The count of users guards only the platform's start and shut-down; a failure in another
// thread never poisons a std::mutex, so nothing here can be left half-held.
[[nodiscard]] HResult add_user() {
    const std::lock_guard guard(users_lock);
    if (users > 0) {
        ++users;
        return pm::status::ok;
    }
    const HResult started = pm::startup();
    // The count stays at 0 after a failed start, so the next caller tries to start the platform
    // again.
    if (started < 0) return started;
    users = 1;
    return started;
}

// Counterpart of add_user(), called once for each session that still holds its use; the last one
// out shuts the platform down under the lock.
void remove_user() {
    const std::lock_guard guard(users_lock);
    const std::uint64_t before = users;
    if (users > 0) --users;
    if (before <= 1) pm::shutdown();
}

[[nodiscard]] bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Prepares the thread first and joins the platform's users second, so a failure in the second step
// has to undo the first. The session remembers whether it prepared the thread, because only then
// may its destructor undo that.
MfResult<MediaFoundationSession> MediaFoundationSession::start() {
    bool com_initialized = false;
    const HResult first = pm::initialize_thread();
    if (first >= 0) {
        // Any non-negative status counts as a preparation of our own and is matched by one
        // uninitialize_thread().
        com_initialized = true;
    } else if (first != pm::status::rpc_e_changed_mode) {
        // A changed-mode status means the thread already runs under another COM mode; that is
        // accepted, with nothing to undo later. Other failures get one more try, and if that fails
        // too the status of the first attempt is reported.
        if (pm::initialize_thread() < 0) return std::unexpected(MediaFoundationError::com_setup_failed(first));
        com_initialized = true;
    }
    const HResult started = add_user();
    if (started < 0) {
        if (com_initialized) pm::uninitialize_thread();
        return std::unexpected(MediaFoundationError::platform_missing(started));
    }
    return MediaFoundationSession(com_initialized);
}

// The source is left with both flags false, so its destructor neither releases the platform nor
// undoes the thread's preparation. Without the exchange, one use would be given back twice.
MediaFoundationSession::MediaFoundationSession(MediaFoundationSession&& other) noexcept
    : com_initialized_(std::exchange(other.com_initialized_, false)), held_(std::exchange(other.held_, false)) {}

// The platform's use goes back before the thread's preparation is undone. COM set-up belongs to a
// thread, so a session that made it should be destroyed on the thread that started it.
MediaFoundationSession::~MediaFoundationSession() {
    release();
    if (com_initialized_) pm::uninitialize_thread();
}

void MediaFoundationSession::release() {
    // Clearing the flag while testing it makes the call repeatable: finalizing a writer releases
    // early, and the destructor's own call then does nothing.
    if (!std::exchange(held_, false)) return;
    remove_user();
}

std::string codec_label(const pm::Subtype& subtype) {
    if (const auto codec = media_codec_from_subtype(subtype)) return std::string(label(*codec));
    if (subtype == pm::fourcc_subtype(pm::codes::pcm)) return "PCM";
    return render(Message::key("backend.media.inspect.otherFormat"));
}

std::string container_label(pm::Container container) {
    // There is no default case, so a compiler with switch warnings on can point out a container
    // added later.
    switch (container) {
        case pm::Container::Mpeg4: return "MP4";
        case pm::Container::QuickTime: return "MOV";
        case pm::Container::Matroska: return "Matroska";
        case pm::Container::WebM: return "WebM";
        case pm::Container::Ogg: return "Ogg";
        case pm::Container::Avi: return "AVI";
        case pm::Container::Other: break;
    }
    return render(Message::key("backend.media.inspect.otherFormat"));
}

MfResult<MfSourceReader> MfSourceReader::open(const std::string& path, MediaFoundationSession session) {
    // The two text checks come before the file check, so a path with one of these prefixes is
    // turned down without asking the file system about it.
    if (starts_with(path, "\\\\"))
        return std::unexpected(MediaFoundationError::message_text(
            "O Zelvo só abre ficheiros de vídeo guardados neste computador, não caminhos de rede."));
    if (starts_with(path, "http://") || starts_with(path, "https://"))
        return std::unexpected(MediaFoundationError::message_text(
            "O Zelvo só abre ficheiros de vídeo guardados neste computador, não endereços da internet."));
    std::error_code error;
    // The error_code overload reports trouble by returning false instead of throwing, so a path
    // that cannot be examined is refused like one that is not a file.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return std::unexpected(
            MediaFoundationError::message_text(render(Message::key("backend.media.reader.sourceFileIsNo"))));
    auto reader = pm::open_source_reader(path);
    if (!reader) return std::unexpected(MediaFoundationError::from(reader.error()));
    return MfSourceReader(std::move(session), std::move(*reader));
}

MfResult<MfSourceReader> MfSourceReader::open(const std::string& path) {
    // Without a session there is no reader: a failed start is returned before the path is looked
    // at.
    return open(path, TRY(MediaFoundationSession::start()));
}

std::vector<StreamInfo> MfSourceReader::streams() {
    std::vector<StreamInfo> listed;
    // Only the kind and subtype: the rest of a video's type decodes its first frame.
    for (std::uint32_t index = 0; index < 16; ++index) {
        auto format = reader_->stream_format(index);
        if (!format) break;
        listed.push_back(StreamInfo{codec_label(format->subtype), format->subtype, index, format->major});
    }
    return listed;
}

std::optional<StreamInfo> MfSourceReader::first_stream_of_kind(StreamKind kind) {
    // The range-for keeps the temporary list alive for the loop, and the match is returned as a
    // copy. Every call lists the streams anew.
    for (const StreamInfo& stream : streams())
        if (stream.kind == kind) return stream;
    return std::nullopt;
}

MfResult<MediaType> MfSourceReader::current_media_type(std::uint32_t stream) {
    auto type = reader_->current_media_type(stream);
    if (!type) return std::unexpected(MediaFoundationError::from(type.error()));
    return std::move(*type);
}

MfResult<void> MfSourceReader::set_output_type(std::uint32_t stream, std::uint32_t width, std::uint32_t height,
                                               platform::media::DecodeThreads threads) {
    auto set = reader_->set_rgb32_output(stream, width, height, threads);
    if (!set) return std::unexpected(MediaFoundationError::from(set.error()));
    return {};
}

MfResult<void> MfSourceReader::set_i420_output_type(std::uint32_t stream, std::uint32_t width, std::uint32_t height) {
    auto set = reader_->set_i420_output(stream, width, height);
    if (!set) return std::unexpected(MediaFoundationError::from(set.error()));
    return {};
}

// Sorts a platform read into three outcomes. Callers loop until EndOfStream and have to expect a
// Gap at any point, since it carries no sample but does not end the stream.
MfResult<ReadOutcome> MfSourceReader::read_sample(std::uint32_t stream) {
    auto read = reader_->read_sample(stream);
    if (!read) return std::unexpected(MediaFoundationError::from(read.error()));
    switch (read->kind) {
        case pm::ReadResult::Kind::EndOfStream: return ReadOutcome{};
        case pm::ReadResult::Kind::Gap: return ReadOutcome{.kind = ReadOutcome::Kind::Gap};
        case pm::ReadResult::Kind::Sample: break;
    }
    // A read announced as a sample but carrying none is passed on as a gap, so a Sample outcome
    // always has one behind it.
    if (!read->sample) return ReadOutcome{.kind = ReadOutcome::Kind::Gap};
    ReadOutcome outcome{.kind = ReadOutcome::Kind::Sample, .sample = std::move(*read->sample)};
    // An undeclared time becomes 0 here, while outcome.sample.time still shows that it was
    // missing.
    outcome.time = outcome.sample.time.value_or(0);
    outcome.duration = outcome.sample.duration;
    return outcome;
}

MfResult<void> MfSourceReader::seek(std::uint32_t stream, std::int64_t time) {
    auto done = reader_->seek(stream, time);
    if (!done) return std::unexpected(MediaFoundationError::from(done.error()));
    return {};
}

MfResult<void> MfSourceReader::deselect_stream(std::uint32_t stream) {
    auto done = reader_->deselect(stream);
    if (!done) return std::unexpected(MediaFoundationError::from(done.error()));
    return {};
}

FrameSize frame_size(const MediaType& type) {
    if (!type.frame_size) return {};
    return FrameSize{type.frame_size->numerator, type.frame_size->denominator};
}

std::optional<pm::Ratio> frame_rate(const MediaType& type) {
    if (!type.frame_rate || type.frame_rate->denominator == 0) return std::nullopt;
    return type.frame_rate;
}

// A 1920 × 1088 frame with a 1920 × 1080 aperture displays as 1920 × 1080. Only the aperture's
// size is tested here; its offset plays no part, unlike in crop_areas().
FrameSize display_size(const MediaType& type) {
    if (const auto& aperture = type.minimum_display_aperture; aperture && aperture->width > 0 && aperture->height > 0)
        return FrameSize{static_cast<std::uint32_t>(aperture->width), static_cast<std::uint32_t>(aperture->height)};
    return frame_size(type);
}

std::uint32_t video_rotation(const MediaType& type) { return type.rotation.value_or(0); }

AudioFormat audio_format(const MediaType& type) {
    AudioFormat format{.rate = type.audio_samples_per_second};
    // A count that does not fit 16 bits is left absent: the cast would turn 65,536 into 0
    // channels.
    if (type.audio_channels && *type.audio_channels < 65'536)
        format.channels = static_cast<std::uint16_t>(*type.audio_channels);
    return format;
}

std::optional<pm::Subtype> subtype(const MediaType& type) { return type.subtype; }

// The order is a preference, since sample_to_rgb32_image() takes the first area that lies inside
// the frame. Nothing here compares an area with the frame's size.
std::vector<pm::Area> crop_areas(const MediaType& type) {
    std::vector<pm::Area> areas;
    const auto take = [&](const std::optional<pm::Area>& area) {
        if (area && area->width > 0 && area->height > 0 && area->x >= 0 && area->y >= 0) areas.push_back(*area);
    };
    take(type.minimum_display_aperture);
    take(type.geometric_aperture);
    if (type.pan_scan_enabled) take(type.pan_scan_aperture);
    return areas;
}

namespace {

// Reads from the reader's current position, so it expects a freshly opened reader. Gaps do not
// count towards the limit. The end has to be read before the limit is reached: a stream of exactly
// sample_limit samples counts as incomplete.
[[nodiscard]] std::expected<void, VideoError> scan_video(MfSourceReader& reader, std::uint32_t stream,
                                                         std::uint64_t sample_limit, VideoProbe& probe) {
    std::int64_t last_end = 0;
    while (probe.samples_scanned < sample_limit) {
        auto outcome = TRY_MAP(reader.read_sample(stream), VideoError::from);
        if (outcome.kind == ReadOutcome::Kind::Gap) continue;
        if (outcome.kind == ReadOutcome::Kind::EndOfStream) {
            probe.duration_ms = probe.samples_scanned > 0
                                    ? static_cast<std::uint64_t>(std::max<std::int64_t>(last_end, 0)) / 10'000
                                    : 0;
            break;
        }
        // Samples come in decode order; with B-frames the last one read is not the last shown.
        last_end = std::max(last_end, outcome.time + std::max<std::int64_t>(outcome.duration, 0));
        // A sample that does not say whether it is a key frame is treated as not being one.
        if (outcome.sample.clean_point.value_or(false)) {
            const auto shown = static_cast<std::uint64_t>(std::max<std::int64_t>(outcome.time / 10'000, 0));
            // The counter goes up only at the end of the loop, so 0 here means the stream's first
            // sample.
            if (probe.samples_scanned == 0) probe.opening_key_frame_ms = shown;
            probe.key_frames_ms.push_back(shown);
        }
        ++probe.samples_scanned;
    }
    probe.complete = probe.samples_scanned < sample_limit;
    if (!probe.complete) probe.duration_ms.reset();
    return {};
}

}  // namespace

namespace {

// What the reader's stream types say of the video, before any sample is read.
[[nodiscard]] std::expected<VideoProbe, VideoError> describe_video(MfSourceReader& reader) {
    const std::vector<StreamInfo> streams = reader.streams();
    // Both pointers refer into streams, which must stay alive and unchanged until the probe is
    // filled in. The first stream of each kind wins; later ones only add to stream_count.
    const StreamInfo* video = nullptr;
    const StreamInfo* audio = nullptr;
    for (const StreamInfo& stream : streams) {
        if (stream.kind == StreamKind::Video && video == nullptr) video = &stream;
        if (stream.kind == StreamKind::Audio && audio == nullptr) audio = &stream;
    }
    if (video == nullptr) return std::unexpected(VideoError::of(VideoError::Kind::NoVideoTrack));
    const MediaType type = TRY_MAP(reader.current_media_type(video->index), VideoError::from);
    VideoProbe probe;
    const FrameSize display = display_size(type);
    const FrameSize frame = frame_size(type);
    // display_size() has already fallen back to the frame size, so a zero here means that neither
    // gave a usable size.
    if (display.width == 0 || display.height == 0)
        return std::unexpected(VideoError::of(VideoError::Kind::CouldNotRead,
                                              render(Message::key("backend.media.inspect.imageTrackDoesNot"))));
    probe.display_width = display.width;
    probe.display_height = display.height;
    probe.frame_width = frame.width;
    probe.frame_height = frame.height;
    probe.rotation = video_rotation(type);
    if (const auto rate = frame_rate(type)) {
        probe.frame_rate_numerator = rate->numerator;
        probe.frame_rate_denominator = rate->denominator;
    }
    probe.container = container_label(reader.container());
    probe.video_codec = std::string(video->label);
    probe.video_stream_index = video->index;
    probe.stream_count = static_cast<std::uint32_t>(streams.size());
    if (audio != nullptr) {
        probe.has_audio = true;
        probe.audio_codec = std::string(audio->label);
        probe.audio_stream_index = audio->index;
    }
    return probe;
}

// A time far past the end of any video (100 ns units, about three and a half years): a seek
// there lands on the last key frame.
constexpr std::int64_t past_any_end = std::int64_t{1} << 50;

// Where a stretch of the cut probe stops: at the first key frame shown at or after `until`
// (noted with the others), or at the end of the stream, which gives the duration.
struct Stretch {
    std::int64_t from = 0;
    std::optional<std::int64_t> until{};
};

// Reads one stretch from the key frame at or before its start; false when the sample limit
// came first.
[[nodiscard]] std::expected<bool, VideoError> scan_stretch(MfSourceReader& reader, std::uint32_t stream,
                                                           const Stretch& stretch, std::uint64_t sample_limit,
                                                           VideoProbe& probe) {
    // The seek places the stream by itself, so a stretch does not depend on where earlier reading
    // stopped.
    TRY_VOID_MAP(reader.seek(stream, stretch.from), VideoError::from);
    std::int64_t last_end = 0;
    // Counts this stretch alone, whereas samples_scanned runs on across both stretches and carries
    // the shared limit.
    std::uint64_t read = 0;
    while (probe.samples_scanned < sample_limit) {
        auto outcome = TRY_MAP(reader.read_sample(stream), VideoError::from);
        if (outcome.kind == ReadOutcome::Kind::Gap) continue;
        if (outcome.kind == ReadOutcome::Kind::EndOfStream) {
            const std::uint64_t end =
                read > 0 ? static_cast<std::uint64_t>(std::max<std::int64_t>(last_end, 0)) / 10'000 : 0;
            // Either stretch may reach the end, and the later of the two ends is kept. A stretch
            // that read no sample adds 0 and so cannot lower a duration already found.
            probe.duration_ms = std::max(probe.duration_ms.value_or(0), end);
            return true;
        }
        last_end = std::max(last_end, outcome.time + std::max<std::int64_t>(outcome.duration, 0));
        ++read;
        ++probe.samples_scanned;
        if (!outcome.sample.clean_point.value_or(false)) continue;
        // A first key frame shown after the start is where the seek found none before it: the
        // reading began at the stream's first sample, which this key frame is.
        if (read == 1 && stretch.until && outcome.time > stretch.from)
            probe.opening_key_frame_ms = static_cast<std::uint64_t>(outcome.time / 10'000);
        probe.key_frames_ms.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(outcome.time / 10'000, 0)));
        // The closing key frame is noted before the stretch stops. With a start at 5 s and key
        // frames at 4 s and 6 s, the list receives 4000 and 6000, and reading ends at the second.
        if (stretch.until && outcome.time >= *stretch.until) return true;
    }
    return false;
}

}  // namespace

std::expected<VideoProbe, VideoError> probe_video(const std::string& path, std::uint64_t sample_limit) {
    MfSourceReader reader = TRY_MAP(MfSourceReader::open(path), VideoError::from);
    VideoProbe probe = TRY(describe_video(reader));
    TRY_VOID(scan_video(reader, probe.video_stream_index, sample_limit, probe));
    return probe;
}

std::expected<VideoProbe, VideoError> probe_video_around(const std::string& path, std::uint64_t start_ms,
                                                         std::uint64_t sample_limit) {
    MfSourceReader reader = TRY_MAP(MfSourceReader::open(path), VideoError::from);
    return probe_video_around(reader, start_ms, sample_limit);
}

// Scans around the start first and from the last key frame to the end second. The reader is left
// wherever the second stretch stopped, so its next user has to seek.
std::expected<VideoProbe, VideoError> probe_video_around(MfSourceReader& reader, std::uint64_t start_ms,
                                                         std::uint64_t sample_limit) {
    VideoProbe probe = TRY(describe_video(reader));
    // Capping the milliseconds before multiplying keeps the product within past_any_end, so no
    // start_ms can overflow it; 5,000 ms becomes 50,000,000 units.
    const auto start = static_cast<std::int64_t>(std::min<std::uint64_t>(start_ms, past_any_end / 10'000) * 10'000);
    probe.complete = true;
    for (const Stretch& stretch : {Stretch{.from = start, .until = start}, Stretch{.from = past_any_end}})
        probe.complete =
            probe.complete && TRY(scan_stretch(reader, probe.video_stream_index, stretch, sample_limit, probe));
    // The first stretch may have reached the end and set a duration before the second ran out of
    // samples; an incomplete probe must not report it.
    if (!probe.complete) probe.duration_ms.reset();
    return probe;
}

}  // namespace zelvo::apps::media
