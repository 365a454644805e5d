/*
 * Builds new video files by moving compressed samples from a reader to a writer without
 * re-encoding the pictures: cutting an interval, joining files, dropping a track or replacing the
 * sound. The operations share one order: check the request, open the source, set an OutputGuard,
 * create the writer, add every output stream, begin, copy one track after another, finalize, and
 * only then keep the guard. An error or a stop request returns early through the TRY macros,
 * leaving the guard unkept. Sample times are in units of 100 ns, while plans and outcomes use
 * milliseconds.
 */
#include "apps/media/video/remux.hpp"

#include <algorithm>
#include <optional>

#include "apps/media/video/join_check.hpp"
#include "apps/media/video/mf/sample.hpp"
#include "apps/media/video/operation_text.hpp"
#include "apps/media/video/remux_steps.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

using namespace remux;

[[nodiscard]] VideoError detail_error(VideoError::Kind kind, Message detail) {
    return VideoError::of(kind, render(detail));
}

[[nodiscard]] std::string engine_text(std::string_view key) { return render(Message::key(std::string(key))); }

// The engine of a copy, named by the container the output's extension chose.
[[nodiscard]] std::string copy_engine_text(const std::filesystem::path& output) {
    const std::string extension = output.extension().string();
    const std::string_view container = extension == ".mov" ? "MOV" : extension == ".mkv" ? "Matroska" : "MP4";
    return render(Message::key("backend.media.remux.containerWriterCopy", {{"container", std::string(container)}}));
}

// A recount of the finished file that differs from what was written: CouldNotRead with the
// operation's detail {reopened, <written_name>}.
[[nodiscard]] std::expected<std::uint64_t, VideoError> recount_video(const std::filesystem::path& output,
                                                                     std::uint64_t written, std::string_view key,
                                                                     std::string_view written_name) {
    // The finished file is opened again and its samples read through, so the count comes from what
    // a reader finds in it and not from the writer's own tally.
    const std::uint64_t reopened = TRY(count_video_samples(output.string()));
    if (reopened != written)
        return std::unexpected(
            detail_error(VideoError::Kind::CouldNotRead,
                         Message::key(std::string(key), {{"reopened", std::to_string(reopened)},
                                                         {std::string(written_name), std::to_string(written)}})));
    return reopened;
}

[[nodiscard]] std::expected<StreamInfo, VideoError> first_video_stream(MfSourceReader& reader) {
    auto video = reader.first_stream_of_kind(StreamKind::Video);
    if (!video) return std::unexpected(VideoError::of(VideoError::Kind::NoVideoTrack));
    return *video;
}

// Copies a whole stream unchanged; how many samples.
[[nodiscard]] std::expected<std::uint64_t, VideoError> copy_stream(MfSourceReader& reader, std::uint32_t from,
                                                                   MfSinkWriter& writer, std::uint32_t to,
                                                                   const std::atomic<bool>& stop) {
    // Reads from wherever the reader stands, without seeking, and so expects a stream from which
    // nothing has been read yet. Times are left as they are.
    std::uint64_t copied = 0;
    while (auto next = TRY(next_sample(reader, from, stop))) {
        TRY_VOID_MAP(writer.write_sample(to, next->sample), VideoError::from);
        ++copied;
    }
    return copied;
}

// ---- the lossless cut ----

[[nodiscard]] std::expected<cut::StreamCopy, VideoError> stream_copy_of(const CutPlan& plan) {
    // Only a StreamCopy plan can be carried out here. A plan without a lossless point reports the
    // start that was asked for, and any remaining form is refused as not being a copy.
    if (const auto* copy = std::get_if<cut::StreamCopy>(&plan.form)) return *copy;
    if (const auto* none = std::get_if<cut::NoLosslessPoint>(&plan.form))
        return std::unexpected(
            VideoError{.kind = VideoError::Kind::NoLosslessCutPoint, .number = none->asked_start_ms});
    return std::unexpected(
        detail_error(VideoError::Kind::InvalidInterval, Message::key("backend.media.remux.preciseCutIsNoCopy")));
}

