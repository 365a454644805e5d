// Stand-ins for the switches whose subsystems have not landed: each says so in one line on
// the error stream and fails. A subsystem that lands defines its entry in its own library
// and takes its stand-in out of this file.
#include <cstdio>

#include "shell/subsystem_entries.hpp"

namespace zelvo {
namespace {

std::unexpected<std::string> not_built(const char* what) {
    std::fprintf(stderr, "zelvo: %s is not part of this build yet\n", what);
    return std::unexpected(std::string(what) + " is not part of this build yet");
}

}  // namespace

std::expected<void, std::string> run_pc_diagnostics_smoke_test(const std::filesystem::path&) {
    return not_built("the PC diagnostics self test");
}

}  // namespace zelvo
