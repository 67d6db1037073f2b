#pragma once
// For tests: the process's peak resident memory since a reset, in MiB (the kernel's high-water
// mark). The reset first hands back to the system what earlier work freed but the allocator kept,
// so that what follows starts from what is really in use. Under AddressSanitizer, whose
// quarantine keeps freed memory, peaks say nothing about the code (see Sanitizers.h).

#include <malloc.h>

#include <fstream>
#include <string>

namespace core::testing {

inline void resetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

} // namespace core::testing
