// File-name helpers of the Ogre reader.
#pragma once

#include "common/AsciiCase.h"

#include <string>

namespace Vorlix {
class IOSystem;
}

namespace Vorlix {
namespace Ogre {

/** The text with 'A'..'Z' lowered. */
using Ascii::ToLower;

/** Whether text ends with suffix, ignoring the case of ASCII letters; false when either is empty. */
bool EndsWith(const std::string& text, const std::string& suffix);

/** Whether the skeleton file a mesh links to may be opened: it ends with suffix, stays
 *  below the mesh's folder and exists. Logs the reason when not. */
bool SkeletonFileUsable(IOSystem* io, const std::string& filename, const char* suffix);

/** Whether a file name taken from a file stays below the model's folder: not absolute and
 *  without ".." parts. */
bool IsContainedPath(const std::string& name);

} // namespace Ogre
} // namespace Vorlix
