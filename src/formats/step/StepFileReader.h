// Reading the header and DATA section of a STEP physical file into a STEP::DB.
#pragma once

#include "formats/step/StepFile.h"

#include <string>

namespace Vorlix {
namespace STEP {

/** True when the line begins with '#', then only decimal digits and blanks up to an '='. */
bool StartsEntityRecord(const std::string& line);

} // namespace STEP
} // namespace Vorlix
