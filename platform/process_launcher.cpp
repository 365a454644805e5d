#include "platform/process_launcher.hpp"

namespace zelvo::platform {

std::string_view describe(LaunchError error) {
    switch (error) {
        case LaunchError::InvalidRequest: return "the program or its arguments are not valid";
        case LaunchError::ProgramNotFound: return "the program was not found";
        case LaunchError::PermissionDenied: return "the program may not be run by this user";
        case LaunchError::NotExecutable: return "the file is not a program the system can run";
        case LaunchError::WorkingFolderUnusable: return "the working folder cannot be entered";
        case LaunchError::SystemFailure: return "the system could not start another process";
    }
    return "unknown launch error";
}

std::string describe(const ExitStatus& status) {
    if (status.signal) return "signal: " + std::to_string(*status.signal);
    return "exit code: " + std::to_string(status.code.value_or(0));
}

}  // namespace zelvo::platform
