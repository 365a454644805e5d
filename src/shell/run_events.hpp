#pragma once
// The shell's reactions at the edges of the event loop: its end, and a later start of the
// program while it runs. Both run on the main thread.
#include "hub/host.hpp"

namespace zelvo::shell {

// Acts on the exit event only, in this order, each step's failure ignored and each step
// skipped when its module is not managed:
//   1. the dispatch slot is emptied, then the desktop's hotkey worker stopped;
//   2. the editor cancels its running file operations;
//   3. the backups cancel their jobs, then their scheduler stops;
//   4. the folder watchers stop, then the file workers end (waited for at most 5 s).
void on_run_event(const AppHandle& app, RunEvent event);

// A later start handed over: brings the window "main" back (un-minimised, shown, focused;
// each failure ignored). The later start's arguments and working folder are not used, and
// the background tray icon keeps its state.
void on_second_instance(Host& host);

}  // namespace zelvo::shell
