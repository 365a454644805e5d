// The switches whose subsystems have landed: each hands over to its subsystem.
#include "shell/subsystem_entries.hpp"

#include "services/audio_inspection/audio_inspection.hpp"

namespace zelvo {

std::expected<void, std::string> run_audio_file_runtime_self_test() {
    return audio_inspection::run_audio_file_runtime_self_test();
}

}  // namespace zelvo
