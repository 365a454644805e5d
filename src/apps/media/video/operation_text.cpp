/*
 * Words a planned video operation as a translated sentence, chooses its file extension, forms the
 * output path and puts finished bytes under that name. Two visitors, Describe and Extension, read
 * the VideoOperation variant through std::visit, so sentence and extension come from the same
 * value. build_output_path only forms and checks a name, without looking at the disk. Whether that
 * name is already taken is settled later, in publish_new_output, at the moment the file is
 * written.
 */
#include "apps/media/video/operation_text.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "apps/media/output_profile.hpp"
#include "apps/media/video/estimates.hpp"
#include "core/documents.hpp"
#include "core/message.hpp"
#include "core/text.hpp"
#include "services/handles/picker.hpp"
#include "services/i18n/i18n.hpp"

namespace zelvo::apps::media {

namespace {

using std::to_string;

// Returns finished text rather than a Message, so one sentence can be passed as a value inside
// another, as reencode_values and the ExtractAudio sentence do.
[[nodiscard]] std::string job_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

// Names the format inside sentences. The file extension comes from Extension::frame, which differs
// in more than case: "JPEG" here, "jpg" there.
[[nodiscard]] std::string_view label(FrameFormat format) { return format == FrameFormat::Png ? "PNG" : "JPEG"; }

// The placeholders the three re-encoding sentences share.
[[nodiscard]] Message::Values reencode_values(Message::Values own, const operation::Reencode& reencode,
                                              const char* hardware_key) {
    // The caller's own placeholders come first and the three shared ones are appended, so a
    // sentence such as the resize one ends up with longestEdge, profile, else and sizeLimitBytes.
    own.emplace_back("profile", profile_label(reencode.profile));
    // Only the hardware wording varies between the sentences, which is why its key is a parameter
    // while the software wording is fixed here.
    own.emplace_back("else", job_text(reencode.hardware ? hardware_key : "backend.text.mediaVideoJob.programa"));
    own.emplace_back("sizeLimitBytes", size_limit_sentence(reencode.size_limit_bytes));
    return own;
}

// One overload for each operation and no catch-all: a new alternative in VideoOperation does not
// compile until it has a sentence here. Extension is different, since its generic overload takes
// in a new alternative without notice.
struct Describe {
    std::string operator()(const operation::Cut& o) const {
        return job_text("backend.media.job.losslessCutFromMs",
                        {{"fromMs", i18n::clock_in_locale(o.from_ms)}, {"toMs", i18n::clock_in_locale(o.to_ms)}});
    }
    std::string operator()(const operation::ExtractFrame& o) const {
        return job_text("backend.media.job.frameAtMsAs",
                        {{"atMs", i18n::clock_in_locale(o.at_ms)}, {"format", std::string(label(o.format))}});
    }
    std::string operator()(const operation::ExtractFrames& o) const {
        // The sentence has two placeholders for the same number, so an every_n of 10 must be given
        // under both names.
        return job_text("backend.media.job.oneFrameEveryNAs", {{"everyN", to_string(o.every_n)},
                                                               {"everyN2", to_string(o.every_n)},
                                                               {"format", std::string(label(o.format))}});
    }
    std::string operator()(const operation::SegmentGif& o) const {
        return job_text("backend.media.job.gifSegmentFromTo", {{"fromMs", i18n::clock_in_locale(o.from_ms)},
                                                               {"toMs", i18n::clock_in_locale(o.to_ms)},
                                                               {"fps", to_string(o.fps)}});
    }
    // The index is shown as stored, with no shift to a count from one.
    std::string operator()(const operation::RemoveTrack& o) const {
        return job_text("backend.media.job.removeTrackAndCopy", {{"index", to_string(o.index)}});
    }
    std::string operator()(const operation::PreciseCut& o) const {
        return job_text(
            "backend.media.job.preciseCutFromMs",
            reencode_values({{"fromMs", i18n::clock_in_locale(o.from_ms)}, {"toMs", i18n::clock_in_locale(o.to_ms)}}, o,
                            "backend.media.job.hardwareAccelerationOptional"));
    }
    std::string operator()(const operation::Resize& o) const {
        return job_text(
            "backend.media.job.resizeToPixelsOn",
            reencode_values({{"longestEdge", to_string(o.longest_edge)}}, o, "backend.media.job.hardwareOptional"));
    }
    std::string operator()(const operation::Rotate& o) const {
        return job_text(
            "backend.media.job.rotatePixelsQuarterS",
            reencode_values({{"quarterTurns", to_string(o.quarter_turns)}}, o, "backend.media.job.hardwareOptional"));
    }
    std::string operator()(const operation::ExtractAudio& o) const {
        // The consequence for the sound is a sentence of its own, rendered first and then inserted
        // as {text}. Aac and Mp3 share the last one because both re-encode; for Mp3 the outer
        // sentence gets "MP3" as {format} and the loss-of-quality sentence as {text}.
        const char* how = o.format == AudioExtractFormat::Copy  ? "backend.media.job.audioTravelsWithoutReencoding"
                          : o.format == AudioExtractFormat::Wav ? "backend.media.job.audioDecodedToUncompressedWav"
                                                                : "backend.media.job.audioReencodedLosesQuality";
        return job_text(
            "backend.media.job.extractAudioTrackTo",
            {{"index", to_string(o.index)}, {"format", audio_extract_format_label(o.format)}, {"text", job_text(how)}});
    }
    std::string operator()(const operation::ReplaceTrack& o) const {
        return job_text("backend.media.job.replaceAudioTrackWith", {{"index", to_string(o.index)}});
    }
    std::string operator()(const operation::Concat&) const { return job_text("backend.media.job.joinByCopy"); }
    std::string operator()(const operation::Convert& o) const {
        // Mkv is the one target worded as a copy of the tracks. Both WebM targets share the
        // conversion sentence and are told apart only by their label.
        return job_text(o.target == ConvertTarget::Mkv ? "backend.media.job.copyTracksToUsing"
                                                       : "backend.media.job.convertEntireVideoTo",
                        {{"target", convert_target_label(o.target)}});
    }
};

// Overload resolution prefers the exact non-template overloads to the generic one, which therefore
// answers only for operations not named here. The views refer to string literals and stay valid
// after the visitor is gone.
struct Extension {
    std::string_view operator()(const operation::ExtractFrame& o) const { return frame(o.format); }
    std::string_view operator()(const operation::ExtractFrames& o) const { return frame(o.format); }
    std::string_view operator()(const operation::SegmentGif&) const { return "gif"; }
    std::string_view operator()(const operation::ExtractAudio& o) const {
        // Copy and Aac share "m4a". For Copy this is only the default: copy_output_extension may
        // choose another container after looking at the source.
        switch (o.format) {
            case AudioExtractFormat::Copy:
            case AudioExtractFormat::Aac: return "m4a";
            case AudioExtractFormat::Mp3: return "mp3";
            case AudioExtractFormat::Wav: return "wav";
        }
        // Reached only by a value outside the enumerators; it gives such a value a defined result.
        return "m4a";
    }
    std::string_view operator()(const operation::Convert& o) const {
        return o.target == ConvertTarget::Mkv ? "mkv" : "webm";
    }
    // Cut, remove or replace a track, precise cut, resize, rotate, join.
    std::string_view operator()(const auto&) const { return "mp4"; }

