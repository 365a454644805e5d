// The hub program. What a start does is decided in shell/entry.hpp; the process always
// ends there, through end_process, never by returning from main.
#include <string>
#include <vector>

#include "shell/entry.hpp"

int main(int argc, char** argv) { zelvo::shell::zelvo_main(std::vector<std::string>(argv, argv + argc)); }
