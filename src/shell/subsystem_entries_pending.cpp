// Stand-ins for the switches whose subsystems have not landed: each fails, saying so. A
// subsystem that lands defines its entry in its own library and takes its stand-in out of
// this file.
#include "shell/subsystem_entries.hpp"

namespace zelvo {

std::expected<void, std::string> verify_feature_pack(const std::filesystem::path&, const std::filesystem::path&) {
    // The caller writes the one line of a failed verification.
    return std::unexpected(std::string("feature-pack verification is not part of this build yet"));
}

}  // namespace zelvo
