#pragma once
// For the tests' stand-in programs, which note the processes they start: a program run in a
// process namespace of its own has other ids there than the ones the tests see in /proc.
#include <array>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace zelvo::testing {

// This process's id as /proc names it.
inline std::string visible_pid() {
    std::array<char, 32> id{};
    const ssize_t length = ::readlink("/proc/self", id.data(), id.size() - 1);
    return length > 0 ? std::string(id.data(), static_cast<std::size_t>(length)) : "0";
}

// Forks a child that passes its visible id to `note` before the parent goes on; 0 in the child.
template <typename Note>
pid_t fork_noted(Note note) {
    std::array<int, 2> noted{};
    if (::pipe(noted.data()) != 0) std::_Exit(5);
    const pid_t child = ::fork();
    if (child == 0) {
        note(visible_pid());
        (void)::write(noted[1], "n", 1);
    } else {
        char byte = 0;
        (void)::read(noted[0], &byte, 1);
    }
    ::close(noted[0]);
    ::close(noted[1]);
    return child;
}

}  // namespace zelvo::testing
