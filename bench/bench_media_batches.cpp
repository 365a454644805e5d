// Media batches beside the ffmpeg runs a user would compare them with, each planned and run
// as its command does (pick, plan, run, every item verified and committed) on the same
// generated input in the same run: a GIF of 6 s at 10 fps from a 720p clip (ffmpeg's
// palettegen and paletteuse), 50 WAV files to MP3 (50 ffmpeg runs) and 200 PNG pictures to
// JPEG (one ffmpeg run over the sequence). Each reports each side's best of three runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/media/images/image_batch.hpp"
#include "apps/media/jobs/audio_batch_job.hpp"
#include "apps/media/jobs/format_planning.hpp"
#include "apps/media/jobs/video_batch_start.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "apps/media/media_state.hpp"
#include "media_fixture.hpp"
#include "platform/linux/linux_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "services/app_work/app_work.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = zelvo::apps::media;
using zelvo::bench::media_fixture;
using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

// The process id keeps two benchmark processes apart, but within one process the same name gives
// the same path. Every MediaBatchBench therefore uses the same two folders, so two of them must
// not be alive at once.
fs::path bench_folder(const std::string& name) {
    return fs::temp_directory_path() / ("zelvo-bench-" + name + "-" + std::to_string(::getpid()));
}

// A media state on its own data folder with the picked files and a fresh output folder per
// run, as the media page leaves them before it plans.
class MediaBatchBench {
public:
    // Only the source list is stored here. picked_ stays empty until reset() runs, so reset() must
    // come before the first plan.
    explicit MediaBatchBench(std::vector<fs::path> sources) : sources_(std::move(sources)) {}
    ~MediaBatchBench() {
        // The error_code overload of remove_all does not throw on a file system error, which
        // matters in a destructor, where an escaping exception would end the process.
        std::error_code ignored;
        fs::remove_all(data_, ignored);
        fs::remove_all(out_, ignored);
    }
    // A copy would name the same two folders, and whichever object was destroyed first would
    // delete them under the other.
    MediaBatchBench(const MediaBatchBench&) = delete;
    MediaBatchBench& operator=(const MediaBatchBench&) = delete;

    media::MediaState& state() { return state_; }
    // The reference stays valid for the object's life, but reset() replaces what it refers to, so
    // tokens and revision are read anew in each run and not kept across runs.
    const zelvo::apps::PickedItems& picked() const { return picked_; }
    const fs::path& out() const { return out_; }

    // Empties the output folder and picks the sources again, outside the timed work.
    void reset() {
        std::error_code ignored;
        fs::remove_all(out_, ignored);
        // The folder has to exist again before set_output_folder is given it below.
        fs::create_directories(out_);
        auto picked = state_.adopt_picked_files(sources_);
        if (!picked || !state_.set_output_folder(out_)) throw std::runtime_error("picking failed");
        picked_ = std::move(*picked);
    }

    // Every item of the report done, else the figures would time a failure.
    static void expect_all_done(const zelvo::apps::PlanRunReport& report, std::size_t items) {
        std::size_t done = 0;
        for (const auto& item : report.items) done += item.outcome == zelvo::apps::OutcomeKind::Done ? 1 : 0;
        // Both tests are needed: 49 items that are all done would pass a check of outcomes alone,
        // and 51 items with 50 done would pass a check of the done count alone.
        if (report.items.size() != items || done != items) throw std::runtime_error("a batch item was not done");
    }

private:
    std::vector<fs::path> sources_;
    // Members are initialised in the order they are declared, and state_ is built from data_, so
    // data_ must stay above it.
    fs::path data_ = bench_folder("batch-data");
    fs::path out_ = bench_folder("batch-out");
    media::MediaState state_{data_,
                             zelvo::app_work::LedgerWorkPort::create(zelvo::active_work::ActiveWorkLedger::create()),
                             std::make_shared<zelvo::platform::LinuxEnvironment>()};
    zelvo::apps::PickedItems picked_;
};

