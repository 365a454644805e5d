// zelvo-invoke: the headless door to the hub's command surface (door.hpp says how it is used).
#include "door.hpp"

int main(int argc, char** argv) { return zelvo::invoke::door_main(argc, argv); }
