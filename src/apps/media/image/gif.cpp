/*
 * Writes and reads GIF data in memory through giflib, whose callbacks append to or copy from a
 * byte vector. For writing, start comes first, then the loop extension if wanted, then the frames
 * in display order, and finish closes the stream and hands over the bytes. Each frame is first
 * reduced to at most 256 colours, exactly when possible and otherwise by NeuQuant, and carries its
 * own colour table. For reading, read_gif walks the records in order and passes each image to a
 * callback with its position, delay and disposal, without drawing it onto the frames before it.
 */
#include "apps/media/image/gif.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <gif_lib.h>

#include "apps/media/image/neuquant.hpp"

namespace zelvo::apps::media {

namespace {

// GIF stores each side of the screen in 16 bits.
constexpr std::uint32_t max_gif_side = 65'535;

// GifErrorString returns null for a code it does not know, hence the numbered fallback.
[[nodiscard]] std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? std::string(text) : "GIF error " + std::to_string(code);
}

// giflib's write callback. UserData is the byte vector of the writer's State, and returning the
// full length tells giflib that everything was written.
int append_output(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

using FramePalette = QuantisedGifFrame;
// The index vectors are handed to giflib as its own pixel type, and the transparent index relies
// on -1 lying outside 0 to 255.
static_assert(sizeof(GifPixelType) == sizeof(std::uint8_t) && NO_TRANSPARENT_COLOR == -1);

// Packs red, green and blue as 0xRRGGBB, so 10, 20, 30 becomes 0x0A141E. Alpha is left out;
// callers deal with clear pixels separately.
[[nodiscard]] std::uint32_t colour_key(const std::uint8_t* pixel) {
    return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
}

[[nodiscard]] PaletteColour colour_of(std::uint32_t key) {
    return PaletteColour{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                         static_cast<std::uint8_t>(key)};
}

// A GIF colour table has a power of two of entries, at least 2, and giflib refuses to build any
// other. 1 colour becomes 2 entries and 5 become 8, while 256 stay as they are.
void pad_to_power_of_two(std::vector<PaletteColour>& colours) {
    std::size_t length = 2;
    while (length < colours.size()) length *= 2;
    colours.resize(length, PaletteColour{0, 0, 0});
}

// Only alpha 0 is clear; a pixel with alpha 1 to 255 is written as fully opaque.
[[nodiscard]] bool is_clear(const std::uint8_t* pixel, bool transparency) { return transparency && pixel[3] == 0; }

// The colour the first clear pixel holds, in row order; every clear pixel is coded with it.
[[nodiscard]] std::optional<std::uint32_t> first_clear_colour(const RgbaImage& frame, bool transparency) {
    if (!transparency) return std::nullopt;
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4)
        if (frame.pixels[i + 3] == 0) return colour_key(&frame.pixels[i]);
    return std::nullopt;
}

// The frame's own colours when they fit in 256 entries; clear pixels take entry 0 of their own.
[[nodiscard]] std::optional<FramePalette> exact_palette(const RgbaImage& frame, bool transparency,
                                                        std::optional<std::uint32_t> clear) {
    // With clear pixels entry 0 is reserved for them, which leaves 255 entries for opaque colours.
    const std::size_t first = clear ? 1 : 0;
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    index_of.reserve(512);
    FramePalette palette;
    palette.indices.resize(std::size_t{frame.width} * frame.height);
    // Remembers the previous opaque pixel's colour, so a run of equal pixels needs a single
    // lookup.
    std::optional<std::pair<std::uint32_t, std::uint8_t>> last;
    for (std::size_t i = 0; i < palette.indices.size(); ++i) {
        const std::uint8_t* pixel = &frame.pixels[i * 4];
        if (is_clear(pixel, transparency)) {
            palette.indices[i] = 0;
            continue;
        }
        const std::uint32_t key = colour_key(pixel);
        if (!last || last->first != key) {
            // The index is computed from the size before the insertion, so colours are numbered in
            // order of appearance. Without clear pixels a 257th colour would wrap to index 0, but
            // the next line gives up before that index is used.
            auto [at, added] = index_of.try_emplace(key, static_cast<std::uint8_t>(first + index_of.size()));
            if (added && first + index_of.size() > 256) return std::nullopt;
            last.emplace(key, at->second);
        }
        palette.indices[i] = last->second;
    }
    palette.colours.resize(first + index_of.size());
    // The map's order is arbitrary; the stored index puts each colour in its place.
    for (const auto& [key, index] : index_of) palette.colours[index] = colour_of(key);
    if (clear) {
        // An opaque pixel of this same colour has another entry, so it stays visible: transparency
        // goes by index, not by colour.
        palette.colours[0] = colour_of(*clear);
        palette.transparent = 0;
    }
    // The added entries are black and no pixel refers to them.
    pad_to_power_of_two(palette.colours);
    return palette;
}

// Squared distance in RGB. The differences are signed, and the largest result, 3 * 255 * 255 =
// 195,075, fits easily.
[[nodiscard]] std::uint32_t distance(const PaletteColour& colour, const std::uint8_t* pixel) {
    const int r = colour.r - pixel[0];
    const int g = colour.g - pixel[1];
    const int b = colour.b - pixel[2];
    return static_cast<std::uint32_t>(r * r + g * g + b * b);
}

// NeuQuant's 256 colours; with clear pixels its least used entry is given up to them, and the
// opaque pixels that used it take their nearest remaining colour.
[[nodiscard]] FramePalette learnt_palette(const RgbaImage& frame, const GifFrameStyle& style,
                                          std::optional<std::uint32_t> clear) {
    QuantisedImage learnt;
    if (clear) {
        // Works on a copy in which all clear pixels share one colour, so the varied colours hidden
        // under them do not take palette entries. The original frame is still needed for its alpha
        // values.
        RgbaImage painted = frame;
        for (std::size_t i = 0; i < painted.pixels.size(); i += 4)
            if (painted.pixels[i + 3] == 0) {
                painted.pixels[i] = static_cast<std::uint8_t>(*clear >> 16);
                painted.pixels[i + 1] = static_cast<std::uint8_t>(*clear >> 8);
                painted.pixels[i + 2] = static_cast<std::uint8_t>(*clear);
            }
        learnt = neuquant(painted, style.sample_factor);
    } else {
        learnt = neuquant(frame, style.sample_factor);
    }
    FramePalette palette{.colours = {learnt.palette.begin(), learnt.palette.end()},
                         .indices = std::move(learnt.indices)};
    if (!clear) return palette;
    // Counts opaque pixels only, since the clear ones are moved to the given-up entry anyway.
    std::array<std::uint64_t, 256> uses{};
    for (std::size_t i = 0; i < palette.indices.size(); ++i)
        if (frame.pixels[i * 4 + 3] != 0) ++uses[palette.indices[i]];
    // The first entry with the lowest count. When that count is 0, no opaque pixel has to change
    // its colour.
    const auto given_up = static_cast<GifPixelType>(std::ranges::min_element(uses) - uses.begin());
    for (std::size_t i = 0; i < palette.indices.size(); ++i) {
        const std::uint8_t* pixel = &frame.pixels[i * 4];
        if (pixel[3] == 0) {
            palette.indices[i] = given_up;
        } else if (palette.indices[i] == given_up) {
            // The start value lets the first candidate win, and on equal distances the lower index
            // stays.
            std::uint32_t best = UINT32_MAX;
            for (std::size_t c = 0; c < learnt.palette.size(); ++c) {
                if (c == given_up) continue;
                if (const std::uint32_t d = distance(learnt.palette[c], pixel); d < best) {
                    best = d;
                    palette.indices[i] = static_cast<GifPixelType>(c);
                }
            }
        }
    }
    // The table entry is replaced only now, and the search above used the learnt palette, so the
    // clear colour was never a candidate for opaque pixels.
    palette.colours[given_up] = colour_of(*clear);
    palette.transparent = given_up;
    return palette;
}

}  // namespace

