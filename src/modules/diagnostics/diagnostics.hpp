#pragma once
// The PC diagnostics module's face: its descriptor (the check commands and the report export,
// no managed state) and the self test of the program's switch.
#include <expected>
#include <filesystem>
#include <string>

#include "hub/module.hpp"

namespace zelvo::diagnostics {

extern const hub::ModuleDescriptor diagnostics_descriptor;

}  // namespace zelvo::diagnostics

namespace zelvo {

// The engine's self test with the engine's files under the folder that holds the program.
[[nodiscard]] std::expected<void, std::string> run_pc_diagnostics_smoke_test(
    const std::filesystem::path& program_folder);

}  // namespace zelvo