    static std::string_view frame(FrameFormat format) { return format == FrameFormat::Png ? "png" : "jpg"; }
};

// Judges one UTF-16 unit: the control characters below 0x20, those from 0x7F to 0x9F, and the
// listed punctuation. Surrogates pass, so characters outside the basic plane are accepted.
[[nodiscard]] bool forbidden_in_name(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) ||
           std::u16string_view(u"\"*/<>?\\|").find(unit) != std::u16string_view::npos;
}

}  // namespace

std::string audio_extract_format_label(AudioExtractFormat format) {
    // Copy leaves the switch for the translated phrase, since the real codec is not known here;
    // the other names read the same in every language.
    switch (format) {
        case AudioExtractFormat::Copy: break;
        case AudioExtractFormat::Aac: return "AAC";
        case AudioExtractFormat::Mp3: return "MP3";
        case AudioExtractFormat::Wav: return "WAV";
    }
    return job_text("backend.media.job.sameAudioFormat");
}

std::string convert_target_label(ConvertTarget target) {
    switch (target) {
        case ConvertTarget::WebmVp9: return "WebM (VP9 + Opus)";
        case ConvertTarget::WebmAv1: return "WebM (AV1 + Opus)";
        case ConvertTarget::Mkv: break;
    }
    return job_text("backend.media.job.mkvSameTracks");
}

