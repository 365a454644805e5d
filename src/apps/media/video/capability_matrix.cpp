/*
 * Condenses a capability report into a small table with one row per video codec, and writes the
 * sentence that explains each row. Everything comes from the report passed in; the platform is not
 * asked here. For each fixed question, build_video_matrix looks up the decoder, the encoder and
 * the container writer, derives the levels from them, and hands the separate findings to
 * matrix_row_note so that the text can say which part is lacking.
 */
#include <nlohmann/json.hpp>

#include "apps/media/video/capability.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace {

// format is the text shown to the user, container the name searched for in the report. Without a
// container no search is made and the row counts as having no writer.
struct MatrixQuestion {
    std::string_view format;
    std::optional<std::string_view> container;
    MediaCodec codec;
    std::string_view probe_predicate;
};

// Must stay equal to the container name that build_capability_report stores, since the rows find
// their writer by comparing this text.
constexpr std::string_view mp4 = "MP4 / MOV";
constexpr std::string_view matroska = "Matroska / WebM";
constexpr std::array<MatrixQuestion, 4> matrix_questions{{
    {mp4, mp4, MediaCodec::H264, "video::capability::QUESTIONS[H264] + o gravador MP4"},
    {mp4, mp4, MediaCodec::Hevc, "video::capability::QUESTIONS[Hevc] + o gravador MP4"},
    {matroska, std::nullopt, MediaCodec::Vp9, "video::capability::QUESTIONS[Vp9] + a ausência de gravador Matroska"},
    {matroska, std::nullopt, MediaCodec::Av1, "video::capability::QUESTIONS[Av1] + a ausência de gravador Matroska"},
}};

// Gives only Yes or No, so the rows built here do not carry Partial.
[[nodiscard]] SupportLevel level(bool yes) { return yes ? SupportLevel::Yes : SupportLevel::No; }

// The pointer refers into the vector passed in and is valid only while that vector is unchanged.
// With absent_only, a present entry is passed over, which lets the note find the entry that has a
// reason.
[[nodiscard]] const CodecCapability* entry_of(const std::vector<CodecCapability>& entries, MediaCodec codec,
                                              bool absent_only) {
    for (const CodecCapability& entry : entries)
        if (entry.codec == codec && (!absent_only || !entry.present)) return &entry;
    return nullptr;
}

// A codec missing from the list counts the same as one listed as absent.
[[nodiscard]] SupportLevel presence(const std::vector<CodecCapability>& entries, MediaCodec codec) {
    const CodecCapability* entry = entry_of(entries, codec, false);
    return level(entry != nullptr && entry->present);
}

[[nodiscard]] std::string_view level_name(SupportLevel value) {
    switch (value) {
        case SupportLevel::Yes: return "yes";
        case SupportLevel::Partial: return "partial";
        case SupportLevel::No: return "no";
    }
    return "no";
}

[[nodiscard]] std::string matrix_text(std::string key, Message::Values values) {
    return render(Message::key(std::move(key), std::move(values)));
}

}  // namespace

std::vector<VideoMatrixRow> build_video_matrix(const VideoCapabilityReport& report) {
    std::vector<VideoMatrixRow> rows;
    for (const MatrixQuestion& question : matrix_questions) {
        const SupportLevel decode = presence(report.decoders, question.codec);
        const SupportLevel encoder = presence(report.encoders, question.codec);
        bool writer = false;
        if (question.container)
            for (const ContainerCapability& container : report.containers)
                if (container.container == *question.container) {
                    writer = container.sink_available;
                    break;
                }
        // Encoding counts for a row only if the result can also be stored: an HEVC encoder without
        // the MP4 writer gives No, and VP9 gives No even with an encoder.
        const bool encodes = encoder == SupportLevel::Yes && writer;
        // Stricter than the machine's own level: HEVC with both encoder and writer shows
        // machine_encode Yes and zelvo_write No.
        const SupportLevel zelvo = level(question.codec == MediaCodec::H264 && question.format == mp4 && encodes);
        rows.push_back(VideoMatrixRow{
            .format = std::string(question.format),
            .codec = std::string(label(question.codec)),
            .machine_decode = decode,
            .machine_encode = level(encodes),
            .zelvo_write = zelvo,
            .note = matrix_row_note(report, question.codec, question.format, decode, encoder, level(writer), zelvo),
            .probe_predicate = std::string(question.probe_predicate)});
    }
    return rows;
}

std::string matrix_row_note(const VideoCapabilityReport& report, MediaCodec codec, std::string_view format,
                            SupportLevel decode, SupportLevel encoder, SupportLevel writer, SupportLevel zelvo) {
    // Without the platform, its reason is the whole note; the codec sentences would only describe
    // consequences of it.
    if (report.media_foundation.missing_reason) return *report.media_foundation.missing_reason;
    const std::string name(label(codec));
    const std::string where(format);
    std::string note = matrix_text(decode == SupportLevel::Yes ? "backend.media.matrix.windowsOnThisMachine"
                                                               : "backend.media.matrix.windowsOnThisMachine2",
                                   {{"codec", name}});
    note += ' ';
    const bool encodes = encoder == SupportLevel::Yes;
    const bool writes = writer == SupportLevel::Yes;
    // Encoder and writer are judged separately, giving four endings. With an encoder but no
    // writer, the text names the encoder as there and the format as the obstacle.
    if (encodes && writes) note += matrix_text("backend.media.matrix.andWritesItTo", {{"format", where}});
    else if (encodes)
        note += matrix_text("backend.media.matrix.andHasEncoderBut", {{"codec", name}, {"format", where}});
    else if (writes) note += matrix_text("backend.media.matrix.andHasFileWriter", {{"format", where}, {"codec", name}});
    else note += matrix_text("backend.media.matrix.andDoesNotWrite", {{"codec", name}});
    // At most one reason is added, the decoder's before the encoder's. With decoding present and
    // encoding absent, the first search returns null and the second supplies the text. A lacking
    // writer adds no reason here.
    if (decode == SupportLevel::No || encoder == SupportLevel::No) {
        const CodecCapability* absent = entry_of(report.decoders, codec, true);
        if (absent == nullptr) absent = entry_of(report.encoders, codec, true);
        if (absent != nullptr && absent->absent_reason) note += ' ' + *absent->absent_reason;
    }
    note += ' ' + matrix_text(zelvo == SupportLevel::Yes ? "backend.media.matrix.zelvoWritesHere"
                                                         : "backend.media.matrix.zelvoDoesNotWriteThis",
                              {});
    return note;
}

nlohmann::ordered_json VideoMatrixRow::serialize() const {
    // Levels are written as lower-case words, and the ordered JSON type keeps the keys in the
    // order given here.
    return {{"format", format},
            {"codec", codec},
            {"machineDecode", level_name(machine_decode)},
            {"machineEncode", level_name(machine_encode)},
            {"zelvoWrite", level_name(zelvo_write)},
            {"note", note},
            {"probePredicate", probe_predicate}};
}

}  // namespace zelvo::apps::media
