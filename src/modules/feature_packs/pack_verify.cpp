// The offline check of a pack before it is published: the descriptor as the catalogue will
// carry it, the archive against it, and the archive unpacked into a throw-away folder under
// every rule an installation applies. Needs no hub, no installed pack and no window.
#include "modules/feature_packs/pack_verify.hpp"

#include <chrono>

#include <unistd.h>

#include "core/file_ops.hpp"
#include "modules/feature_packs/pack_catalogue.hpp"
#include "modules/feature_packs/pack_manager.hpp"
#include "modules/feature_packs/pack_release.hpp"

namespace zelvo {

std::expected<void, std::string> verify_feature_pack(const std::filesystem::path& descriptor,
                                                     const std::filesystem::path& archive) {
    namespace fp = feature_packs;
    const auto bytes = fp::read_pack_document(descriptor);
    if (!bytes) return std::unexpected("could not read descriptor: " + bytes.error().message());
    const auto pack = fp::parse_remote_pack(*bytes);
    if (!pack) return std::unexpected("invalid descriptor: " + pack.error());
    const auto built_in = fp::built_in_pack(pack->id);
    if (!built_in) return std::unexpected(std::string("descriptor uses an unsupported pack id"));
    // The address is not used here: only the path's rule counts.
    if (auto declared = fp::check_pack_declaration(*pack, *built_in, ""); !declared)
        return std::unexpected(declared.error().message());
    if (auto file = fp::verify_pack_file(archive, pack->archive_sha256, pack->archive_size_bytes); !file)
        return std::unexpected(file.error().message());

    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    const std::filesystem::path folder = temporary / ("zelvo-pack-verify-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(fp::system_unix_seconds()));
    auto made =
        error ? std::expected<void, std::error_code>(std::unexpected(error)) : file_ops::create_folder(folder, 0700);
    if (!made) return std::unexpected("could not create verification directory: " + made.error().message());

    auto extracted = fp::extract_pack_archive(archive, folder, *pack);
    std::filesystem::remove_all(folder, error);
    if (!extracted) return std::unexpected(extracted.error().message());
    if (error) return std::unexpected("could not remove verification directory: " + error.message());
    return {};
}

}  // namespace zelvo
