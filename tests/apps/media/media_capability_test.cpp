/*
 * Checks how the video capability report is built, from the raw answers about each codec to the
 * sentences shown for each format. Most tests make up a machine with machine_without and pass it
 * to build_capability_report, so the codecs installed here do not matter; a few run the real probe
 * or make one platform call fail through faults. build_video_matrix then turns a report into rows,
 * whose levels and notes have to agree with it. Expected texts come from the message catalogue
 * through english_key, so a rewording there does not break the tests. The remaining tests cover
 * the helpers for times, encoder names and codec subtypes.
 */
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/video/capability.hpp"
#include "core/faults.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

// A device codec that fails to open on this machine leaves a copied string behind inside
// libavcodec; the inventory asks each device codec once per process. The libraries have no
// frame pointers, so the allocation's stack is unwound the slow way to reach opens_here.
extern "C" const char* __lsan_default_suppressions() { return "leak:opens_here\n"; }
// The sanitizer runtimes find these two functions by their C names, so neither the names nor the
// linkage may change.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace zelvo::apps::media {
namespace {

namespace pm = platform::media;
using testing::english_key;
using namespace std::chrono_literals;

// Positions in the list of questions. The four video codecs take two each, decode before encode:
// H.264 has 0 and 1, HEVC 2 and 3, VP9 4 and 5, AV1 6 and 7. From 8 on there are only encoders,
// AAC first. Reordering the questions means changing these numbers and the bare ones in the tests.
constexpr std::size_t decode_hevc = 2;
constexpr std::size_t encode_hevc = 3;
constexpr std::size_t encode_vp9 = 5;
constexpr std::size_t encode_av1 = 7;
constexpr std::size_t encode_aac = 8;

// A machine with every question answered by one software implementation, less the ones named.
CapabilityAnswers machine_without(std::initializer_list<std::size_t> absent, bool mp4_writer = true) {
    CapabilityAnswers answers;
    for (auto& list : answers.implementations) list = {CodecImplementation{"Codec", false}};
    // An empty list is how a codec is reported absent. The positions are not checked here, so they
    // must lie within the list.
    for (const std::size_t question : absent) answers.implementations[question].clear();
    // Left alone, the default answers count as having the MP4 writer, and the media platform as
    // available.
    if (!mp4_writer)
        answers.mp4_writer =
            std::unexpected(MediaFoundationError::call_failed(pm::status::e_fail, "MFCreateMPEG4MediaSink"));
    return answers;
}

// The inner text about codec and direction is made first and then placed in the outer one. The
// direction goes in as given, so a caller passes the very word the report uses.
std::string hevc_absent_reason(const char* direction) {
    return english_key(
        "backend.media.capability.windowsOnThisMachine2",
        {{"what", english_key("backend.media.capability.for", {{"codec", "HEVC (H.265)"}, {"direction", direction}})},
         {"package", "HEVC Video Extensions"}});
}

TEST(CapabilityReport, DescribesAbsentCodecsBySource) {
    // The empty second argument is the time of the probe. It stands for the epoch, which is why
    // the report below is dated 1970-01-01T00:00:00Z.
    const auto report = build_capability_report(machine_without({decode_hevc, encode_hevc}), {});
    const nlohmann::ordered_json json = to_json(report);
    ASSERT_EQ(json["decoders"].size(), 4u);
    ASSERT_EQ(json["encoders"].size(), 7u);
    nlohmann::ordered_json absent_hevc = nlohmann::ordered_json::parse(R"({"codec":"hevc","direction":"decode",
        "present":false,"implementations":[],"source":{"kind":"storeExtension","package":"HEVC Video Extensions"},
        "absentReason":null})");
    // An ordered_json compares its keys in order. The null in the text above holds the place of
    // absentReason, and this assignment fills it without moving it to another position.
    absent_hevc["absentReason"] = hevc_absent_reason("descodificar");
    EXPECT_EQ(json["decoders"][1], absent_hevc);
    EXPECT_EQ(json["encoders"][0]["implementations"],
              nlohmann::ordered_json::parse(R"([{"friendlyName":"Codec","hardware":false}])"));
    EXPECT_EQ(json["encoders"][0]["source"]["kind"], "inBox");
    // The fourth encoder is AV1. Its source is the graphics vendor and names no package, unlike
    // the store extension of HEVC.
    EXPECT_EQ(json["encoders"][3]["source"], nlohmann::ordered_json::parse(R"({"kind":"gpuVendor"})"));
    EXPECT_EQ(json["mediaFoundation"], nlohmann::ordered_json::parse(R"({"state":"available","version":131184})"));
    EXPECT_EQ(json["containers"],
              nlohmann::ordered_json::parse(R"([{"container":"MP4 / MOV","sinkAvailable":true,"absentReason":null}])"));
    EXPECT_EQ(json["probedAtUtc"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(json["zelvoWritesVideo"], true);
    // The keys are collected in the order they are written, and ElementsAre compares that order
    // too, so moving a field in to_json fails here.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_THAT(keys, ::testing::ElementsAre("mediaFoundation", "decoders", "encoders", "containers", "probedAtUtc",
                                             "machineNote", "zelvoWritesVideo"));
}

