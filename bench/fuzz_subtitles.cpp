// Fuzz target of the subtitle reader: any bytes read as a subtitle file give cues or the
// limit error, never a crash, and every cue it keeps is numbered in order and ends at or
// after its start; both renderings of the result are made too. Built with libFuzzer under
// clang; otherwise it replays the files named on its command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/media/subtitles/subtitles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelvo::apps::media;
    const auto track = parse_subtitles(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!track) return 0;
    for (std::size_t i = 0; i < track->cues.size(); ++i) {
        const SubtitleCue& cue = track->cues[i];
        if (cue.index != i + 1 || cue.end_ms < cue.start_ms) std::abort();
    }
    (void)render_subtitles(*track, SubtitleFormat::Srt);
    (void)render_subtitles(*track, SubtitleFormat::Vtt);
    return 0;
}
