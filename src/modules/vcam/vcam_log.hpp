#pragma once
// The virtual camera's diagnostic log. The library runs inside processes nobody watches (the
// frame server, the camera engine), so every state change and failure is written as one
// line to stderr and appended to $ProgramData/ZelvoCam/logs/vcam.log (vcam_svc.log beside
// it when that one cannot be opened). Logging never fails a caller: every failure of the
// file part is silent. The folders are machine-wide and the frame server is privileged, so
// neither folder is used when it is a symbolic link and the file is opened without
// following one.
#include <cstddef>

namespace zelvo::vcam {

// printf-style; strings are UTF-8. The message is cut to 1023 UTF-16 units.
void vcam_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zelvo::vcam
