// Error and warning routines of the FBX document layer ("FBX-DOM").
#pragma once

#include <string>

namespace Vorlix {
namespace FBX {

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
