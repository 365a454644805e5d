// Audio and image batches from plan to committed copy: every audio format through the real
// zelvo-invoke (ffprobe as the oracle, WAVs read back), and the executors' own edges: the
// intermediate WAV, the length tolerance, destinations that appear late, stops while FFmpeg
// works and copies that cannot be flushed; the image executor with a converter of the test's.
#include <cerrno>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/image/image_encoders.hpp"
#include "apps/media/jobs/audio_batch_job.hpp"
#include "apps/media/jobs/format_planning.hpp"
#include "apps/media/jobs/image_batch_job.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "media_state_fixture.hpp"
#include "support/english_messages.hpp"
#include "support/invoke_session.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::english;
using testing::english_key;
using testing::names_in;

// A 1-second 440 Hz stereo tone at 44,100 Hz in 16-bit WAV.
void make_tone(const fs::path& path, double seconds = 1) {
    // FFmpeg's sine source has one channel, so -ac 2 copies it into both. The length is handed
    // over as text: 0.1 becomes 0.100000.
    testing::make_media({"-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac", "2", "-c:a",
                         "pcm_s16le", path.string()});
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// An encoded PNG of the size.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height) {
    return encode_png(RgbaImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)})
        .value();
}

// A function that returns a value cannot use ASSERT, so an answer without ok is recorded as a
// failure, with the whole line, and the caller goes on with a null value.
Json ok_of(const std::string& line) {
    const Json answer = Json::parse(line);
    EXPECT_TRUE(answer.contains("ok")) << line;
    return answer.value("ok", Json());
}

