#pragma once
// A ZIP archive built in memory from entries whose data is at hand, and an entry's content
// inflated whole in memory. Each entry written is Deflated at the
// hub's level (libdeflate) with the fixed entry settings of zip_entries.hpp (the MS-DOS time of
// 1980-01-01 00:00:00, the mode 0644 of a regular file made on Unix), no extra fields, no
// comments and no ZIP64, so that the archive's bytes depend only on its entries' names and data.
// The entries are compressed on up to `threads` threads; the archive is the same whatever their
// number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct zip;  // libzip's archive

namespace zelvo::apps {

struct MemoryZipEntry {
    std::string_view name;  // as stored; marked UTF-8 when it holds a byte above 0x7F
    std::string_view data;
};

// The archive of `entries` in their order. Nothing when one is more than a ZIP without ZIP64
// can describe (4 GiB of data, of compressed data or of archive, 65,535 entries, a name of
// 65,535 bytes), or when memory for the compression cannot be had.
[[nodiscard]] std::optional<std::string> write_memory_zip(std::span<const MemoryZipEntry> entries,
                                                          std::size_t threads = 1);

// The content of the stored or Deflated entry at `index`, inflated at once into room for its
// declared size: its data read raw, inflated by libdeflate, its length and CRC-32 checked.
// Nothing for any other entry (another method, encryption), or when the content is not exactly
// its declared size with its CRC-32: the caller then reads it through libzip's stream, whose
// errors name what is wrong. Never takes more room than the declared size and the raw data.
[[nodiscard]] std::optional<std::string> inflate_whole_zip_entry(::zip* archive, std::uint64_t index);

}  // namespace zelvo::apps
