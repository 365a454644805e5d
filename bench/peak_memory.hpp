#pragma once
// The most memory one call adds to this process: the allocator hands its free memory back, the
// kernel's high-water mark of the resident size is reset (clear_refs 5), and after the call that
// mark less what was resident before is the answer.
#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>

namespace zelvo::bench {

// A line "Name:   1234 kB" of /proc/self/status, in MiB; 0 when it is not there.
inline double status_mib(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stod(line.substr(name.size() + 1)) / 1024.0;
    return 0;
}

// The peak resident size that `call` adds, in MiB.
template <class Call>
double peak_growth_mib(Call&& call) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = status_mib("VmRSS");
    call();
    return status_mib("VmHWM") - before;
}

}  // namespace zelvo::bench