// Tells copy_between whether a key frame matters. Subtitle and other tracks are copied with the
// Sound rule, which looks at times alone.
enum class Track : std::uint8_t { Pictures, Sound };

// The samples of [start, end), moved to start at 0. Pictures begin at a key frame, and since a
// later picture in decode order may still lie before the end, only a key frame at or past the
// end stops them; sound stops at its first sample at or past the end. Reading starts at the key
// frame at or before start, since nothing before it is written.
[[nodiscard]] std::expected<std::uint64_t, VideoError> copy_between(MfSourceReader& reader, std::uint32_t from,
                                                                    MfSinkWriter& writer, std::uint32_t to,
                                                                    std::int64_t start, std::int64_t end, Track track,
                                                                    const std::atomic<bool>& stop) {
    // Each track is placed by its own seek, so one track can be copied to its end before the next
    // one starts from the same interval.
    TRY_VOID_MAP(reader.seek(from, start), VideoError::from);
    std::uint64_t written = 0;
    while (auto next = TRY(next_sample(reader, from, stop))) {
        // For Sound this is true for every sample; for Pictures it is true only at a key frame,
        // the one place where decoding can start or where nothing later can belong before it.
        const bool starts_or_stops = track == Track::Sound || is_clean_point(next->sample);
        // With an end of 50,000,000, a picture at 50,333,333 that is no key frame is passed over,
        // and one at 49,666,667 that follows it in decode order is still written. A key frame at
        // 52,000,000 then ends the loop.
        if (next->time >= end) {
            if (starts_or_stops) break;
            continue;
        }
        // The second condition holds only until the first sample is written. Without it the output
        // could open with pictures that refer to frames it does not contain.
        if (next->time < start || (written == 0 && !starts_or_stops)) continue;
        // With a start of 20,000,000, a sample at 20,400,000 is written at 400,000. The
        // comparisons above use next->time, so they must come before this step.
        TRY_VOID(rebase_sample_time(next->sample, start));
        TRY_VOID_MAP(writer.write_sample(to, next->sample), VideoError::from);
        ++written;
    }
    return written;
}

// Whether a subtitle or other track goes along into the output: only where its container
// holds the track (a QuickTime timecode track has no place in MPEG-4).
[[nodiscard]] std::expected<bool, VideoError> carried_along(MfSourceReader& reader, const StreamInfo& stream,
                                                            const std::filesystem::path& output) {
    // False here means only that this rule does not select the stream. Video and sound are chosen
    // separately by the callers.
    if (stream.kind != StreamKind::Other) return false;
    const MediaType type = TRY_MAP(reader.current_media_type(stream.index), VideoError::from);
    return platform::media::writer_holds(output.extension().string(), type);
}

// The subtitle and other tracks of the source that go along, each with the output stream it
// is copied to.
struct CarriedTrack {
    // The stream index in the source, which need not equal the index in the output since tracks
    // can be left out.
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};
[[nodiscard]] std::expected<std::vector<CarriedTrack>, VideoError> add_other_tracks(
    MfSourceReader& reader, MfSinkWriter& writer, const std::filesystem::path& output) {
    std::vector<CarriedTrack> carried;
    // This adds streams to the writer, so it has to run before begin(); the samples are copied
    // later, from the returned pairs.
    for (const StreamInfo& stream : reader.streams())
        if (TRY(carried_along(reader, stream, output)))
            carried.push_back({stream.index, TRY(add_copied_stream(writer, reader, stream.index))});
    return carried;
}

// ---- the container of a copy ----

// Whether the container of the extension holds every stream of the list that the source has.
[[nodiscard]] bool holds_streams(MfSourceReader& reader, std::string_view extension,
                                 std::initializer_list<StreamKind> kinds) {
    for (const StreamKind kind : kinds) {
        const auto stream = reader.first_stream_of_kind(kind);
        // A kind the source lacks is no obstacle: a silent video passes the Audio check. A stream
        // whose type cannot be read counts as not held.
        if (!stream) continue;
        const auto type = reader.current_media_type(stream->index);
        if (!type || !platform::media::writer_holds(extension, *type)) return false;
    }
    return true;
}

