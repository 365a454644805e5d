/*
 * Finds out what a media file is from its content and reports family, format, details and
 * limitations. Inspecting one file checks its kind and size, reads its leading bytes, and then
 * takes either the image branch or the one for sound and containers. Inspecting a selection
 * resolves tokens to paths and gathers an entry per file, while planning uses the same inspection
 * to mark items as blocked. A separate probe describes a video's streams, shown size and
 * keyframes. Failures travel as MediaError, or as text inside an entry or plan item.
 */
#include "apps/media/inspection.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "apps/media/audio_summary.hpp"
#include "apps/media/capabilities.hpp"
#include "apps/media/image/image_probe.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video/operation_text.hpp"
#include "apps/media/video/video_error.hpp"
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "core/result.hpp"
#include "core/text.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

// The content decision reads the header through a buffer of this size.
constexpr std::size_t header_read_buffer = 8 * 1024;

[[nodiscard]] MediaError inspection_read_failure(const char* detail_key) {
    return MediaError::of(MediaError::Code::CouldNotRead, render(Message::key(detail_key)));
}

// One row of the table below, with room for five extensions; a format that needs a sixth needs a
// larger array.
struct FormatExtensions {
    std::string_view format;
    std::array<std::string_view, 5> extensions{};
};
// The format names must be spelled as the detecting code reports them, since an unlisted name
// counts as matching. Extensions may stand in several rows: "mp4" fits both "isomp4" and "mov", so
// a QuickTime file named .mp4 raises no mismatch.
constexpr std::array format_extensions{
    FormatExtensions{"png", {"png"}},
    FormatExtensions{"jpeg", {"jpg", "jpeg", "jpe"}},
    FormatExtensions{"gif", {"gif"}},
    FormatExtensions{"webp", {"webp"}},
    FormatExtensions{"tiff", {"tif", "tiff"}},
    FormatExtensions{"bmp", {"bmp", "dib"}},
    FormatExtensions{"wav", {"wav", "wave"}},
    FormatExtensions{"flac", {"flac"}},
    FormatExtensions{"mp3", {"mp3"}},
    FormatExtensions{"ogg", {"ogg", "oga", "ogv", "opus"}},
    FormatExtensions{"aac", {"aac", "adts"}},
    FormatExtensions{"aiff", {"aiff", "aif", "aifc"}},
    FormatExtensions{"avi", {"avi"}},
    FormatExtensions{"isomp4", {"mp4", "m4a", "m4b", "mov", "m4v"}},
    FormatExtensions{"mov", {"mov", "qt", "mp4", "m4v"}},
    FormatExtensions{"matroska", {"mkv", "webm", "mka"}},
    FormatExtensions{"webm", {"webm", "mkv"}},
};

// True without an extension or for a format the table does not list.
[[nodiscard]] bool extension_matches(std::string_view format, const std::optional<std::string>& extension) {
    if (!extension) return true;
    const auto row = std::ranges::find(format_extensions, format, &FormatExtensions::format);
    if (row == format_extensions.end()) return true;
    // An exact comparison, so the extension must come in lower case and without its dot, as
    // declared_extension gives it.
    return std::ranges::find(row->extensions, std::string_view(*extension)) != row->extensions.end();
}

