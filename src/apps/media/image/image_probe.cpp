/*
 * Finds an image's size, pixel layout, EXIF orientation and whether more frames follow, reading
 * headers at absolute offsets through one open descriptor. probe_image_header opens the file,
 * matches its first 16 bytes against the signature table and, when they agree with the expected
 * format, passes a HeaderReader to that format's probe. The probes rely on this check and start
 * reading past the signature, except the TIFF one, which leaves the parsing to libtiff. Header
 * errors found by the probes come back as Damaged, while an EXIF block that cannot be used costs
 * just the orientation.
 */
#include "apps/media/image/image_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <libexif/exif-data.h>
#include <tiffio.h>

#include "core/file_ops.hpp"

namespace zelvo::apps::media {

std::string_view image_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpeg";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::Webp: return "webp";
        case ImageFormat::Tiff: return "tiff";
        case ImageFormat::Bmp: return "bmp";
    }
    return "png";
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// The size test comes first, so input too short for the lead is a plain mismatch and nothing past
// its end is read. The lead's chars are cast before comparing because char may be signed: "\x89"
// would be -119 there and 137 in the file's bytes.
[[nodiscard]] bool starts_with(Bytes bytes, std::string_view lead, std::size_t at = 0) {
    if (bytes.size() < at + lead.size()) return false;
    return std::equal(lead.begin(), lead.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

struct SignatureRow {
    // Leads may contain zero bytes, so the rows use sv literals, which keep the full length; built
    // from a plain C string, "MM\0*" would end after "MM".
    std::string_view lead;
    std::size_t at = 0;  // where the lead stands; webp and avif check a second lead
    // Empty for a format that is recognised but has no probe; match_image_signature then reports
    // Unhandled.
    std::optional<ImageFormat> handled;
};
using namespace std::string_view_literals;
// In the order they are tried; the first match wins.
constexpr std::array signature_rows{
    SignatureRow{"\x89PNG\r\n\x1A\n"sv, 0, ImageFormat::Png},
    SignatureRow{"\xFF\xD8\xFF"sv, 0, ImageFormat::Jpeg},
    SignatureRow{"GIF89a"sv, 0, ImageFormat::Gif},
    SignatureRow{"GIF87a"sv, 0, ImageFormat::Gif},
    SignatureRow{"WEBP"sv, 8, ImageFormat::Webp},  // after "RIFF" and four bytes
    SignatureRow{"MM\0*"sv, 0, ImageFormat::Tiff},
    SignatureRow{"II*\0"sv, 0, ImageFormat::Tiff},
    SignatureRow{"DDS "sv, 0, std::nullopt},
    SignatureRow{"BM"sv, 0, ImageFormat::Bmp},
    SignatureRow{"\0\0\x01\0"sv, 0, std::nullopt},  // icon
    SignatureRow{"#?RADIANCE"sv, 0, std::nullopt},
    SignatureRow{"ftypavif"sv, 4, std::nullopt},  // after 00 00 and two bytes
    SignatureRow{"\x76\x2F\x31\x01"sv, 0, std::nullopt},
    SignatureRow{"qoif"sv, 0, std::nullopt},
    SignatureRow{"P1"sv, 0, std::nullopt},
    SignatureRow{"P2"sv, 0, std::nullopt},
    SignatureRow{"P3"sv, 0, std::nullopt},
    SignatureRow{"P4"sv, 0, std::nullopt},
    SignatureRow{"P5"sv, 0, std::nullopt},
    SignatureRow{"P6"sv, 0, std::nullopt},
    SignatureRow{"P7"sv, 0, std::nullopt},
    SignatureRow{"farbfeld"sv, 0, std::nullopt},
};

[[nodiscard]] bool row_matches(const SignatureRow& row, Bytes header) {
    if (!starts_with(header, row.lead, row.at)) return false;
    if (row.handled == ImageFormat::Webp) return starts_with(header, "RIFF");
    // The row with a lead at 4 is the AVIF one. Its lead has matched by now, so the header has at
    // least 12 bytes and indexes 0 and 1 exist. A new row placed at 4 would get this zero test
    // too.
    if (row.at == 4) return header[0] == 0 && header[1] == 0;
    return true;
}

}  // namespace

// No row looks past byte 12 ("WEBP" at 8, "ftypavif" at 4), so the 16 bytes probe_image_header
// passes are enough. A shorter header is allowed and can still match the shorter leads.
std::optional<ImageSignature> match_image_signature(Bytes header) {
    for (const auto& row : signature_rows) {
        if (!row_matches(row, header)) continue;
        if (!row.handled) return ImageSignature{.kind = ImageSignature::Kind::Unhandled};
        return ImageSignature{.kind = ImageSignature::Kind::Handled, .format = *row.handled};
    }
    return std::nullopt;
}

std::string_view colour_text(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::L8: return "cinzento 8 bits";
        case PixelLayout::La8: return "cinzento + transparência 8 bits";
        case PixelLayout::Rgb8: return "RGB 8 bits";
        case PixelLayout::Rgba8: return "RGB + transparência 8 bits";
        case PixelLayout::L16: return "cinzento 16 bits";
        case PixelLayout::La16: return "cinzento + transparência 16 bits";
        case PixelLayout::Rgb16: return "RGB 16 bits";
        case PixelLayout::Rgba16: return "RGB + transparência 16 bits";
        case PixelLayout::Rgb32F: return "RGB vírgula flutuante";
        case PixelLayout::Rgba32F: return "RGB + transparência vírgula flutuante";
    }
    // Reached just for a value outside the enumeration. As the switch has no default, a compiler
    // can warn when a new layout has no text.
    return "RGB 8 bits";
}