TEST(CapabilityReport, MachineNoteListsVideoEncodersOnly) {
    const std::string tail = " " + english_key("backend.media.capability.writesVideoNote");
    const std::string opening = english_key("backend.media.capability.windowsOnThisMachine5") + " ";
    // The second case clears questions 0 to 7, which is every video codec, and keeps the audio
    // encoders. The note must still say that nothing is encoded. In the first case AAC is likewise
    // present but not listed.
    const struct {
        CapabilityAnswers answers;
        std::string note;
    } cases[] = {
        {machine_without({decode_hevc, encode_hevc}),
         opening + english_key("backend.media.capability.decodesList", {{"codecs", "H.264, VP9, AV1"}}) + "; " +
             english_key("backend.media.capability.encodesList", {{"codecs", "H.264, VP9, AV1"}}) + "; " +
             english_key("backend.media.capability.offersMp4Writer") + tail},
        {machine_without({0, 1, decode_hevc, encode_hevc, 4, encode_vp9, 6, encode_av1}, false),
         opening + english_key("backend.media.capability.decodesNone") + "; " +
             english_key("backend.media.capability.encodesNone") + "; " +
             english_key("backend.media.capability.lacksMp4Writer") + tail},
    };
    for (const auto& c : cases) EXPECT_EQ(build_capability_report(c.answers, {}).machine_note, c.note);
    // The failed call carries only a status and no text of its own, so the reason in the message
    // is the phrase for no reason given.
    const auto report = build_capability_report(machine_without({}, false), {});
    EXPECT_EQ(report.containers.at(0).absent_reason,
              english_key("backend.media.main.encoderQueryFailed",
                          {{"reason", english_key("backend.media.main.noReasonGiven")}}));
    // The encoder list leaves out the four decode questions that come before AAC, so question 8 is
    // encoder 8 - 4 = 4. A missing MP4 writer does not make the encoder itself absent.
    EXPECT_TRUE(report.encoders.at(encode_aac - 4).present);
}

