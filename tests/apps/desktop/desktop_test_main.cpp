// The desktop tests' program. It can arm a display watchdog, so like every such program it is
// a watchdog first when started with the switch; the tests also start it to play the parts
// in watchdog_children.hpp.
#include <gmock/gmock.h>

#include "apps/desktop/watchdog_children.hpp"
#include "apps/desktop/watchdog_process.hpp"

int main(int argc, char** argv) {
    for (int at = 1; at < argc; ++at)
        if (argv[at] == zelvo::desktop::watchdog_switch) zelvo::desktop::child_roles::play_bad_child_if_asked();
    zelvo::enter_watchdog_if_asked(argc, argv);
    zelvo::desktop::child_roles::run_arming_process_if_asked();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
