/*
 * Decides by its name and its existence whether a skeleton file that a mesh refers to may be used,
 * with the plain text checks made before the IOSystem is asked.
 */
#include "formats/ogre/OgreParsingUtils.h"

#include "formats/ogre/OgreImporter.h"

#include <vorlix/IOSystem.h>

namespace Vorlix {
namespace Ogre {

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size check comes before the subtraction below, which would wrap for a text shorter than
    // the suffix.
    if (text.empty() || suffix.empty() || text.size() < suffix.size()) return false;
    return ToLower(text.substr(text.size() - suffix.size())) == ToLower(suffix);
}

bool IsContainedPath(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    // No part may be "..".
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool SkeletonFileUsable(IOSystem* io, const std::string& filename, const char* suffix) {
    if (!EndsWith(filename, suffix)) {
        OgreImporter::LogError("Imported Mesh is referencing to unsupported '", filename, "' skeleton file.");
        return false;
    }
    // Stands before Exists, so that a path leading out of the folder is not even probed.
    if (!IsContainedPath(filename)) {
        OgreImporter::LogError("Skeleton file '", filename, "' lies outside the folder of the mesh; it is not read.");
        return false;
    }
    if (!io->Exists(filename.c_str())) {
        OgreImporter::LogError("Failed to find skeleton file '", filename, "' that is referenced by imported Mesh.");
        return false;
    }
    return true;
}

} // namespace Ogre
} // namespace Vorlix