TEST(CapabilityReport, WithoutThePlatformEverythingIsAbsentForOneReason) {
    faults::Scope scope;
    // The failure is set before the probe and hits its next MFStartup. The probe is called
    // directly because video_capability_report keeps one report for the process, which another
    // test may already have filled.
    faults::fail_next("MFStartup", pm::status::e_nointerface);
    const CapabilityAnswers answers = probe_video_capabilities();
    const std::string reason = english_key("backend.media.main.windowsOnThisMachine");
    EXPECT_EQ(answers.media_foundation.missing_reason, reason);
    const auto report = build_capability_report(answers, {});
    ASSERT_EQ(report.decoders.size(), 4u);
    ASSERT_EQ(report.encoders.size(), 7u);
    // Every entry gives the platform's reason, not the advice for its own codec, since installing
    // an extension would not help here.
    for (const auto* entries : {&report.decoders, &report.encoders})
        for (const CodecCapability& entry : *entries) {
            EXPECT_FALSE(entry.present);
            EXPECT_EQ(entry.absent_reason, reason);
        }
    EXPECT_FALSE(report.zelvo_writes_video);
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(to_json(report)["mediaFoundation"], (nlohmann::ordered_json{{"state", "missing"}, {"reason", reason}}));
    EXPECT_EQ(report.machine_note, english_key("backend.media.capability.videoLibrariesMissing"));
    for (const VideoMatrixRow& row : build_video_matrix(report)) {
        // The reason is the entire note of each row, with no sentences about codec or format
        // around it.
        EXPECT_EQ(row.note, reason);
        EXPECT_EQ(row.serialize()["machineDecode"], "no");
        EXPECT_EQ(row.serialize()["machineEncode"], "no");
        EXPECT_EQ(row.serialize()["zelvoWrite"], "no");
    }
}

TEST(CapabilityReport, UnnamedAndFailedEnumerations) {
    faults::Scope scope;
    // The fault is used up by one call. The first enumeration fails and comes back empty, not as
    // an error; the second reaches the platform and must find an H.264 decoder on this machine.
    faults::fail_next("MFTEnumEx", pm::status::e_fail);
    EXPECT_TRUE(enumerate_transforms(capability_questions[0]).empty());
    EXPECT_FALSE(enumerate_transforms(capability_questions[0]).empty());
}

TEST(CapabilityMatrix, RowsFollowTheReport) {
    const auto report = build_capability_report(machine_without({decode_hevc, encode_hevc}), {});
    const auto rows = build_video_matrix(report);
    ASSERT_EQ(rows.size(), 4u);
    // The plain case, with decoder, encoder and MP4 writer all there. The note is three sentences
    // joined by single spaces: what the machine has, where it can write it, and that Zelvo does
    // so.
    EXPECT_EQ(rows[0].serialize(),
              (nlohmann::ordered_json{
                  {"format", "MP4 / MOV"},
                  {"codec", "H.264"},
                  {"machineDecode", "yes"},
                  {"machineEncode", "yes"},
                  {"zelvoWrite", "yes"},
                  {"note", english_key("backend.media.matrix.windowsOnThisMachine", {{"codec", "H.264"}}) + " " +
                               english_key("backend.media.matrix.andWritesItTo", {{"format", "MP4 / MOV"}}) + " " +
                               english_key("backend.media.matrix.zelvoWritesHere")},
                  {"probePredicate", "video::capability::QUESTIONS[H264] + o gravador MP4"}}));
    // HEVC has the MP4 writer but no codec, so the advice on getting the codec is added. Both
    // directions are absent, and the note uses the reason of the decoder.
    EXPECT_EQ(
        rows[1].note,
        english_key("backend.media.matrix.windowsOnThisMachine2", {{"codec", "HEVC (H.265)"}}) + " " +
            english_key("backend.media.matrix.andHasFileWriter", {{"format", "MP4 / MOV"}, {"codec", "HEVC (H.265)"}}) +
            " " + hevc_absent_reason("descodificar") + " " + english_key("backend.media.matrix.zelvoDoesNotWriteThis"));
    // Matroska has no writer here, whatever the machine has.
    EXPECT_EQ(rows[2].machine_decode, SupportLevel::Yes);
    // Encoding counts as supported only when the machine has both the encoder and a writer for the
    // container. VP9 has its encoder here, so the level is No while the note still mentions the
    // encoder.
    EXPECT_EQ(rows[2].machine_encode, SupportLevel::No);
    EXPECT_EQ(rows[2].zelvo_write, SupportLevel::No);
    EXPECT_THAT(rows[2].note, ::testing::HasSubstr(english_key("backend.media.matrix.andHasEncoderBut",
                                                               {{"codec", "VP9"}, {"format", "Matroska / WebM"}})));
    // Without the MP4 writer nothing is written, though the encoders are there.
    const auto no_writer = build_video_matrix(build_capability_report(machine_without({}, false), {}));
    EXPECT_EQ(no_writer[0].machine_encode, SupportLevel::No);
    EXPECT_EQ(no_writer[0].zelvo_write, SupportLevel::No);
    EXPECT_THAT(no_writer[0].note, ::testing::HasSubstr(english_key("backend.media.matrix.andHasEncoderBut",
                                                                    {{"codec", "H.264"}, {"format", "MP4 / MOV"}})));
}

