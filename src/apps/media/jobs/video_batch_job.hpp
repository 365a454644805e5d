#pragma once
// The executor of video batches: one VideoOperation applied to each planned item by the engine
// of its kind (stream copy, H.264 re-encode, frame or GIF decoding, FFmpeg), written to the
// plan runner's temporary file (or to a sibling with the extension the engine needs, renamed
// onto it), verified by reopening it, and committed as every media item is.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/media/jobs/item_steps.hpp"
#include "apps/media/media_records.hpp"
#include "apps/media/media_state.hpp"
#include "apps/media/video/cut_plan.hpp"
#include "apps/media/video/mf/source_reader.hpp"
#include "apps/media/video/video_error.hpp"
#include "apps/media/video_operation.hpp"
#include "apps/shared/plans.hpp"
#include "core/poisonable.hpp"

namespace zelvo::apps::media {

// What some kinds need per item, prepared when the batch starts.
struct VideoItemInputs {
    std::map<std::uint64_t, std::uint64_t> frame_moments{};                     // extractFrames
    std::map<std::uint64_t, std::filesystem::path> replacement_sounds{};        // replaceTrack
    std::map<std::uint64_t, std::vector<std::filesystem::path>> video_lists{};  // concat, join order
};

// A file as stat saw it: device, inode, size, modification and change times (a rewrite in
// place changes the change time even when the others are put back).
struct SourceStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_s = 0, modified_ns = 0;
    std::int64_t changed_s = 0, changed_ns = 0;
    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

// A lossless cut's plan as the item's check confirmed it, on the source as it was then, with
// the reader the check probed it through.
struct CheckedCut {
    std::uint64_t item_id = 0;
    SourceStamp source{};
    CutPlan plan{};
    MfSourceReader reader;
};

class VideoBatchJob final : public MediaItemExecutor {
public:
    VideoBatchJob(VideoOperation operation, StopFlag stop, VideoItemInputs inputs);

    [[nodiscard]] std::expected<void, std::string> check(const PlanItem& item) override;
    [[nodiscard]] std::expected<void, std::string> stage(const PlanItem& item,
                                                         const std::filesystem::path& temp) override;

    // The produced items' details in item id order; empty when the details were poisoned.
    [[nodiscard]] std::vector<VideoItemDetail> details() const;

    void poison_details_for_test() { details_.poison_for_test(); }

private:
    [[nodiscard]] std::expected<void, std::string> read_back(const PlanItem& item,
                                                             const std::filesystem::path& temp) override;
    [[nodiscard]] std::optional<VideoItemDetail> detail_of(std::uint64_t item_id) const;

    VideoOperation operation_;
    StopFlag stop_;
    VideoItemInputs inputs_;
    mutable Poisonable<std::map<std::uint64_t, VideoItemDetail>> details_;
    // The last item's; check and stage run on the batch's thread, one item after the other.
    std::optional<CheckedCut> checked_cut_;
};

// A precise cut, resize or rotation of source into temp through the "mp4" sibling, with the
// sentence and detail of the encode; a measured size over the operation's limit is said, not
// refused.
[[nodiscard]] std::expected<VideoItemDetail, VideoError> run_reencode_item(const VideoOperation& operation,
                                                                           std::uint64_t item_id,
                                                                           const std::filesystem::path& source,
                                                                           const std::filesystem::path& temp,
                                                                           const std::atomic<bool>& stop);

}  // namespace zelvo::apps::media
