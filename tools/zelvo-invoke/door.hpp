#pragma once
// zelvo-invoke: the headless door to the hub's command surface.
//
//   zelvo-invoke --data DIR   runs the hub on DIR as its data folder on a headless host (its
//                             window "main" open, its set-up step run), then reads one JSON
//                             object per line from stdin and writes one JSON line for each:
//
//     {"cmd": NAME, "args": {...}}
//         waits until every earlier call has settled, dispatches, and answers
//         {"ok": VALUE} or {"err": VALUE} before the next line is read.
//     {"id": ID, "cmd": NAME, "args": {...}}     (ID: a string or a non-negative integer)
//         is dispatched at once, beside the calls still running; answers
//         {"id": ID, "ok": VALUE} or {"id": ID, "err": VALUE} when it settles, in whatever
//         order the calls settle. An ID that is still running is refused at once.
//     {"press": {"modifiers": ["control", ...], "key": "f5"}}
//         a user presses the combination on the machine's simulated global hotkeys; answers
//         {"ok": true} when a hotkey of this hub took the press, {"ok": false} otherwise.
//     {"dialog": ["/abs/path", ...]} or {"dialog": null}
//         queues the answer of the next dialog that opens (the chosen paths, or cancelled)
//         and answers {"ok": null}. A dialog that opens with nothing queued is cancelled.
//         An entry {"url": "smb://host/share"} is a choice that has no local path.
//
//                             A line that is not one of these, or longer than
//                             max_message_bytes, is answered {"err": TEXT} at once; blank
//                             lines are skipped. Events the hub emits come as
//                             {"event": NAME, "payload": VALUE}. Every output line is written
//                             whole. At the end of the input the door waits for the calls
//                             still running, then the loop ends as after a quit (exit 0); a
//                             start-up failure exits 101, as zelvo does.
//   zelvo-invoke --data DIR --desktop SCENARIO.json
//                             the same, on a simulated desktop: the scenario's display part
//                             replaces the display model (the file ZELVO_DISPLAY_STATE names,
//                             else DIR/display.json) and its desktop part gives the monitors' scale
//                             and taskbar, the windows, the foreground window, the remote-session
//                             flag and the faults of the next moves (platform/sim/sim_desktop.hpp).
//                             A scenario that cannot be read stops start-up with 101.
//                             The clipboard is an in-memory one (platform/sim/sim_clipboard.hpp),
//                             empty at start; the door's own tests script it with commands of
//                             their own.
//   zelvo-invoke --commands   prints the routed commands, one per line with its mode.
#include <functional>
#include <span>
#include <string_view>

#include "hub/app_handle.hpp"
#include "hub/invocation.hpp"

namespace zelvo::invoke {

// A command the door serves beside the command table; the door's own tests build it with
// some. Runs on the loop thread and settles its call exactly once.
struct ExtraCommand {
    std::string_view name;
    std::function<void(hub::Invocation, const hub::AppHandle&)> run;
};

// The program, from its command line. Does not return once it serves.
int door_main(int argc, char** argv, std::span<const ExtraCommand> extra = {});

}  // namespace zelvo::invoke
