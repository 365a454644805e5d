#pragma once
// The parts this test program plays besides running its tests: misbehaving watchdog children,
// picked by a variable of the launch configuration's extra environment, and a process that
// arms a real watchdog over a simulated display and then waits to be killed.
namespace zelvo::desktop::child_roles {

// Set in a watchdog child's environment: which bad child to play (see watchdog_children.cpp).
inline constexpr const char* bad_child_variable = "ZELVO_TEST_WATCHDOG_CHILD";
// Set in the environment of this program run without arguments: the display state file over
// which it arms a watchdog, puts its last screen at 1280 x 720, writes "armed" and waits.
inline constexpr const char* arming_display_variable = "ZELVO_TEST_ARMING_DISPLAY";

// Plays the bad child named by the variable when it is set; returns otherwise.
void play_bad_child_if_asked();
// Runs the arming process when its variable is set (never returns then); returns otherwise.
void run_arming_process_if_asked();

}  // namespace zelvo::desktop::child_roles
