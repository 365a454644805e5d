#pragma once
// A writer may truncate the frames file while it is mapped, and touching a page the file no
// longer backs raises SIGBUS, which would end the frame server. Reads of the mapping run
// under this guard: a SIGBUS on this thread inside the guarded range ends the read instead.
// Any other SIGBUS goes to the handler that was installed before ours (the default one
// ends the process as before).
#include <cstddef>

namespace zelvo::vcam {

// Runs body(context) and answers true, or false when it faulted on [begin, begin + size).
// The body must hold nothing that needs a destructor: a fault leaves it by a jump.
[[nodiscard]] bool run_fault_guarded(const void* begin, std::size_t size, void (*body)(void*), void* context);

// The same for a callable without destructors to run.
template <class Body>
[[nodiscard]] bool fault_guarded(const void* begin, std::size_t size, Body& body) {
    return run_fault_guarded(
        begin, size, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace zelvo::vcam
