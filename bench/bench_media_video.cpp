// The media app's video batches beside the ffmpeg program doing the same job on the same files,
// each run as the commands run it (the plan, then the batch with its checks and its publish):
// a lossless cut of 60 s from a 180 s 1080p H.264 file against `ffmpeg -ss -to -c copy`, in
// process and through the command door (zelvo-invoke), a join of three 60 s clips against the
// concat demuxer, and a re-encode of 20 s of 1080p to 720p at 2.5 Mbit/s against ffmpeg with
// libx264 at the same preset and thread count. The clips are made once under the temporary
// folder; ffmpeg's times include starting the program. The cut and the join report each
// side's best of three runs, and run once more beside ffmpeg followed by a flush of the file
// it wrote, since ours flushes each copy to the disk before it reports it done.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/media/jobs/video_batch_start.hpp"
#include "apps/media/jobs/video_planning.hpp"
#include "apps/media/media_state.hpp"
#include "invoke_door.hpp"
#include "media_fixture.hpp"
#include "platform/linux/linux_environment.hpp"
#include "services/active_work/active_work.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;
namespace media = zelvo::apps::media;
using zelvo::bench::media_fixture;
using zelvo::bench::quoted;
using zelvo::bench::run_command;
using zelvo::bench::SideBySide;

// 180 s of 1080p at 30 frames per second, 6 Mbit/s, a key frame every 2 s, B-frames, AAC.
fs::path three_minutes_1080p() {
    return media_fixture("1080p-180s.mp4",
                         "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=180 -f lavfi -i "
                         "sine=frequency=440:sample_rate=48000:duration=180 -ac 2 -c:v libx264 -preset ultrafast "
                         "-b:v 6M -g 60 -bf 2 -pix_fmt yuv420p -c:a aac -threads 3");
}

// A stretch of the 180 s file, copied out by ffmpeg.
fs::path clip_of(const std::string& name, int from_s, int seconds) {
    return media_fixture(name, "-ss " + std::to_string(from_s) + " -t " + std::to_string(seconds) + " -i " +
                                   quoted(three_minutes_1080p().string()) + " -c copy");
}

// A media state on its own data folder with `files` picked and an output folder chosen.
struct VideoBench {
    explicit VideoBench(const std::vector<fs::path>& files) {
        fs::create_directories(output);
        selection = state.adopt_picked_files(files).value();
        if (!state.set_output_folder(output)) throw std::runtime_error("no output folder");
    }
    ~VideoBench() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    VideoBench(const VideoBench&) = delete;
    VideoBench& operator=(const VideoBench&) = delete;

    // Plans and runs the operation on every picked file as the two commands do; every item must
    // be done. The outputs are removed first, so each run writes new files.
    void plan_and_run(const media::VideoOperation& operation) {
        for (const auto& entry : fs::directory_iterator(output)) fs::remove(entry.path());
        const auto planned = media::plan_video(state, selection.tokens, selection.revision, operation, "-zelvo");
        if (!planned) throw std::runtime_error("planning failed: " + render(planned.error().message()));
        const auto ran = media::start_video_batch(state, planned->batch.batch_id, planned->plan.revision,
                                                  selection.tokens, selection.revision, operation);
        if (!ran) throw std::runtime_error("the run failed: " + render(ran.error().message()));
        for (const auto& item : ran->report.items)
            if (item.outcome != zelvo::apps::OutcomeKind::Done)
                throw std::runtime_error("an item was not done: " + item.message.value_or(""));
    }

    fs::path root = fs::temp_directory_path() / ("zelvo-bench-video-" + std::to_string(::getpid()));
    fs::path output = root / "out";
    media::MediaState state{root / "data",
                            zelvo::app_work::LedgerWorkPort::create(zelvo::active_work::ActiveWorkLedger::create()),
                            std::make_shared<zelvo::platform::LinuxEnvironment>()};
    zelvo::apps::PickedItems selection;
};

std::string peer_output(const std::string& name) {
    return quoted((fs::temp_directory_path() / ("zelvo-bench-video-peer-" + name)).string());
}

// The peer's command followed by a flush of the file it wrote and of its folder: what ours
// does before it reports a copy done, and ffmpeg does not.
std::string flushed(const std::string& command, const std::string& name) {
    return command + " && sync " + peer_output(name) + " " + quoted(fs::temp_directory_path().string());
}

// The peer of the cut of [60 s, 120 s).
std::string peer_cut(const fs::path& source) {
    return "ffmpeg -v error -y -ss 60 -to 120 -i " + quoted(source.string()) + " -c copy " + peer_output("cut.mp4");
}

void cut_beside(benchmark::State& state, const std::string& peer, const std::string& label) {
    const fs::path source = three_minutes_1080p();
    VideoBench bench({source});
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] { bench.plan_and_run(media::operation::Cut{.from_ms = 60'000, .to_ms = 120'000}); });
        sides.peer([&] { run_command(peer); });
    }
    sides.report_best(state, label);
}