std::string describe_video_operation(const VideoOperation& operation) { return std::visit(Describe{}, operation); }

std::string_view output_extension(const VideoOperation& operation) { return std::visit(Extension{}, operation); }

std::expected<std::filesystem::path, MediaError> build_output_path(const std::filesystem::path& source,
                                                                   const std::filesystem::path& output_folder,
                                                                   std::string_view suffix,
                                                                   std::string_view extension) {
    // Only the last extension is dropped: "clip.final.mov" with suffix "_cut" and extension "mp4"
    // gives "clip.final_cut.mp4". A source path ending in a separator has no file name and takes
    // the fixed word.
    const std::string stem = source.has_filename() ? utf8_lossy(source.stem().native()) : "ficheiro";
    const std::string name = stem + std::string(suffix) + "." + std::string(extension);
    // The length is counted in UTF-16 units over the whole name, suffix and extension included. An
    // accented letter such as "é" counts one, an emoji outside the basic plane two.
    const std::u16string units = utf8_to_utf16_lossy(name);
    const bool refused = units.size() > 255 || std::ranges::any_of(units, forbidden_in_name);
    // The characters are checked before the join, so a "/" in the suffix cannot turn the name into
    // several segments. The Empty value is never read: it only puts joined in its failed state,
    // and both kinds of refusal end in the same message.
    auto joined = refused ? std::unexpected(PathSegmentProblem::Empty) : join_relative_path(output_folder, name);
    if (!joined)
        return std::unexpected(MediaError::of(MediaError::Code::NotPossible,
                                              job_text("backend.media.queue.suffixCreatesInvalidFilename")));
    return std::move(*joined);
}

namespace {

// The process's file-creation mask as the kernel reports it (reading it with umask() would
// change it for a moment under the other threads); the usual 022 when it cannot be read.
mode_t creation_mask() {
    // The mask is octal text after the label. For "Umask:\t0022", substr(6) leaves "\t0022";
    // std::stoul skips the tab and reads 022 in base 8.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // With a mask of 022 the published file gets 0666 & ~022 = 0644; with 077 it would get 0600.
    return 022;
}

}  // namespace

std::expected<void, MediaError> publish_new_output(const std::filesystem::path& folder,
                                                   const std::filesystem::path& destination, std::string_view bytes,
                                                   const char* failure_key) {
    auto written = write_file_no_replace(folder, destination, bytes);
    // The document writer's private temporary file becomes an output like the others: readable
    // as the user's file-creation mask allows, as a file any program writes.
    if (written) {
        (void)::chmod(destination.c_str(), 0666 & ~creation_mask());
        // The file already exists under its final name here, so a chmod that fails does not turn
        // the result into an error; the file then keeps the mode it was written with.
        return {};
    }
    // A taken name is told apart from other failures because it has its own fixed sentence, in
    // which neither failure_key nor the system's description appears.
    const bool taken = written.error().kind == DocumentError::Kind::AlreadyExists;
    const Message text = taken ? Message::key("backend.media.main.destinationFileAlreadyExists")
                               : Message::key(failure_key, {{"err", written.error().code.message()}});
    return std::unexpected(MediaError::of(MediaError::Code::ReadyText, render(text)));
}

}  // namespace zelvo::apps::media