[[nodiscard]] std::optional<std::string_view> first_holding(MfSourceReader& reader,
                                                            std::initializer_list<std::string_view> extensions,
                                                            std::initializer_list<StreamKind> kinds) {
    // The list is in order of preference, and the first extension that fits wins.
    for (const std::string_view extension : extensions)
        if (holds_streams(reader, extension, kinds)) return extension;
    return std::nullopt;
}

[[nodiscard]] std::optional<std::string_view> copy_container(MfSourceReader& reader, bool sound_only) {
    using platform::media::Container;
    // An extracted sound track looks only at the audio stream, so the type of the pictures has no
    // say in the container.
    if (sound_only) return first_holding(reader, {"ogg", "m4a", "mov", "mka"}, {StreamKind::Audio});
    const Container container = reader.container();
    // A Matroska or WebM source goes to "mkv" at once, without asking whether MP4 could hold its
    // streams. Other sources try "mp4" first and reach "mkv" only when neither "mp4" nor "mov"
    // holds both pictures and sound.
    if (container == Container::Matroska || container == Container::WebM) return "mkv";
    return first_holding(reader, {"mp4", "mov", "mkv"}, {StreamKind::Video, StreamKind::Audio});
}

// ---- the join ----

// The file name a join's sentence shows, or the fallback when the path has none.
[[nodiscard]] std::string file_label(const std::string& path, std::string fallback) {
    // A path ending in a separator has an empty file name, which is when the fallback is shown.
    std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? fallback : name;
}

// How many of a join's sources stay open from their comparison to their copy; the others are
// opened again for the copy, so a long list holds few descriptors at a time.
constexpr std::size_t sources_kept_open = 16;

// The sources that stay open for the copy (the first always), once every later one matches
// the first; the others' places are empty.
[[nodiscard]] std::expected<std::vector<std::optional<MfSourceReader>>, VideoError> open_joinable(
    const std::vector<std::string>& sources) {
    if (sources.empty())
        return std::unexpected(detail_error(VideoError::Kind::InvalidInterval,
                                            Message::key("backend.media.remux.joiningRequiresAtLeast")));
    if (sources.size() == 1)
        return std::unexpected(
            detail_error(VideoError::Kind::InvalidInterval, Message::key("backend.media.remux.joiningOnlyOneVideo")));
    // The vector gets its full size up front and never grows, so the reference to the first reader
    // stays valid through the loop.
    std::vector<std::optional<MfSourceReader>> readers(sources.size());
    MfSourceReader& first = readers.front().emplace(TRY(open_source(sources.front())));
    for (std::size_t index = 1; index < sources.size(); ++index) {
        // Every later source is compared with the first, not with its neighbour. All comparisons
        // finish before join_videos_by_copy creates its output, so an unsuitable source costs no
        // writing.
        MfSourceReader compared = TRY(open_source(sources[index]));
        const auto differences = TRY_MAP(check_join_compatibility(first, compared, index), VideoError::from);
        // Only the first difference found is reported, worded against the first file's name.
        if (!differences.empty())
            return std::unexpected(VideoError::of(
                VideoError::Kind::NotJoinable, differences.front().message(file_label(
                                                   sources.front(), engine_text("backend.media.remux.firstVideo")))));
        // With 20 sources, places 0 to 15 keep their readers. Sources 16 to 19 are closed at the
        // end of their turn and leave an empty place, which tells the join to open them again.
        if (index < sources_kept_open) readers[index].emplace(std::move(compared));
    }
    return readers;
}

