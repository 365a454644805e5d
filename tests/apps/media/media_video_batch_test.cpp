// Video batches that do not go to plan: stops inside each engine, files and selections that
// changed after the preview, runs that overlap, lost inputs, and copies that fail their check.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/media/jobs/video_batch_job.hpp"
#include "apps/media/jobs/video_batch_start.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "core/faults.hpp"
#include "media_fixtures.hpp"
#include "media_state_fixture.hpp"
#include "services/i18n/i18n.hpp"
#include "support/english_messages.hpp"
#include "support/test_support.hpp"

namespace zelvo::apps::media {
namespace {

namespace fs = std::filesystem;
using Code = MediaError::Code;
using testing::english;
using testing::english_key;

// Two one-second clips, a sound and a long clip, picked, with an output folder chosen.
struct VideoBatch {
    TestMediaState media;
    testing::TempDir picked;
    fs::path out = picked.path() / "out";
    PickedItems selection;

    VideoBatch() {
        fs::create_directories(out);
        const testing::ClipSpec clip{.seconds = 1,
                                     .size = "160x90",
                                     .rate = "10",
                                     .key_interval = 5,
                                     .b_frames = 0,
                                     .sound = testing::ClipSound::Aac};
        testing::make_clip(picked.path() / "a.mp4", clip);
        testing::make_clip(picked.path() / "b.mp4", clip);
        testing::make_sound(picked.path() / "tone.wav", 1, 44'100, 2);
        // Long enough that FFmpeg is still converting it when a stop comes.
        testing::make_clip(
            picked.path() / "long.mp4",
            {.seconds = 8, .size = "160x90", .rate = "10", .key_interval = 25, .sound = testing::ClipSound::Aac});
        select({"a.mp4", "b.mp4", "tone.wav", "long.mp4"});
        EXPECT_TRUE(media.state.set_output_folder(out).has_value());
    }
    void select(const std::vector<std::string>& names) {
        std::vector<fs::path> files;
        for (const auto& name : names) files.push_back(picked.path() / name);
        selection = media.state.adopt_picked_files(files).value();
    }
    std::string token(const std::string& label) const {
        for (std::size_t i = 0; i < selection.labels.size(); ++i)
            if (selection.labels[i] == label) return selection.tokens[i];
        return "missing";
    }
    std::vector<std::string> tokens(const std::vector<std::string>& labels) const {
        std::vector<std::string> chosen;
        for (const auto& label : labels) chosen.push_back(token(label));
        return chosen;
    }
    PlannedVideoBatch plan(const VideoOperation& operation, const std::vector<std::string>& labels = {"a.mp4"}) {
        auto planned = plan_video(media.state, tokens(labels), selection.revision, operation, "-new");
        EXPECT_TRUE(planned.has_value()) << (planned ? "" : render(planned.error().message()));
        return planned.value_or(PlannedVideoBatch{});
    }
    MediaResult<VideoRunAnswer> run(const PlannedVideoBatch& planned, const VideoOperation& operation,
                                    const std::vector<std::string>& labels = {"a.mp4"}) {
        return start_video_batch(media.state, planned.batch.batch_id, planned.plan.revision, tokens(labels),
                                 selection.revision, operation);
    }
    [[nodiscard]] bool nothing_staged() const {
        const fs::path staging = media.state.staging_folder();
        return !fs::exists(staging) || fs::is_empty(staging);
    }
};

operation::Reencode no_limit() { return operation::Reencode{}; }

// Each engine stopped once it has begun (the stop raised by the test face just before one of
// its calls, or while FFmpeg runs): the item is reported stopped, nothing is published and
// nothing stays in the staging folder.
TEST(VideoBatchStop, AStopInsideEachEngineLeavesNothingBehind) {
    VideoBatch batch;
    const struct {
        const char* name;
        VideoOperation operation;
        std::string_view call;  // empty: the stop comes while FFmpeg runs
        std::uint64_t nth = 1;
        std::vector<std::string> labels{"a.mp4"};
    } cases[] = {
        {"cut", operation::Cut{.from_ms = 0, .to_ms = 1000}, "IMFSinkWriter::WriteSample", 3},
        {"one frame", operation::ExtractFrame{.at_ms = 500}, "IMFSourceReader::SetCurrentMediaType"},
        {"frames", operation::ExtractFrames{.every_n = 5}, "IMFSourceReader::SetCurrentMediaType"},
        {"GIF", operation::SegmentGif{.from_ms = 0, .to_ms = 900, .fps = 5}, "IMFSourceReader::SetCurrentMediaType"},
        {"track removal", operation::RemoveTrack{.index = 1}, "IMFSinkWriter::WriteSample", 3},
        {"precise cut", operation::PreciseCut{no_limit(), 100, 900}, "IMFSinkWriter::WriteSample", 2},
        {"resize", operation::Resize{no_limit(), 80}, "IMFSourceReader::SetCurrentMediaType"},
        {"rotation", operation::Rotate{no_limit(), 1}, "IMFSinkWriter::WriteSample", 2},
        {"sound copy", operation::ExtractAudio{.index = 1, .format = AudioExtractFormat::Copy},
         "IMFSinkWriter::WriteSample", 3},
        {"sound as MP3", operation::ExtractAudio{.index = 1, .format = AudioExtractFormat::Mp3},
         "MFCreateSinkWriterFromURL"},
        {"sound as WAV", operation::ExtractAudio{.index = 1, .format = AudioExtractFormat::Wav},
         "MFCreateSourceReaderFromURL"},
        {"sound replaced", operation::ReplaceTrack{.index = 1, .audio_token = batch.token("tone.wav")},
         "IMFSinkWriter::WriteSample", 3},
        {"join", operation::Concat{}, "IMFSinkWriter::WriteSample", 12, {"a.mp4", "b.mp4"}},
        {"conversion", operation::Convert{.target = ConvertTarget::WebmVp9}, "", 1, {"long.mp4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlannedVideoBatch planned = batch.plan(c.operation, c.labels);
        const auto stop = [&] { (void)batch.media.state.queue().request_stop(planned.batch.batch_id); };
        faults::Scope scope;
        std::jthread watcher;
        if (c.call.empty()) {
            // FFmpeg has begun once it has written to the temporary file.
            watcher = std::jthread([&](std::stop_token done) {
                while (!done.stop_requested()) {
                    std::error_code absent;  // the run creates the staging folder
                    for (const auto& entry : fs::directory_iterator(batch.media.state.staging_folder(), absent))
                        if (entry.is_regular_file(absent) && entry.file_size(absent) > 0 && !absent) return stop();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        } else {
            faults::run_before_call(c.call, c.nth, stop);
        }
        const auto answer = batch.run(planned, c.operation, c.labels);
        watcher = {};
        ASSERT_TRUE(answer.has_value()) << render(answer.error().message());
        EXPECT_TRUE(answer->report.cancelled);
        EXPECT_EQ(answer->report.items.front().outcome, OutcomeKind::Cancelled);
        EXPECT_TRUE(answer->details.empty());
        EXPECT_TRUE(fs::is_empty(batch.out)) << fs::directory_iterator(batch.out)->path();
        EXPECT_TRUE(batch.nothing_staged());
        for (const auto& entry : fs::directory_iterator(batch.out)) fs::remove(entry.path());
    }
}

TEST(VideoBatchStart, FilesAndSelectionsThatChangedAfterThePreview) {
    VideoBatch batch;
    const VideoOperation cut = operation::Cut{.from_ms = 500, .to_ms = 1000};

    // Tokens that no longer cover a planned source: refused before any work entry or lease.
    const auto both = batch.plan(cut, {"a.mp4", "b.mp4"});
    const auto partial = batch.run(both, cut, {"a.mp4"});
    ASSERT_FALSE(partial.has_value());
    EXPECT_EQ(partial.error(),
              MediaError::of(Code::NotPossible, "the files have changed since the preview. Prepare again"));
    EXPECT_EQ(batch.media.state.queue().snapshot(both.batch.batch_id)->state, BatchState::Prepared);
    EXPECT_EQ(batch.media.work->open_count(), 0u);

    // A destination that appeared after planning is refused at check and kept as it was.
    const auto planned = batch.plan(cut);
    testing::write_text(batch.out / "a-new.mp4", "mine");
    const auto refused = batch.run(planned, cut).value();
    EXPECT_EQ(refused.report.items.front().outcome, OutcomeKind::Skipped);
    EXPECT_EQ(refused.report.items.front().message, english_key("backend.media.job.fileWithThisName"));
    EXPECT_EQ(testing::read_text(batch.out / "a-new.mp4"), "mine");
    EXPECT_TRUE(batch.nothing_staged());
    fs::remove(batch.out / "a-new.mp4");

    // A source removed before the run.
    const auto removed = batch.plan(operation::RemoveTrack{.index = 1}, {"b.mp4"});
    fs::rename(batch.picked.path() / "b.mp4", batch.picked.path() / "moved.mp4");
    const auto gone = batch.run(removed, operation::RemoveTrack{.index = 1}, {"b.mp4"}).value();
    EXPECT_EQ(gone.report.items.front().outcome, OutcomeKind::Skipped);
    EXPECT_EQ(gone.report.items.front().message, english_key("backend.media.job.sourceFileIsNo"));

    // A renewed selection refuses the start before the queue is touched.
    const auto earlier = batch.plan(cut);
    const std::uint64_t earlier_revision = batch.selection.revision;
    batch.select({"a.mp4"});
    const std::vector<std::string> now = {batch.token("a.mp4")};
    const auto renewed = start_video_batch(batch.media.state, earlier.batch.batch_id, 1, now, earlier_revision, cut);
    ASSERT_FALSE(renewed.has_value());
    EXPECT_EQ(renewed.error().code, Code::HandleRefused);
    EXPECT_EQ(batch.media.state.queue().snapshot(earlier.batch.batch_id)->state, BatchState::Prepared);
}

TEST(VideoBatchPlanning, TakesFiveHundredFilesAndRefusesMore) {
    TestMediaState media;
    testing::TempDir picked;
    std::vector<fs::path> files;
    for (int i = 0; i < 501; ++i) {
        files.push_back(picked.path() / ("f" + std::to_string(i) + ".mp4"));
        testing::write_text(files.back(), "");
    }
    ASSERT_TRUE(media.state.set_output_folder(picked.path()).has_value());
    const auto selection = media.state.adopt_picked_files(files).value();
    const VideoOperation convert = operation::Convert{};
    const auto too_many = plan_video(media.state, selection.tokens, selection.revision, convert, "-x");
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().code, Code::TooManyItems);
    EXPECT_EQ(too_many.error().number, 500u);
    EXPECT_EQ(too_many.error().count, 501u);
    EXPECT_TRUE(media.state.queue().list()->empty());

    const std::vector<std::string> five_hundred(selection.tokens.begin(), selection.tokens.begin() + 500);
    const auto planned = plan_video(media.state, five_hundred, selection.revision, convert, "-x");
    ASSERT_TRUE(planned.has_value()) << render(planned.error().message());
    EXPECT_EQ(planned->plan.items.size(), 500u);
    EXPECT_TRUE(planned->previews.empty());  // empty files are no videos
}

// A second start of a running batch, or of another batch while one runs, is refused; the
// running one is not disturbed.
TEST(VideoBatchStart, OneBatchRunsAtATime) {
    VideoBatch batch;
    const VideoOperation remove = operation::RemoveTrack{.index = 1};
    const auto first = batch.plan(remove);
    const auto second = batch.plan(remove, {"b.mp4"});
    std::promise<void> inside;
    std::promise<void> release;
    faults::Scope scope;
    faults::run_before_call("IMFSinkWriter::WriteSample", 2, [&] {
        inside.set_value();
        release.get_future().wait();
    });
    auto running = std::async(std::launch::async, [&] { return batch.run(first, remove); });
    inside.get_future().wait();
    EXPECT_THAT(batch.run(first, remove), testing::HoldsError(MediaError::of(Code::JobRunning)));
    const auto other = batch.run(second, remove, {"b.mp4"});
    release.set_value();
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().code, Code::WorkRefused);
    const auto done = running.get();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->report.items.front().outcome, OutcomeKind::Done);
    EXPECT_EQ(batch.media.state.queue().snapshot(second.batch.batch_id)->state, BatchState::Prepared);
    EXPECT_THAT(batch.run(first, remove), testing::HoldsError(MediaError::of(Code::JobFinished)));
}

TEST(VideoBatchStart, ALostReplacementSoundFailsEachItem) {
    VideoBatch batch;
    const auto planned = batch.plan(operation::ReplaceTrack{.index = 1, .audio_token = batch.token("tone.wav")});
    const VideoOperation lost = operation::ReplaceTrack{.index = 1, .audio_token = "0123456789abcdef"};
    const auto answer = batch.run(planned, lost).value();
    EXPECT_EQ(answer.report.items.front().outcome, OutcomeKind::Failed);
    EXPECT_EQ(answer.report.items.front().message, english_key("backend.media.job.replacementTrackWasLost"));
    EXPECT_TRUE(fs::is_empty(batch.out));
}

// A re-encode over its size limit is kept and says so.
TEST(VideoBatchRun, AReencodeOverItsLimitIsKeptAndSaysSo) {
    VideoBatch batch;
    operation::Reencode limited{.size_limit_bytes = 1000};
    const VideoOperation resize = operation::Resize{limited, 80};
    const auto answer = batch.run(batch.plan(resize), resize).value();
    ASSERT_EQ(answer.report.items.front().outcome, OutcomeKind::Done);
    ASSERT_EQ(answer.details.size(), 1u);
    const VideoItemDetail& detail = answer.details.front();
    const std::string over =
        " Exceeded the chosen limit of 1000 B (measured: " + i18n::size_in_locale(detail.measured_bytes.value()) + ").";
    EXPECT_TRUE(detail.sentence.ends_with(over)) << detail.sentence;
    EXPECT_EQ(detail.dimensions, (std::array<std::uint32_t, 2>{80, 44}));
    EXPECT_GT(detail.estimate_bytes.value(), 0u);
}

// The executor's checks of a produced copy, with the temporary file spoiled after produce.
// A copy whose bytes cannot be flushed to the disk is never given its name: the item fails
// with the system's reason, and neither the destination nor the staging folder holds it.
TEST(VideoBatchRun, ACopyThatCannotReachTheDiskIsNotPutInPlace) {
    VideoBatch batch;
    const struct {
        const char* name;
        VideoOperation operation;
        std::vector<std::string> labels{"a.mp4"};
    } cases[] = {
        {"cut", operation::Cut{.from_ms = 0, .to_ms = 1000}},
        {"join", operation::Concat{}, {"a.mp4", "b.mp4"}},
        {"track removal", operation::RemoveTrack{.index = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlannedVideoBatch planned = batch.plan(c.operation, c.labels);
        faults::Scope scope;
        // The first flush once the engine has finished writing.
        faults::run_before_call("IMFSinkWriter::Finalize", 1, [] { faults::fail_next(faults::FsOp::Fsync, EIO); });
        const auto answer = batch.run(planned, c.operation, c.labels);
        ASSERT_TRUE(answer.has_value()) << render(answer.error().message());
        const ItemOutcome& item = answer->report.items.front();
        EXPECT_EQ(item.outcome, OutcomeKind::Failed);
        EXPECT_EQ(item.message, english_key("backend.media.job.couldNotSaveNew",
                                            {{"error", std::make_error_code(std::errc::io_error).message()}}));
        EXPECT_TRUE(fs::is_empty(batch.out));
        EXPECT_TRUE(batch.nothing_staged());
        for (const auto& entry : fs::directory_iterator(batch.out)) fs::remove(entry.path());
    }
}

TEST(VideoBatchRun, VerifyRefusesASpoiledCopy) {
    VideoBatch batch;
    const fs::path source = batch.picked.path() / "a.mp4";
    const fs::path temp = batch.picked.path() / "item.tmp";
    const PlanItem item = PlanItem::create(1, PlanAction::Convert, source, batch.out / "x");
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const struct {
        const char* name;
        VideoOperation operation;
        std::string spoiled;  // what the temporary file holds at verify
        std::string refusal;
    } cases[] = {
        {"frame", operation::ExtractFrame{.at_ms = 0}, "junk", english_key("backend.media.job.copyEndedUpWith2")},
        {"frames", operation::ExtractFrames{.every_n = 5}, "junk",
         english_key("backend.media.job.copyBecameUnreadable")},
        {"GIF", operation::SegmentGif{.from_ms = 0, .to_ms = 500, .fps = 4}, "",
         english_key("backend.media.job.copyCouldNotBe")},
        {"cut", operation::Cut{.from_ms = 0, .to_ms = 1000}, "b-half",
         english_key("backend.media.job.copyEndedUpWith", {{"reopened", "5"}, {"expected", "10"}})},
    };
    testing::make_clip(batch.picked.path() / "b-half.mp4", {.seconds = 0.5,
                                                            .size = "160x90",
                                                            .rate = "10",
                                                            .key_interval = 5,
                                                            .b_frames = 0,
                                                            .sound = testing::ClipSound::Aac});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoBatchJob job(c.operation, stop, VideoItemInputs{.frame_moments = {{1, 0}}});
        testing::write_text(temp, "");
        ASSERT_TRUE(job.stage(item, temp).has_value());
        if (c.spoiled == "b-half") {
            fs::copy_file(batch.picked.path() / "b-half.mp4", temp, fs::copy_options::overwrite_existing);
        } else if (c.spoiled.empty()) {
            fs::remove(temp);
        } else {
            testing::write_text(temp, c.spoiled);
        }
        EXPECT_EQ(job.verify(item, temp), std::unexpected(c.refusal));
    }

    // With its details lost, a re-encode cannot be checked against its promised size.
    VideoBatchJob job(operation::Resize{no_limit(), 80}, stop, {});
    job.poison_details_for_test();
    testing::write_text(temp, "");
    ASSERT_TRUE(job.stage(item, temp).has_value());
    EXPECT_EQ(job.verify(item, temp),
              std::unexpected(std::string("A codificação não registou as dimensões prometidas. Nada foi ativado.")));
    EXPECT_TRUE(job.details().empty());
}

// A lossless cut stages with the plan its check made only while the source is still the file
// the check probed. A source replaced, rewritten in place with its size and time put back, or
// shortened after the check, or replaced while the check was reading it, is planned again: the
// copy is what a cut of the file as it now is gives, or the item fails when the interval no
// longer fits.
TEST(VideoBatchRun, ALosslessCutOfASourceChangedAfterItsCheckIsPlannedAgain) {
    testing::TempDir dir;
    const auto clip = [&](const char* name, double seconds, int key_interval) {
        return testing::make_clip(dir.path() / name,
                                  {.seconds = seconds, .size = "160x90", .rate = "10", .key_interval = key_interval});
    };
    // Key frames every 0.5 s in the source and every 1.5 s in its replacement, so the check's
    // plan of [1.2 s, 3 s) copies from 1 s and a plan of the replacement from 0.
    const fs::path dense = clip("dense.mp4", 4, 5);
    const fs::path sparse = clip("sparse.mp4", 4, 15);
    const fs::path shorter = clip("shorter.mp4", 2, 5);
    const fs::path source = dir.path() / "source.mp4";
    const fs::path temp = dir.path() / "item.tmp";
    const PlanItem item = PlanItem::create(1, PlanAction::Convert, source, dir.path() / "out.mp4");
    const VideoOperation cut = operation::Cut{.from_ms = 1200, .to_ms = 3000};
    const auto stop = std::make_shared<std::atomic<bool>>(false);

    const auto replace_by = [&](const fs::path& file) {
        fs::copy_file(file, dir.path() / "next.mp4", fs::copy_options::overwrite_existing);
        fs::rename(dir.path() / "next.mp4", source);
    };
    // The same inode, size and modification time; only the change time tells. The smaller
    // replacement is padded with an MP4 "free" box, which readers skip.
    const auto rewrite_in_place = [&](const fs::path& file) {
        const auto modified = fs::last_write_time(source);
        const auto size = fs::file_size(source);
        std::string bytes = testing::read_text(file);
        ASSERT_GE(size, bytes.size() + 8);
        const auto pad = size - bytes.size();  // the box's length, 32 bits big-endian, then its type
        for (const int shift : {24, 16, 8, 0}) bytes += static_cast<char>(pad >> shift);
        bytes += "free";
        bytes.resize(size, '\0');
        // The change time moves on a coarse clock: rewrite once it has moved past the check's.
        struct stat before {};
        ASSERT_EQ(::stat(source.c_str(), &before), 0);
        const fs::path tick = dir.path() / "tick";
        ASSERT_TRUE(testing::eventually([&] {
            testing::write_text(tick, "");
            struct stat now {};
            return ::stat(tick.c_str(), &now) == 0 &&
                   (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
        }));
        std::ofstream(source, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), bytes.size());
        fs::last_write_time(source, modified);
    };

    struct Staged {
        std::expected<void, std::string> outcome;
        std::string sentence{};
        std::vector<std::string> packets{};
    };
    const auto check_and_stage = [&](const std::function<void()>& after_check) {
        VideoBatchJob job(cut, stop, {});
        fs::remove(temp);
        EXPECT_TRUE(job.check(item).has_value());
        after_check();
        Staged staged{.outcome = job.stage(item, temp)};
        if (!staged.outcome) return staged;
        staged.sentence = job.details().at(0).sentence;
        staged.packets = testing::hashes_of(testing::ffprobe_packets(temp, "v:0"));
        return staged;
    };

    const auto nothing = [] {};
    const struct {
        const char* name;
        std::function<void()> while_checked;  // once the check's probe reads the source
        std::function<void()> after_check;
        std::string refusal;  // empty: the stage succeeds
    } cases[] = {
        {"unchanged", nothing, nothing, ""},
        {"replaced", nothing, [&] { replace_by(sparse); }, ""},
        {"rewritten in place", nothing, [&] { rewrite_in_place(sparse); }, ""},
        {"shortened", nothing, [&] { replace_by(shorter); },
         english(VideoError::of(VideoError::Kind::InvalidInterval, "the video is only 00:02 long").message())},
        {"replaced while the check read it", [&] { replace_by(sparse); }, nothing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replace_by(dense);
        faults::Scope scope;
        // The probe's first read opens the file; from the second on it reads what it opened.
        faults::run_before_call("IMFSourceReader::ReadSample", 2, c.while_checked);
        const Staged staged = check_and_stage(c.after_check);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(staged.outcome.has_value()) << staged.sentence;
            EXPECT_EQ(staged.outcome.error(), c.refusal);
            continue;
        }
        ASSERT_TRUE(staged.outcome.has_value()) << staged.outcome.error();
        const Staged as_it_is = check_and_stage(nothing);
        ASSERT_TRUE(as_it_is.outcome.has_value()) << as_it_is.outcome.error();
        EXPECT_EQ(staged.sentence, as_it_is.sentence);
        EXPECT_EQ(staged.packets, as_it_is.packets);
    }
}

TEST(VideoBatchRun, DecodedSoundLengthCountsWholeFrames) {
    const struct {
        std::uint64_t samples;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint64_t ms;
    } cases[] = {{40, 1, 48'000, 0},        {48, 1, 48'000, 1},  {95, 2, 48'000, 0}, {96, 2, 48'000, 1},
                 {88'200, 2, 44'100, 1000}, {100, 0, 48'000, 0}, {100, 1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(decoded_length_ms(c.samples, c.channels, c.rate), c.ms) << c.samples << " " << c.channels;
}

}  // namespace
}  // namespace zelvo::apps::media
