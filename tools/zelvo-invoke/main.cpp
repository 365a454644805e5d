// zelvo-invoke: the headless door to the hub's command surface (door.hpp says how it is used).
#include "door.hpp"
#include "shell/subsystem_entries.hpp"

int main(int argc, char** argv) {
    zelvo::enter_watchdog_if_asked(argc, argv);  // a display watchdog this program armed
    return zelvo::invoke::door_main(argc, argv);
}
