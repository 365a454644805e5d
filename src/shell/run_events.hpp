#pragma once
// The shell's reactions at the edges of the event loop: its end, and a later start of the
// program while it runs. Both run on the main thread.
#include "hub/host.hpp"

namespace zelvo::shell {

// Acts on the exit event only: runs every module's loop-end exit step in the exit order
// (hub/module.hpp), each failure ignored.
void on_run_event(const hub::AppHandle& app, hub::RunEvent event);

// A later start handed over: brings the window "main" back (un-minimised, shown, focused;
// each failure ignored). The later start's arguments and working folder are not used, and
// the background tray icon keeps its state.
void on_second_instance(hub::Host& host);

}  // namespace zelvo::shell
