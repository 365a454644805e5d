/*
 * Chooses the engine's folder and the digest to demand, and runs the smoke test with the real
 * platform's launcher. A null environment falls through to the program's own folder and the
 * built-in digest.
 */
#include "modules/diagnostics/engine_setup.hpp"

#include <system_error>

#include "modules/diagnostics/diagnostics.hpp"
#include "modules/diagnostics/engine_host.hpp"
#include "platform/backends.hpp"
#include "platform/environment.hpp"

#ifndef ZELVO_DIAGNOSTICS_ENGINE_SHA256
#define ZELVO_DIAGNOSTICS_ENGINE_SHA256 ""
#endif

namespace zelvo::diagnostics {

namespace fs = std::filesystem;

fs::path engine_folder_for(const platform::Environment* environment) {
    // The variable names the engine's folder itself; engine_folder is not appended.
    if (environment != nullptr)
        if (auto chosen = environment->get(engine_root_variable)) return fs::path(*chosen);
    std::error_code error;
    // A program at /opt/zelvo/app gives /opt/zelvo/resources/engines/pc-diagnostics. If the link
    // cannot be read, the result is relative to the working directory.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return (error ? fs::path() : program.parent_path()) / engine_folder;
}

std::string pinned_engine_digest([[maybe_unused]] const platform::Environment* environment) {
#ifdef ZELVO_DIAGNOSTICS_TEST_ENGINE_PIN
    if (environment != nullptr)
        if (auto digest = environment->get(test_digest_variable)) return *digest;
#endif
    return ZELVO_DIAGNOSTICS_ENGINE_SHA256;
}

}  // namespace zelvo::diagnostics

namespace zelvo {

std::expected<void, std::string> run_pc_diagnostics_smoke_test(const std::filesystem::path& program_folder) {
    // Must outlive the run, which uses the launcher by reference.
    const platform::Ports ports = platform::make_platform();
    return diagnostics::run_smoke_test(program_folder, *ports.launcher,
                                       diagnostics::pinned_engine_digest(ports.environment.get()));
}

}  // namespace zelvo