// One track of one segment from its first sample on, every sample moved later by offset;
// running_end becomes the largest end (time + duration) written on the track.
[[nodiscard]] std::expected<std::uint64_t, VideoError> append_track(MfSourceReader& reader, std::uint32_t from,
                                                                    std::optional<ReadOutcome> next,
                                                                    MfSinkWriter& writer, std::uint32_t to,
                                                                    std::int64_t offset, std::int64_t& running_end,
                                                                    const std::atomic<bool>& stop) {
    std::uint64_t written = 0;
    // The first sample has already been read by append_segment, which needed its time to work out
    // the offset. It comes in as next so that it is written and not lost; an empty next writes
    // nothing.
    for (; next; next = TRY(next_sample(reader, from, stop))) {
        platform::media::Sample& sample = next->sample;
        sample.time = next->time + offset;
        // The decode time, where there is one, moves by the same amount, which keeps the distance
        // between decoding and showing a picture.
        if (sample.decode_time) *sample.decode_time += offset;
        TRY_VOID_MAP(writer.write_sample(to, sample), VideoError::from);
        // Samples arrive in decode order, so the last one written need not be the one that ends
        // last; hence the maximum. A negative duration counts as 0 and cannot pull the end back.
        running_end = std::max(running_end, *sample.time + std::max<std::int64_t>(next->duration, 0));
        ++written;
    }
    return written;
}

// What a join carries from one segment to the next. The ends are in sample-time units on the
// output's own time line, and the counts add up over all segments.
struct JoinTracks {
    std::uint32_t video = 0;
    // Empty when the first source has no sound; append_segment then reads no sound from any
    // segment.
    std::optional<std::uint32_t> audio{};
    std::int64_t video_end = 0;
    std::int64_t audio_end = 0;
    std::uint64_t video_copied = 0;
    std::uint64_t audio_copied = 0;
};

// The output's streams are the first source's first video and (when it has one) first sound.
[[nodiscard]] std::expected<JoinTracks, VideoError> add_join_streams(MfSourceReader& reader, MfSinkWriter& writer) {
    const StreamInfo video = TRY(first_video_stream(reader));
    JoinTracks tracks{.video = TRY(add_copied_stream(writer, reader, video.index))};
    if (const auto audio = reader.first_stream_of_kind(StreamKind::Audio))
        tracks.audio = TRY(add_copied_stream(writer, reader, audio->index));
    return tracks;
}

// Adds one source after everything written so far. It first reads one sample of each track, works
// out a single offset for both, and then copies pictures and sound. The segments must come in
// their final order, because the offset rests on the ends left in tracks by those before.
[[nodiscard]] std::expected<void, VideoError> append_segment(MfSourceReader& reader, const std::string& path,
                                                             MfSinkWriter& writer, JoinTracks& tracks,
                                                             const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    const StreamInfo video = TRY(first_video_stream(reader));
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    // A segment without sound is refused when the output has a sound track, before any of its
    // samples is written.
    if (tracks.audio && !audio)
        return std::unexpected(detail_error(
            VideoError::Kind::NotJoinable,
            Message::key("backend.media.remux.hasNoAudioTrack", {{"label", file_label(path, "esta entrada")}})));
    // Both tracks of a later segment start together, after the longer of the two so far. A
    // segment whose first samples lie before 0 (sound that primes its decoder) starts from the
    // earliest of them, so it neither overlaps the segment before nor moves its sound against
    // its pictures. The first segment keeps its own times.
    auto first_video = TRY(next_sample(reader, video.index, stop));
    std::optional<ReadOutcome> first_audio;
    if (tracks.audio) first_audio = TRY(next_sample(reader, audio->index, stop));
    std::int64_t origin = 0;
    for (const auto* first : {&first_video, &first_audio})
        if (*first) origin = std::min(origin, (*first)->time);
    // Say the pictures end at 100,000,000 and the sound at 100,200,000, and the next segment
    // starts its pictures at 0 and its sound at -210,000. The origin is -210,000 and the offset
    // 100,410,000: the sound begins exactly at 100,200,000 and the pictures 210,000 later, as in
    // the source.
    const std::int64_t common_end = tracks.audio ? std::max(tracks.video_end, tracks.audio_end) : tracks.video_end;
    const std::int64_t offset = tracks.video_copied == 0 ? 0 : common_end - origin;
    // append_track updates video_end while it runs. The offset is already fixed, so the sound
    // below still gets the same shift as the pictures.
    tracks.video_copied += TRY(append_track(reader, video.index, std::move(first_video), writer, tracks.video, offset,
                                            tracks.video_end, stop));
    if (tracks.audio)
        tracks.audio_copied += TRY(append_track(reader, audio->index, std::move(first_audio), writer, *tracks.audio,
                                                offset, tracks.audio_end, stop));
    return {};
}

}  // namespace

