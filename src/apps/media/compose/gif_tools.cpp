/*
 * Carries out the GIF requests made on the current file selection: encoding chosen images into a
 * GIF, summarising one and reversing one. Each request first checks the selection revision, then
 * resolves its tokens to paths. The two that write settle the output folder and a free destination
 * before any image work, build the whole GIF in memory through the gif_compose functions and
 * publish it last. Failures travel as translated text or as MediaError, and helpers convert
 * between the two.
 */
#include "apps/media/compose/gif_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "apps/media/image/image_codec.hpp"
#include "apps/media/video/operation_text.hpp"
#include "core/documents.hpp"
#include "core/file_ops.hpp"
#include "core/message.hpp"
#include "core/result.hpp"
#include "core/text.hpp"

namespace zelvo::apps::media {

namespace {

// ReadyText marks a message that is already rendered in full, unlike codes such as NoOutputFolder
// that are passed on without text.
[[nodiscard]] MediaError text_error(const char* key, Message::Values values = {}) {
    return MediaError::of(MediaError::Code::ReadyText, render(Message::key(key, std::move(values))));
}

[[nodiscard]] std::string text(const char* key, Message::Values values = {}) {
    return render(Message::key(key, std::move(values)));
}

// Stricter than the encoder, which accepts a single image: a sequence needs at least two. Both
// ends of the count and delay ranges are allowed.
[[nodiscard]] std::expected<void, std::string> check_sequence_shape(std::size_t count, std::uint32_t delay_ms) {
    if (count < 2 || count > max_image_sequence_frames)
        return std::unexpected(text("backend.media.main.gifSequenceRequires2",
                                    {{"mAXIMAGESEQUENCEFRAMES", std::to_string(max_image_sequence_frames)}}));
    if (delay_ms < min_image_sequence_delay_ms || delay_ms > max_image_sequence_delay_ms)
        return std::unexpected(text("backend.media.main.eachGifImageIs"));
    return {};
}

// One image of the sequence, decoded as its extension names it.
[[nodiscard]] std::expected<RgbaImage, std::string> load_sequence_image(const std::filesystem::path& path) {
    // Tested before decoding so that a path that cannot be opened as a regular file gets its own
    // message, apart from an image that fails to decode.
    if (!file_ops::open_regular(AT_FDCWD, path)) return std::unexpected(text("backend.media.main.oneOfSelectedImages"));
    auto image = decode_image_as_named(path);
    if (!image) return std::unexpected(text("backend.media.main.oneOfSelectedImages2"));
    // The limit applies to each edge by itself, so a long, narrow image is refused even when its
    // pixel count is small.
    if (image->width > max_image_sequence_edge || image->height > max_image_sequence_edge)
        return std::unexpected(text("backend.media.main.oneOfImagesExceeds",
                                    {{"mAXIMAGESEQUENCEEDGE", std::to_string(max_image_sequence_edge)}}));
    return std::move(*image);
}

// Two failures are kept apart: the lookup itself may fail, which is passed on, or it may succeed
// with no folder chosen, which becomes NoOutputFolder.
[[nodiscard]] MediaResult<std::filesystem::path> output_folder(const MediaState& state) {
    auto folder = TRY(state.chosen_output_folder());
    if (!folder) return std::unexpected(MediaError::of(MediaError::Code::NoOutputFolder));
    return std::move(*folder);
}

// The destination in the output folder, refused when something is there already; a name whose
// existence cannot be told counts as free (the write refuses it later if it is taken).
[[nodiscard]] MediaResult<std::filesystem::path> free_destination(const std::filesystem::path& source,
                                                                  const std::filesystem::path& folder,
                                                                  std::string_view suffix) {
    auto destination = TRY(build_output_path(source, folder, suffix, "gif"));
    struct stat existing {};
    // lstat does not follow links, so a symbolic link under that name counts as taken even when
    // its target is gone.
    if (::lstat(destination.c_str(), &existing) == 0)
        return std::unexpected(text_error("backend.media.main.destinationFileAlreadyExists"));
    return destination;
}

// The single token is viewed as a list of one, because tokens are resolved in lists. An empty
// result means that the token led to no file.
[[nodiscard]] MediaResult<std::filesystem::path> selected_gif(const MediaState& state, const std::string& token) {
    auto paths = TRY(state.resolve_file_tokens(std::span(&token, 1)));
    if (paths.empty()) return std::unexpected(text_error("backend.media.main.fileNotFound"));
    return std::move(paths.front());
}

// The read is bounded by max_inspected_file_bytes, so the size of a selected file cannot decide
// how much memory is taken.
[[nodiscard]] MediaResult<std::vector<std::uint8_t>> read_gif_file(const std::filesystem::path& path) {
    auto bytes = read_limited(path, max_inspected_file_bytes);
    if (!bytes)
        return std::unexpected(text_error("backend.media.main.errorReadingGif", {{"err", describe(bytes.error())}}));
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Publishes the GIF under the destination and gives its size.
[[nodiscard]] MediaResult<std::uint64_t> write_gif(const std::filesystem::path& folder,
                                                   const std::filesystem::path& destination,
                                                   const std::vector<std::uint8_t>& bytes, const char* failure_key) {
    // The bytes are viewed as characters without a copy; the explicit length matters because GIF
    // data contains zero bytes. The failure key lets each caller have its own message for a failed
    // save.
    TRY_VOID(publish_new_output(
        folder, destination, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), failure_key));
    if (!is_valid_utf8(destination.native()))
        return std::unexpected(MediaError::of(MediaError::Code::ReadyText, "path contains invalid UTF-8 characters"));
    return bytes.size();
}

}  // namespace

// Encodes the sequence and then reads its own output back, so success means that the finished
// bytes also decode. Nothing is written to disk here.
std::expected<GifSequence, std::string> check_gif_sequence(std::span<const std::filesystem::path> paths,
                                                           std::uint32_t delay_ms) {
    // Checked here as well as in encode_selected_images, since this function can be called with
    // paths directly.
    TRY_VOID(check_sequence_shape(paths.size(), delay_ms));
    const auto as_text = [](MediaError error) { return std::move(error).into_message(); };
    auto encoder = TRY_MAP(GifSequenceEncoder::start(paths.size(), delay_ms, true), as_text);
    // One image at a time: each is let go once its frame is written.
    for (const std::filesystem::path& path : paths) {
        // The order of paths is the frame order, and the first image fixes the canvas to which
        // later ones are stretched. The first image that fails ends the whole sequence.
        const RgbaImage image = TRY(load_sequence_image(path));
        TRY_VOID_MAP(encoder.add(image), as_text);
    }
    auto bytes = TRY_MAP(encoder.finish(), as_text);
    // The duration comes from the encoded delays, not from the request: delays are stored in
    // hundredths rounded down, so a request ending in 5 ms loses those 5 ms on each frame.
    const GifSummary summary = TRY_MAP(read_gif_summary(bytes), as_text);
    return GifSequence{std::move(bytes), summary};
}

MediaResult<EncodeGifResult> encode_selected_images(MediaState& state, const EncodeGifRequest& request) {
    // The revision comes first: tokens belong to a selection, and must not be resolved when the
    // request was made against a different one.
    TRY_VOID(state.check_selection(request.revision));
    const auto shape = check_sequence_shape(request.tokens.size(), request.delay_ms);
    if (!shape) return std::unexpected(MediaError::of(MediaError::Code::ReadyText, shape.error()));
    const auto paths = TRY(state.resolve_file_tokens(request.tokens));
    // Resolving may give fewer paths than tokens. Going on would silently leave images out of the
    // GIF, so the whole request is refused.
    if (paths.size() < request.tokens.size())
        return std::unexpected(text_error("backend.media.main.oneOfSelectedImages3"));
    const auto folder = TRY(output_folder(state));
    // The output is named after the first image; the shape check above guarantees that there is
    // one. A taken name is refused here, before the costly decoding and encoding.
    const auto destination = TRY(free_destination(paths.front(), folder, request.suffix));
    auto sequence = check_gif_sequence(paths, request.delay_ms);
    if (!sequence) return std::unexpected(MediaError::of(MediaError::Code::ReadyText, std::move(sequence.error())));
    // Publishing comes after the sequence has been encoded and read back, so a bad image leaves no
    // output behind.
    const std::uint64_t size =
        TRY(write_gif(folder, destination, sequence->bytes, "backend.media.main.errorSavingGif"));
    const GifSummary& summary = sequence->summary;
    return EncodeGifResult{.destination = destination.string(),
                           .frame_count = summary.frame_count,
                           .width = summary.width,
                           .height = summary.height,
                           .total_duration_ms = summary.total_duration_ms,
                           .bytes = size};
}

// Needs no output folder, as nothing is written; the file is read whole and its frames are counted
// without being kept.
MediaResult<GifSummary> summarise_selected_gif(MediaState& state, const DecodeGifRequest& request) {
    TRY_VOID(state.check_selection(request.revision));
    const auto source = TRY(selected_gif(state, request.token));
    const auto bytes = TRY(read_gif_file(source));
    return read_gif_summary(bytes);
}

MediaResult<ReverseGifResult> reverse_selected_gif(MediaState& state, const ReverseGifRequest& request) {
    TRY_VOID(state.check_selection(request.revision));
    const auto source = TRY(selected_gif(state, request.token));
    const auto folder = TRY(output_folder(state));
    const auto destination = TRY(free_destination(source, folder, request.suffix));
    const auto bytes = TRY(read_gif_file(source));
    // The summary pass holds no frames, so a damaged GIF or one of more than 300 frames is refused
    // before the reversal fills memory with canvases. Its frame count also holds for the result,
    // since reversal neither drops nor adds frames.
    const GifSummary summary = TRY(read_gif_summary(bytes));
    // No budget is passed, so the default applies: half of the physical memory, at least 1 GiB.
    const auto reversed = TRY(reverse_gif_frames(bytes));
    const std::uint64_t size =
        TRY(write_gif(folder, destination, reversed, "backend.media.main.errorSavingInvertedGif"));
    return ReverseGifResult{.destination = destination.string(),
                            .frame_count = summary.frame_count,
                            .total_duration_ms = summary.total_duration_ms,
                            .bytes = size};
}

}  // namespace zelvo::apps::media