TEST(MediaAudioCommands, EveryFormatRunsFromPlanToAVerifiedCopy) {
    testing::TempDir data;
    testing::TempDir chosen;
    fs::create_directories(chosen.path() / "out");
    make_tone(chosen.path() / "tone.wav");
    testing::write_text(chosen.path() / "picture.png", text_of(png_of(2, 2)));
    testing::InvokeSession invoke(data.path(), {});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    // nlohmann turns a braced list into an array unless each element is itself a pair led by a
    // string. Two strings are therefore an array here, while the dialog line below becomes an
    // object.
    const Json paths = {(chosen.path() / "tone.wav").string(), (chosen.path() / "picture.png").string()};
    // The dialog line goes first: it holds the paths that the pick after it is to find chosen. The
    // output folder below is picked in the same way.
    invoke.ask(Json{{"dialog", paths}}.dump());
    const Json picked = ok_of(invoke.ask(R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})"));
    invoke.ask(Json{{"dialog", {(chosen.path() / "out").string()}}}.dump());
    ASSERT_EQ(invoke.ask(R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})"), R"({"ok":"out"})");

    // The suffix is a hyphen and the name, so the copy of tone.wav as mp3 is tone-mp3.mp3. Three
    // formats share the extension .wav; with one common suffix their copies would want the same
    // path in the output folder.
    struct Format {
        const char* name;
        const char* file;
        const char* codec;  // ffprobe's name
    };
    const Format formats[] = {
        {"wav_pcm16", "tone-wav_pcm16.wav", "pcm_s16le"},
        {"wav_pcm24", "tone-wav_pcm24.wav", "pcm_s24le"},
        {"wav_float32", "tone-wav_float32.wav", "pcm_f32le"},
        {"mp3", "tone-mp3.mp3", "mp3"},
        {"flac", "tone-flac.flac", "flac"},
        {"opus", "tone-opus.opus", "opus"},
        {"m4a_aac", "tone-m4a_aac.m4a", "aac"},
    };
    // Keeps 100 ms to 600 ms of the one-second tone, so each copy should last 500 ms. No fade,
    // gain or peak target is set, and the length is the one thing the edit changes.
    const Json edit = {{"startMs", 100}, {"endMs", 600},    {"fadeInMs", 0},
                       {"fadeOutMs", 0}, {"gainDecidb", 0}, {"peakTargetDecidbfs", nullptr}};
    // One pick serves each round: its tokens and revision are sent again for the next format, so
    // planning and running must leave them valid.
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        const Json plan_request = {{"tokens", picked["tokens"]},
                                   {"revision", picked["revision"]},
                                   {"format", format.name},
                                   {"suffix", std::string("-") + format.name}};
        const Json planned =
            ok_of(invoke.ask(Json{{"cmd", "zelvo_media_plan_audio"}, {"args", {{"request", plan_request}}}}.dump()));
        EXPECT_EQ(planned["batch"]["kind"], "audio_transform");
        EXPECT_EQ(planned["batch"]["state"], "prepared");
        // ASSERT, because the lines below read items 0 and 1, and reading past the end of a const
        // JSON array is undefined.
        ASSERT_EQ(planned["plan"]["items"].size(), 2u);
        // The pick lists the files by name.
        EXPECT_EQ(planned["plan"]["items"][0]["blockedReason"], english_key("backend.media.main.thisFileHasNo"));
        EXPECT_EQ(planned["plan"]["items"][1]["destinationLabel"], format.file);
        EXPECT_EQ(planned["plan"]["items"][1]["blockedReason"], nullptr);

        const Json run_request = {{"batchId", planned["batch"]["batchId"]},
                                  {"revision", planned["plan"]["revision"]},
                                  {"edit", edit},
                                  {"format", format.name}};
        const Json report =
            ok_of(invoke.ask(Json{{"cmd", "zelvo_media_run_audio"}, {"args", {{"request", run_request}}}}.dump()));
        ASSERT_EQ(report["items"].size(), 2u) << report.dump();
        EXPECT_EQ(report["items"][0]["outcome"], "skipped");
        EXPECT_EQ(report["items"][1]["outcome"], "done") << report.dump();
        EXPECT_EQ(report["cancelled"], false);

        const fs::path copy = chosen.path() / "out" / format.file;
        EXPECT_EQ(testing::ffprobe_stream_entry(copy, "a:0", "codec_name"), format.codec);
        EXPECT_EQ(testing::ffprobe_stream_entry(copy, "a:0", "channels"), "2");
        if (std::string_view(format.file).ends_with(".wav")) {
            const auto decoded = decode_audio_file(copy);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->sample_rate, 44100u);
            // Half a second at 44,100 Hz is 22,050 frames, and each stereo frame is two samples.
            EXPECT_EQ(decoded->samples.size(), 22050u * 2);  // the 500 ms cut, exactly
        } else {
            // Encoders pad and round to their frames: the cut's length within 30 ms.
            const auto frames = testing::ffmpeg_decoded_frames(copy, 2);
            // The rate is read from the copy, since an encoder may change it: Opus decodes at
            // 48,000 Hz, where 500 ms are 24,000 frames instead of 22,050. Anything from 470 to
            // 530 ms passes.
            const auto rate = std::stoull(testing::ffprobe_stream_entry(copy, "a:0", "sample_rate"));
            EXPECT_NEAR(static_cast<double>(frames) * 1000 / static_cast<double>(rate), 500.0, 30.0);
        }
    }
    EXPECT_THAT(names_in(data.path() / "apps" / "media" / "staging"), ::testing::IsEmpty());
    EXPECT_EQ(invoke.finish(), 0);
}

// Answers of calls sent with an id, whatever order they settle in.
class AnswersById {
public:
    explicit AnswersById(testing::InvokeSession& invoke) : invoke_(invoke) {}
    // Sends the line (which may hold several requests) and keeps the first answer it reads.
    void send(const std::string& lines) { keep(invoke_.ask(lines)); }
    // Each ask reads one answer, which may belong to another id; that one is kept for a later
    // await and the loop reads on. Wait only for an id that has been sent, as the loop ends only
    // with its answer.
    Json await(const std::string& id) {
        while (!answers_.contains(id)) keep(invoke_.ask(""));  // a blank line is skipped, not answered
        return answers_.at(id);
    }

private:
    // Success and error are stored alike, so a caller tells them apart by the fields it expects.
    // at() throws on an answer without an id, so calls without one must not have an answer due
    // while this object reads.
    void keep(const std::string& line) {
        const Json answer = Json::parse(line);
        answers_[answer.at("id").get<std::string>()] = answer.value("ok", answer.value("err", Json()));
    }
    testing::InvokeSession& invoke_;
    std::map<std::string, Json> answers_;
};