// Depends only on its arguments and not on a writer, so frames can be quantised apart from the
// writing. A frame with too many colours for the exact way falls through to the learnt palette.
// The pixels must number width times height, which add_frame checks before calling this.
QuantisedGifFrame quantise_gif_frame(const RgbaImage& frame, const GifFrameStyle& style) {
    const auto clear = first_clear_colour(frame, style.transparency);
    FramePalette palette = [&] {
        if (style.exact_colours)
            if (auto exact = exact_palette(frame, style.transparency, clear)) return std::move(*exact);
        return learnt_palette(frame, style, clear);
    }();
    palette.width = frame.width;
    palette.height = frame.height;
    return palette;
}

// Owns the giflib handle together with the bytes it writes into. Closing appends the trailer, so
// the destructor does it while bytes still exists. It cannot be copied, as two copies would close
// the same handle.
struct GifWriter::State {
    std::vector<std::uint8_t> bytes;
    GifFileType* gif = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { close(); }

    // Writes the trailer; any failure is the text.
    GifResult close() {
        if (gif == nullptr) return {};
        int code = 0;
        const bool ok = EGifCloseFile(gif, &code) == GIF_OK;
        // Cleared whatever the result, so a later close, such as the destructor's after finish,
        // does nothing.
        gif = nullptr;
        if (!ok) return std::unexpected(gif_error_text(code));
        return {};
    }

