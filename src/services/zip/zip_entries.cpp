#include "services/zip/zip_entries.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "core/file_ops.hpp"
#include "core/saturating.hpp"

namespace zelvo::apps {
namespace {

class ZipErrorCategory final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "zip"; }
    [[nodiscard]] std::string message(int code) const override {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string out = zip_error_strerror(&error);
        zip_error_fini(&error);
        return out;
    }
};

}  // namespace

void ZipDiscard::operator()(zip_t* archive) const { zip_discard(archive); }

void ZipFileCloser::operator()(zip_file_t* file) const { zip_fclose(file); }

const std::error_category& zip_category() {
    static const ZipErrorCategory category;
    return category;
}

std::error_code zip_error_code(zip_error_t* error) {
    if (zip_error_code_system(error) != 0 && zip_error_system_type(error) == ZIP_ET_SYS)
        return file_ops::errno_code(zip_error_code_system(error));
    return {zip_error_code_zip(error), zip_category()};
}

bool set_fixed_entry_settings(zip_t* archive, std::uint64_t index) {
    return zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, zip_deflate_level) == 0 &&
           zip_file_set_dostime(archive, index, zip_fixed_dos_time, zip_fixed_dos_date, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, zip_regular_file_mode << 16) == 0;
}

std::expected<ZipArchive, std::error_code> open_zip_directory(UniqueFd file) {
    int code = 0;
    zip_t* archive = zip_fdopen(file.get(), ZIP_RDONLY, &code);
    if (archive == nullptr) return std::unexpected(std::error_code(code, zip_category()));
    (void)file.release();  // the archive owns it now
    return ZipArchive(archive);
}

std::expected<ZipEntryFacts, std::error_code> read_zip_entry(zip_t* archive, std::uint64_t index) {
    zip_stat_t stat;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_stat_index(archive, index, 0, &stat) != 0 ||
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return std::unexpected(zip_error_code(zip_get_error(archive)));
    return ZipEntryFacts{stat.name != nullptr ? stat.name : "", stat.comp_size, stat.size, system, attributes};
}

std::expected<ZipEntryReader, std::error_code> open_zip_entry(zip_t* archive, std::uint64_t index) {
    ZipEntryReader entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(zip_error_code(zip_get_error(archive)));
    return entry;
}

std::expected<std::size_t, std::error_code> read_zip_entry_piece(zip_file_t* entry, char* buffer, std::size_t size) {
    const zip_int64_t read = zip_fread(entry, buffer, size);
    if (read < 0) return std::unexpected(zip_error_code(zip_file_get_error(entry)));
    return static_cast<std::size_t>(read);
}

std::expected<std::uint64_t, ZipCopyFailure> copy_zip_entry_data(zip_file_t* entry, int fd, const ZipCopyRules& rules) {
    using Step = ZipCopyFailure::Step;
    const bool cut = rules.overlong == ZipOverlong::Cut;
    std::vector<char> buffer(rules.piece, 0);
    std::uint64_t total = 0;
    for (;;) {
        if (rules.cancelled && rules.cancelled()) return std::unexpected(ZipCopyFailure{Step::Cancelled});
        if (cut && total == rules.limit) return total;
        const std::size_t want =
            cut ? static_cast<std::size_t>(std::min<std::uint64_t>(rules.limit - total, buffer.size())) : buffer.size();
        const auto read = read_zip_entry_piece(entry, buffer.data(), want);
        if (!read) return std::unexpected(ZipCopyFailure{Step::Read, read.error()});
        if (*read == 0) return total;
        total = saturating_add(total, static_cast<std::uint64_t>(*read));
        if (total > rules.limit) return std::unexpected(ZipCopyFailure{Step::TooLong});
        auto written = file_ops::write_all(fd, std::string_view(buffer.data(), *read));
        if (!written) return std::unexpected(ZipCopyFailure{Step::Write, written.error()});
        if (rules.wrote) rules.wrote(*read);
    }
}

std::expected<std::uint64_t, ZipCopyFailure> copy_zip_entry(zip_t* archive, std::uint64_t index, int fd,
                                                            const ZipCopyRules& rules) {
    auto entry = open_zip_entry(archive, index);
    if (!entry) return std::unexpected(ZipCopyFailure{ZipCopyFailure::Step::Open, entry.error()});
    return copy_zip_entry_data(entry->get(), fd, rules);
}

}  // namespace zelvo::apps
