/*
 * Plans one output item per extracted frame and later finds the moment that belongs to each item.
 * plan_frame_items numbers the items in the order of the moments. frame_moments_by_item works by
 * position instead of by a stored time, so the plan and the moments of a source must keep the same
 * order between the two steps.
 */
#include "apps/media/video/frame_items.hpp"

#include <algorithm>
#include <cstdio>

#include "apps/media/video/operation_text.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

// Numbers are padded to three digits but not cut: 7 gives "007" and 1000 stays "1000". The buffer
// has room for the 20 digits of a 64-bit number and the terminator.
std::string frame_item_suffix(std::string_view suffix, std::size_t number) {
    char digits[24] = {};
    std::snprintf(digits, sizeof digits, "%03zu", number);
    return std::string(suffix) + "-fotograma-" + digits;
}

std::expected<std::vector<FrameItem>, MediaError> plan_frame_items(const std::filesystem::path& source,
                                                                   const std::filesystem::path& output_folder,
                                                                   std::string_view suffix,
                                                                   const std::vector<std::uint64_t>& moments,
                                                                   FrameFormat format) {
    std::vector<FrameItem> items;
    items.reserve(moments.size());
    for (std::size_t k = 0; k < moments.size(); ++k) {
        // The operation is built to get the extension and the preview text from the same format
        // and moment. If one output path fails, the whole plan is dropped.
        const VideoOperation frame{operation::ExtractFrame{.at_ms = moments[k], .format = format}};
        items.push_back(
            FrameItem{.at_ms = moments[k],
                      .destination = TRY(build_output_path(source, output_folder, frame_item_suffix(suffix, k + 1),
                                                           output_extension(frame))),
                      .preview = describe_video_operation(frame)});
    }
    return items;
}

namespace {

constexpr std::string_view item_lost_text = "este item perdeu o seu lugar. Prepara de novo";
constexpr std::string_view frames_changed_text = "os fotogramas mudaram desde a pré-visualização. Prepara de novo";

[[nodiscard]] bool is_open(const PlanItem& item) { return !item.blocked_reason.has_value(); }

}  // namespace

// An id that matches no open item, or an item without a source, gives item_lost_text; a source
// without enough moments gives frames_changed_text. Either error ends the call, so no partial map
// is returned.
std::expected<std::map<std::uint64_t, std::uint64_t>, MediaError> frame_moments_by_item(
    const std::vector<PlanItem>& plan_items, const std::vector<std::uint64_t>& item_ids, const SourceMoments& moments) {
    std::map<std::uint64_t, std::uint64_t> by_item;
    for (const std::uint64_t id : item_ids) {
        const auto item =
            std::ranges::find_if(plan_items, [id](const PlanItem& i) { return i.id == id && is_open(i); });
        if (item == plan_items.end() || !item->source)
            return std::unexpected(MediaError::of(MediaError::Code::NotPossible, std::string(item_lost_text)));
        // The index is the number of open items of the same source that precede this one. Blocked
        // items take no index: for open, blocked, open, the two open items read moments 0 and 1.
        const auto position = static_cast<std::size_t>(std::count_if(
            plan_items.begin(), item, [&](const PlanItem& i) { return is_open(i) && i.source == item->source; }));
        const auto found = moments.find(*item->source);
        if (found == moments.end() || position >= found->second.size())
            return std::unexpected(MediaError::of(MediaError::Code::NotPossible, std::string(frames_changed_text)));
        by_item.emplace(id, found->second[position]);
    }
    return by_item;
}

}  // namespace zelvo::apps::media
