/*
 * Asks Media Foundation which codec implementations it lists for a fixed table of questions, and
 * turns the answers into a report, its sentences and its JSON. probe_video_capabilities gathers
 * the raw answers, build_capability_report shapes them without asking the platform again, and
 * video_capability_report joins the two and keeps the result for the process. Questions and
 * answers are tied only by their position in two arrays of equal size. The summary sentence is
 * made from the report's own lists, so it has to be built after they are filled.
 */
#include "apps/media/video/capability.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/civil_time.hpp"
#include "core/message.hpp"

namespace zelvo::apps::media {

namespace pm = platform::media;

namespace {

using Kind = CodecSource::Kind;
// These helpers store a view, not a copy, so the argument must outlive the table; string literals
// do.
constexpr CodecSource in_box(std::string_view citation) { return {Kind::InBox, citation}; }
constexpr CodecSource store(std::string_view package) { return {Kind::StoreExtension, package}; }

// This text is also a lookup key: machine_note finds the writer by it, and build_video_matrix
// compares it with its own constant. Changed here alone, the matrix would find no container and
// show no writer for its MP4 rows.
constexpr std::string_view mp4_container = "MP4 / MOV";

[[nodiscard]] std::string capability_text(std::string key, Message::Values values = {}) {
    return render(Message::key(std::move(key), std::move(values)));
}

// Builds the sentence in two steps: the codec and direction are rendered first, then placed as
// "what" in the sentence for the source kind. Only StoreExtension also passes the source text on,
// as the package to name.
[[nodiscard]] std::string absent_reason(const CapabilityQuestion& question) {
    const std::string what =
        capability_text("backend.media.capability.for",
                        {{"codec", std::string(label(question.codec))},
                         {"direction", question.direction == CodecDirection::Decode ? "descodificar" : "codificar"}});
    switch (question.source.kind) {
        case Kind::InBox: return capability_text("backend.media.capability.windowsOnThisMachine", {{"what", what}});
        case Kind::StoreExtension:
            return capability_text("backend.media.capability.windowsOnThisMachine2",
                                   {{"what", what}, {"package", std::string(question.source.text)}});
        case Kind::GpuVendor:
            return capability_text("backend.media.capability.windowsOnThisMachine3", {{"what", what}});
        case Kind::Undocumented:
            return capability_text("backend.media.capability.windowsOnThisMachine4", {{"what", what}});
    }
    // Reached only by a kind outside the enumerators; the bare codec phrase still gives the entry
    // a reason.
    return what;
}

// Follows the order of the report and skips absent entries, so H.264 and AV1 present with HEVC
// absent gives two labels with one comma between them. Nothing present gives an empty string,
// which machine_note uses to pick its "none" sentences.
[[nodiscard]] std::string joined_labels(const std::vector<CodecCapability>& entries, bool video_only) {
    std::string codecs;
    for (const CodecCapability& entry : entries) {
        if (!entry.present || (video_only && !is_video(entry.codec))) continue;
        if (!codecs.empty()) codecs += ", ";
        codecs += label(entry.codec);
    }
    return codecs;
}

// Expects decoders, encoders and containers to be filled already. Sound codecs are left out of the
// encoder list by the flag; the decoder list needs no such filter because the table asks about
// decoding for video codecs only.
[[nodiscard]] std::string machine_note(const VideoCapabilityReport& report) {
    const std::string decoded = joined_labels(report.decoders, false);
    const std::string encoded = joined_labels(report.encoders, true);
    // Stays false when the report has no MP4 entry, so a missing container reads as a missing
    // writer.
    bool writer = false;
    for (const ContainerCapability& container : report.containers)
        if (container.container == mp4_container) writer = container.sink_available;
    std::string note = capability_text("backend.media.capability.windowsOnThisMachine5");
    note += ' ';
    note += decoded.empty() ? capability_text("backend.media.capability.decodesNone")
                            : capability_text("backend.media.capability.decodesList", {{"codecs", decoded}});
    note += "; ";
    note += encoded.empty() ? capability_text("backend.media.capability.encodesNone")
                            : capability_text("backend.media.capability.encodesList", {{"codecs", encoded}});
    note += "; ";
    note += capability_text(writer ? "backend.media.capability.offersMp4Writer"
                                   : "backend.media.capability.lacksMp4Writer");
    note += ' ';
    note += capability_text("backend.media.capability.writesVideoNote");
    return note;
}

// An absent text is written as null, so the key is present in the JSON either way.
[[nodiscard]] nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

[[nodiscard]] nlohmann::ordered_json to_json(const CodecSource& source) {
    switch (source.kind) {
        case Kind::InBox: return {{"kind", "inBox"}, {"citation", source.text}};
        case Kind::StoreExtension: return {{"kind", "storeExtension"}, {"package", source.text}};
        case Kind::GpuVendor: return {{"kind", "gpuVendor"}};
        case Kind::Undocumented: return {{"kind", "undocumented"}};
    }
    return {{"kind", "undocumented"}};
}

[[nodiscard]] nlohmann::ordered_json to_json(const CodecCapability& entry) {
    // Starting from array() makes a codec without implementations come out as [], where a default
    // JSON value would be null.
    nlohmann::ordered_json implementations = nlohmann::ordered_json::array();
    for (const CodecImplementation& implementation : entry.implementations)
        implementations.push_back(
            {{"friendlyName", implementation.friendly_name}, {"hardware", implementation.hardware}});
    return {{"codec", json_name(entry.codec)},
            {"direction", entry.direction == CodecDirection::Decode ? "decode" : "encode"},
            {"present", entry.present},
            {"implementations", std::move(implementations)},
            {"source", to_json(entry.source)},
            {"absentReason", optional_text(entry.absent_reason)}};
}

[[nodiscard]] nlohmann::ordered_json entries_json(const std::vector<CodecCapability>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CodecCapability& entry : entries) list.push_back(to_json(entry));
    return list;
}

}  // namespace

