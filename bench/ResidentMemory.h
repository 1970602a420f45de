// Resident-set figures of the benchmark process, from /proc/self/status.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace VorlixBench {

/** A figure of this process in kB ("VmRSS:", "VmHWM:"); 0 when absent. */
inline long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(key), key) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
    }
    return 0;
}

/** Resets the high-water mark (VmHWM) to the current resident size. */
inline void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace VorlixBench