void BM_LosslessCut60sOf180sBesideFfmpeg(benchmark::State& state) {
    cut_beside(state, peer_cut(three_minutes_1080p()), "ffmpeg -ss -to -c copy");
}
BENCHMARK(BM_LosslessCut60sOf180sBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LosslessCut60sOf180sBesideFfmpegAndItsFlush(benchmark::State& state) {
    cut_beside(state, flushed(peer_cut(three_minutes_1080p()), "cut.mp4"), "ffmpeg -ss -to -c copy, sync of its file");
}
BENCHMARK(BM_LosslessCut60sOf180sBesideFfmpegAndItsFlush)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same cut as the media page asks for it: pick, output folder, plan and run through
// zelvo-invoke (one hub for every run), the outputs removed between runs.
void BM_LosslessCut60sOf180sThroughTheCommandDoorBesideFfmpeg(benchmark::State& state) {
    const fs::path source = three_minutes_1080p();
    const fs::path root = fs::temp_directory_path() / ("zelvo-bench-door-" + std::to_string(::getpid()));
    const fs::path output = root / "out";
    fs::create_directories(output);
    SideBySide sides;
    {
        zelvo::bench::InvokeDoor door(ZELVO_INVOKE_PATH, root / "data");
        door.ask({{"dialog", {source.string()}}});
        const nlohmann::json picked = door.command("zelvo_media_pick_files", nlohmann::json::object());
        door.ask({{"dialog", {output.string()}}});
        door.command("zelvo_media_pick_output_folder", nlohmann::json::object());
        const nlohmann::json cut = {{"kind", "cut"}, {"from_ms", 60'000}, {"to_ms", 120'000}};
        for (auto _ : state) {
            for (const auto& entry : fs::directory_iterator(output)) fs::remove(entry.path());
            sides.ours([&] {
                const nlohmann::json planned = door.command("zelvo_media_plan_video", {{"tokens", picked["tokens"]},
                                                                                       {"revision", picked["revision"]},
                                                                                       {"operation", cut},
                                                                                       {"suffix", "-cut"}});
                const nlohmann::json ran =
                    door.command("zelvo_media_run_video", {{"batchId", planned["batch"]["batchId"]},
                                                           {"revision", planned["plan"]["revision"]},
                                                           {"tokens", picked["tokens"]},
                                                           {"tokenRevision", picked["revision"]},
                                                           {"operation", cut}});
                if (ran.dump().find(R"("outcome":"done")") == std::string::npos)
                    throw std::runtime_error("the cut was not done: " + ran.dump());
            });
            sides.peer([&] { run_command(peer_cut(source)); });
        }
    }
    fs::remove_all(root);
    sides.report_best(state, "ffmpeg -ss -to -c copy");
}
BENCHMARK(BM_LosslessCut60sOf180sThroughTheCommandDoorBesideFfmpeg)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void join_beside(benchmark::State& state, bool flush_peer) {
    const std::vector<fs::path> clips{clip_of("1080p-60s-a.mp4", 0, 60), clip_of("1080p-60s-b.mp4", 60, 60),
                                      clip_of("1080p-60s-c.mp4", 120, 60)};
    VideoBench bench(clips);
    const fs::path list = bench.root / "list.txt";
    {
        std::ofstream out(list);
        for (const fs::path& clip : clips) out << "file " << quoted(clip.string()) << "\n";
    }
    const std::string concat =
        "ffmpeg -v error -y -f concat -safe 0 -i " + quoted(list.string()) + " -c copy " + peer_output("join.mp4");
    const std::string peer = flush_peer ? flushed(concat, "join.mp4") : concat;
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] { bench.plan_and_run(media::operation::Concat{}); });
        sides.peer([&] { run_command(peer); });
    }
    sides.report_best(state,
                      flush_peer ? "ffmpeg concat demuxer -c copy, sync of its file" : "ffmpeg concat demuxer -c copy");
}

void BM_JoinThree60sClipsBesideFfmpegConcat(benchmark::State& state) { join_beside(state, false); }
BENCHMARK(BM_JoinThree60sClipsBesideFfmpegConcat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_JoinThree60sClipsBesideFfmpegConcatAndItsFlush(benchmark::State& state) { join_beside(state, true); }
BENCHMARK(BM_JoinThree60sClipsBesideFfmpegConcatAndItsFlush)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The "send" profile: at most 1280 on the longer side, 2.5 Mbit/s, libx264 at its default
// preset (medium); ffmpeg picks its threads as our encoder does (one per core and a half).
void BM_Reencode20sOf1080pTo720pBesideFfmpeg(benchmark::State& state) {
    const fs::path source = clip_of("1080p-20s.mp4", 60, 20);
    VideoBench bench({source});
    const std::string peer = "ffmpeg -v error -y -i " + quoted(source.string()) +
                             " -vf scale=1280:720 -c:v libx264 -preset medium -b:v 2500k -c:a copy " +
                             peer_output("720p.mp4");
    SideBySide sides;
    for (auto _ : state) {
        sides.ours([&] {
            bench.plan_and_run(media::operation::Resize{{.profile = media::OutputProfile::Send}, 1280});
        });
        sides.peer([&] { run_command(peer); });
    }
    sides.report(state, "ffmpeg + libx264 -preset medium");
}
BENCHMARK(BM_Reencode20sOf1080pTo720pBesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
