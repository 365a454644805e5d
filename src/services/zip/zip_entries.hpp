#pragma once
// What the hub's ZIP writers and readers share over libzip: owning handles for an archive and
// an entry being read, libzip's errors as error codes, and the fixed settings every entry the
// hub writes gets, so that an archive's bytes depend only on its entries' names and data.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "core/unique_fd.hpp"

struct zip;        // libzip's archive
struct zip_file;   // one entry open for reading
struct zip_error;  // libzip's error record

namespace zelvo::apps {

// An archive closed without writing.
struct ZipDiscard {
    void operator()(::zip* archive) const;
};
using ZipArchive = std::unique_ptr<::zip, ZipDiscard>;

struct ZipFileCloser {
    void operator()(::zip_file* file) const;
};
using ZipEntryReader = std::unique_ptr<::zip_file, ZipFileCloser>;

// libzip's error codes (ZIP_ER_*), named by libzip's texts.
[[nodiscard]] const std::error_category& zip_category();
// A failed libzip call's error: the system's errno when the failure came from the system,
// libzip's own code otherwise.
[[nodiscard]] std::error_code zip_error_code(::zip_error* error);

// The mode a written entry carries in its external attributes: a regular file, 0644.
inline constexpr std::uint32_t zip_regular_file_mode = 0100644;
// The modification time every written entry carries, MS-DOS 1980-01-01 00:00:00, and its
// Deflate level.
inline constexpr std::uint16_t zip_fixed_dos_date = (1 << 5) | 1;
inline constexpr std::uint16_t zip_fixed_dos_time = 0;
inline constexpr int zip_deflate_level = 6;

// Gives the entry at `index` Deflate at level 6, the MS-DOS time of 1980-01-01 00:00:00
// (date 0x0021, time 0x0000) and the mode above; false when libzip refused one of them
// (its error is the archive's).
[[nodiscard]] bool set_fixed_entry_settings(::zip* archive, std::uint64_t index);

// The directory of the archive open at `file`, which the archive then owns. libzip's
// consistency check is not asked for, so an archive that repeats a name opens and shows the
// repeat to the walk that reads it.
[[nodiscard]] std::expected<ZipArchive, std::error_code> open_zip_directory(UniqueFd file);

// One entry of the central directory as the walk over an archive reads it.
struct ZipEntryFacts {
    std::string name;                // the raw name, as stored
    std::uint64_t compressed = 0;    // declared compressed size
    std::uint64_t uncompressed = 0;  // declared uncompressed size
    std::uint8_t made_by = 0;        // the system that wrote the attributes (ZIP_OPSYS_*)
    std::uint32_t attributes = 0;    // the external attributes; a Unix mode in the upper 16 bits
    // The upper 16 bits of the external attributes when they are set.
    [[nodiscard]] std::uint32_t mode_bits() const { return attributes >> 16; }
    // Whether those bits give the entry the file type of a symbolic link.
    [[nodiscard]] bool is_symbolic_link() const { return mode_bits() != 0 && (mode_bits() & 0170000) == 0120000; }
};
// The facts of the entry at `index`; libzip's error (the archive's) otherwise.
[[nodiscard]] std::expected<ZipEntryFacts, std::error_code> read_zip_entry(::zip* archive, std::uint64_t index);

// The entry at `index` open for reading its decompressed content; libzip's error (the
// archive's: an encrypted entry, a method it cannot read) otherwise.
[[nodiscard]] std::expected<ZipEntryReader, std::error_code> open_zip_entry(::zip* archive, std::uint64_t index);
// Up to `size` bytes of the entry's decompressed content; 0 at its end. libzip's error (a
// CRC mismatch shows here, at the end) otherwise.
[[nodiscard]] std::expected<std::size_t, std::error_code> read_zip_entry_piece(::zip_file* entry, char* buffer,
                                                                               std::size_t size);

struct ZipCopyFailure {
    enum class Step { Open, Read, Write, TooLong, Cancelled };
    Step step;
    std::error_code error{};  // libzip's (Open, Read: a CRC mismatch shows here) or the system's (Write)
};

// What a copy does with content beyond its limit.
enum class ZipOverlong : std::uint8_t {
    Refuse,  // stops with TooLong before writing the piece that takes it past the limit
    Cut,     // reads no more than the limit: the rest is never looked at
};

struct ZipCopyRules {
    std::uint64_t limit = 0;
    ZipOverlong overlong = ZipOverlong::Refuse;
    std::size_t piece = 65536;  // bytes read and written at a time
    // Looked at before every piece (and once more at the end of the content); true stops the
    // copy with Cancelled. None: the copy runs to its end.
    std::function<bool()> cancelled{};
    // Told the size of every piece once it is written. None: nobody counts.
    std::function<void(std::uint64_t)> wrote{};
};

// Copies the decompressed content of the open entry to `fd` by the rules; the bytes written.
[[nodiscard]] std::expected<std::uint64_t, ZipCopyFailure> copy_zip_entry_data(::zip_file* entry, int fd,
                                                                               const ZipCopyRules& rules);
// The same for the entry at `index`, which it opens first.
[[nodiscard]] std::expected<std::uint64_t, ZipCopyFailure> copy_zip_entry(::zip* archive, std::uint64_t index, int fd,
                                                                          const ZipCopyRules& rules);

}  // namespace zelvo::apps