// Works for any error type whose message() can be rendered. Because it never returns, callers can
// dereference their result straight after the check.
template <class Error>
[[noreturn]] void fail(const Error& error) {
    throw std::runtime_error(zelvo::render(error.message()));
}

void BM_GifOf6SecondsAt10FpsBesideFfmpeg(benchmark::State& state) {
    const fs::path clip = media_fixture(
        "gif-source-7s.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=7 -c:v libx264 -preset ultrafast");
    // One source, so the report is expected to hold exactly one item.
    MediaBatchBench bench({clip});
    // From 0 to 6,000 ms at 10 fps makes 60 images. The peer command asks for the same work with
    // -t 6 and fps=10, so a change to one side needs the same change to the other.
    const media::VideoOperation gif{media::operation::SegmentGif{.from_ms = 0, .to_ms = 6'000, .fps = 10}};
    const fs::path peer_output = bench_folder("peer").string() + ".gif";
    // The filter splits the stream in two: palettegen reads one copy to build the palette and
    // paletteuse applies it to the other. Scaling to 480 wide with -1 for the height keeps the
    // proportions, so 1280×720 becomes 480×270. The single quotes keep the shell from ending the
    // command at a semicolon, and -y lets each run overwrite the GIF of the run before.
    const std::string peer_command =
        "ffmpeg -v error -y -t 6 -i " + quoted(clip.string()) +
        " -vf 'fps=10,scale=480:-1:flags=bilinear,split[a][b];[a]palettegen[p];[b][p]paletteuse' " +
        quoted(peer_output.string());
    SideBySide sides;
    for (auto _ : state) {
        bench.reset();
        sides.ours([&] {
            const auto planned =
                media::plan_video(bench.state(), bench.picked().tokens, bench.picked().revision, gif, "-gif");
            if (!planned) fail(planned.error());
            // Two different revisions go in here: the one the plan produced, beside its batch id,
            // and the one that came with the picked files. The operation is the same object that
            // was planned.
            const auto ran = media::start_video_batch(bench.state(), planned->batch.batch_id, planned->plan.revision,
                                                      bench.picked().tokens, bench.picked().revision, gif);
            if (!ran) fail(ran.error());
            MediaBatchBench::expect_all_done(ran->report, 1);
        });
        sides.peer([&] { run_command(peer_command); });
    }
    // This file lies outside the two folders that MediaBatchBench clears, so it is removed here.
    fs::remove(peer_output);
    sides.report_best(state, "ffmpeg palettegen/paletteuse");
}
// Real time is used because ffmpeg works in processes of its own, whose CPU time the benchmark's
// thread would not show. The fixed count of three gives each side its three runs.
BENCHMARK(BM_GifOf6SecondsAt10FpsBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_50WavToMp3BesideFfmpeg(benchmark::State& state) {
    constexpr int files = 50;
    // A tone mixed with pink noise, in 16-bit stereo at 44.1 kHz: 15 × 44,100 × 4 is about 2.6 MB
    // of samples for each file.
    const fs::path sound =
        media_fixture("song-15s.wav",
                      "-f lavfi -i 'sine=frequency=330:sample_rate=44100:duration=15' "
                      "-f lavfi -i 'anoisesrc=color=pink:sample_rate=44100:duration=15:amplitude=0.2' "
                      "-filter_complex amix=inputs=2 -ac 2 -c:a pcm_s16le");
    const fs::path folder = bench_folder("wavs");
    fs::create_directories(folder);
    std::vector<fs::path> sources;
    // The sound is generated once and copied under 50 names, so every item costs the same to
    // encode.
    for (int i = 0; i < files; ++i) {
        sources.push_back(folder / ("song-" + std::to_string(i) + ".wav"));
        fs::copy_file(sound, sources.back(), fs::copy_options::overwrite_existing);
    }
    // The constructor takes its own copy of the list, because the peer's loop below still reads
    // sources.
    MediaBatchBench bench(sources);
    const fs::path peer_folder = bench_folder("peer-mp3");
    fs::create_directories(peer_folder);
    SideBySide sides;
    for (auto _ : state) {
        bench.reset();
        sides.ours([&] {
            const auto planned = media::plan_audio(bench.state(), bench.picked().tokens, bench.picked().revision,
                                                   media::AudioOutputFormat::Mp3, "-mp3");
            if (!planned) fail(planned.error());
            // Unlike the video batch, this run is given no tokens: the batch id and the plan's
            // revision identify the work. The empty AudioEdit asks for no editing, as the peer
            // command applies none.
            const auto report = media::run_audio_batch(bench.state(), planned->batch.batch_id, planned->plan.revision,
                                                       media::AudioOutputFormat::Mp3, media::AudioEdit{});
            if (!report) fail(report.error());
            MediaBatchBench::expect_all_done(*report, files);
        });
        sides.peer([&] {
            // Starting ffmpeg 50 times is part of the peer's figure, as it would be for someone
            // converting file by file.
            for (int i = 0; i < files; ++i)
                run_command("ffmpeg -v error -y -i " + quoted(sources[i].string()) +
                            " -vn -map_metadata -1 -c:a libmp3lame -q:a 2 -f mp3 " +
                            quoted((peer_folder / ("song-" + std::to_string(i) + ".mp3")).string()));
        });
    }
    fs::remove_all(folder);
    fs::remove_all(peer_folder);
    sides.report_best(state, "ffmpeg, one run per file");
}
BENCHMARK(BM_50WavToMp3BesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_200PngToJpegBesideFfmpeg(benchmark::State& state) {
    constexpr int files = 200;
    const fs::path folder = bench_folder("pngs");
    fs::create_directories(folder);
    // The generated video is cut off after 200 frames, and each frame becomes one numbered PNG.
    run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(files) +
                " " + quoted((folder / "picture-%03d.png").string()));
    std::vector<fs::path> sources;
    // ffmpeg numbers an image sequence from 1, so the names run from picture-001.png to
    // picture-200.png, and a loop from 0 would look for a file that does not exist.
    for (int i = 1; i <= files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%03d.png", i);
        sources.push_back(folder / name);
    }
    MediaBatchBench bench(sources);
    // Holds only what is the same in every run. The batch id and revision are filled into a copy
    // inside the timed work, since each run makes a new plan.
    const media::RunImageBatchRequest run{
        .operation = {},
        .spec = {.format = media::ImageOutputFormat::Jpeg, .quality = 90, .background = {}, .maximum_bytes = {}}};
    const fs::path peer_folder = bench_folder("peer-jpeg");
    fs::create_directories(peer_folder);
    // Quality 90 above and -q:v 2 here belong to different scales, and on ffmpeg's a lower number
    // means better quality.
    const std::string peer_command = "ffmpeg -v error -y -i " + quoted((folder / "picture-%03d.png").string()) +
                                     " -q:v 2 " + quoted((peer_folder / "picture-%03d.jpg").string());
    SideBySide sides;
    for (auto _ : state) {
        bench.reset();
        sides.ours([&] {
            const auto planned = media::plan_images(bench.state(), bench.picked().tokens, bench.picked().revision,
                                                    media::ImageOutputFormat::Jpeg, "-jpeg");
            if (!planned) fail(planned.error());
            media::RunImageBatchRequest request = run;
            request.batch_id = planned->batch.batch_id;
            request.revision = planned->plan.revision;
            const auto report = media::run_image_batch(bench.state(), request);
            if (!report) fail(report.error());
            MediaBatchBench::expect_all_done(*report, files);
        });
        sides.peer([&] { run_command(peer_command); });
    }
    fs::remove_all(folder);
    fs::remove_all(peer_folder);
    sides.report_best(state, "ffmpeg, one run over the sequence");
}
BENCHMARK(BM_200PngToJpegBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
