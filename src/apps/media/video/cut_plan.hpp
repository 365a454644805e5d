#pragma once
// Where a lossless cut of a video really begins. Copying compressed samples can only start on
// a key frame, so a cut plan says whether the asked start is kept exactly, which earlier key
// frame the copy starts from instead, or why no lossless cut is possible; and it words the
// sentence the user reads before running.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video/video_error.hpp"
#include "core/json.hpp"

namespace zelvo::apps::media {

namespace cut {

// A copy from the key frame at actual_start_ms, never later than the asked start.
struct StreamCopy {
    std::uint64_t asked_start_ms = 0;
    std::uint64_t actual_start_ms = 0;
    bool exact = false;  // actual_start_ms == asked_start_ms
    std::uint64_t end_ms = 0;
    friend bool operator==(const StreamCopy&, const StreamCopy&) = default;
};

// No key frame inside the interval: before is the latest key frame strictly earlier than the
// asked start, after the earliest at or after the end.
struct NoLosslessPoint {
    std::optional<std::uint64_t> before{};
    std::optional<std::uint64_t> after{};
    std::uint64_t asked_start_ms = 0;
    std::uint64_t end_ms = 0;
    friend bool operator==(const NoLosslessPoint&, const NoLosslessPoint&) = default;
};

// A cut that re-encodes; the planner names the codec and the encoder.
struct Precise {
    std::uint64_t from_ms = 0;
    std::string codec{};
    std::string encoder{};
    std::uint64_t end_ms = 0;
    friend bool operator==(const Precise&, const Precise&) = default;
};

}  // namespace cut

struct CutPlan {
    std::variant<cut::StreamCopy, cut::NoLosslessPoint, cut::Precise> form{};

    [[nodiscard]] std::uint64_t end_ms() const;
    // {"kind": "streamCopy", "asked_start_ms", "actual_start_ms", "exact"} or {"kind":
    // "precise", "from_ms", "codec", "encoder"}; no lossless point is null. The end is not written.
    [[nodiscard]] json::Value serialize() const;
    friend bool operator==(const CutPlan&, const CutPlan&) = default;
};

// The plan of a lossless cut of [start_ms, end_ms) of the probed video: a stream copy when a
// key frame lies inside the interval and one at or before the start, else no lossless point.
// Refuses an empty interval, a probe that stopped at its sample limit, an unknown duration and
// an end past the duration, in that order.
[[nodiscard]] std::expected<CutPlan, VideoError> plan_lossless_cut(const VideoProbe& probe, std::uint64_t start_ms,
                                                                   std::uint64_t end_ms);

// The preview sentence of a stream copy or precise cut ending at end_ms; a plan without a
// lossless point is worded as describe_lossless_cut_plan words it, with that end.
[[nodiscard]] std::string describe_cut_plan(const CutPlan& plan, std::uint64_t end_ms);
// The preview sentence of any plan, with the plan's own end.
[[nodiscard]] std::string describe_lossless_cut_plan(const CutPlan& plan);

}  // namespace zelvo::apps::media
