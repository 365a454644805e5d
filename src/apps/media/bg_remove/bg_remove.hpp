#pragma once
// The background-removal commands' work: a quick preview of a picked image and a full-size
// copy with a transparent background written into the media output folder.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/media/bg_remove/bg_model.hpp"
#include "apps/media/media_requests.hpp"
#include "apps/media/media_state.hpp"
#include "core/json_table.hpp"

namespace zelvo::apps::media {

// The image scaled down to about max_preview_pixels, then matted.
[[nodiscard]] MediaResult<RgbaImage> preview_background_removal(const ModelParameters& parameters,
                                                                const RgbaImage& image,
                                                                const std::optional<BackgroundRemovalConfig>& config,
                                                                const std::atomic<bool>& stop);

struct BgPreviewAnswer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string preview_base64{};  // a data URL of the preview's PNG
};
constexpr auto json_record(json::For<BgPreviewAnswer>) {
    using json::field;
    return json::record("BgPreviewAnswer", field("width", &BgPreviewAnswer::width),
                        field("height", &BgPreviewAnswer::height),
                        field("previewBase64", &BgPreviewAnswer::preview_base64));
}

struct BgRunAnswer {
    std::string destination{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
};
constexpr auto json_record(json::For<BgRunAnswer>) {
    using json::field;
    return json::record("BgRunAnswer", field("destination", &BgRunAnswer::destination),
                        field("width", &BgRunAnswer::width), field("height", &BgRunAnswer::height),
                        field("bytes", &BgRunAnswer::bytes));
}

// Writes the bytes into a new file of the folder and gives it the destination's name only when
// complete and only when nothing is there (destinationFileAlreadyExists, the file there
// untouched); nothing is left behind when it fails.
[[nodiscard]] MediaResult<void> publish_new_image(const std::filesystem::path& folder,
                                                  const std::filesystem::path& destination, std::string_view bytes);

[[nodiscard]] MediaResult<BgPreviewAnswer> preview_selected_image(MediaState& state,
                                                                  const BgRemovePreviewRequest& request);
// The copy is written beside its destination and published under the final name only when
// complete, never over a file: one that appeared meanwhile refuses the run.
[[nodiscard]] MediaResult<BgRunAnswer> remove_background_of_selected_image(MediaState& state,
                                                                           const BgRemoveRunRequest& request);

}  // namespace zelvo::apps::media
