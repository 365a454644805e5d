#pragma once
// How the process's allocator hands freed memory back to the system.
namespace zelvo::platform {

// The C library raises its limits after each large block it frees (blocks up to 32 MiB then
// come from the heaps, and a heap keeps up to twice that free at its top), so a hub that saved
// or opened a few large documents kept hundreds of megabytes once they were closed, most of it
// at the tops of threads' heaps, where a trim does not reach. This fixes the limits where the C
// library would take them at the most for the blocks themselves (32 MiB and up mapped on their
// own, unmapped when freed) but gives back any free top of a heap past 16 MiB, which still
// holds a few video frames for the next. Call once at start, before other threads run.
void return_freed_memory_promptly();

// Hands the free pages inside the heaps back too: for when work that held much memory ended.
void release_freed_memory();

}  // namespace zelvo::platform