    [[nodiscard]] GifResult failed() const { return std::unexpected(gif_error_text(gif->Error)); }
};

GifWriter::GifWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type. A writer that was moved from has no State, so
// its other methods must not be called.
GifWriter::GifWriter(GifWriter&&) noexcept = default;
GifWriter& GifWriter::operator=(GifWriter&&) noexcept = default;
GifWriter::~GifWriter() = default;

std::expected<GifWriter, std::string> GifWriter::start(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > max_gif_side || height > max_gif_side)
        return std::unexpected(std::string("the GIF size must be from 1 to 65535 pixels on each side"));
    auto state = std::make_unique<State>();
    int code = 0;
    // giflib keeps this pointer for the whole life of the handle. State lives on the heap, so
    // moving the GifWriter does not change the address.
    state->gif = EGifOpen(&state->bytes, append_output, &code);
    if (state->gif == nullptr) return std::unexpected(gif_error_text(code));
    state->width = width;
    state->height = height;
    // Chooses GIF89a, which the loop and graphic control extensions need. It must come before the
    // screen descriptor, because the version is written along with it.
    EGifSetGifVersion(state->gif, true);
    // The null map means no global colour table, so each frame has to bring its own. If this
    // fails, State's destructor closes the handle.
    if (EGifPutScreenDesc(state->gif, static_cast<int>(width), static_cast<int>(height), 8, 0, nullptr) != GIF_OK)
        return std::unexpected(gif_error_text(state->gif->Error));
    return GifWriter(std::move(state));
}

// A count of 0 means endless repetition in this extension.
GifResult GifWriter::loop_forever() { return loop_times(0); }

std::uint32_t GifWriter::width() const { return state_->width; }
std::uint32_t GifWriter::height() const { return state_->height; }

// Belongs between start and the first frame, where players look for it. A count of 300, 0x012C, is
// written as the bytes 1, 0x2C, 0x01.
GifResult GifWriter::loop_times(std::uint16_t count) {
    GifFileType* gif = state_->gif;
    // The extension takes exactly these 11 characters, without the terminating zero.
    static constexpr char application[] = "NETSCAPE2.0";
    // Sub-block 1, then the count, low byte first.
    const std::array<GifByteType, 3> repetitions = {1, static_cast<GifByteType>(count & 0xFF),
                                                    static_cast<GifByteType>(count >> 8)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, application) != GIF_OK ||
        EGifPutExtensionBlock(gif, static_cast<int>(repetitions.size()), repetitions.data()) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        return state_->failed();
    return {};
}

GifResult GifWriter::add_frame(const RgbaImage& frame, std::uint16_t delay_cs, int sample_factor) {
    return add_frame(frame, GifFrameStyle{.delay_cs = delay_cs, .sample_factor = sample_factor});
}

GifResult GifWriter::add_frame(const RgbaImage& frame, const GifFrameStyle& style) {
    // The quantising code indexes the pixels without bounds checks, so the buffer's size is
    // verified along with the sides.
    if (frame.width != state_->width || frame.height != state_->height ||
        frame.pixels.size() != std::size_t{frame.width} * frame.height * 4)
        return std::unexpected(std::string("the frame does not have the GIF's size"));
    return add_frame(quantise_gif_frame(frame, style), style);
}

// Writes a frame that is already quantised. Only the disposal and the delay are taken from style
// here; the transparent index comes from the palette.
GifResult GifWriter::add_frame(const QuantisedGifFrame& palette, const GifFrameStyle& style) {
    if (palette.width != state_->width || palette.height != state_->height ||
        palette.indices.size() != std::size_t{palette.width} * palette.height)
        return std::unexpected(std::string("the frame does not have the GIF's size"));
    GifFileType* gif = state_->gif;
    GraphicsControlBlock control{};
    control.DisposalMode = style.disposal;
    control.UserInputFlag = false;
    control.DelayTime = style.delay_cs;
    // NO_TRANSPARENT_COLOR leaves the transparency flag clear in the extension.
    control.TransparentColor = palette.transparent;
    GifByteType extension[4] = {};
    // The graphic control extension applies to the image that follows it, so it is written before
    // the image descriptor.
    const auto length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
        return state_->failed();

    std::vector<GifColorType> colours;
    for (const PaletteColour& colour : palette.colours) colours.push_back(GifColorType{colour.r, colour.g, colour.b});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    if (map == nullptr) return std::unexpected(gif_error_text(E_GIF_ERR_NOT_ENOUGH_MEM));
    const bool described = EGifPutImageDesc(gif, 0, 0, static_cast<int>(palette.width),
                                            static_cast<int>(palette.height), false, map) == GIF_OK;
    // giflib has made its own copy of the table, so this one is freed before the result is looked
    // at, on success and failure alike.
    GifFreeMapObject(map);
    if (!described) return state_->failed();
    // giflib takes a line of at most INT_MAX pixels: write row by row.
    for (std::uint32_t y = 0; y < palette.height; ++y) {
        // The cast is needed because giflib takes a pointer to non-const pixels. Indices within
        // the colour table come back unchanged.
        auto* row = const_cast<GifPixelType*>(palette.indices.data() + std::size_t{y} * palette.width);
        if (EGifPutLine(gif, row, static_cast<int>(palette.width)) != GIF_OK) return state_->failed();
    }
    return {};
}

