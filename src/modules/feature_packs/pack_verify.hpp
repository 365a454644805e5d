#pragma once
// The offline check of a pack behind the main program's "--verify-feature-pack" switch (the
// shell's process entry declares it too, in shell/subsystem_entries.hpp).
#include <expected>
#include <filesystem>
#include <string>

namespace zelvo {

// The descriptor file (one catalogue entry) and the archive it describes: the declaration,
// the archive's size and digest, then the archive unpacked into a throw-away folder under
// every rule an installation applies. Gives the failure's one text.
[[nodiscard]] std::expected<void, std::string> verify_feature_pack(const std::filesystem::path& descriptor,
                                                                   const std::filesystem::path& archive);

}  // namespace zelvo
