/*
 * Writing starts in write_memory_zip, which checks counts and lengths, has worker threads compress
 * the entries into one result slot each, and then lays out local headers with data, the central
 * directory and the end record in a single string. The threads share an atomic index and the slot
 * vector, while the layout runs on the calling thread in entry order. Reading goes the other way
 * for one entry: inflate_whole_zip_entry takes sizes and CRC from libzip, fetches the raw bytes
 * through raw_data, inflates them and checks the outcome.
 */
#include "services/zip/memory_zip.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zip.h>

#include "core/threads.hpp"
#include "services/zip/zip_entries.hpp"

namespace zelvo::apps {
namespace {

// The format's sizes and offsets are 32-bit fields, so 4294967295 is the largest value put32 can
// write without loss.
constexpr std::uint64_t max_field = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t max_count = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint16_t deflate_method = 8;
constexpr std::uint16_t version_needed = 20;              // 2.0: Deflate
constexpr std::uint16_t version_made_by = (3 << 8) | 20;  // on Unix, 2.0
constexpr std::uint16_t utf8_name_flag = 1 << 11;
constexpr std::size_t local_header_bytes = 30;
constexpr std::size_t central_header_bytes = 46;
constexpr std::size_t end_record_bytes = 22;

// One entry's slot. It stays not ok until a worker has filled it, and a single such slot makes
// write_memory_zip answer nothing.
struct Compressed {
    std::string data;
    std::uint32_t crc = 0;
    bool ok = false;
};

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Compresses the entries `next` hands out, with a compressor of its own.
void compress_entries(std::span<const MemoryZipEntry> entries, std::vector<Compressed>& out,
                      std::atomic<std::size_t>& next) {
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(zip_deflate_level));
    // Each index is handed out once, so a slot has one writer and needs no lock. The vector must
    // keep its size while workers run.
    for (std::size_t i = next++; i < entries.size(); i = next++) {
        if (!compressor) continue;  // every entry left stays not ok
        const std::string_view data = entries[i].data;
        Compressed& result = out[i];
        // The bound is the worst case for this input length, so the compressor has enough room.
        // The slack is given back below because all results are held until the archive is laid
        // out.
        result.data.resize(libdeflate_deflate_compress_bound(compressor.get(), data.size()));
        const std::size_t written = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                                result.data.data(), result.data.size());
        result.data.resize(written);
        result.data.shrink_to_fit();
        result.crc = libdeflate_crc32(0, data.data(), data.size());
        // Even empty data deflates to at least one byte, so 0 written can only mean failure.
        result.ok = written > 0;
    }
}

std::vector<Compressed> compressed(std::span<const MemoryZipEntry> entries, std::size_t threads) {
    std::vector<Compressed> out(entries.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> helpers;
    try {
        // Counting starts at 1 because the calling thread works too: 8 threads and 3 entries give
        // two helpers, and 0 or 1 threads give none.
        for (std::size_t i = 1; i < std::min(threads, entries.size()); ++i)
            helpers.push_back(start_named_thread("zip", "deflate", [&] { compress_entries(entries, out, next); }));
    } catch (const std::system_error&) {
        // Fewer helpers: the entries they would have taken fall to those running.
    }
    compress_entries(entries, out, next);
    return out;
}

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Low byte first whatever the host's order: 0x04034b50 goes out as 50 4B 03 04. Bits above 32 are
// dropped, so callers must pass values already held to max_field.
void put32(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint16_t flags_of(std::string_view name) {
    // Where char is signed, such a byte is negative and would never exceed 0x7F without the cast.
    return std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }) ? utf8_name_flag : 0;
}

// The fields a local header and a central directory header share, from "version needed" to
// the name's length and the empty extra field's.
void put_common(std::string& out, const MemoryZipEntry& entry, const Compressed& data) {
    // These fields take 26 bytes. With the signature that makes the 30 of a local header; the
    // central one adds 20 more for its 46.
    put16(out, version_needed);
    put16(out, flags_of(entry.name));
    put16(out, deflate_method);
    put16(out, zip_fixed_dos_time);
    put16(out, zip_fixed_dos_date);
    put32(out, data.crc);
    put32(out, data.data.size());
    put32(out, entry.data.size());
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, 0);
}

