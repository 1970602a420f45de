// Error and warning routines of the FBX document layer ("FBX-DOM").
#pragma once

#include "common/LogAux.h"

#include <string>

namespace Vorlix {

class FBXImporter;
template <>
const std::string LogFunctions<FBXImporter>::log_prefix;

namespace FBX {

/** Messages with the reader's prefix "FBX: ". */
typedef LogFunctions<FBXImporter> FBXLog;

class Token;
class Element;

namespace Util {

[[noreturn]] void DOMError(const std::string& message, const Token& token);
/** With a null element the text carries no position. */
[[noreturn]] void DOMError(const std::string& message, const Element* element = nullptr);
void DOMWarning(const std::string& message, const Token& token);
void DOMWarning(const std::string& message, const Element* element = nullptr);

} // namespace Util
} // namespace FBX
} // namespace Vorlix
