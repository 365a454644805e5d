#pragma once
// What the hub's ZIP writers and readers share over libzip: owning handles for an archive and
// an entry being read, libzip's errors as error codes, and the fixed settings every entry the
// hub writes gets, so that an archive's bytes depend only on its entries' names and data.
#include <cstdint>
#include <memory>
#include <system_error>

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

// Gives the entry at `index` Deflate at level 6, the MS-DOS time of 1980-01-01 00:00:00
// (date 0x0021, time 0x0000) and the mode above; false when libzip refused one of them
// (its error is the archive's).
[[nodiscard]] bool set_fixed_entry_settings(::zip* archive, std::uint64_t index);

}  // namespace zelvo::apps