// dump() without an indent gives one line with no line break in it, so several calls can be joined
// with a newline and sent together.
std::string call_line(const std::string& id, const std::string& command, const Json& request) {
    return Json{{"id", id}, {"cmd", command}, {"args", {{"request", request}}}}.dump();
}

TEST(MediaAudioCommands, AStopReachesTheRunningBatchAndItsFfmpeg) {
    testing::TempDir data;
    testing::TempDir chosen;
    fs::create_directories(chosen.path() / "out");
    Json paths = Json::array();
    // Five tones of a minute each give the batch enough work to be still under way when the stop
    // arrives.
    for (int i = 0; i < 5; ++i) {
        const fs::path tone = chosen.path() / ("long" + std::to_string(i) + ".wav");
        testing::make_media({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:a",
                             "pcm_s16le", tone.string()});
        paths.push_back(tone.string());
    }
    testing::InvokeSession invoke(data.path(), {});
    ASSERT_EQ(invoke.ask(R"({"cmd":"set_backend_locale","args":{"tag":"en-US"}})"), R"({"ok":true})");
    invoke.ask(Json{{"dialog", paths}}.dump());
    const Json picked = ok_of(invoke.ask(R"({"cmd":"zelvo_media_pick_files","args":{"request":{}}})"));
    invoke.ask(Json{{"dialog", {(chosen.path() / "out").string()}}}.dump());
    invoke.ask(R"({"cmd":"zelvo_media_pick_output_folder","args":{"request":{}}})");
    const Json planned = ok_of(invoke.ask(Json{
        {"cmd", "zelvo_media_plan_audio"},
        {"args",
         {{"request",
           {{"tokens", picked["tokens"]}, {"revision", picked["revision"]}, {"format", "opus"}, {"suffix", "-new"}}}}}}
                                              .dump()));
    const Json batch_id = planned["batch"]["batchId"];
    const Json edit = {{"startMs", nullptr}, {"endMs", nullptr}, {"fadeInMs", 0},
                       {"fadeOutMs", 0},     {"gainDecidb", 0},  {"peakTargetDecidbfs", nullptr}};

    AnswersById answers(invoke);
    // The run is answered only when the batch has ended, and ask waits for an answer. Sent alone
    // it would hold the test until there was nothing left to stop, so a list call goes with it and
    // can be answered first.
    answers.send(call_line("run", "zelvo_media_run_audio",
                           {{"batchId", batch_id}, {"revision", 1}, {"edit", edit}, {"format", "opus"}}) +
                 "\n" + call_line("list0", "zelvo_media_list_batches", Json::object()));
    // Each poll has an id of its own, or await would return the stored older answer. If list0
    // still says prepared, list1 is sent and awaited next. The limit turns a batch that never
    // starts into a failure instead of an endless loop.
    for (int poll = 0; answers.await("list" + std::to_string(poll))[0]["state"] != "running"; ++poll) {
        ASSERT_LT(poll, 1000) << "the batch never ran";
        answers.send(call_line("list" + std::to_string(poll + 1), "zelvo_media_list_batches", Json::object()));
    }
    answers.send(call_line("stop", "zelvo_media_stop_batch", {{"batchId", batch_id}}));
    const Json stopping = answers.await("stop");
    // The stop is answered before the batch has ended, with the state as it stands: still running,
    // with stopping set. The end shows only in the answer to the run.
    EXPECT_EQ(stopping["state"], "running");
    EXPECT_EQ(stopping["stopping"], true);

    const Json report = answers.await("run");
    EXPECT_EQ(report["cancelled"], true) << report.dump();
    EXPECT_EQ(report["items"].back()["outcome"], "cancelled") << report.dump();
    // Tones finished before the stop may be done, but the one that was cut off must count as
    // cancelled and not as failed. For long0.wav the copy is long0-new.opus, and it exists exactly
    // when its item is done.
    for (const Json& item : report["items"]) {
        EXPECT_NE(item["outcome"], "failed") << item.dump();
        const fs::path copy =
            chosen.path() / "out" / (fs::path(item["label"].get<std::string>()).stem().string() + "-new.opus");
        EXPECT_EQ(fs::exists(copy), item["outcome"] == "done") << copy;
    }
    // Each id sent has been awaited by now, so the next answer read is the one to this call, which
    // has no id and goes round AnswersById.
    EXPECT_EQ(ok_of(invoke.ask(R"({"cmd":"zelvo_media_list_batches","args":{"request":{}}})"))[0]["state"], "finished");
    EXPECT_THAT(names_in(data.path() / "apps" / "media" / "staging"), ::testing::IsEmpty());
    EXPECT_EQ(invoke.finish(), 0);
}

