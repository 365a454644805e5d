#include "platform/process_memory.hpp"

#include <malloc.h>

namespace zelvo::platform {
namespace {

constexpr int mapped_from_bytes = 32 << 20;
constexpr int trim_margin_bytes = 16 << 20;

}  // namespace

void return_freed_memory_promptly() {
    (void)::mallopt(M_MMAP_THRESHOLD, mapped_from_bytes);
    (void)::mallopt(M_TRIM_THRESHOLD, trim_margin_bytes);
}

void release_freed_memory() { (void)::malloc_trim(0); }

}  // namespace zelvo::platform