// Chooses the extension by looking into the source, but only for the operations that copy samples
// into a container of their own choice: cut, track removal and sound extraction with Copy. The
// rest keep the fixed extension of output_extension.
std::string_view copy_output_extension(const std::string& source, const VideoOperation& operation) {
    const auto* extract = std::get_if<operation::ExtractAudio>(&operation);
    const bool sound_only = extract != nullptr && extract->format == AudioExtractFormat::Copy;
    const bool pictures =
        std::holds_alternative<operation::Cut>(operation) || std::holds_alternative<operation::RemoveTrack>(operation);
    if (!sound_only && !pictures) return output_extension(operation);
    auto reader = open_source(source);
    // A source that cannot be opened, or whose streams fit no listed container, is no error here.
    // The fixed extension is used, "m4a" for sound and "mp4" for the others.
    const auto chosen = reader ? copy_container(*reader, sound_only) : std::nullopt;
    return chosen.value_or(output_extension(operation));
}

std::expected<RemuxOutcome, VideoError> copy_video_interval(const std::string& source, const CutPlan& plan,
                                                            const std::filesystem::path& output,
                                                            const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    TRY_VOID(stream_copy_of(plan));  // refused before the source is opened
    MfSourceReader reader = TRY(open_source(source));
    // The plan and the stop flag are checked again in the other overload, which can also be called
    // directly with an open reader.
    return copy_video_interval(reader, plan, output, stop);
}