// A picked tone and a prepared audio batch on a state of its own.
struct AudioBatchFixture {
    // Declared first because the folders below are built from it, and members are initialised in
    // the order of their declaration.
    TestMediaState f;
    fs::path in = f.data.path() / "in";
    fs::path out = f.data.path() / "out";
    fs::path staging = f.state.staging_folder();
    PlannedBatch planned;

    // A constructor cannot use ASSERT. Steps whose result is needed call value(), which throws on
    // failure and ends the test; the output folder is only checked.
    explicit AudioBatchFixture(AudioOutputFormat format, int tones = 1) {
        fs::create_directories(in);
        fs::create_directories(out);
        std::vector<fs::path> sources;
        for (int i = 0; i < tones; ++i) {
            sources.push_back(in / ("tone" + std::to_string(i) + ".wav"));
            make_tone(sources.back());
        }
        const auto picked = f.state.adopt_picked_files(sources).value();
        EXPECT_TRUE(f.state.set_output_folder(out).has_value());
        planned = plan_audio(f.state, picked.tokens, picked.revision, format, "-new").value();
    }
    [[nodiscard]] PlanItem item(std::size_t i) const { return planned.plan.items.at(i); }
    MediaResult<PlanRunReport> run(PlanExecutor& executor) {
        return f.state.start_batch(planned.batch.batch_id, planned.plan.revision, executor);
    }
};

TEST(AudioBatchJob, ADestinationThatAppearedOrASourceThatWentIsSkippedAndNothingReplaced) {
    AudioBatchFixture batch(AudioOutputFormat::WavPcm16, 2);
    // Both changes come after planning, so the plan still counts on a free destination and an
    // existing source. They can be noticed only when the batch runs.
    testing::write_text(*batch.item(0).destination, "already here");
    fs::remove(*batch.item(1).source);
    const auto report = run_audio_batch(batch.f.state, batch.planned.batch.batch_id, batch.planned.plan.revision,
                                        AudioOutputFormat::WavPcm16, AudioEdit{});
    ASSERT_TRUE(report.has_value()) << english(report.error().message());
    EXPECT_EQ(report->items.at(0), ItemOutcome::create(batch.item(0), OutcomeKind::Skipped,
                                                       english_key("backend.media.queue.fileWithThisName")));
    EXPECT_EQ(report->items.at(1), ItemOutcome::create(batch.item(1), OutcomeKind::Skipped,
                                                       english_key("backend.media.queue.sourceFileIsNo")));
    EXPECT_EQ(testing::read_text(*batch.item(0).destination), "already here");
    EXPECT_FALSE(fs::exists(*batch.item(1).destination));
}

