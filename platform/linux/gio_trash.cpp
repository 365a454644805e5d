#include <gio/gio.h>

#include "platform/trash.hpp"

namespace zelvo::platform {
namespace {

// The system error a GIO error stands for; GIO keeps no errno of its own failures.
std::error_code system_error_of(const GError* error) {
    if (error == nullptr || error->domain != G_IO_ERROR) return std::make_error_code(std::errc::io_error);
    switch (static_cast<GIOErrorEnum>(error->code)) {
        case G_IO_ERROR_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
        case G_IO_ERROR_EXISTS: return std::make_error_code(std::errc::file_exists);
        case G_IO_ERROR_IS_DIRECTORY: return std::make_error_code(std::errc::is_a_directory);
        case G_IO_ERROR_NOT_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
        case G_IO_ERROR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
        case G_IO_ERROR_FILENAME_TOO_LONG: return std::make_error_code(std::errc::filename_too_long);
        case G_IO_ERROR_INVALID_FILENAME: return std::make_error_code(std::errc::invalid_argument);
        case G_IO_ERROR_NO_SPACE: return std::make_error_code(std::errc::no_space_on_device);
        case G_IO_ERROR_NOT_SUPPORTED: return std::make_error_code(std::errc::not_supported);
        case G_IO_ERROR_PERMISSION_DENIED: return std::make_error_code(std::errc::permission_denied);
        case G_IO_ERROR_READ_ONLY: return std::make_error_code(std::errc::read_only_file_system);
        case G_IO_ERROR_BUSY: return std::make_error_code(std::errc::device_or_resource_busy);
        case G_IO_ERROR_TOO_MANY_LINKS: return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        default: return std::make_error_code(std::errc::io_error);
    }
}

std::error_code trash_item(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) return {};
    const std::error_code failure = system_error_of(error);
    if (error != nullptr) g_error_free(error);
    return failure;
}

// Item by item: GIO has no batch of its own, and a refused item keeps none of the others
// from going. g_file_trash moves the item into the Trash or fails, so a success is an item
// in the Trash.
class GioTrash final : public Trash {
public:
    std::expected<TrashRun, TrashFailure> send(std::span<const std::filesystem::path> items,
                                               TrashProgress& progress) override {
        for (const auto& item : items) {
            const std::error_code failure = trash_item(item);
            progress.item_done(TrashObservation{item, failure, !failure});
        }
        return TrashRun{};
    }
};

}  // namespace

std::shared_ptr<Trash> make_gio_trash() { return std::make_shared<GioTrash>(); }

}  // namespace zelvo::platform