// The last call on a writer: closing adds the trailer to bytes before they are moved out, and no
// handle is left for further frames.
std::expected<std::vector<std::uint8_t>, std::string> GifWriter::finish() {
    if (auto closed = state_->close(); !closed) return std::unexpected(closed.error());
    return std::move(state_->bytes);
}

// ---- reading ----

namespace {

// A reading position in bytes it does not own; the vector must outlive the decoding.
struct Cursor {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t at = 0;
};

// giflib's read callback. With 5 bytes left and 8 wanted it copies 5 and returns 5, and giflib
// takes the short count as a read error. A negative request counts as 0.
int read_input(GifFileType* gif, GifByteType* into, int wanted) {
    auto* cursor = static_cast<Cursor*>(gif->UserData);
    const std::size_t left = cursor->bytes->size() - cursor->at;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
    if (count > 0) std::memcpy(into, cursor->bytes->data() + cursor->at, count);
    cursor->at += count;
    return static_cast<int>(count);
}

// Closes the handle on each way out of read_gif, including the early failures.
struct Decoder {
    GifFileType* gif = nullptr;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (gif != nullptr) (void)DGifCloseFile(gif, nullptr);
    }
};

[[nodiscard]] GifFailure frame_failure(std::string text) {
    return GifFailure{.kind = GifFailure::Kind::Frame, .text = std::move(text)};
}

// What the latest graphic control extension said about the next image; the defaults serve an image
// that has none before it.
struct PendingControl {
    std::uint16_t delay_cs = 0;
    std::uint8_t disposal = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Reads one extension's blocks; a looping extension sets loop_count, a graphic control
// extension the control of the next image.
[[nodiscard]] std::expected<void, GifFailure> read_extension(GifFileType* gif, GifStreamInfo& summary,
                                                             PendingControl& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return std::unexpected(frame_failure(gif_error_text(gif->Error)));
    // In a giflib block, byte 0 is the length and the data starts at byte 1, so the application
    // name must fill the first block exactly.
    bool looping = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11 &&
                   std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) != GIF_OK)
            return std::unexpected(frame_failure(gif_error_text(gif->Error)));
        // Clamped so that the narrowing casts cannot wrap.
        control.delay_cs = static_cast<std::uint16_t>(std::clamp(gcb.DelayTime, 0, 65'535));
        control.transparent = gcb.TransparentColor;
        control.disposal = static_cast<std::uint8_t>(std::clamp(gcb.DisposalMode, 0, 7));
    }
    // Every block is consumed, also for extensions that are otherwise ignored, or the next record
    // would be read from the middle of this one.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return std::unexpected(frame_failure(gif_error_text(gif->Error)));
        // The block 3, 1, 0x2C, 0x01 gives 0x2C | 0x01 << 8 = 300. Only the first matching block
        // of an extension counts; with several looping extensions the last one decides.
        if (looping && block != nullptr && block[0] >= 3 && block[1] == 1) {
            summary.loop_count = static_cast<std::uint16_t>(block[2] | block[3] << 8);
            looping = false;
        }
    }
    return {};
}

