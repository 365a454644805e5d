#pragma once
// The display watchdog's own process: the hub's program started again with
// "--display-watchdog" by the supervisor, in a session of its own so it outlives the hub. It
// reads one hello on its standard input, proves that its parent is the hub that started it,
// answers readiness, then watches: the parent's keep or revert-now, the parent's end, a
// broken command pipe or the deadline. It writes one report and ends.
//
// Channels: standard input (hello, then at most one command), standard output (readiness,
// then the report), the exit code (0 after a report, 1 otherwise, with one line
// "display watchdog refused to run: <why>" on standard error). The session key comes in the
// environment; the process overwrites it there and removes it before anything else, and
// wipes its own copy when it ends.
#include <string_view>

namespace zelvo {

// Runs the watchdog and ends the process with its exit code.
[[noreturn]] void watchdog_process_entry();

// For a program with a main of its own that may arm a supervisor: becomes the watchdog when
// the switch (desktop::watchdog_switch) stands among the arguments after the program path, and
// returns otherwise.
void enter_watchdog_if_asked(int argc, char** argv);

}  // namespace zelvo

namespace zelvo::desktop {

inline constexpr std::string_view watchdog_switch = "--display-watchdog";
inline constexpr const char* watchdog_key_variable = "ZELVO_DISPLAY_WATCHDOG_KEY";
// Present (any valid text, the empty one included): the hello's own deadline is expected.
inline constexpr const char* watchdog_test_mode_variable = "ZELVO_WATCHDOG_TEST_MODE";
// Present: the display is the test adapter over the file it names.
inline constexpr const char* watchdog_test_adapter_variable = "ZELVO_DISPLAY_WATCHDOG_TEST_ADAPTER";

// The watchdog's whole run; its exit code.
[[nodiscard]] int watchdog_process_main();

}  // namespace zelvo::desktop
