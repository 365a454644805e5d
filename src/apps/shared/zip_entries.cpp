#include "apps/shared/zip_entries.hpp"

#include <string>

#include <zip.h>

#include "core/file_ops.hpp"

namespace zelvo::apps {
namespace {

constexpr zip_uint16_t dos_date_1980_01_01 = (1 << 5) | 1;
constexpr zip_uint16_t dos_time_midnight = 0;
constexpr int deflate_level = 6;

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
    return zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, deflate_level) == 0 &&
           zip_file_set_dostime(archive, index, dos_time_midnight, dos_date_1980_01_01, 0) == 0 &&
           zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, zip_regular_file_mode << 16) == 0;
}

}  // namespace zelvo::apps
