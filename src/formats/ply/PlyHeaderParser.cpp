// The header of a PLY document: element and property declarations.
#include "formats/ply/PlyParser.h"

#include "formats/ply/PLYImporter.h"

#include <vorlix/DefaultLogger.h>

#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vorlix {
namespace PLY {

namespace {

// A word of the header and what it stands for.
template <typename T>
struct Named {
    const char* name;
    T value;
};

// Some words are the beginning of others, such as int and int32, so the lookup has to compare
// whole words. Only the type is kept: after parsing, int8 and char are the same.
const Named<EDataType> kTypeNames[] = {
    {"char", EDataType_Char},      {"int8", EDataType_Char},       {"uchar", EDataType_UChar},
    {"uint8", EDataType_UChar},    {"short", EDataType_Short},     {"int16", EDataType_Short},
    {"ushort", EDataType_UShort},  {"uint16", EDataType_UShort},   {"int", EDataType_Int},
    {"int32", EDataType_Int},      {"uint", EDataType_UInt},       {"uint32", EDataType_UInt},
    {"float", EDataType_Float},    {"float32", EDataType_Float},   {"double", EDataType_Double},
    {"double64", EDataType_Double}, {"float64", EDataType_Double},
};

// Several words can share one meaning: u, s and tx all give EPropertySemantic_U. A word that is
// not listed gives EPropertySemantic_Invalid, and ParseProperty then keeps its spelling in mName.
const Named<EPropertySemantic> kPropertyNames[] = {
    {"x", EPropertySemantic_X},
    {"y", EPropertySemantic_Y},
    {"z", EPropertySemantic_Z},
    {"nx", EPropertySemantic_NormalX},
    {"ny", EPropertySemantic_NormalY},
    {"nz", EPropertySemantic_NormalZ},
    {"u", EPropertySemantic_U},
    {"s", EPropertySemantic_U},
    {"tx", EPropertySemantic_U},
    {"v", EPropertySemantic_V},
    {"t", EPropertySemantic_V},
    {"ty", EPropertySemantic_V},
    {"red", EPropertySemantic_Red},
    {"r", EPropertySemantic_Red},
    {"green", EPropertySemantic_Green},
    {"g", EPropertySemantic_Green},
    {"blue", EPropertySemantic_Blue},
    {"b", EPropertySemantic_Blue},
    {"alpha", EPropertySemantic_Alpha},
    {"vertex_index", EPropertySemantic_VertexIndex},
    {"vertex_indices", EPropertySemantic_VertexIndex},
    {"material_index", EPropertySemantic_MaterialIndex},
    {"ambient_red", EPropertySemantic_AmbientRed},
    {"ambient_green", EPropertySemantic_AmbientGreen},
    {"ambient_blue", EPropertySemantic_AmbientBlue},
    {"ambient_alpha", EPropertySemantic_AmbientAlpha},
    {"diffuse_red", EPropertySemantic_DiffuseRed},
    {"diffuse_green", EPropertySemantic_DiffuseGreen},
    {"diffuse_blue", EPropertySemantic_DiffuseBlue},
    {"diffuse_alpha", EPropertySemantic_DiffuseAlpha},
    {"specular_red", EPropertySemantic_SpecularRed},
    {"specular_green", EPropertySemantic_SpecularGreen},
    {"specular_blue", EPropertySemantic_SpecularBlue},
    {"specular_alpha", EPropertySemantic_SpecularAlpha},
    {"specular_power", EPropertySemantic_SpecularPower},
    {"opacity", EPropertySemantic_Opacity},
};

// NameOf also reads this table backwards and takes the first entry with the wanted value, so if a
// kind gets a second word, the one meant for messages must come first.
const Named<EElementSemantic> kElementNames[] = {
    {"vertex", EElementSemantic_Vertex},       {"face", EElementSemantic_Face},
    {"tristrips", EElementSemantic_TriStrip},  {"edge", EElementSemantic_Edge},
    {"material", EElementSemantic_Material},
};

} // namespace

std::string NameOf(const Element& element) {
    for (const Named<EElementSemantic>& n : kElementNames) {
        if (n.value == element.mSemantic) {
            return n.name;
        }
    }
    // Reached for EElementSemantic_Invalid, which has no table entry; ParseElement stored the name
    // as written.
    return element.mName;
}

namespace {

// The word at text, up to the next blank, line end or NUL.
const char* EndOfWord(const char* text) {
    while (!IsSpaceOrNewLine(*text)) {
        ++text;
    }
    return text;
}

// Looks up the word at text as a token of the table; on a match the cursor
// moves past it and its separator.
template <typename T, size_t N>
bool LookUpToken(const Named<T> (&table)[N], const char* text, const char** out, T* value) {
    for (const Named<T>& entry : table) {
        // TokenMatch moves the cursor it is given, so each attempt starts from a new copy. The
        // outputs are written on a match only; on a miss the callers set the cursor themselves.
        const char* c = text;
        if (TokenMatch(c, entry.name, static_cast<unsigned int>(std::strlen(entry.name)))) {
            *out = c;
            *value = entry.value;
            return true;
        }
    }
    return false;
}

// Skips the rest of a line whose first word was matched with TokenMatch at
// `token` (length `length`). The match consumed one separator; when that was
// the line end itself, only the line ends that follow are skipped, not the
// next line.
const char* SkipRestOfTokenLine(const char* token, unsigned int length) {
    // For "comment", a line end and then "element vertex 3", this starts at the line end behind
    // "comment", so the element line is still there to be parsed.
    const char* out = token + length;
    SkipLine(out, &out);
    return out;
}


} // namespace

// ---------------------------------------------------------------------------
// Declarations

EDataType Property::ParseDataType(const char* text, const char** out) {
    EDataType type = EDataType_Invalid;
    if (!LookUpToken(kTypeNames, text, out, &type)) {
        DefaultLogger::get()->info("Found unknown data type in PLY file. This is OK");
        *out = text;
    }
    return type;
}

EPropertySemantic Property::ParseSemantic(const char* text, const char** out) {
    EPropertySemantic semantic = EPropertySemantic_Invalid;
    if (!LookUpToken(kPropertyNames, text, out, &semantic)) {
        DefaultLogger::get()->info("Found unknown property semantic in file. This is ok");
        // An unknown name drops the rest of its line, while an unknown data type leaves the cursor
        // where it was.
        SkipLine(text, out);
    }
    return semantic;
}

// Reads "property <type> <name>" or "property list <count type> <item type> <name>". For "property
// list uchar int vertex_index" mCountType becomes EDataType_UChar and mType EDataType_Int. On
// failure the caller's cursor is untouched, but prop may be partly filled.
bool Property::ParseProperty(const char* text, const char** out, Property* prop) {
    const char* c = text;
    if (!SkipSpaces(c, &c) || !TokenMatch(c, "property", 8) || !SkipSpaces(c, &c)) {
        return false;
    }
    if (TokenMatch(c, "list", 4)) {
        prop->mIsList = true;
        prop->mCountType = ParseDataType(c, &c);
        if (prop->mCountType == EDataType_Invalid) {
            return false;
        }
        if (!SkipSpaces(c, &c)) {
            return false;
        }
    }
    prop->mType = ParseDataType(c, &c);
    // An unknown type refuses the property, since the size of its values would not be known; an
    // unknown name is accepted, so that its values can still be stepped over in the body.
    if (prop->mType == EDataType_Invalid || !SkipSpaces(c, &c)) {
        return false;
    }

    // ParseSemantic moves c past the whole line when the name is unknown, so the start of the word
    // is kept for copying it.
    const char* name = c;
    prop->mSemantic = ParseSemantic(c, &c);
    if (prop->mSemantic == EPropertySemantic_Invalid) {
        prop->mName.assign(name, EndOfWord(name));
        DefaultLogger::get()->info("Found unknown semantic in PLY file. This is OK");
    }
    SkipSpacesAndLineEnd(&c);
    *out = c;
    return true;
}

EElementSemantic Element::ParseSemantic(const char* text, const char** out) {
    EElementSemantic semantic = EElementSemantic_Invalid;
    // An unknown element stops right behind its name, not at the line end, because the count that
    // follows is still needed.
    if (!LookUpToken(kElementNames, text, out, &semantic)) {
        *out = EndOfWord(text);
    }
    return semantic;
}

bool Element::ParseElement(const char* text, const char** out, Element* element) {
    const char* c = text;
    if (!SkipSpaces(c, &c) || !TokenMatch(c, "element", 7) || !SkipSpaces(c, &c)) {
        return false;
    }
    const char* name = c;
    element->mSemantic = ParseSemantic(c, &c);
    if (element->mSemantic == EElementSemantic_Invalid) {
        element->mName.assign(name, EndOfWord(name));
    }
    if (!SkipSpaces(c, &c)) {
        return false;
    }
    // A count beyond 32 bits saturates, so the size checks refuse it instead
    // of reading a wrapped-around count.
    uint64_t count = 0;
    while (*c >= '0' && *c <= '9') {
        // The limit is applied after each digit, so the 64-bit product cannot overflow however
        // long the number is. 4294967296 becomes 4294967295.
        count = std::min<uint64_t>(count * 10u + static_cast<uint64_t>(*c - '0'), UINT32_MAX);
        ++c;
    }
    element->mCount = static_cast<unsigned int>(count);
    SkipSpacesAndLineEnd(&c);

    for (;;) {
        DOM::SkipComments(c, &c);
        // A new object for each line: a reused one would carry mIsList from a list over to the
        // next scalar.
        Property prop;
        const char* next = c;
        // The first line that is not a property ends the element. It stays unread, so ParseHeader
        // can try it as the next element or as "end_header".
        if (!Property::ParseProperty(c, &next, &prop)) {
            break;
        }
        element->mProperties.push_back(std::move(prop));
        c = next;
    }
    *out = c;
    return true;
}

// Blanks are skipped even when no comment follows, so the cursor can move although the result is
// false.
bool DOM::SkipComments(const char* text, const char** out) {
    bool skipped = false;
    const char* c = text;
    for (;;) {
        SkipSpaces(c, &c);
        const char* token = c;
        if (!TokenMatch(c, "comment", 7)) {
            break;
        }
        c = SkipRestOfTokenLine(token, 7);
        skipped = true;
    }
    *out = c;
    return skipped;
}

// Collects the elements in file order, which is also the order of their data in the body. On
// success the cursor stands on the first body byte for a binary file, and behind the blanks and
// line ends after the keyword for an ASCII one.
bool DOM::ParseHeader(const char* text, const char** out, bool binary) {
    DefaultLogger::get()->debug("PLY::DOM::ParseHeader() begin");
    const char* c = text;
    for (;;) {
        SkipComments(c, &c);
        Element element;
        const char* next = c;
        // ParseElement also takes the property lines that follow. When it fails, the partly filled
        // element is dropped and c still stands on the same line.
        if (Element::ParseElement(c, &next, &element)) {
            mElements.push_back(std::move(element));
            c = next;
            continue;
        }
        const char* token = c;
        if (TokenMatch(c, "end_header", 10)) {
            // Goes back to the separator that TokenMatch consumed, because the code below has to
            // see which line end it is.
            c = token + 10;
            break;
        }
        // Tested before the line is skipped, so the loop ends at the end of the text.
        if (*c == '\0') {
            mFailure.mReason = "the header ends without \"end_header\"";
            mFailure.mAt = c;
            PLYImporter::LogError(mFailure.mReason);
            return false;
        }
        // Other lines, for example "obj_info", are passed over without an error.
        SkipLine(c, &c);
    }

    // c stands on the separator after "end_header".
    if (*c != '\0') {
        // In ASCII further blanks and line ends mean nothing and can all go. In a binary body a
        // byte such as 0x0A or 0x20 may be data, so only the end of the header line is removed.
        if (!binary) {
            ++c;
            SkipSpacesAndLineEnd(&c);
        } else if (*c == '\r' && c[1] == '\n') {
            c += 2;
        } else if (IsSpace(*c)) {
            // Blanks after the keyword: the body starts after the line end
            // when only blanks stand before it.
            const char* q = c;
            while (IsSpace(*q) || *q == '\r') {
                ++q;
            }
            // With two blanks and a line end behind the keyword, the body starts after that line
            // end. If something else follows the blanks, only the first blank counts as the
            // separator and the rest belongs to the body.
            c = (*q == '\n') ? q + 1 : c + 1;
        } else {
            ++c;
        }
    }
    *out = c;
    DefaultLogger::get()->debug("PLY::DOM::ParseHeader() succeeded");
    return true;
}

} // namespace PLY
} // namespace Vorlix