[[nodiscard]] std::expected<GifImageBlock, GifFailure> read_image(GifFileType* gif, std::uint64_t memory_limit,
                                                                  const PendingControl& control) {
    if (DGifGetImageDesc(gif) != GIF_OK) return std::unexpected(frame_failure(gif_error_text(gif->Error)));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0)
        return std::unexpected(frame_failure("an image has a negative size or position"));
    const auto width = static_cast<std::uint32_t>(desc.Width);
    const auto height = static_cast<std::uint32_t>(desc.Height);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Each pixel needs one index byte and four RGBA bytes, so 1000 by 1000 pixels need 5,000,000
    // bytes. The limit applies to each image by itself and is tested before anything is allocated.
    if (pixels * 5 > memory_limit) return std::unexpected(frame_failure("an image passes the memory limit"));
    // The image's own colour table takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr && pixels > 0) return std::unexpected(frame_failure("an image has no colour table"));

    std::vector<GifPixelType> indices(pixels);
    // An interlaced image arrives in four passes: every 8th row from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static constexpr std::uint32_t pass_start[4] = {0, 4, 2, 1};
    static constexpr std::uint32_t pass_step[4] = {8, 8, 4, 2};
    // For an interlaced image of 10 rows the passes fill rows 0 and 8, then 4, then 2 and 6, then
    // 1, 3, 5, 7 and 9. The indices therefore end up in display order whatever order they arrived
    // in.
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uint32_t first = desc.Interlace ? pass_start[pass] : 0;
        const std::uint32_t step = desc.Interlace ? pass_step[pass] : 1;
        for (std::uint32_t y = first; y < height; y += step)
            if (DGifGetLine(gif, indices.data() + std::size_t{y} * width, static_cast<int>(width)) != GIF_OK)
                return std::unexpected(frame_failure(gif_error_text(gif->Error)));
    }
    GifImageBlock frame{.left = static_cast<std::uint32_t>(desc.Left),
                        .top = static_cast<std::uint32_t>(desc.Top),
                        .image = RgbaImage{width, height, std::vector<std::uint8_t>(pixels * 4)},
                        .delay_cs = control.delay_cs,
                        .disposal = control.disposal};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        std::uint8_t* out = frame.image.pixels.data() + i * 4;
        const int index = indices[i];
        if (index == control.transparent) continue;  // stays 0, 0, 0, 0
        // An index beyond the colour table keeps the zeroed colour and becomes opaque black
        // instead of failing the image.
        if (index < map->ColorCount) {
            out[0] = map->Colors[index].Red;
            out[1] = map->Colors[index].Green;
            out[2] = map->Colors[index].Blue;
        }
        out[3] = 255;
    }
    return frame;
}

}  // namespace

// Reads the size straight from the header without starting a decoder. The sides are little-endian
// at bytes 6 and 8, so 0x40, 0x01 is 320. Only the letters "GIF" are checked, not the version
// after them.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gif_screen_size(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "GIF", 3) != 0) return std::nullopt;
    return std::pair{std::uint32_t{bytes[6]} | std::uint32_t{bytes[7]} << 8,
                     std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8};
}

// Images reach on_frame as soon as they are decoded, so a failure further on is returned after
// earlier frames were already delivered. Data that stops before the trailer is such a failure.
std::expected<GifStreamInfo, GifFailure> read_gif(const std::vector<std::uint8_t>& bytes, std::uint64_t memory_limit,
                                                  const std::function<void(GifImageBlock&&)>& on_frame) {
    // Declared before the decoder so that it is destroyed after it; the giflib handle points to
    // this cursor until it is closed.
    Cursor cursor{&bytes, 0};
    Decoder decoder;
    int code = 0;
    // Opening already reads the signature and the screen descriptor, so a failure here is of kind
    // Header and every later one of kind Frame.
    decoder.gif = DGifOpen(&cursor, read_input, &code);
    if (decoder.gif == nullptr) return std::unexpected(GifFailure{GifFailure::Kind::Header, gif_error_text(code)});
    GifFileType* gif = decoder.gif;
    GifStreamInfo summary{.width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0)),
                          .height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0))};
    PendingControl control;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return std::unexpected(frame_failure(gif_error_text(gif->Error)));
        switch (record) {
            case IMAGE_DESC_RECORD_TYPE: {
                auto frame = read_image(gif, memory_limit, control);
                if (!frame) return std::unexpected(frame.error());
                // A graphic control extension covers one image only, so its delay, disposal and
                // transparent index must not carry over to the next.
                control = PendingControl{};
                ++summary.frames;
                on_frame(std::move(*frame));
                break;
            }
            case EXTENSION_RECORD_TYPE:
                if (auto read = read_extension(gif, summary, control); !read) return std::unexpected(read.error());
                break;
            // The trailer ends the reading; bytes after it are ignored.
            case TERMINATE_RECORD_TYPE: return summary;
            default: return std::unexpected(frame_failure("the GIF holds an unknown record"));
        }
    }
}

}  // namespace zelvo::apps::media