// The entry's data as stored, `size` bytes at most.
std::optional<std::string> raw_data(zip_t* archive, std::uint64_t index, std::uint64_t size) {
    const ZipEntryReader raw(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!raw) return std::nullopt;
    std::string data;
    // The sizes are ours: libstdc++ 12 hands the writer the room it made, which may be more.
    data.resize_and_overwrite(size, [&](char* at, std::size_t) {
        std::size_t filled = 0;
        // One read may deliver less than asked, so it repeats until full. An end or error leaves
        // the string short, which the length check below refuses.
        while (filled < size) {
            const zip_int64_t read = zip_fread(raw.get(), at + filled, size - filled);
            if (read <= 0) break;
            filled += static_cast<std::size_t>(read);
        }
        return filled;
    });
    if (data.size() != size) return std::nullopt;
    return data;
}

}  // namespace

std::optional<std::string> inflate_whole_zip_entry(zip_t* archive, std::uint64_t index) {
    zip_stat_t stat;
    constexpr zip_uint64_t needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    // A field of the stat counts only when its valid bit is set, so the bits are tested before the
    // values.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed ||
        stat.encryption_method != ZIP_EM_NONE || stat.size > max_field || stat.comp_size > max_field)
        return std::nullopt;
    const bool stored = stat.comp_method == ZIP_CM_STORE;
    if (!stored && stat.comp_method != ZIP_CM_DEFLATE) return std::nullopt;
    // Deflate adds at most a few bytes a block to data it cannot shrink: raw data declared
    // larger than that is not taken at its word.
    if (stat.comp_size > stat.size + stat.size / 4096 + 1024) return std::nullopt;
    // For a declared size of 40960, up to 41994 raw bytes (40960 + 10 + 1024) get this far.
    auto raw = raw_data(archive, index, stat.comp_size);
    if (!raw) return std::nullopt;
    std::string content;
    if (stored) {
        content = std::move(*raw);
    } else {
        const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
        if (!decompressor) return std::nullopt;
        libdeflate_result result = LIBDEFLATE_BAD_DATA;
        content.resize_and_overwrite(stat.size, [&](char* at, std::size_t) {
            std::size_t inflated = 0;
            // Asking for the inflated length lets shorter output count as success, so the length
            // must still be compared afterwards.
            result =
                libdeflate_deflate_decompress(decompressor.get(), raw->data(), raw->size(), at, stat.size, &inflated);
            return result == LIBDEFLATE_SUCCESS ? inflated : 0;
        });
        if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
    }
    // This also refuses a stored entry whose raw and declared sizes differ.
    if (content.size() != stat.size || libdeflate_crc32(0, content.data(), content.size()) != stat.crc)
        return std::nullopt;
    return content;
}

std::optional<std::string> write_memory_zip(std::span<const MemoryZipEntry> entries, std::size_t threads) {
    if (entries.size() > max_count) return std::nullopt;
    for (const auto& entry : entries)
        if (entry.name.size() > std::numeric_limits<std::uint16_t>::max() || entry.data.size() > max_field)
            return std::nullopt;
    // Compression comes first because a local header holds the CRC and compressed size ahead of
    // the data.
    const std::vector<Compressed> data = compressed(entries, threads);
    std::uint64_t size = end_record_bytes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!data[i].ok) return std::nullopt;
        // The name counts twice, once per header. A 5-byte name with 20 compressed bytes gives 22
        // + 30 + 46 + 10 + 20 = 128.
        size += local_header_bytes + central_header_bytes + 2 * entries[i].name.size() + data[i].data.size();
    }
    // From here on each offset and size fits 32 bits, so the casts below lose nothing.
    if (size > max_field) return std::nullopt;

    std::string out;
    out.reserve(size);
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034b50);
        put_common(out, entries[i], data[i]);
        out += entries[i].name;
        out += data[i].data;
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(out, 0x02014b50);
        put16(out, version_made_by);
        put_common(out, entries[i], data[i]);
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        // The Unix mode belongs in the upper half of the external attributes, matching the Unix
        // host in version_made_by.
        put32(out, std::uint64_t{zip_regular_file_mode} << 16);
        put32(out, offsets[i]);
        out += entries[i].name;
    }
    // Measured before the end record is begun, since the size must cover the central headers
    // alone.
    const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
    put32(out, 0x06054b50);
    put16(out, 0);  // this disk
    put16(out, 0);  // the directory's disk
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0);  // comment
    return out;
}

}  // namespace zelvo::apps
