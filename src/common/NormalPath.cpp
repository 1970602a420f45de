/*
 * Splits a path at either separator into a stack of steps, on which ".." removes the last name,
 * and joins what is left with '/', or gives "." when nothing is left.
 */
#include "common/NormalPath.h"

#include <vector>

namespace Vorlix {

std::string NormalPath(const std::string& path) {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string> steps;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find_first_of("/\\", pos);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(pos, end - pos);
        pos = end + 1;
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // A lone first step such as "C:" acts as a root: "C:/../a" becomes "C:/a".
            const bool drive = steps.size() == 1 && steps[0].back() == ':';
            if (!steps.empty() && steps.back() != ".." && !drive) {
                steps.pop_back();
                continue;
            }
            // Only a relative path keeps a ".." with no name to remove: "a/../../b" gives "../b".
            if (absolute || (!steps.empty() && steps.back() != "..")) continue;
        }
        steps.push_back(std::move(step));
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) out += '/';
        out += steps[i];
    }
    if (out.empty()) out = ".";
    return out;
}

} // namespace Vorlix
