// Processor-time stage profiler, logging at debug level.
#pragma once

#include <vorlix/DefaultLogger.h>

#include <ctime>
#include <locale>
#include <map>
#include <sstream>
#include <string>

namespace Vorlix {
namespace Profiling {

// Logs how much processor time a named region takes: BeginRegion stores the clock under the name
// and EndRegion logs the difference in seconds. Beginning a name again overwrites its start, and
// ending an unknown name does nothing. The entry stays after EndRegion, so a second end measures
// from the same start.
class Profiler {
public:
    void BeginRegion(const std::string& region) {
        regions[region] = std::clock();
        DefaultLogger::get()->debug(("START `" + region + "`").c_str());
    }

    void EndRegion(const std::string& region) {
        const auto it = regions.find(region);
        if (it == regions.end()) return;
        const double dt = double(std::clock() - it->second) / CLOCKS_PER_SEC;
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s << "END   `" << region << "`, dt= " << dt << " s";
        DefaultLogger::get()->debug(s.str().c_str());
    }

private:
    std::map<std::string, std::clock_t> regions;
};

} // namespace Profiling
} // namespace Vorlix
