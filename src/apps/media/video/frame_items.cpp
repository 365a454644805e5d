#include "apps/media/video/frame_items.hpp"

#include <cstdio>

#include "apps/media/video/operation_text.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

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
        const VideoOperation frame{operation::ExtractFrame{.at_ms = moments[k], .format = format}};
        items.push_back(FrameItem{
            .at_ms = moments[k],
            .destination = TRY(build_output_path(source, output_folder, frame_item_suffix(suffix, k + 1),
                                            output_extension(frame))),
            .preview = describe_video_operation(frame)});
    }
    return items;
}

}  // namespace zelvo::apps::media