// The position is the link to CapabilityAnswers::implementations, and the order carries through to
// the report's lists, the JSON and the machine note. A new entry also needs the array size in the
// header raised.
const std::array<CapabilityQuestion, 11> capability_questions{{
    {CodecDirection::Decode, MediaCodec::H264,
     in_box("https://learn.microsoft.com/en-us/windows/win32/medfound/supported-media-formats-in-media-foundation")},
    {CodecDirection::Encode, MediaCodec::H264,
     in_box("https://learn.microsoft.com/en-us/windows/win32/medfound/h-264-video-encoder")},
    {CodecDirection::Decode, MediaCodec::Hevc, store("HEVC Video Extensions")},
    {CodecDirection::Encode, MediaCodec::Hevc, store("HEVC Video Extensions")},
    {CodecDirection::Decode, MediaCodec::Vp9, store("VP9 Video Extensions")},
    {CodecDirection::Encode, MediaCodec::Vp9, store("VP9 Video Extensions")},
    {CodecDirection::Decode, MediaCodec::Av1, store("AV1 Video Extension")},
    {CodecDirection::Encode, MediaCodec::Av1, {Kind::GpuVendor, {}}},
    {CodecDirection::Encode, MediaCodec::Aac,
     in_box("https://learn.microsoft.com/en-us/windows/win32/medfound/aac-encoder")},
    {CodecDirection::Encode, MediaCodec::Mp3,
     in_box("https://learn.microsoft.com/en-us/windows/win32/medfound/mp3-audio-encoder")},
    {CodecDirection::Encode, MediaCodec::Flac, {Kind::Undocumented, {}}},
}};

std::vector<CodecImplementation> enumerate_transforms(const CapabilityQuestion& question) {
    const bool video = is_video(question.codec);
    // Sound codecs are only ever asked about as encoders.
    const pm::Direction direction =
        video && question.direction == CodecDirection::Decode ? pm::Direction::Decode : pm::Direction::Encode;
    auto listed =
        pm::enumerate_codecs(direction, video ? StreamKind::Video : StreamKind::Audio, subtype_of(question.codec));
    std::vector<CodecImplementation> found;
    // A failed enumeration looks the same as an empty one from here on: the codec is reported
    // absent, with the reason belonging to its source kind.
    if (!listed) return found;
    for (pm::Implementation& implementation : *listed) {
        std::string name = std::move(implementation.friendly_name);
        // An implementation without a name still counts as present, so it gets a placeholder and
        // is not dropped.
        if (name.empty()) name = capability_text("backend.media.enumerate.unnamedTransformation");
        found.push_back(CodecImplementation{std::move(name), implementation.hardware});
    }
    return found;
}

CapabilityAnswers probe_video_capabilities() {
    CapabilityAnswers answers;
    // The session is a local that lives until the return, so the platform stays started through
    // every enumeration and the MP4 probe below.
    auto session = MediaFoundationSession::start();
    if (!session) {
        // Returns with the implementation lists empty and mp4_writer at its default, which is not
        // a probe's answer. missing_reason tells the two cases apart and must be looked at first.
        answers.media_foundation.missing_reason = render(session.error().message());
        return answers;
    }
    for (std::size_t i = 0; i < capability_questions.size(); ++i)
        answers.implementations[i] = enumerate_transforms(capability_questions[i]);
    answers.mp4_writer = probe_h264_mp4_sink();
    return answers;
}