std::string_view colour_text(const ImageHeader& header) {
    // The flag wins over the layout, because for inks the layout already describes the RGB that
    // decoding yields.
    return header.cmyk ? "CMYK 8 bits" : colour_text(header.layout);
}

bool has_alpha(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::La8:
        case PixelLayout::Rgba8:
        case PixelLayout::La16:
        case PixelLayout::Rgba16:
        case PixelLayout::Rgba32F: return true;
        // Covers the layouts without alpha. A new layout with alpha needs its own case above, or
        // it is silently reported as opaque.
        default: return false;
    }
}

namespace {

// These readers do not check bounds: the caller must have made sure that the bytes exist. The
// bytes 01 02 give 258 with be16 and 513 with le16.
[[nodiscard]] std::uint32_t be16(Bytes b, std::size_t at) { return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]); }
[[nodiscard]] std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
[[nodiscard]] std::uint32_t le16(Bytes b, std::size_t at) { return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8); }
[[nodiscard]] std::uint32_t le24(Bytes b, std::size_t at) {
    return le16(b, at) | static_cast<std::uint32_t>(b[at + 2]) << 16;
}
// Joined from two unsigned halves, so a top byte of 0x80 or more is not shifted into the sign bit
// of an int.
[[nodiscard]] std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

}  // namespace

std::optional<std::uint8_t> exif_block_orientation(Bytes block) {
    constexpr std::string_view exif_lead{"Exif\0\0", 6};
    // JPEG segments carry the lead while PNG and WebP blocks may start at the TIFF structure.
    // Dropping it here lets the byte order test look at the same place for both.
    if (starts_with(block, exif_lead)) block = block.subspan(exif_lead.size());
    if (!starts_with(block, "II*\0"sv) && !starts_with(block, "MM\0*"sv)) return std::nullopt;
    // libexif expects the "Exif\0\0" lead in front of the TIFF structure, so it is put back for
    // blocks that came without it.
    std::vector<std::uint8_t> framed(exif_lead.begin(), exif_lead.end());
    framed.insert(framed.end(), block.begin(), block.end());
    ExifData* data = exif_data_new();
    if (data == nullptr) return std::nullopt;
    // The block is read as it stands: no entries are added or corrected.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, framed.data(), static_cast<unsigned int>(framed.size()));
    // Stays 1 when the block has no orientation entry.
    std::optional<std::uint8_t> orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        // From here the entry exists, so a wrong type, an empty entry or a value such as 0 or 9
        // must end as none rather than as the default 1.
        orientation = std::nullopt;
        // The size test guards the two bytes that exif_get_short reads from the entry's data.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
            const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(data));
            if (value >= 1 && value <= 8) orientation = static_cast<std::uint8_t>(value);
        }
    }
    // The entry belongs to data, so its value has to be copied out before this call releases both.
    exif_data_unref(data);
    return orientation;
}

