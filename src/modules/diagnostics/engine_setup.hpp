#pragma once
// Where the engine's files are and which digest they must have: the folder of the program,
// or the folder ZELVO_DIAGNOSTICS_ENGINE_ROOT names; the digest pinned in the build, which
// only the test tree lets ZELVO_DIAGNOSTICS_TEST_ENGINE_SHA256 replace (for the fake engine).
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::platform {
class Environment;
}

namespace zelvo::diagnostics {

inline constexpr std::string_view engine_root_variable = "ZELVO_DIAGNOSTICS_ENGINE_ROOT";
inline constexpr std::string_view test_digest_variable = "ZELVO_DIAGNOSTICS_TEST_ENGINE_SHA256";

// The folder holding the engine and its record.
[[nodiscard]] std::filesystem::path engine_folder_for(const platform::Environment* environment);
[[nodiscard]] std::string pinned_engine_digest(const platform::Environment* environment);

}  // namespace zelvo::diagnostics