TEST(AudioBatchJob, TheIntermediateWavIsRemovedWhetherFfmpegSucceedsOrNot) {
    testing::TempDir dir;
    make_tone(dir.path() / "tone.wav");
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    AudioBatchJob job(AudioOutputFormat::Mp3, AudioEdit{}, stop);
    const PlanItem item = PlanItem::create(3, PlanAction::Convert, dir.path() / "tone.wav", dir.path() / "tone.mp3");

    const fs::path temp = dir.path() / ".zelvo-plan-3-77-1.tmp";
    ASSERT_TRUE(job.stage(item, temp).has_value());
    EXPECT_TRUE(job.verify(item, temp).has_value());
    EXPECT_EQ(testing::ffprobe_stream_entry(temp, "a:0", "codec_name"), "mp3");
    // The intermediate WAV sits beside the temp file, with .tmp replaced by .zelvo-pcm.wav. That
    // is why both halves of the test look for it under the temp file's own name.
    EXPECT_FALSE(fs::exists(dir.path() / ".zelvo-plan-3-77-1.zelvo-pcm.wav"));

    // FFmpeg cannot write onto a folder.
    const fs::path folder = dir.path() / "in-the-way.tmp";
    fs::create_directories(folder);
    const auto failed = job.stage(item, folder);
    ASSERT_FALSE(failed.has_value());
    EXPECT_THAT(failed.error(), ::testing::StartsWith("FFmpeg"));
    EXPECT_FALSE(fs::exists(dir.path() / "in-the-way.zelvo-pcm.wav"));
    // verify() is asked although stage() failed: it must refuse by looking at the path itself, not
    // count on the caller having stopped.
    EXPECT_EQ(job.verify(item, folder), std::unexpected(english_key("backend.media.ffmpeg.newAudioCopyCould")));
}