// Runs the real probe, so it needs a machine with an H.264 decoder, an H.264 encoder and the MP4
// writer. The first check compares addresses: later calls must return the same report, not an
// equal one.
TEST(CapabilityReport, ThisMachineWritesH264ToMp4) {
    const VideoCapabilityReport& report = video_capability_report();
    EXPECT_EQ(&report, &video_capability_report());
    EXPECT_TRUE(report.media_foundation.available());
    EXPECT_TRUE(report.decoders.at(0).present);
    EXPECT_TRUE(report.encoders.at(0).present);
    EXPECT_TRUE(report.containers.at(0).sink_available);
    EXPECT_THAT(report.probed_at_utc, ::testing::EndsWith("Z"));
    const auto rows = build_video_matrix(report);
    EXPECT_EQ(rows.at(0).zelvo_write, SupportLevel::Yes);
}

TEST(ProbedAtText, WritesOnlyTheFractionThatIsThere) {
    using std::chrono::system_clock;
    // A whole second gets no point at all, 500 ms becomes ".5" without trailing zeros, and
    // 123456789 ns keeps all nine digits. One second before the epoch has to land on the last
    // second of 1969.
    const struct {
        system_clock::duration since_epoch;
        const char* text;
    } cases[] = {
        {0s, "1970-01-01T00:00:00Z"},
        {1'781'694'245s + 500ms, "2026-06-17T11:04:05.5Z"},
        {std::chrono::nanoseconds(123'456'789), "1970-01-01T00:00:00.123456789Z"},
        {-1s, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(probed_at_text(system_clock::time_point{c.since_epoch}), c.text);
    // The largest time is 2^63 - 1 ns, or 9223372036.854775807 s after the epoch, and must not
    // overflow while it is split into date and fraction. The expected text holds where
    // system_clock counts nanoseconds in 64 bits.
    EXPECT_EQ(probed_at_text(system_clock::time_point::max()), "2262-04-11T23:47:16.854775807Z");
}

TEST(EncoderIdentityText, NamesTheEncoderOrTheReason) {
    // The argument is either an identity or a string with the reason there is none. For an
    // identity, the flag chooses between the hardware and the software sentence.
    EXPECT_EQ(encoder_identity_text(EncoderIdentity{"Chip", true}),
              english_key("backend.media.writer.encodedWithHardwareAcceleration", {{"friendlyName", "Chip"}}));
    EXPECT_EQ(encoder_identity_text(EncoderIdentity{"x264", false}),
              english_key("backend.media.writer.encodedWithSoftware", {{"friendlyName", "x264"}}));
    EXPECT_EQ(encoder_identity_text(std::string("why")),
              english_key("backend.media.writer.couldNotIdentifyEncoder", {{"reason", "why"}}));
}

TEST(MediaCodec, FromSubtypeKnowsTheSevenCodecsOnly) {
    // Goes from codec to subtype and back for each codec, so two codecs sharing a subtype would
    // fail here.
    for (const MediaCodec codec : all_media_codecs) EXPECT_EQ(media_codec_from_subtype(subtype_of(codec)), codec);
    EXPECT_EQ(media_codec_from_subtype(pm::fourcc_subtype(pm::codes::pcm)), std::nullopt);
    pm::Subtype outside = subtype_of(MediaCodec::H264);
    // Only a field outside the four-character code changes, so the lookup has to compare the whole
    // subtype and not just its code.
    outside.data2 = 1;
    EXPECT_EQ(media_codec_from_subtype(outside), std::nullopt);
}

}  // namespace
}  // namespace zelvo::apps::media