// Copies the planned interval of the first video and first sound, with the other tracks the
// container holds. Further video or sound tracks are not carried.
std::expected<RemuxOutcome, VideoError> copy_video_interval(MfSourceReader& reader, const CutPlan& plan,
                                                            const std::filesystem::path& output,
                                                            const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    const cut::StreamCopy copy = TRY(stream_copy_of(plan));
    const StreamInfo video = TRY(first_video_stream(reader));
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    // Declared before the writer, so on an early return the writer is destroyed first and the
    // guard acts after it.
    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    const std::uint32_t video_out = TRY(add_copied_stream(writer, reader, video.index));
    std::optional<std::uint32_t> audio_out;
    if (audio) audio_out = TRY(add_copied_stream(writer, reader, audio->index));
    const std::vector<CarriedTrack> others = TRY(add_other_tracks(reader, writer, output));
    TRY_VOID_MAP(writer.begin(), VideoError::from);

    // One millisecond is 10,000 units: a start of 1,500 ms becomes 15,000,000. The start is the
    // actual one of the plan, not the one first asked for.
    const auto start = static_cast<std::int64_t>(copy.actual_start_ms * 10'000);
    const auto end = static_cast<std::int64_t>(copy.end_ms * 10'000);
    const std::uint64_t video_copied =
        TRY(copy_between(reader, video.index, writer, video_out, start, end, Track::Pictures, stop));
    // No picture written means that the interval held no key frame to begin at, so the cut fails
    // before any sound is copied.
    if (video_copied == 0)
        return std::unexpected(
            VideoError{.kind = VideoError::Kind::NoLosslessCutPoint, .number = copy.actual_start_ms});
    std::uint64_t audio_copied = 0;
    if (audio)
        audio_copied = TRY(copy_between(reader, audio->index, writer, *audio_out, start, end, Track::Sound, stop));
    // The number of samples in these tracks is dropped; the outcome reports pictures and sound
    // only.
    for (const CarriedTrack& other : others)
        TRY(copy_between(reader, other.from, writer, other.to, start, end, Track::Sound, stop));
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    guard.keep();
    // The duration is guarded against an end at or before the start, because the subtraction would
    // otherwise not give a usable length.
    return RemuxOutcome{.engine = copy_engine_text(output),
                        .start_ms = copy.actual_start_ms,
                        .end_ms = copy.end_ms,
                        .duration_ms = copy.end_ms > copy.actual_start_ms ? copy.end_ms - copy.actual_start_ms : 0,
                        .video_copied = count32(video_copied),
                        .audio_copied = count32(audio_copied),
                        .exact = copy.exact};
}

std::expected<JoinOutcome, VideoError> join_videos_by_copy(const std::vector<std::string>& sources,
                                                           const std::filesystem::path& output,
                                                           const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    std::vector<std::optional<MfSourceReader>> readers = TRY(open_joinable(sources));
    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    // The first place always holds a reader, so it can be used without a check. The first source
    // alone decides which tracks the output has.
    JoinTracks tracks = TRY(add_join_streams(*readers.front(), writer));
    TRY_VOID_MAP(writer.begin(), VideoError::from);
    for (std::size_t index = 0; index < sources.size(); ++index) {
        std::optional<MfSourceReader>& kept = readers[index];
        // Fills the places open_joinable left empty. The path is the same one that was compared
        // with the first source.
        if (!kept) kept.emplace(TRY(open_source(sources[index])));
        TRY_VOID(append_segment(*kept, sources[index], writer, tracks, stop));
        kept.reset();  // its descriptors go as soon as its segment is written
    }
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    guard.keep();
    // The duration is the end of the pictures; sound running on past the last picture is not
    // counted in it.
    return JoinOutcome{.engine = engine_text("backend.media.remux.windowsMp4RecorderJoin"),
                       .duration_ms = whole_ms(tracks.video_end),
                       .segments = count32(sources.size()),
                       .video_copied = count32(tracks.video_copied),
                       .audio_copied = tracks.audio_copied};
}

// Copies every stream but the chosen one, whole and with its own times. The chosen stream may be
// of any kind, including the pictures, as long as something else remains.
std::expected<RemuxOutcome, VideoError> remove_track(const std::string& source, std::uint32_t index,
                                                     const std::filesystem::path& output,
                                                     const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    MfSourceReader reader = TRY(open_source(source));
    std::vector<StreamInfo> kept;
    bool found = false;
    for (const StreamInfo& stream : reader.streams()) {
        found = found || stream.index == index;
        // Video and sound are kept without asking the container, while other tracks must fit it.
        // The index is compared first, so the type of the track being removed is never queried.
        if (stream.index != index && (stream.kind != StreamKind::Other || TRY(carried_along(reader, stream, output))))
            kept.push_back(stream);
    }
    // An unknown index is reported before the check for an empty list, so a wrong number is not
    // mistaken for the removal of the only track.
    if (!found) return std::unexpected(VideoError{.kind = VideoError::Kind::MissingTrack, .index = index});
    if (kept.empty())
        return std::unexpected(detail_error(VideoError::Kind::InvalidInterval,
                                            Message::key("backend.media.remux.removingOnlyTrackWould")));
    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    std::vector<std::uint32_t> outputs;
    // outputs[i] is the output stream of kept[i]. The copy loop below relies on both lists having
    // the same order.
    for (const StreamInfo& stream : kept) outputs.push_back(TRY(add_copied_stream(writer, reader, stream.index)));
    TRY_VOID_MAP(writer.begin(), VideoError::from);
    std::uint64_t copied = 0;
    for (std::size_t i = 0; i < kept.size(); ++i)
        copied += TRY(copy_stream(reader, kept[i].index, writer, outputs[i], stop));
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    guard.keep();
    // The samples of all the kept streams are summed in video_copied, whatever their kind, and
    // audio_copied stays 0.
    return RemuxOutcome{
        .engine = copy_engine_text(output), .video_copied = count32(copied), .audio_copied = 0, .exact = true};
}

// Keeps the first video track as it is and encodes a decoded sound file in place of the old sound.
// Other tracks of the source are left out.
std::expected<RemuxOutcome, VideoError> replace_audio_track(const std::string& source, std::uint32_t index,
                                                            const std::filesystem::path& replacement,
                                                            const std::filesystem::path& output,
                                                            const std::atomic<bool>& stop) {
    TRY_VOID(check_stop(stop));
    MfSourceReader reader = TRY(open_source(source));
    const StreamInfo video = TRY(first_video_stream(reader));
    const auto audio = reader.first_stream_of_kind(StreamKind::Audio);
    if (!audio) return std::unexpected(VideoError{.kind = VideoError::Kind::MissingTrack, .index = index});
    // Only the first sound track can be replaced. Another index is refused even when a track with
    // that number exists.
    if (audio->index != index)
        return std::unexpected(detail_error(VideoError::Kind::InvalidInterval,
                                            Message::key("backend.media.remux.onlySoundTrackIsReplaced")));
    // The whole replacement is decoded before the guard and the writer exist, so an unreadable
    // sound file fails without an output having been started.
    const DecodedAudio sound = TRY_MAP(decode_audio_file(replacement), decode_error_to_video_error);
    TRY_VOID(check_stop(stop));
    const std::uint64_t duration_ms = sound_duration_ms(sound);

    OutputGuard guard(output);
    MfSinkWriter writer = TRY(create_writer(output));
    const std::uint32_t video_out = TRY(add_copied_stream(writer, reader, video.index));
    const MediaType aac =
        TRY_MAP(compressed_audio_type(MediaCodec::Aac, sound.sample_rate, sound.channels, 16'000), VideoError::from);
    const std::uint32_t audio_out = TRY_MAP(writer.add_stream(aac), VideoError::from);
    // The stream is declared as AAC but fed with PCM of the same sample rate and channel count, so
    // the encoding takes place inside the writer. The pictures go through as compressed samples.
    TRY_VOID_MAP(writer.set_input_type(audio_out, pcm_audio_type(sound.sample_rate, sound.channels)), VideoError::from);
    TRY_VOID_MAP(writer.begin(), VideoError::from);
    const std::uint64_t video_copied = TRY(copy_stream(reader, video.index, writer, video_out, stop));
    TRY_VOID(write_sound_in_seconds(writer, audio_out, sound, stop));
    TRY_VOID_MAP(writer.finalize(), VideoError::from);
    // The recount needs a finished file, so it follows finalize(), and it precedes keep(), so a
    // file with a differing number of pictures is not kept.
    const std::uint64_t reopened =
        TRY(recount_video(output, video_copied, "backend.media.remux.replacementHasImageSamples", "videoCopied"));
    guard.keep();
    // The times describe the new sound, not the pictures: end_ms and duration_ms are its length.
    // Here audio_copied is 1 for the one track written, not a number of samples.
    return RemuxOutcome{.engine = render(Message::key("backend.media.remux.mp4RecorderReplacingSound")),
                        .start_ms = 0,
                        .end_ms = duration_ms,
                        .duration_ms = duration_ms,
                        .video_copied = count32(reopened),
                        .audio_copied = 1,
                        .exact = true};
}

// Reads the first video track through to its end and so takes time in proportion to the file. A
// file without video gives NoVideoTrack, not a count of 0.
std::expected<std::uint64_t, VideoError> count_video_samples(const std::string& file) {
    MfSourceReader reader = TRY(open_source(file));
    const StreamInfo video = TRY(first_video_stream(reader));
    // next_sample requires a stop flag; this one is never set, so a count once begun cannot be
    // cancelled.
    const std::atomic<bool> never{false};
    std::uint64_t count = 0;
    while (TRY(next_sample(reader, video.index, never))) ++count;
    return count;
}

}  // namespace zelvo::apps::media