// The WAV copy is read back and its length compared with the recorded one.
TEST(AudioBatchJob, AWavCopyMayBeOneMillisecondOffNotTwo) {
    testing::TempDir dir;
    make_tone(dir.path() / "tone.wav");  // 44,100 frames: 1,000 ms
    const PlanItem item = PlanItem::create(1, PlanAction::Convert, dir.path() / "tone.wav", dir.path() / "x.wav");
    const fs::path temp = dir.path() / "temp.tmp";
    // Puts a copy of another length in place of the staged one. The count is in frames, hence
    // twice as many samples for two channels. ASSERT inside a lambda leaves only the lambda, so
    // the test goes on to verify() after a failure here.
    const auto replace_copy = [&](std::size_t frames) {
        const auto wav = encode_audio_output(DecodedAudio{std::vector<float>(frames * 2, 0.1f), 44100, 2},
                                             AudioOutputFormat::WavPcm16);
        ASSERT_TRUE(write_new_copy(temp, wav->wav).has_value());
    };
    struct Case {
        std::size_t frames;
        bool poisoned;
        std::string answer;  // empty: passes
    };
    // Frames divided by 44.1 give milliseconds. The counts lie just above a whole number: 44,056
    // is 999.002, 44,146 is 1,001.04, 44,012 is 998.005 and 44,190 is 1,002.04. Rounding down and
    // rounding to the nearest therefore give the same result.
    const std::vector<Case> cases = {
        {44100, false, ""},
        {44056, false, ""},  // 999 ms
        {44146, false, ""},  // 1,001 ms
        {44012, false,
         english_key("backend.media.queue.newCopyResultedIn", {{"decoded", "998"}, {"expected", "1000"}})},
        {44190, false,
         english_key("backend.media.queue.newCopyResultedIn", {{"decoded", "1002"}, {"expected", "1000"}})},
        {44012, true, ""},  // nothing recorded: nothing to compare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        AudioBatchJob job(AudioOutputFormat::WavPcm16, AudioEdit{}, std::make_shared<std::atomic<bool>>(false));
        // Comes before stage() and still holds at verify(): the 1,000 ms are then not there to
        // compare, and 44,012 frames pass.
        if (c.poisoned) job.poison_details_for_test();
        // The order matters: stage() records the length of the real copy, the copy is then
        // replaced, and verify() meets a file that differs from the record.
        ASSERT_TRUE(job.stage(item, temp).has_value());
        replace_copy(c.frames);
        const auto verified = job.verify(item, temp);
        if (c.answer.empty()) {
            EXPECT_TRUE(verified.has_value()) << verified.error();
        } else {
            EXPECT_EQ(verified, std::unexpected(c.answer));
        }
    }
    testing::write_text(temp, "not a sound");
    // This job has staged nothing, so the refusal comes from the file being unreadable and not
    // from a length.
    AudioBatchJob job(AudioOutputFormat::WavPcm16, AudioEdit{}, std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(job.verify(item, temp), std::unexpected(english_key("backend.media.queue.newAudioCopyCould")));
}

// Hands each step to the job; a test's executor takes over the steps it is about.
class ForwardingExecutor : public PlanExecutor {
public:
    // Keeps a reference, so the job must be declared before the executor and outlive it. All four
    // steps pass through unchanged unless a derived class overrides them.
    explicit ForwardingExecutor(PlanExecutor& job) : job_(job) {}
    std::expected<void, std::string> check(const PlanItem& item) override { return job_.check(item); }
    std::expected<void, std::string> stage(const PlanItem& item, const fs::path& temp) override {
        return job_.stage(item, temp);
    }
    std::expected<void, std::string> verify(const PlanItem& item, const fs::path& temp) override {
        return job_.verify(item, temp);
    }
    std::expected<void, std::string> commit(const PlanItem& item, const fs::path& temp) override {
        return job_.commit(item, temp);
    }

private:
    PlanExecutor& job_;
};

// Raises the batch's stop flag as the chosen step begins, then lets the audio job do it.
class StopDuring final : public ForwardingExecutor {
public:
    enum class Step : std::uint8_t { Encode, ReadBack };
    StopDuring(Step step, std::shared_ptr<std::atomic<bool>> stop, AudioBatchJob& job)
        : ForwardingExecutor(job), step_(step), stop_(std::move(stop)) {}
    std::expected<void, std::string> stage(const PlanItem& item, const fs::path& temp) override {
        // Raised before the step is handed on, so the job finds it set from the start and the
        // outcome does not hang on timing.
        if (step_ == Step::Encode) stop_->store(true);
        auto staged = ForwardingExecutor::stage(item, temp);
        // Measured here because the staging folder is empty again once the run is over. file_size
        // throws when there is no file, so the temp file has to exist even after a stopped
        // stage().
        temp_bytes_after_stage = fs::file_size(temp);
        return staged;
    }
    std::expected<void, std::string> verify(const PlanItem& item, const fs::path& temp) override {
        // The encode is complete at this point, so the stop meets the reading back of the copy.
        if (step_ == Step::ReadBack) stop_->store(true);
        return ForwardingExecutor::verify(item, temp);
    }
    std::uintmax_t temp_bytes_after_stage = 0;

private:
    Step step_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

TEST(AudioBatchJob, AStopWhileFfmpegWorksEndsItAndLeavesNothing) {
    for (const auto step : {StopDuring::Step::Encode, StopDuring::Step::ReadBack}) {
        SCOPED_TRACE(static_cast<int>(step));
        AudioBatchFixture batch(AudioOutputFormat::Opus);
        // The batch's own flag from the queue, so that one store is seen by the job and by the run
        // that reports the batch as cancelled.
        const StopFlag stop = batch.f.state.queue().stop_flag(batch.planned.batch.batch_id).value();
        AudioBatchJob job(AudioOutputFormat::Opus, AudioEdit{}, stop);
        StopDuring executor(step, stop, job);
        const auto report = batch.run(executor);
        ASSERT_TRUE(report.has_value()) << english(report.error().message());
        EXPECT_TRUE(report->cancelled);
        // Both steps end alike: even a copy that was fully encoded counts as cancelled when the
        // stop comes before it is verified, not as failed.
        EXPECT_EQ(report->items.at(0), ItemOutcome::create(batch.item(0), OutcomeKind::Cancelled,
                                                           english_key("backend.shared.plan.stoppedBeforeThisItem")));
        // FFmpeg was ended before it wrote anything, not waited for.
        if (step == StopDuring::Step::Encode) {
            EXPECT_EQ(executor.temp_bytes_after_stage, 0u);
        }
        EXPECT_FALSE(fs::exists(*batch.item(0).destination));
        EXPECT_THAT(names_in(batch.staging), ::testing::IsEmpty());
    }
}

TEST(ImageBatchJob, RunsAnImagePlanWithTheBatchConverter) {
    TestMediaState f;
    const fs::path in = f.data.path() / "in";
    fs::create_directories(in);
    fs::create_directories(f.data.path() / "out");
    testing::write_text(in / "photo.png", text_of(png_of(6, 4)));
    make_tone(in / "tone.wav", 0.1);
    const auto picked = f.state.adopt_picked_files({in / "photo.png", in / "tone.wav"}).value();
    ASSERT_TRUE(f.state.set_output_folder(f.data.path() / "out").has_value());
    const auto planned = plan_images(f.state, picked.tokens, picked.revision, ImageOutputFormat::Jpeg, "-small");
    ASSERT_TRUE(planned.has_value()) << english(planned.error().message());
    EXPECT_EQ(planned->batch.kind, BatchKind::ImageTransform);
    EXPECT_EQ(planned->plan.items.at(0).destination, f.data.path() / "out" / "photo-small.jpg");
    EXPECT_EQ(planned->plan.items.at(1).blocked_reason, english_key("backend.media.main.thisFileIsNot"));

    std::vector<fs::path> converted;
    ImageBatchJob job([&](const fs::path& source) -> MediaResult<ImageConversion> {
        converted.push_back(source);
        // PNG bytes go under a .jpg name here. The job stores what the converter returns and
        // checks the size of the picture, so the comparison at the end can be byte for byte.
        return ImageConversion{.bytes = png_of(3, 2), .width = 3, .height = 2, .notes = {}};
    });
    const auto report = f.state.start_batch(planned->batch.batch_id, planned->plan.revision, job);
    ASSERT_TRUE(report.has_value()) << english(report.error().message());
    EXPECT_EQ(report->items.at(0).outcome, OutcomeKind::Done) << report->items.at(0).message.value_or("");
    EXPECT_EQ(report->items.at(1).outcome, OutcomeKind::Skipped);
    EXPECT_EQ(converted, std::vector<fs::path>{in / "photo.png"});
    EXPECT_EQ(testing::read_text(f.data.path() / "out" / "photo-small.jpg"), text_of(png_of(3, 2)));
}

TEST(ImageBatchJob, VerifiesTheReopenedCopy) {
    testing::TempDir dir;
    testing::write_text(dir.path() / "a.png", "source");
    const PlanItem item = PlanItem::create(1, PlanAction::Convert, dir.path() / "a.png", dir.path() / "b.png");
    const fs::path temp = dir.path() / "temp.tmp";
    struct Case {
        const char* name;
        MediaResult<ImageConversion> conversion;
        bool poisoned;
        std::string stage_answer;   // empty: stages
        std::string verify_answer;  // empty: verifies
    };
    // The claimed width and height are given apart from the bytes, so that a case can let the two
    // disagree.
    const auto converted = [](std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
        return MediaResult<ImageConversion>(ImageConversion{std::move(bytes), width, height, {}});
    };
    // The turned copy has 8 by 12 pixels where 12 by 8 were recorded. Both come to 96, so the
    // sides must be compared one by one and not as a total.
    const std::vector<Case> cases = {
        {"recorded size", converted(png_of(12, 8), 12, 8), false, "", ""},
        {"turned copy", converted(png_of(8, 12), 12, 8), false, "",
         english_key("backend.media.queue.copyResultedInInstead",
                     {{"reopened", "8"}, {"reopened2", "12"}, {"expected", "12"}, {"expected2", "8"}})},
        {"nothing recorded", converted(png_of(8, 12), 12, 8), true, "", ""},
        {"no image", converted({'h', 'e', 'l', 'l', 'o'}, 1, 1), false, "",
         english_key("backend.media.queue.copyBecameUnreadable")},
        {"cut short",
         converted(
             [] {
                 auto b = png_of(12, 8);
                 // A PNG begins with an 8-byte signature, a 4-byte length, the 4 letters IHDR and
                 // a 4-byte width. Twenty bytes end right there, before the height, so the start
                 // still looks like a PNG.
                 b.resize(20);
                 return b;
             }(),
             12, 8),
         false, "", english_key("backend.media.queue.copyBecameUnreadable")},
        {"converter refuses", std::unexpected(MediaError::of(MediaError::Code::ImageTooLarge)), false,
         english(MediaError::of(MediaError::Code::ImageTooLarge).message()), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBatchJob job([&](const fs::path&) { return c.conversion; });
        if (c.poisoned) job.poison_details_for_test();
        const auto staged = job.stage(item, temp);
        if (!c.stage_answer.empty()) {
            EXPECT_EQ(staged, std::unexpected(c.stage_answer));
            continue;
        }
        ASSERT_TRUE(staged.has_value()) << staged.error();
        const auto verified = job.verify(item, temp);
        if (c.verify_answer.empty()) {
            EXPECT_TRUE(verified.has_value()) << verified.error();
        } else {
            EXPECT_EQ(verified, std::unexpected(c.verify_answer));
        }
    }
    ImageBatchJob job([](const fs::path&) -> MediaResult<ImageConversion> { return ImageConversion{}; });
    // An absent copy has a message of its own, different from the one for a copy that opens but is
    // no image.
    EXPECT_EQ(job.verify(item, dir.path() / "absent.tmp"),
              std::unexpected(english_key("backend.media.queue.copyCouldNotBe")));
    EXPECT_EQ(job.stage(PlanItem{}, temp), std::unexpected(english_key("backend.media.queue.thisItemHasNo")));
}

// Fails the first flush of the job's verify with EIO.
class FlushFailsInVerify final : public ForwardingExecutor {
public:
    using ForwardingExecutor::ForwardingExecutor;
    std::expected<void, std::string> verify(const PlanItem& item, const fs::path& temp) override {
        // Armed on entry to verify() and not before the run, or a flush in an earlier step could
        // use up the one failure.
        faults::fail_next(faults::FsOp::Fsync, EIO);
        return ForwardingExecutor::verify(item, temp);
    }
};

// A sound or a picture whose copy cannot be flushed to the disk is never given its name: the
// item fails with the system's reason, and neither the output folder nor the staging folder
// holds it.
TEST(MediaQueueBatches, ACopyThatCannotReachTheDiskIsNotPutInPlace) {
    faults::Scope scope;
    // EIO and errc::io_error are the same number, so this gives the system's own words for the
    // failure the executor arms, without writing them out.
    const std::string refused = english_key("backend.media.job.couldNotSaveNew",
                                            {{"error", std::make_error_code(std::errc::io_error).message()}});
    {
        SCOPED_TRACE("sound");
        AudioBatchFixture batch(AudioOutputFormat::WavPcm16);
        AudioBatchJob job(AudioOutputFormat::WavPcm16, AudioEdit{}, std::make_shared<std::atomic<bool>>(false));
        FlushFailsInVerify executor(job);
        const auto report = batch.run(executor);
        ASSERT_TRUE(report.has_value()) << english(report.error().message());
        EXPECT_EQ(report->items.at(0), ItemOutcome::create(batch.item(0), OutcomeKind::Failed, refused));
        // verify() comes before commit(), so a failure there must leave the output folder without
        // the copy, and the temp file is removed as well.
        EXPECT_THAT(names_in(batch.out), ::testing::IsEmpty());
        EXPECT_THAT(names_in(batch.staging), ::testing::IsEmpty());
    }
    {
        SCOPED_TRACE("picture");
        TestMediaState f;
        const fs::path out = f.data.path() / "out";
        fs::create_directories(out);
        testing::write_text(f.data.path() / "photo.png", text_of(png_of(6, 4)));
        const auto picked = f.state.adopt_picked_files({f.data.path() / "photo.png"}).value();
        ASSERT_TRUE(f.state.set_output_folder(out).has_value());
        const auto planned =
            plan_images(f.state, picked.tokens, picked.revision, ImageOutputFormat::Jpeg, "-small").value();
        ImageBatchJob job([](const fs::path&) -> MediaResult<ImageConversion> {
            return ImageConversion{.bytes = png_of(3, 2), .width = 3, .height = 2, .notes = {}};
        });
        FlushFailsInVerify executor(job);
        const auto report = f.state.start_batch(planned.batch.batch_id, planned.plan.revision, executor);
        ASSERT_TRUE(report.has_value()) << english(report.error().message());
        EXPECT_EQ(report->items.at(0), ItemOutcome::create(planned.plan.items.at(0), OutcomeKind::Failed, refused));
        EXPECT_THAT(names_in(out), ::testing::IsEmpty());
        EXPECT_THAT(names_in(f.state.staging_folder()), ::testing::IsEmpty());
    }
}

}  // namespace
}  // namespace zelvo::apps::media
