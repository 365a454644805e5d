#include "modules/games/payload_archive.hpp"

namespace zelvo::games {

// Bodies follow; until then nothing is unpacked.
std::expected<void, std::string> check_archive_entry_name(std::string_view) {
    return std::unexpected(std::string("not checked yet"));
}
std::string staging_folder_name(std::string_view version) { return "." + std::string(version) + "-staging-"; }
std::expected<std::filesystem::path, GameInstallError> extract_payload_archive(const std::filesystem::path&,
                                                                               const std::filesystem::path&,
                                                                               std::string_view, const ArchiveLimits&,
                                                                               const GameInstallController&,
                                                                               std::string_view) {
    return std::unexpected(state_io("not unpacked yet"));
}

}  // namespace zelvo::games