namespace {

// Reads the opened file at given places.
class HeaderReader {
public:
    // The descriptor is borrowed: whoever opened it must keep it open while the reader is in use,
    // and closes it.
    explicit HeaderReader(int fd) : fd_(fd) {}
    // Up to size bytes at offset; fewer at the end of the file; none on a read error.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        std::size_t got = 0;
        // pread may deliver less than asked, so it is repeated for the rest. Being positional, it
        // does not depend on the descriptor's file offset, which libtiff may move through its
        // duplicate.
        while (got < size) {
            const ssize_t n = ::pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts off the unread tail at the end of the file: 124 bytes asked at offset 14 of a
        // 60-byte file come back as 46.
        bytes.resize(got);
        return bytes;
    }
    // Exactly size bytes or none.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> exact(std::uint64_t offset, std::size_t size) const {
        // A read error and a file that ends too early look the same to the caller, and the probes
        // report both as damaged. The whole size is allocated before reading, so a length taken
        // from the file needs a limit first.
        auto bytes = read(offset, size);
        if (!bytes || bytes->size() != size) return std::nullopt;
        return bytes;
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

using Probe = std::expected<ImageHeader, ImageProbeError>;
[[nodiscard]] std::unexpected<ImageProbeError> damaged() {
    return std::unexpected(ImageProbeError{ImageProbeError::Code::Damaged});
}

// Chunks walked before the image data; a file with more is taken as damaged.
constexpr int max_header_chunks = 4096;
// The largest EXIF block read.
constexpr std::uint32_t max_exif_bytes = 1U << 20;

// The upper bound is the largest signed 32-bit value, so an accepted side can be held in an
// int32_t.
[[nodiscard]] bool valid_size(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= 0x7FFF'FFFF && height <= 0x7FFF'FFFF;
}

// The layout after expansion, or none for a depth the colour type does not allow. Depths below 8
// widen to 8 bits and palette entries become RGB; a tRNS chunk adds alpha. Colour type 3 at depth
// 4 with tRNS gives Rgba8, type 2 at depth 16 with tRNS gives Rgba16. Types 4 and 6 have alpha of
// their own, so transparency does not matter there.
[[nodiscard]] std::optional<PixelLayout> png_layout(std::uint8_t depth, std::uint8_t colour_type, bool transparency) {
    const bool deep = depth == 16;
    switch (colour_type) {
        case 0:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return std::nullopt;
            if (transparency) return deep ? PixelLayout::La16 : PixelLayout::La8;
            return deep ? PixelLayout::L16 : PixelLayout::L8;
        case 2:
            if (depth != 8 && depth != 16) return std::nullopt;
            if (transparency) return deep ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
            return deep ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
        case 3:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return std::nullopt;
            return transparency ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
        case 4:
            if (depth != 8 && depth != 16) return std::nullopt;
            return deep ? PixelLayout::La16 : PixelLayout::La8;
        case 6:
            if (depth != 8 && depth != 16) return std::nullopt;
            return deep ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
        default: return std::nullopt;
    }
}

// The IHDR chunk, then every chunk up to the first image data: transparency and EXIF.
Probe probe_png(const HeaderReader& file) {
    // Starts after the 8-byte signature: four bytes of length, four of type, then the 13 data
    // bytes. Width is therefore at index 8, height at 12, depth at 16 and colour type at 17.
    const auto ihdr = file.exact(8, 8 + 13);
    if (!ihdr || be32(*ihdr, 0) != 13 || !starts_with(*ihdr, "IHDR", 4)) return damaged();
    ImageHeader header{.format = ImageFormat::Png, .width = be32(*ihdr, 8), .height = be32(*ihdr, 12)};
    const std::uint8_t depth = (*ihdr)[16];
    const std::uint8_t colour_type = (*ihdr)[17];
    if (!valid_size(header.width, header.height)) return damaged();
    bool transparency = false;
    header.exif_orientation = 1;
    // Offset 33, the second chunk: signature, IHDR length and type, its data and its checksum.
    std::uint64_t at = 8 + 8 + 13 + 4;
    for (int chunk = 0; chunk < max_header_chunks; ++chunk) {
        const auto head = file.exact(at, 8);
        if (!head) return damaged();
        const std::uint32_t length = be32(*head, 0);
        if (length > 0x7FFF'FFFF) return damaged();
        if (starts_with(*head, "IDAT", 4)) {
            // Decided here and not at IHDR, because a tRNS chunk before the image data changes the
            // layout.
            const auto layout = png_layout(depth, colour_type, transparency);
            if (!layout) return damaged();
            header.layout = *layout;
            return header;
        }
        if (starts_with(*head, "IEND", 4)) return damaged();
        if (starts_with(*head, "tRNS", 4)) transparency = true;
        if (starts_with(*head, "eXIf", 4)) {
            // Checked before reading, as the length comes from the file and could otherwise ask
            // for almost 2 GiB.
            if (length > max_exif_bytes) return damaged();
            const auto block = file.exact(at + 8, length);
            if (!block) return damaged();
            // A block that cannot be used leaves the orientation empty and the probe goes on. If
            // there are several, the last one before the image data counts.
            header.exif_orientation = exif_block_orientation(*block);
        }
        // Length and type, data, then the checksum, which is not verified. A 6-byte tRNS at 33
        // leads to 51. The sum is 64-bit, so a large length does not wrap round to an earlier
        // chunk.
        at += 8ULL + length + 4ULL;
    }
    return damaged();
}

// C4, C8 and CC lie within the range but are Huffman tables, a reserved marker and arithmetic
// coding conditions, so reading a size from them would give nonsense.
[[nodiscard]] bool is_start_of_frame(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers up to the first frame header; the first EXIF APP1 segment on the way.
Probe probe_jpeg(const HeaderReader& file) {
    ImageHeader header{.format = ImageFormat::Jpeg, .exif_orientation = 1};
    bool exif_seen = false;
    std::uint64_t at = 2;
    for (int segment = 0; segment < max_header_chunks; ++segment) {
        auto lead = file.exact(at, 2);
        if (!lead || (*lead)[0] != 0xFF) return damaged();
        std::uint8_t marker = (*lead)[1];
        // Moves at along until it stands on the last FF before the marker. With FF FF C0 at 20, at
        // becomes 21 and byte 22 is read as the marker; adding 2 below then gives 23, just past
        // it.
        while (marker == 0xFF) {  // fill bytes
            const auto next = file.exact(++at + 1, 1);
            if (!next) return damaged();
            marker = (*next)[0];
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        // A second start, the end of the image or the scan data before a frame header: the size
        // can no longer be learned.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return damaged();
        const auto length_bytes = file.exact(at, 2);
        if (!length_bytes) return damaged();
        const std::uint32_t length = be16(*length_bytes, 0);
        // The length counts its own two bytes. A smaller value would make length - 2 below wrap to
        // a huge number.
        if (length < 2) return damaged();
        if (is_start_of_frame(marker)) {
            // After the length come one byte of sample precision, which is not examined, the
            // height, the width and the component count. Height stands before width, the reverse
            // of PNG.
            const auto frame = file.exact(at + 2, 6);
            if (!frame) return damaged();
            header.height = be16(*frame, 1);
            header.width = be16(*frame, 3);
            const std::uint8_t components = (*frame)[5];
            if (!valid_size(header.width, header.height)) return damaged();
            if (components == 1) header.layout = PixelLayout::L8;
            else if (components == 3 || components == 4) header.layout = PixelLayout::Rgb8;
            else return damaged();
            header.cmyk = components == 4;  // Adobe's CMYK and YCCK
            return header;
        }
        // XMP data also travels in APP1, so exif_seen is set just when the Exif lead is found and
        // a later segment can still supply the orientation. A 16-bit length keeps the read below
        // 64 KiB without a limit of its own.
        if (marker == 0xE1 && !exif_seen) {
            const auto segment_bytes = file.exact(at + 2, length - 2);
            if (!segment_bytes) return damaged();
            if (starts_with(*segment_bytes, std::string_view{"Exif\0\0", 6})) {
                exif_seen = true;
                header.exif_orientation = exif_block_orientation(*segment_bytes);
            }
        }
        // at stands on the length field, which counts itself, so this lands on the next marker: a
        // length of 16 at offset 4 leads to 20.
        at += length;
    }
    return damaged();
}

// The file's bytes one at a time through a window read 64 KiB at a time.
class ByteWindow {
public:
    explicit ByteWindow(const HeaderReader& file) : file_(file) {}
    [[nodiscard]] std::optional<std::uint8_t> at(std::uint64_t offset) {
        // The first test also protects the second, whose unsigned subtraction would wrap for an
        // offset before the window. A miss refills the window from the wanted offset, so long
        // jumps over image data cost one read.
        if (offset < start_ || offset - start_ >= bytes_.size()) {
            start_ = offset;
            bytes_ = file_.read(offset, 64 * 1024).value_or(std::vector<std::uint8_t>{});
        }
        // Still outside after the refill means the end of the file or a read error; callers cannot
        // tell them apart.
        if (offset - start_ >= bytes_.size()) return std::nullopt;
        return bytes_[offset - start_];
    }

private:
    // The reader is held by reference and must outlive the window.
    const HeaderReader& file_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> bytes_{};
};

// Where a run of GIF sub-blocks ends (after its empty block); none when the file ends first.
[[nodiscard]] std::optional<std::uint64_t> after_sub_blocks(ByteWindow& window, std::uint64_t at) {
    for (;;) {
        const auto length = window.at(at);
        if (!length) return std::nullopt;
        // Steps over the length byte and the data. With 03 and three bytes at 100, at becomes 104;
        // an empty block there makes it 105, which is returned.
        at += 1 + *length;
        if (*length == 0) return at;
    }
}

// Whether a second image follows the first, walking the blocks from the end of the screen
// descriptor and its colour table. A file that ends early says no.
[[nodiscard]] bool gif_has_second_image(const HeaderReader& file, std::uint8_t screen_flags) {
    ByteWindow window(file);
    // The signature and screen descriptor take 13 bytes. When the top flag bit is set, a table of
    // 2^(n+1) colours of three bytes follows, n being the low three bits: flags 0xF7 give 3 << 8 =
    // 768, so the blocks start at 781.
    std::uint64_t at = 13 + ((screen_flags & 0x80) != 0 ? 3ULL << ((screen_flags & 7) + 1) : 0);
    int images = 0;
    for (;;) {
        const auto introducer = window.at(at);
        if (!introducer || *introducer == 0x3B) return false;
        std::optional<std::uint64_t> next;
        if (*introducer == 0x21) {
            // An extension has its introducer and a label byte before the sub-blocks, so its kind
            // need not be known to skip it.
            next = after_sub_blocks(window, at + 2);
        } else if (*introducer == 0x2C) {
            if (++images == 2) return true;
            // The last byte of the ten-byte image descriptor; it announces a local colour table in
            // the same way as the screen flags.
            const auto packed = window.at(at + 9);
            if (!packed) return false;
            const std::uint64_t table = (*packed & 0x80) != 0 ? 3ULL << ((*packed & 7) + 1) : 0;
            next = after_sub_blocks(window, at + 10 + table + 1);  // past the LZW code size
        }
        // Also taken for an unknown introducer, which leaves next empty: a broken tail hides later
        // frames but does not make the whole file damaged.
        if (!next) return false;
        at = *next;
    }
}

// The logical screen; the first frame is decoded with its transparency.
Probe probe_gif(const HeaderReader& file) {
    const auto screen = file.exact(6, 5);
    if (!screen) return damaged();
    ImageHeader header{.format = ImageFormat::Gif,
                       .width = le16(*screen, 0),
                       .height = le16(*screen, 2),
                       .layout = PixelLayout::Rgba8,
                       .exif_orientation = 1};
    if (!valid_size(header.width, header.height)) return damaged();
    header.later_frames = gif_has_second_image(file, (*screen)[4]);
    return header;
}

// The first chunk gives size and alpha; an extended file names its EXIF chunk by a flag.
Probe probe_webp(const HeaderReader& file) {
    // Skips the 12-byte RIFF header and takes the chunk's 8-byte head with 10 bytes of payload,
    // enough for the three kinds below. Payload offsets therefore start at index 8 of chunk.
    const auto first = file.exact(12, 8 + 10);
    if (!first) return damaged();
    const Bytes chunk = *first;
    ImageHeader header{.format = ImageFormat::Webp, .exif_orientation = 1};
    if (starts_with(chunk, "VP8 ")) {
        // The start code of a key frame, after the three-byte frame tag; without it the size
        // fields do not follow.
        if (chunk[11] != 0x9D || chunk[12] != 0x01 || chunk[13] != 0x2A) return damaged();
        // The top two bits of both fields are a scaling hint and not part of the size.
        header.width = le16(chunk, 14) & 0x3FFF;
        header.height = le16(chunk, 16) & 0x3FFF;
        header.layout = PixelLayout::Rgb8;
    } else if (starts_with(chunk, "VP8L")) {
        if (chunk[8] != 0x2F) return damaged();
        // From the low end: 14 bits of width less one, 14 of height less one, one alpha bit and
        // three version bits. A stored 639 means 640 pixels.
        const std::uint32_t bits = le32(chunk, 9);
        if ((bits >> 29) != 0) return damaged();  // version
        header.width = (bits & 0x3FFF) + 1;
        header.height = ((bits >> 14) & 0x3FFF) + 1;
        header.layout = (bits >> 28 & 1) != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    } else if (starts_with(chunk, "VP8X")) {
        const std::uint8_t flags = chunk[8];
        // The flags byte is followed by three reserved bytes, then by width and height, both
        // stored less one in 24 bits.
        header.width = le24(chunk, 12) + 1;
        header.height = le24(chunk, 15) + 1;
        header.layout = (flags & 0x10) != 0 ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
        header.later_frames = (flags & 0x02) != 0;  // an animation
        if ((flags & 0x08) != 0) {
            // The first chunk after the extended header, at offset 30. The EXIF chunk usually
            // follows the image data, so the loop steps over chunks by their heads without reading
            // their contents.
            std::uint64_t at = 12 + 8 + 10;
            for (int n = 0; n < max_header_chunks; ++n) {
                const auto head = file.exact(at, 8);
                if (!head) return damaged();  // the flag promised an EXIF chunk
                const std::uint32_t length = le32(*head, 4);
                if (starts_with(*head, "EXIF")) {
                    if (length > max_exif_bytes) return damaged();
                    const auto block = file.exact(at + 8, length);
                    if (!block) return damaged();
                    header.exif_orientation = exif_block_orientation(*block);
                    break;
                }
                // RIFF pads chunks to an even length and the padding is not counted in length: 5
                // bytes of data advance by 14.
                at += 8ULL + length + (length & 1);
            }
        }
    } else {
        return damaged();
    }
    if (!valid_size(header.width, header.height)) return damaged();
    return header;
}

// The file header and the bitmap information header, either the old 12-byte core header
// or one of the 40-byte family.
Probe probe_bmp(const HeaderReader& file) {
    // Uses read and not exact, since a small file with a short header may end before 124 bytes;
    // how many are needed is checked once the header's own size is known.
    const auto info = file.read(14, 124);
    if (!info || info->size() < 12) return damaged();
    const Bytes dib = *info;
    const std::uint32_t size = le32(dib, 0);
    ImageHeader header{.format = ImageFormat::Bmp, .layout = PixelLayout::Rgb8, .exif_orientation = 1};
    std::uint32_t bit_count = 0;
    if (size == 12) {
        header.width = le16(dib, 4);
        header.height = le16(dib, 6);
        bit_count = le16(dib, 10);
    } else {
        // The fields used below end at byte 56 at most, so a 124-byte header needs 56 bytes
        // present and a 40-byte one needs 40.
        if (size < 40 || dib.size() < std::min<std::size_t>(size, 56) || dib.size() < 40) return damaged();
        const auto width = static_cast<std::int32_t>(le32(dib, 4));
        const auto height = static_cast<std::int32_t>(le32(dib, 8));  // negative: top-down
        // INT32_MIN is refused because its negation below would overflow.
        if (width <= 0 || height == 0 || height == INT32_MIN) return damaged();
        header.width = static_cast<std::uint32_t>(width);
        header.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
        bit_count = le16(dib, 14);
        const std::uint32_t compression = le32(dib, 16);
        if (compression > 6 || compression == 4 || compression == 5) return damaged();  // no embedded JPEG or PNG
        // The size test must come first: a shorter header has no mask at 52, and those bytes may
        // be other data or past the end.
        const bool alpha_mask = size >= 56 && le32(dib, 52) != 0;
        if (bit_count == 32 && (alpha_mask || compression == 6)) header.layout = PixelLayout::Rgba8;
    }
    constexpr std::array valid_bits{1U, 4U, 8U, 16U, 24U, 32U};
    if (std::ranges::find(valid_bits, bit_count) == valid_bits.end()) return damaged();
    if (!valid_size(header.width, header.height)) return damaged();
    return header;
}

// The layout for the first page, or none for a combination that is not taken. Floating point
// passes just as 32-bit RGB with three or four samples. Among integer samples 16 bits give the
// deep layouts and smaller depths the 8-bit ones, so a 1-bit scan becomes L8.
[[nodiscard]] std::optional<PixelLayout> tiff_layout(std::uint16_t photometric, std::uint16_t samples,
                                                     std::uint16_t bits, std::uint16_t sample_format) {
    if (sample_format == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32 || photometric != PHOTOMETRIC_RGB) return std::nullopt;
        if (samples == 3) return PixelLayout::Rgb32F;
        if (samples == 4) return PixelLayout::Rgba32F;
        return std::nullopt;
    }
    if (sample_format != SAMPLEFORMAT_UINT || bits > 16) return std::nullopt;
    const bool deep = bits == 16;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            if (samples == 1) return deep ? PixelLayout::L16 : PixelLayout::L8;
            if (samples == 2) return deep ? PixelLayout::La16 : PixelLayout::La8;
            return std::nullopt;
        case PHOTOMETRIC_RGB:
            if (samples == 3) return deep ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
            if (samples == 4) return deep ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
            return std::nullopt;
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_YCBCR:
        // These three are converted to 8-bit RGB whatever their sample count and depth, so a
        // 16-bit separated image is Rgb8 too.
        case PHOTOMETRIC_SEPARATED: return PixelLayout::Rgb8;
        default: return std::nullopt;
    }
}

// The first directory through libtiff, which reads the tags and no strip or tile.
Probe probe_tiff(const HeaderReader& file) {
    static std::once_flag quiet;
    // libtiff's handlers are shared by the whole process, so they are switched off once, and
    // concurrent first probes wait until that is done.
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    // TIFFClose closes the descriptor it was given, while the original still belongs to the
    // caller; hence a duplicate.
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return damaged();
    // The "m" turns off memory mapping, so a file cut short meanwhile gives a failed read instead
    // of a fault on a mapped page.
    TIFF* tiff = TIFFFdOpen(fd, "image", "rm");  // closes fd, also when it fails
    if (tiff == nullptr) return damaged();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 1;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // The three tags without a usable default. If one is missing, the zeros above may remain, and
    // complete has the result refused after the handle is closed.
    const bool complete = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                          TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1 &&
                          TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    // The Defaulted calls fill in the TIFF defaults for absent tags: one sample of one bit,
    // unsigned.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    const bool has_orientation = TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1;
    // Moves on to the next directory and replaces the current tags, so it has to come after the
    // fields of the first page are read.
    const bool later_pages = TIFFReadDirectory(tiff) == 1;
    TIFFClose(tiff);
    const auto layout = tiff_layout(photometric, samples, bits, sample_format);
    if (!complete || !layout || !valid_size(width, height)) return damaged();
    ImageHeader header{.format = ImageFormat::Tiff,
                       .width = width,
                       .height = height,
                       .layout = *layout,
                       .exif_orientation = 1,
                       .cmyk = photometric == PHOTOMETRIC_SEPARATED,
                       .later_frames = later_pages};
    if (has_orientation) {
        // A declared value outside 1 to 8 becomes none, which differs from an absent tag, where
        // the 1 set above stays.
        header.exif_orientation =
            orientation >= 1 && orientation <= 8 ? std::optional(static_cast<std::uint8_t>(orientation)) : std::nullopt;
    }
    return header;
}

}  // namespace

std::expected<ImageHeader, ImageProbeError> probe_image_header(const std::filesystem::path& path,
                                                               ImageFormat expected) {
    auto opened = file_ops::open_regular(AT_FDCWD, path, O_NOFOLLOW);
    if (!opened) return std::unexpected(ImageProbeError{ImageProbeError::Code::CouldNotOpen});
    // opened owns the descriptor and lives until this function returns, so the reader stays valid
    // through the probe called below.
    const HeaderReader file(opened->fd.get());
    // A file shorter than 16 bytes is no read error: it goes on to the signature test and usually
    // ends as FormatChanged.
    const auto lead = file.read(0, 16);
    if (!lead) return std::unexpected(ImageProbeError{ImageProbeError::Code::Unreadable});
    const auto signature = match_image_signature(*lead);
    // No signature, a recognised format without a probe and a different handled format all count
    // as changed content. Past this point the leading bytes are known to fit the chosen probe.
    if (!signature || signature->kind != ImageSignature::Kind::Handled || signature->format != expected)
        return std::unexpected(ImageProbeError{ImageProbeError::Code::FormatChanged});
    switch (expected) {
        case ImageFormat::Png: return probe_png(file);
        case ImageFormat::Jpeg: return probe_jpeg(file);
        case ImageFormat::Gif: return probe_gif(file);
        case ImageFormat::Webp: return probe_webp(file);
        case ImageFormat::Tiff: return probe_tiff(file);
        case ImageFormat::Bmp: return probe_bmp(file);
    }
    return damaged();
}

}  // namespace zelvo::apps::media