// At most inspected_header_bytes from the start, read through a small buffer.
[[nodiscard]] MediaResult<std::vector<std::uint8_t>> read_header(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, in line with the lstat check
    // in inspect_media_file, even if the link appeared after that check.
    auto opened = file_ops::open_regular(AT_FDCWD, path, O_NOFOLLOW);
    if (!opened) return std::unexpected(inspection_read_failure("backend.media.inspect.couldNotOpenFile"));
    std::vector<std::uint8_t> header;
    std::array<char, header_read_buffer> buffer{};
    while (header.size() < inspected_header_bytes) {
        // The last request shrinks to what is still missing, so the header never grows past the
        // limit.
        const std::size_t wanted = std::min(buffer.size(), inspected_header_bytes - header.size());
        const auto got = file_ops::read_some(opened->fd.get(), buffer.data(), wanted);
        if (!got) return std::unexpected(inspection_read_failure("backend.media.inspect.couldNotReadFile"));
        // End of file: a short file gives a short header, which is why later tests check the
        // length before they look at a position.
        if (*got == 0) break;
        header.insert(header.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    return header;
}

// A changed format has its own text because the format was decided from bytes read earlier, and
// the probe is given the path afresh. Damaged shares the last line with values outside the enum.
[[nodiscard]] MediaError image_probe_failure(ImageProbeError error) {
    switch (error.code) {
        case ImageProbeError::Code::CouldNotOpen:
            return inspection_read_failure("backend.media.inspect.couldNotOpenImage");
        case ImageProbeError::Code::Unreadable:
            return inspection_read_failure("backend.media.inspect.fileHeaderDoesNot");
        case ImageProbeError::Code::FormatChanged:
            return inspection_read_failure("backend.media.inspect.formatChangedBetweenHeader");
        case ImageProbeError::Code::Damaged: break;
    }
    return inspection_read_failure("backend.media.inspect.imageIsDamagedOr");
}

// Receives the inspection with extension and size already filled in and adds the image facts to
// it.
[[nodiscard]] MediaResult<FileInspection> inspect_image(const std::filesystem::path& path, ImageFormat format,
                                                        FileInspection inspection) {
    const auto header = probe_image_header(path, format);
    if (!header) return std::unexpected(image_probe_failure(header.error()));
    inspection.family = MediaFamily::Image;
    inspection.detected_format = std::string(image_format_name(format));
    inspection.image = ImageDetails{.width = header->width,
                                    .height = header->height,
                                    .colour = i18n::translate_source_text(colour_text(*header)),
                                    .has_alpha = has_alpha(header->layout),
                                    .exif_orientation = header->exif_orientation};
    inspection.writable_here = true;
    // Later frames or pages only add a notice; the image still counts as writable.
    if (header->later_frames)
        inspection.limitation =
            render(Message::key(format == ImageFormat::Tiff ? "backend.media.inspect.onlyFirstPage"
                                                            : "backend.media.inspect.onlyFirstFrame"));
    return inspection;
}

[[nodiscard]] bool bytes_at(std::span<const std::uint8_t> header, std::size_t at, std::string_view bytes) {
    // A header too short for the position counts as no match, so callers may ask for any offset.
    if (header.size() < at + bytes.size()) return false;
    // The cast matters where char is signed: '\xDF' would be −33 there and never equal the byte
    // 223.
    return std::equal(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// What the media port reads of a container whose header and index it takes in.
struct ContainerFacts {
    platform::media::Container container = platform::media::Container::Other;
    bool has_video = false;
};

// A container whose header or index cannot be read, or whose index lists packets the file does
// not hold (a file cut short), is refused here rather than when a job reads it.
[[nodiscard]] MediaResult<ContainerFacts> check_container(const std::filesystem::path& path) {
    // The session has to exist before the reader is opened and is moved into it. A session that
    // cannot start reports its own message; a reader that cannot open is reported as a damaged
    // file.
    auto session = MediaFoundationSession::start();
    if (!session)
        return std::unexpected(MediaError::of(MediaError::Code::CouldNotRead, render(session.error().message())));
    auto reader = MfSourceReader::open(path.string(), std::move(*session));
    if (!reader) return std::unexpected(inspection_read_failure("backend.media.inspect.fileIsDamagedOr"));
    // Only the Ogg branch of inspect_audio_or_video looks at has_video; the other containers count
    // as video without it.
    return ContainerFacts{.container = reader->container(),
                          .has_video = reader->first_stream_of_kind(StreamKind::Video).has_value()};
}

// The format's name in the inspection ("isomp4", "mov", "matroska", "webm", "ogg", "avi").
[[nodiscard]] std::string_view format_of(platform::media::Container container) {
    using platform::media::Container;
    switch (container) {
        case Container::Mpeg4: return "isomp4";
        case Container::QuickTime: return "mov";
        case Container::Matroska: return "matroska";
        case Container::WebM: return "webm";
        case Container::Ogg: return "ogg";
        case Container::Avi: return "avi";
        // Other leaves the switch and gets the ISO name, the same as Mpeg4.
        case Container::Other: break;
    }
    return "isomp4";
}

// Matroska, AVI and ISO media by their leading bytes, and an Ogg file with pictures (Theora),
// are read by the media port; anything else is whatever the sound inspection reads.
[[nodiscard]] MediaResult<FileInspection> inspect_audio_or_video(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> header,
                                                                 FileInspection inspection) {
    // These four bytes open Matroska and WebM alike; format_of tells the two apart later by the
    // container the reader reports.
    const bool matroska = bytes_at(header, 0, "\x1A\x45\xDF\xA3");
    // "RIFF" alone would not do, since WAV files begin with it too; the form type at byte 8
    // decides.
    const bool avi = header.size() >= 12 && bytes_at(header, 0, "RIFF") && bytes_at(header, 8, "AVI ");
    // An ISO media file starts with a 4-byte box size, so the box type "ftyp" stands at offset 4.
    const bool iso = header.size() >= 12 && bytes_at(header, 4, "ftyp");
    std::optional<ContainerFacts> container;
    // An unreadable container ends the inspection here, before the sound summary is tried.
    if (matroska || avi || iso) container = TRY(check_container(path));
    // A missing summary is no error yet: a video without readable sound is still accepted through
    // its container.
    inspection.audio = inspect_audio_summary(path);
    const bool ogg = bytes_at(header, 0, "OggS");
    // An Ogg file whose summary lists only sound never reaches the media port. The port is asked
    // when there is no summary or when other streams are present.
    if (ogg && (!inspection.audio || inspection.audio->other_stream_count > 0)) {
        const ContainerFacts facts = TRY(check_container(path));
        // Without a video stream the container stays unset, and the file is judged by its sound
        // summary below.
        if (facts.has_video) container = facts;
    }
    if (container) {
        inspection.detected_format = std::string(format_of(container->container));
        // Only ISO media can turn into the audio family here: an M4A with sound and no other
        // stream is Audio, while a Matroska or AVI file holding only sound stays Video.
        const bool sound_only = iso && inspection.audio && inspection.audio->other_stream_count == 0;
        inspection.family = sound_only ? MediaFamily::Audio : MediaFamily::Video;
    } else {
        // Neither a known container nor a readable sound summary: the content is unidentified.
        if (!inspection.audio)
            return std::unexpected(MediaError::of(MediaError::Code::CouldNotRead,
                                                  render(Message::key("backend.media.inspect.unidentifiedContent"))));
        inspection.family = MediaFamily::Audio;
        inspection.detected_format = inspection.audio->container;
    }
    // Follows the family: sound is writable here, video is not.
    inspection.writable_here = inspection.family == MediaFamily::Audio;
    // A text made without a capability report; inspect_resolved_files replaces it with the
    // verified one.
    if (inspection.family == MediaFamily::Video) inspection.limitation = video_limitation_text(nullptr);
    return inspection;
}

}  // namespace

std::optional<std::string> declared_extension(const std::filesystem::path& path) {
    const std::string extension = path.filename().extension().string();
    // The extension still has its dot, so a name ending in a bare dot has size 1 and counts as
    // having none. File names may hold arbitrary bytes, hence the UTF-8 test before the text goes
    // into a report.
    if (extension.size() < 2 || !is_valid_utf8(extension)) return std::nullopt;
    // Only the last extension counts: "Clip.tar.GZ" gives "gz".
    return ascii_lowercase(std::string_view(extension).substr(1));
}

MediaResult<FileInspection> inspect_media_file(const std::filesystem::path& path) {
    struct stat metadata {};
    // The NUL test comes first, because c_str() would end at the NUL and lstat would look at
    // another path. lstat describes a link itself, so a symbolic link fails the regular-file test
    // below.
    if (file_ops::has_nul_byte(path) || ::lstat(path.c_str(), &metadata) != 0)
        return std::unexpected(inspection_read_failure("backend.media.inspect.fileIsNoLonger"));
    if (!S_ISREG(metadata.st_mode))
        return std::unexpected(inspection_read_failure("backend.media.inspect.thisIsNotFile"));
    const auto size = static_cast<std::uint64_t>(metadata.st_size);
    // Empty and oversized files are refused from the metadata alone, before anything is opened.
    if (size == 0) return std::unexpected(inspection_read_failure("backend.media.inspect.fileIsEmpty"));
    if (size > max_inspected_file_bytes)
        return std::unexpected(MediaError::with_number(MediaError::Code::FileTooLarge, max_inspected_file_bytes));
    const auto header = TRY(read_header(path));
    FileInspection inspection{.declared_extension = declared_extension(path), .file_size_bytes = size};
    // Called on the spot, so that the outcomes of both branches meet in one result and the
    // extension check below is written once.
    auto inspected = [&]() -> MediaResult<FileInspection> {
        // Image signatures are tried first. One that is recognised but not handled ends as
        // Unsupported and is not passed on to the sound and container branch.
        if (const auto signature = match_image_signature(header)) {
            if (signature->kind == ImageSignature::Kind::Unhandled)
                return std::unexpected(MediaError::of(MediaError::Code::Unsupported, "outro"));
            return inspect_image(path, signature->format, std::move(inspection));
        }
        return inspect_audio_or_video(path, header, std::move(inspection));
    }();
    // Needs the detected format, so it runs only after a successful inspection.
    if (inspected)
        inspected->extension_matches_content =
            extension_matches(inspected->detected_format, inspected->declared_extension);
    return inspected;
}

// Tokens and paths are paired by index, and the shorter list sets how many files are inspected.
MediaInspectionReport inspect_resolved_files(std::uint64_t revision, std::span<const std::string> tokens,
                                             std::span<const std::filesystem::path> paths,
                                             const std::function<std::string()>& verified_limitation) {
    MediaInspectionReport report{.revision = revision};
    for (std::size_t i = 0; i < tokens.size() && i < paths.size(); ++i) {
        InspectedFile entry{.token = tokens[i], .label = path_display_name(paths[i])};
        // A failing file becomes an entry with an error text and does not stop the others, so the
        // two counts add up to the number of entries.
        auto inspection = inspect_media_file(paths[i]);
        if (inspection) {
            entry.probe = std::move(*inspection);
            ++report.readable_count;
        } else {
            entry.error = std::move(inspection.error()).into_message();
            ++report.failed_count;
        }
        report.files.push_back(std::move(entry));
    }
    // Failed entries hold no probe, so its presence is tested before the family.
    const auto is_video = [](const InspectedFile& file) {
        return file.probe && file.probe->family == MediaFamily::Video;
    };
    // verified_limitation is called at most once, and not at all when no video was found. Its text
    // then replaces the provisional one in each video entry and is also kept on the report.
    if (std::ranges::any_of(report.files, is_video)) {
        report.video_limitation = verified_limitation();
        for (auto& file : report.files)
            if (is_video(file)) file.probe->limitation = report.video_limitation;
    }
    return report;
}

MediaResult<MediaInspectionReport> inspect_selected_files(MediaState& state, std::span<const std::string> tokens) {
    // The revision is read before the tokens are resolved and is returned with the report.
    const auto revision = state.handles().current_generation(app_work::AppId::Media);
    if (!revision)
        return std::unexpected(MediaError{.code = MediaError::Code::HandleRefused, .nested = revision.error()});
    // A refusal ends the whole call with the handle error nested inside; no file is inspected
    // then.
    auto targets = state.handles().resolve_all(tokens, app_work::AppId::Media, HandleKind::File);
    if (!targets)
        return std::unexpected(MediaError{.code = MediaError::Code::HandleRefused, .nested = targets.error()});
    std::vector<std::string> kept_tokens;
    std::vector<std::filesystem::path> paths;
    for (std::size_t i = 0; i < targets->size(); ++i) {
        // Targets that hold no path are skipped. Token and path are appended together, so both
        // lists stay paired by index even when entries drop out.
        if (auto* path = std::get_if<std::filesystem::path>(&(*targets)[i])) {
            kept_tokens.push_back(tokens[i]);
            paths.push_back(std::move(*path));
        }
    }
    // Wrapped in a lambda so that the capability report is requested only if the selection
    // contains a video.
    return inspect_resolved_files(*revision, kept_tokens, paths,
                                  [] { return video_limitation_text(&video_capability_report()); });
}

MediaResult<VideoProbeAnswer> inspect_video_file(const std::filesystem::path& path) {
    auto probe = probe_video(path.string());
    if (!probe) {
        VideoError error = std::move(probe.error());
        // Media Foundation errors bring their own platform message and are reported as
        // CouldNotRead; other kinds go through the general mapping.
        if (error.kind == VideoError::Kind::MediaFoundation)
            return std::unexpected(MediaError::of(MediaError::Code::CouldNotRead, render(error.platform.message())));
        return std::unexpected(media_error_from_video(std::move(error)));
    }
    // The picture as it is shown: a quarter turn either way stands it on its side.
    const bool on_its_side = probe->rotation % 180 == 90;
    // Only the display sides are swapped: a 1920 × 1080 display size at rotation 90 is given as
    // 1080 × 1920, while the coded size stays as stored. Without sound, codec and stream index are
    // left empty, so that a leftover index is not taken for a real stream.
    return VideoProbeAnswer{
        .container = probe->container,
        .video_codec = probe->video_codec,
        .audio_codec = probe->has_audio ? probe->audio_codec : std::nullopt,
        .display_width = on_its_side ? probe->display_height : probe->display_width,
        .display_height = on_its_side ? probe->display_width : probe->display_height,
        .coded_width = probe->frame_width,
        .coded_height = probe->frame_height,
        .rotation_degrees = probe->rotation,
        .duration_ms = probe->duration_ms,
        .frame_rate_numerator = probe->frame_rate_numerator,
        .frame_rate_denominator = probe->frame_rate_denominator,
        .video_stream_index = probe->video_stream_index,
        .audio_stream_index = probe->has_audio ? std::optional(probe->audio_stream_index) : std::nullopt,
        .keyframes_ms = std::move(probe->key_frames_ms),
        .keyframe_index_complete = probe->complete,
        .samples_indexed = probe->samples_scanned,
        .stream_count = probe->stream_count,
    };
}

namespace {

using AdmissionProblem = std::optional<std::string> (*)(const FileInspection&);

// An empty result means the source may be planned. Video leaves the switch and is answered with
// the limitation text.
[[nodiscard]] std::optional<std::string> image_plan_problem(const FileInspection& inspection) {
    switch (inspection.family) {
        case MediaFamily::Image: return std::nullopt;
        case MediaFamily::Audio: return render(Message::key("backend.media.main.thisFileIsNot"));
        case MediaFamily::Video: break;
    }
    return video_limitation_text(nullptr);
}

// Looks at the sound tracks, not at the family, so a video file with a sound track is accepted as
// a source.
[[nodiscard]] std::optional<std::string> audio_plan_problem(const FileInspection& inspection) {
    if (inspection.audio && !inspection.audio->tracks.empty()) return std::nullopt;
    return render(Message::key("backend.media.main.thisFileHasNo"));
}

[[nodiscard]] MediaResult<std::vector<PlanItem>> admit_sources(std::span<const std::filesystem::path> sources,
                                                               const OutputNaming& naming, AdmissionProblem problem) {
    std::vector<PlanItem> items;
    items.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source = sources[i];
        // A destination that cannot be built ends the whole plan, whereas a failed inspection
        // below blocks only its own item.
        auto destination = TRY(build_output_path(source, naming.folder, naming.suffix, naming.extension));
        // Items are numbered from 1, in the order of the sources.
        PlanItem item = PlanItem::create(i + 1, PlanAction::Convert, source, std::move(destination));
        struct stat metadata {};
        // stat follows links, unlike the inspection: a linked source shows its target's size here
        // and is then blocked as not being a regular file. If stat fails, bytes keeps the value it
        // was created with.
        if (::stat(source.c_str(), &metadata) == 0) item.bytes = static_cast<std::uint64_t>(metadata.st_size);
        const auto inspection = inspect_media_file(source);
        // A readable file is put to the caller's check; an unreadable one is blocked with its
        // error text. The error is copied first, since the inspection is const and into_message
        // consumes its object.
        item.blocked_reason =
            inspection ? problem(*inspection) : std::optional(MediaError(inspection.error()).into_message());
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

MediaResult<std::vector<PlanItem>> plan_image_items(std::span<const std::filesystem::path> sources,
                                                    const OutputNaming& naming) {
    return admit_sources(sources, naming, image_plan_problem);
}

// Differs from plan_image_items only in the check it passes on, so naming, numbering and the
// handling of unreadable files stay the same for both.
MediaResult<std::vector<PlanItem>> plan_audio_items(std::span<const std::filesystem::path> sources,
                                                    const OutputNaming& naming) {
    return admit_sources(sources, naming, audio_plan_problem);
}

}  // namespace zelvo::apps::media
