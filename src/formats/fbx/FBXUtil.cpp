/*
 * Builds the texts of FBX messages and either throws them or logs them. A text gets its position
 * in the file from one of the Add helpers, and the DOM routines use AddTokenText for this.
 * DOMError ends in a DeadlyImportError, while DOMWarning writes to the default logger and returns.
 * The overloads for an element hand its key token to the overloads for a token, and fall back to a
 * text without position when the element is null.
 */
#include "formats/fbx/FBXTokenizer.h"
#include "formats/fbx/FBXUtil.h"
#include "formats/fbx/FBXParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include <sstream>

namespace Vorlix {

template <>
const std::string LogFunctions<FBXImporter>::log_prefix = "FBX: ";

namespace FBX {
namespace Util {

const char* TokenTypeString(TokenType type) {
    switch (type) {
    case TOK_OPEN_BRACKET: return "TOK_OPEN_BRACKET";
    case TOK_CLOSE_BRACKET: return "TOK_CLOSE_BRACKET";
    case TOK_DATA: return "TOK_DATA";
    case TOK_BINARY_DATA: return "TOK_BINARY_DATA";
    case TOK_COMMA: return "TOK_COMMA";
    case TOK_KEY: return "TOK_KEY";
    }
    // Reached by a value that has no case above, so callers can stream the result without a null
    // check.
    return "";
}

std::string AddOffset(const std::string& prefix, const std::string& text, size_t offset) {
    std::ostringstream s;
    s << prefix << " (offset 0x" << std::hex << offset << ") " << text;
    return s.str();
}

std::string AddLineAndColumn(const std::string& prefix, const std::string& text, unsigned line, unsigned column) {
    std::ostringstream s;
    s << prefix << " (line " << line << ", col " << column << ") " << text;
    return s.str();
}

std::string AddTokenText(const std::string& prefix, const std::string& text, const Token* token) {
    std::ostringstream s;
    s << prefix << " (" << TokenTypeString(token->Type());
    if (token->IsBinary()) {
        s << ", offset 0x" << std::hex << token->Offset() << ") " << text;
    } else {
        s << ", line " << token->Line() << ", col " << token->Column() << ") " << text;
    }
    return s.str();
}

void DOMError(const std::string& message, const Token& token) {
    throw DeadlyImportError(AddTokenText("FBX-DOM", message, &token));
}

void DOMError(const std::string& message, const Element* element) {
    if (element) {
        // This call does not return, so the throw below serves the null element alone.
        DOMError(message, element->KeyToken());
    }
    throw DeadlyImportError("FBX-DOM " + message);
}

void DOMWarning(const std::string& message, const Token& token) {
    // Tested first so that no text is built when nobody would receive it.
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn(AddTokenText("FBX-DOM", message, &token).c_str());
    }
}

void DOMWarning(const std::string& message, const Element* element) {
    if (element) {
        DOMWarning(message, element->KeyToken());
        return;
    }
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn(("FBX-DOM: " + message).c_str());
    }
}

} // namespace Util
} // namespace FBX
} // namespace Vorlix