// Works only from its arguments, so the same answers and instant give the same data whatever the
// machine offers at that moment.
VideoCapabilityReport build_capability_report(const CapabilityAnswers& answers,
                                              std::chrono::system_clock::time_point instant) {
    VideoCapabilityReport report{
        .media_foundation = answers.media_foundation, .probed_at_utc = probed_at_text(instant), .probed_at = instant};
    const std::optional<std::string>& missing = answers.media_foundation.missing_reason;
    for (std::size_t i = 0; i < capability_questions.size(); ++i) {
        const CapabilityQuestion& question = capability_questions[i];
        CodecCapability entry{.codec = question.codec, .direction = question.direction, .source = question.source};
        if (!missing) entry.implementations = answers.implementations[i];
        // Presence means at least one implementation, software or hardware; a single hardware
        // encoder is enough.
        entry.present = !entry.implementations.empty();
        // An entry has a reason exactly when it is absent. With the platform missing, every entry
        // repeats that one cause, since blaming a codec package would mislead.
        if (!entry.present) entry.absent_reason = missing ? *missing : absent_reason(question);
        (question.direction == CodecDirection::Decode ? report.decoders : report.encoders).push_back(std::move(entry));
    }
    ContainerCapability container{.container = std::string(mp4_container)};
    // Tested before mp4_writer, because without a platform that field was never filled by the
    // probe.
    if (missing) {
        container.absent_reason = *missing;
    } else if (answers.mp4_writer) {
        container.sink_available = true;
    } else {
        container.absent_reason = render(answers.mp4_writer.error().message());
    }
    report.containers.push_back(std::move(container));
    // Follows the platform alone; the encoder and the MP4 writer are judged per row in
    // build_video_matrix, so this can be true while no row says Zelvo writes.
    report.zelvo_writes_video = !missing;
    // Comes last because machine_note reads the lists and the container filled above.
    report.machine_note =
        missing ? capability_text("backend.media.capability.videoLibrariesMissing") : machine_note(report);
    return report;
}

const VideoCapabilityReport& video_capability_report() {
    // A report that says the platform is missing is kept like any other. Only an exception during
    // the first call leaves the static unset, and then the next call probes again.
    static const VideoCapabilityReport report = [] {
        const CapabilityAnswers answers = probe_video_capabilities();
        return build_capability_report(answers, std::chrono::system_clock::now());
    }();
    return report;
}

std::string probed_at_text(std::chrono::system_clock::time_point instant) {
    return rfc3339_text(utc_instant(instant)).value_or("data desconhecida");
}

std::string encoder_identity_text(const EncoderIdentification& identification) {
    // The string alternative holds why identification failed; otherwise the variant holds the
    // identity read below.
    if (const auto* reason = std::get_if<std::string>(&identification))
        return capability_text("backend.media.writer.couldNotIdentifyEncoder", {{"reason", *reason}});
    const auto& identity = std::get<EncoderIdentity>(identification);
    return capability_text(identity.hardware ? "backend.media.writer.encodedWithHardwareAcceleration"
                                             : "backend.media.writer.encodedWithSoftware",
                           {{"friendlyName", identity.friendly_name}});
}

nlohmann::ordered_json to_json(const VideoCapabilityReport& report) {
    // version is the constant the platform is started with, not a value read from the machine, and
    // JSON carries it as a decimal number: 0x0002'0070 is written as 131184.
    nlohmann::ordered_json state =
        report.media_foundation.missing_reason
            ? nlohmann::ordered_json{{"state", "missing"}, {"reason", *report.media_foundation.missing_reason}}
            : nlohmann::ordered_json{{"state", "available"}, {"version", media_platform_version}};
    nlohmann::ordered_json containers = nlohmann::ordered_json::array();
    for (const ContainerCapability& container : report.containers)
        containers.push_back({{"container", container.container},
                              {"sinkAvailable", container.sink_available},
                              {"absentReason", optional_text(container.absent_reason)}});
    return {{"mediaFoundation", std::move(state)},          {"decoders", entries_json(report.decoders)},
            {"encoders", entries_json(report.encoders)},    {"containers", std::move(containers)},
            {"probedAtUtc", report.probed_at_utc},          {"machineNote", report.machine_note},
            {"zelvoWritesVideo", report.zelvo_writes_video}};
}

}  // namespace zelvo::apps::media
