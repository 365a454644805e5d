/*
 * Carries out the two background-removal requests on a picked image, from token to answer. Both
 * check the selection, resolve the token to a path, decode the image and load the built-in model
 * before matting. The preview mattes a reduced image and returns it inside the answer, while the
 * run mattes the full size, encodes it and publishes a new file. Each step hands its error
 * straight back, so a failure before publishing leaves the output folder without a new image.
 */
#include "apps/media/bg_remove/bg_remove.hpp"

#include <sys/stat.h>

#include "apps/media/image/image_codec.hpp"
#include "apps/media/video/operation_text.hpp"
#include "core/encoding.hpp"
#include "core/message.hpp"
#include "core/result.hpp"

namespace zelvo::apps::media {

namespace {

[[nodiscard]] MediaError bg_text(const char* key, Message::Values values = {}) {
    return MediaError::of(MediaError::Code::ReadyText, render(Message::key(key, std::move(values))));
}

// The picked file of the token under the selection the interface holds.
[[nodiscard]] MediaResult<std::filesystem::path> selected_file(MediaState& state, const std::string& token,
                                                               std::uint64_t revision) {
    // The revision is checked before the token is resolved, so a request made under another
    // selection ends here and its token is not looked up.
    TRY_VOID(state.check_selection(revision));
    auto paths = TRY(state.resolve_file_tokens(std::span(&token, 1)));
    // An empty list is turned into an error because front() on an empty vector is undefined.
    if (paths.empty()) return std::unexpected(bg_text("backend.media.main.fileNotFound"));
    return std::move(paths.front());
}

[[nodiscard]] MediaResult<RgbaImage> decode_source(const std::filesystem::path& path) {
    auto image = decode_image_as_named(path);
    if (!image) return std::unexpected(bg_text("backend.media.main.couldNotOpenImage", {{"err", image.error()}}));
    return std::move(*image);
}

}  // namespace

MediaResult<RgbaImage> preview_background_removal(const ModelParameters& parameters, const RgbaImage& image,
                                                  const std::optional<BackgroundRemovalConfig>& config,
                                                  const std::atomic<bool>& stop) {
    // The flag is read here as well, so that a cancelled preview does not first pay for the
    // resize; remove_background reads it only after that.
    if (stop.load(std::memory_order_relaxed)) return std::unexpected(MediaError::of(MediaError::Code::Cancelled));
    const auto [width, height] = preview_size(image.width, image.height);
    // An image already within the preview limit is matted directly, without a resampling that
    // would gain nothing.
    if (width == image.width && height == image.height) return remove_background(parameters, image, config, stop);
    return remove_background(parameters, resize_to_fit(image, width, height), config, stop);
}

MediaResult<void> publish_new_image(const std::filesystem::path& folder, const std::filesystem::path& destination,
                                    std::string_view bytes) {
    return publish_new_output(folder, destination, bytes, "backend.media.main.couldNotCreateDestination");
}

MediaResult<BgPreviewAnswer> preview_selected_image(MediaState& state, const BgRemovePreviewRequest& request) {
    const auto source = TRY(selected_file(state, request.token, request.revision));
    const RgbaImage image = TRY(decode_source(source));
    // The flag is const and local, so nothing can set it and the matting runs to its end.
    const std::atomic<bool> stop{false};
    const BgModel model = TRY(load_builtin_bg_model());
    const RgbaImage preview = TRY(preview_background_removal(model.definition.parameters, image, request.config, stop));
    const auto png = encode_png(preview);
    if (!png) return std::unexpected(bg_text("backend.media.main.errorEncodingPreview", {{"err", png.error()}}));
    return BgPreviewAnswer{.width = preview.width,
                           .height = preview.height,
                           .preview_base64 = "data:image/png;base64," + encode_base64(*png)};
}

MediaResult<BgRunAnswer> remove_background_of_selected_image(MediaState& state, const BgRemoveRunRequest& request) {
    const auto source = TRY(selected_file(state, request.token, request.revision));
    // TRY passes on a failed lookup, while a successful lookup may still hold no folder; the next
    // line gives that case its own error.
    const auto folder = TRY(state.chosen_output_folder());
    if (!folder) return std::unexpected(MediaError::of(MediaError::Code::NoOutputFolder));
    // This one flag picks both the extension and the encoder, so the two cannot disagree. Any
    // format other than Webp is written as PNG.
    const bool webp = request.format == ImageOutputFormat::Webp;
    const auto destination = TRY(build_output_path(source, *folder, request.suffix, webp ? "webp" : "png"));
    struct stat existing {};
    // lstat does not follow links, so even a symbolic link to a missing target counts as an
    // existing destination. Testing here spares the decoding and matting when the name is taken; a
    // file that appears later is left to the publishing step.
    if (::lstat(destination.c_str(), &existing) == 0)
        return std::unexpected(bg_text("backend.media.main.destinationFileAlreadyExists"));
    const RgbaImage image = TRY(decode_source(source));
    const std::atomic<bool> stop{false};
    const BgModel model = TRY(load_builtin_bg_model());
    const RgbaImage cut_out = TRY(remove_background(model.definition.parameters, image, request.config, stop));
    const auto encoded = webp ? encode_lossless_webp(cut_out) : encode_png(cut_out);
    if (!encoded) return std::unexpected(bg_text("backend.media.main.errorSavingImage", {{"err", encoded.error()}}));
    // The view borrows the encoded buffer, which must stay alive until publishing returns.
    TRY_VOID(publish_new_image(*folder, destination,
                               std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size())));
    struct stat published {};
    // The size is read from the published file. If stat fails, the answer reports 0 bytes rather
    // than an error, because the image is already in place.
    const std::uint64_t size =
        ::stat(destination.c_str(), &published) == 0 ? static_cast<std::uint64_t>(published.st_size) : 0;
    return BgRunAnswer{
        .destination = destination.string(), .width = cut_out.width, .height = cut_out.height, .bytes = size};
}

}  // namespace zelvo::apps::media
