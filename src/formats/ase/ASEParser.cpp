// ASE parser: the scanning operations, the top level, the scene block and the
// material and texture-map blocks. Objects are read in ASEParserObjects.cpp,
// meshes in ASEParserMesh.cpp.
#include "formats/ase/ASEParser.h"
#include "formats/ase/ASEImporter.h"

#include "common/ProcessHelper.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include <cstdio>
#include <cstring>

namespace Vorlix {
namespace ASE {

// Covers the spellings with a bare point, which are rebuilt without the point before conversion;
// all else goes straight to fast_atoreal_move. For "5.e3" the mantissa is 1 character, rest ends
// at offset 4 and length is 3, so the buffer gets "5" and "e3" and converts as 5e3. For "5."
// length stays 1 and the buffer is "5".
const char* Parser::ReadFloat(const char* text, float& out) {
    const char* c = text;
    if (*c == '-' || *c == '+') ++c;
    while (IsDigit(*c)) ++c;
    if (c == text || *c != '.' || IsDigit(c[1])) return fast_atoreal_move<float>(text, out);

    // Without the point; the exponent, if any, follows it.
    char buffer[64];
    const size_t mantissa = static_cast<size_t>(c - text);
    size_t length = mantissa;
    const char* rest = c + 1;
    if (*rest == 'e' || *rest == 'E') {
        ++rest;
        if (*rest == '-' || *rest == '+') ++rest;
        while (IsDigit(*rest)) ++rest;
        length = static_cast<size_t>(rest - text) - 1;
    }
    // The buffer needs one byte for the NUL, so a rebuilt number of 64 or more characters is left
    // to the general reader instead.
    if (mantissa == 0 || length >= sizeof buffer) return fast_atoreal_move<float>(text, out);
    std::memcpy(buffer, text, mantissa);
    std::memcpy(buffer + mantissa, c + 1, length - mantissa);
    buffer[length] = '\0';
    fast_atoreal_move<float>(buffer, out);
    // The position is returned in the caller's text, past the point and exponent, and not in the
    // local buffer that was converted.
    return rest;
}

namespace {

// Shortest text of one entry of the counted lists.
constexpr size_t kMinMaterialBytes = 10;    // "*MATERIAL "
// Factor for CheckCount: with 1300 unclaimed bytes of text, at most 100 submaterials may be
// announced.
constexpr size_t kMinSubMaterialBytes = 13; // "*SUBMATERIAL "

} // namespace

// Only x carries the NaN mark, so a test for a target has to be an is-NaN test on x; comparing
// with == fails because NaN is unequal to itself.
BaseNode::BaseNode(Type type)
    : mType(type), mTargetPosition(get_qnan(), 0.f, 0.f), mInheritPosition{true, true, true},
      mInheritRotation{true, true, true}, mInheritScaling{true, true, true}, mProcessed(false) {}

// Post-increment makes the first name of each counter UNNAMED_0. The number is used up even if a
// name from the file replaces the default later, and an object and a material can share a default
// name because they count separately.
std::string Parser::NextUnnamed(uint32_t& counter) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "UNNAMED_%u", counter++);
    return buffer;
}

// Members are initialised in declaration order, and mObjects is declared before mText and mEnd, so
// its size has to come from the parameter and not from those two fields.
Parser::Parser(const char* text, uint32_t defaultFileFormat)
    : mFilePtr(text), mBackgroundColor(get_qnan(), 0.f, 0.f), mAmbientColor(get_qnan(), 0.f, 0.f), mLineNumber(0),
      mFirstFrame(0), mLastFrame(0), mFrameSpeed(30), mTicksPerFrame(1), mLastWasEndLine(false),
      mFileFormat(defaultFileFormat), mObjects(std::strlen(text)), mText(text), mEnd(text + std::strlen(text)) {}

Parser::~Parser() = default;

// ---------------------------------------------------------------------------
// Scanning operations

void Parser::LogWarning(const char* text) {
    if (DefaultLogger::isNullLogger()) return;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "Line %u: %s", mLineNumber, text);
    DefaultLogger::get()->warn(buffer);
}

// The text can hold a *COMMENT string of arbitrary length from the file; snprintf cuts the message
// to the buffer.
void Parser::LogInfo(const char* text) {
    if (DefaultLogger::isNullLogger()) return;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "Line %u: %s", mLineNumber, text);
    DefaultLogger::get()->info(buffer);
}

// Does not test for a null logger as the warnings do: the exception must leave Parse whether or
// not anyone is logging.
void Parser::LogError(const char* text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "Line %u: %s", mLineNumber, text);
    throw DeadlyImportError(buffer);
}

void Parser::UnexpectedEnd(const char* chunk, unsigned int level) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "Encountered unexpected EOL while parsing a %s chunk (Level %u)", chunk,
                  level);
    LogError(buffer);
}

bool Parser::ClaimCount(uint32_t count, size_t minEntryBytes) {
    // The entries of different lists never share text, so all lists
    // together claim no more than the whole text.
    const uint64_t claim = uint64_t(count) * minEntryBytes;
    const uint64_t length = static_cast<uint64_t>(mEnd - mText);
    // Invariant: mClaimed never exceeds length, so the subtraction cannot wrap, and the 64-bit
    // product keeps a huge count from wrapping to a small claim. In a 1000-byte text with 400
    // claimed, 46 entries of 13 bytes (598) pass and 47 (611) are refused. A refusal leaves
    // mClaimed as it was.
    if (claim > length - mClaimed) return false;
    mClaimed += claim;
    return true;
}

// Has to run before the list is resized, so that a count the text cannot back up ends the import
// instead of causing a large allocation.
void Parser::CheckCount(uint32_t count, size_t minEntryBytes, const char* what) {
    if (!ClaimCount(count, minEntryBytes)) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s (%u) is larger than the file can hold", what, count);
        LogError(buffer);
    }
}

// Stops on the token without consuming it, so the calling loop still sees a brace and can keep its
// own depth right.
bool Parser::SkipToNextToken() {
    for (;;) {
        const char c = *mFilePtr;
        if (c == '*' || c == '{' || c == '}') return true;
        if (c == '\0') return false;
        CountLine(c);
        ++mFilePtr;
    }
}

bool Parser::SkipSection() {
    int count = 0;
    for (;;) {
        const char c = *mFilePtr;
        if (c == '{') {
            ++count;
        } else if (c == '}') {
            // A closing brace at count 1 matches the first opening brace. In "{ a { b } c }" the
            // count runs 1, 2, 1, and the block ends at the last brace. The position then moves on
            // to the next token, where the caller's loop resumes.
            if (count == 1) {
                ++mFilePtr;
                SkipToNextToken();
                return true;
            }
            --count;
        } else if (c == '\0') {
            LogWarning("Unable to parse block: Unexpected EOF, closing bracket '}' was expected [#1]");
            return false;
        } else if (c == '\r' || c == '\n') {
            ++mLineNumber;
        }
        ++mFilePtr;
    }
}

// Strings have no escape sequences: the first quotation mark after the opening one ends the text.
// Callers may preset `out` with a fallback, and after a failure they usually resynchronise with
// SkipToNextToken.
bool Parser::ParseString(std::string& out, const char* name) {
    char buffer[256];
    if (!SkipSpaces(&mFilePtr)) {
        std::snprintf(buffer, sizeof buffer, "Unable to parse %s block: Unexpected EOL", name);
        LogWarning(buffer);
        return false;
    }
    if (*mFilePtr != '\"') {
        std::snprintf(buffer, sizeof buffer,
                      "Unable to parse %s block: Strings are expected to be enclosed in double quotation marks", name);
        LogWarning(buffer);
        return false;
    }
    const char* start = mFilePtr + 1;
    // The search has no length limit of its own; it relies on the NUL that ends the text.
    const char* end = std::strchr(start, '\"');
    if (!end) {
        std::snprintf(buffer, sizeof buffer,
                      "Unable to parse %s block: Strings are expected to be enclosed in double quotation marks but "
                      "EOF was reached before a closing quotation mark was encountered",
                      name);
        LogWarning(buffer);
        // The rest of the text belongs to the open string.
        mFilePtr = mEnd;
        // With the position on the final NUL, an enclosing level 1 block ends quietly, while a
        // deeper one throws through UnexpectedEnd.
        return false;
    }
    out.assign(start, end);
    mFilePtr = end + 1;
    return true;
}

// `out` is set on both paths, with 0 standing in for a missing value, so callers pass
// uninitialised variables.
void Parser::ParseLV4MeshLong(uint32_t& out) {
    if (!SkipSpaces(&mFilePtr)) {
        LogWarning("Unable to parse long: unexpected EOL [#1]");
        out = 0;
        ++mLineNumber;
        return;
    }
    out = strtoul10(mFilePtr, &mFilePtr);
}

void Parser::ParseLV4MeshLongTriple(uint32_t out[3]) {
    for (unsigned int i = 0; i < 3; ++i) ParseLV4MeshLong(out[i]);
}

// The index comes first in the text: "7 1 2 3" gives index 7 and the triple 1, 2, 3. The two reads
// cannot be swapped.
void Parser::ParseLV4MeshLongTriple(uint32_t out[3], uint32_t& index) {
    ParseLV4MeshLong(index);
    ParseLV4MeshLongTriple(out);
}

// Same contract as ParseLV4MeshLong: a missing number gives 0 and a warning, not an error, so a
// short line does not stop the import.
void Parser::ParseLV4MeshFloat(float& out) {
    if (!SkipSpaces(&mFilePtr)) {
        LogWarning("Unable to parse float: unexpected EOL [#1]");
        out = 0.f;
        ++mLineNumber;
        return;
    }
    mFilePtr = ReadFloat(mFilePtr, out);
}

void Parser::ParseLV4MeshFloatTriple(float out[3]) {
    for (unsigned int i = 0; i < 3; ++i) ParseLV4MeshFloat(out[i]);
}

void Parser::ParseLV4MeshFloatTriple(float out[3], uint32_t& index) {
    ParseLV4MeshLong(index);
    ParseLV4MeshFloatTriple(out);
}

// ---------------------------------------------------------------------------
// Top level

void Parser::Parse() {
    // Brace depth of the top level, then one entry per open GROUP. Groups are
    // top-level scans of their own that end at their closing brace; keeping
    // them on this stack instead of recursing lets them nest to any depth.
    std::vector<int> depths(1, 0);
    for (;;) {
        if (*mFilePtr == '*') {
            mLastWasEndLine = false;
            ++mFilePtr;
            if (Keyword("3DSMAX_ASCIIEXPORT", 18)) {
                uint32_t version = 0;
                ParseLV4MeshLong(version);
                if (version > 200) {
                    LogWarning("Unknown file format version: *3DSMAX_ASCIIEXPORT should\t\t\t\t\t\t\t   be <= 200");
                }
                // A missing or zero version keeps the default passed to the constructor. The value
                // matters later, when soft-skin blocks are accepted only below 200.
                if (version) mFileFormat = version;
                continue;
            }
            if (Keyword("SCENE", 5)) {
                ParseSceneBlock();
                continue;
            }
            // The new entry starts at 0 because the group's opening brace has not been read yet.
            // That brace raises it to 1, inner braces go above 1, and the closing brace met at 1
            // pops the entry. Keywords inside a group therefore pass through the same tests as
            // those outside.
            if (Keyword("GROUP", 5)) {
                // The group's name is scanned as text.
                depths.push_back(0);
                continue;
            }
            if (Keyword("MATERIAL_LIST", 13)) {
                ParseMaterialList();
                continue;
            }
            if (Keyword("GEOMOBJECT", 10)) {
                ReadObject(mMeshes);
                continue;
            }
            if (Keyword("HELPEROBJECT", 12)) {
                ReadObject(mDummies);
                continue;
            }
            if (Keyword("LIGHTOBJECT", 11)) {
                ReadObject(mLights);
                continue;
            }
            if (Keyword("CAMERAOBJECT", 12)) {
                ReadObject(mCameras);
                continue;
            }
            if (Keyword("COMMENT", 7)) {
                // Stays in place if the string cannot be read, since ParseString leaves its output
                // unchanged on failure.
                std::string text = "<unknown>";
                ParseString(text, "*COMMENT");
                LogInfo(("Comment: " + text).c_str());
                continue;
            }
            // Tested against the version known at this point of the text, so the version line has
            // to come earlier to have an effect. From 200 on, the keyword is passed over as plain
            // text.
            if (mFileFormat < 200 && Keyword("MESH_SOFTSKINVERTS", 18)) {
                ParseSoftSkin();
                continue;
            }
            // After an unknown keyword the next character is stepped over, which must not happen
            // at the NUL or the scan would run past the text.
            if (*mFilePtr == '\0') return;
            CountLine(*mFilePtr);
            ++mFilePtr;
            continue;
        }
        const char c = *mFilePtr;
        if (c == '{') {
            ++depths.back();
        } else if (c == '}') {
            // The size test keeps the bottom entry on the stack, so depths.back() stays valid; a
            // closing brace outside all groups ends nothing.
            if (depths.size() > 1 && depths.back() == 1) {
                depths.pop_back();
                ++mFilePtr;
                SkipToNextToken();
                continue;
            }
            --depths.back();
        } else if (c == '\0') {
            // Running out of text is the normal end, even with groups still open.
            return;
        }
        CountLine(c);
        ++mFilePtr;
    }
}

void Parser::ParseSceneBlock() {
    // The handler returns true once it has consumed a keyword and its values; on false, ScanBlock
    // treats what follows as ordinary text. As a level 1 block, it may end with the text without
    // an error.
    ScanBlock(1, "SCENE", [this]() {
        float v[3];
        if (Keyword("SCENE_BACKGROUND_STATIC", 23)) {
            ParseLV4MeshFloatTriple(v);
            // Numbers missing from the line are read as 0, so the red component is no longer NaN
            // and the colour counts as given.
            mBackgroundColor = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("SCENE_AMBIENT_STATIC", 20)) {
            ParseLV4MeshFloatTriple(v);
            mAmbientColor = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("SCENE_FIRSTFRAME", 16)) {
            ParseLV4MeshLong(mFirstFrame);
            return true;
        }
        if (Keyword("SCENE_LASTFRAME", 15)) {
            ParseLV4MeshLong(mLastFrame);
            return true;
        }
        if (Keyword("SCENE_FRAMESPEED", 16)) {
            ParseLV4MeshLong(mFrameSpeed);
            return true;
        }
        if (Keyword("SCENE_TICKSPERFRAME", 19)) {
            ParseLV4MeshLong(mTicksPerFrame);
            return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Materials

void Parser::ParseMaterialList() {
    // Several lists append to one another.
    const size_t base = mMaterials.size();
    // Belongs to this list alone: indices in the file start at 0 for each list and are shifted by
    // base. Until MATERIAL_COUNT has been read it is 0, and material blocks are dropped.
    uint32_t count = 0;
    ScanBlock(1, "MATERIAL_LIST", [&]() {
        if (Keyword("MATERIAL_COUNT", 14)) {
            ParseLV4MeshLong(count);
            CheckCount(count, kMinMaterialBytes, "*MATERIAL_COUNT");
            // NewMaterial runs once and its result is copied into each added slot, so these share
            // one default name until MATERIAL_NAME replaces it.
            mMaterials.resize(base + count, NewMaterial());
            return true;
        }
        if (Keyword("MATERIAL", 8)) {
            uint32_t index = 0;
            ParseLV4MeshLong(index);
            if (index >= count) {
                LogWarning("Out of range: material index is too large");
                // An index past the end is redirected to the last slot: with count 3, index 7
                // becomes 2. With count 0 the subtraction wraps, but the branch below then never
                // uses the index.
                index = count - 1;
            }
            if (count == 0) {
                // No entry to fill: the block is read and dropped.
                Material dropped;
                ParseMaterial(dropped, 0);
            } else {
                // The reference stays valid during the call because ParseMaterial resizes only
                // submaterial lists, never mMaterials.
                ParseMaterial(mMaterials[base + index], 0);
            }
            return true;
        }
        return false;
    });
}

void Parser::ParseMaterial(Material& material, unsigned int depth) {
    // Each nesting level is a recursive call, so the limit bounds stack use. Top-level materials
    // have depth 0, and a depth equal to the limit is still accepted.
    if (depth > Limits::kMaxMaterialDepth) LogError("*SUBMATERIAL blocks are nested too deeply");
    uint32_t subCount = 0;
    ScanBlock(2, "*MATERIAL", [&]() {
        float v[3];
        if (Keyword("MATERIAL_NAME", 13)) {
            if (!ParseString(material.mName, "*MATERIAL_NAME")) SkipToNextToken();
            return true;
        }
        if (Keyword("MATERIAL_AMBIENT", 16)) {
            ParseLV4MeshFloatTriple(v);
            material.mAmbient = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("MATERIAL_DIFFUSE", 16)) {
            ParseLV4MeshFloatTriple(v);
            material.mDiffuse = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("MATERIAL_SPECULAR", 17)) {
            ParseLV4MeshFloatTriple(v);
            material.mSpecular = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("MATERIAL_SHADING", 16)) {
            // The shading names are plain words without a leading '*', so they are matched
            // directly after the keyword and not by the block scan.
            if (Keyword("Blinn", 5)) {
                material.mShading = D3DS::ShadeType_Blinn;
            } else if (Keyword("Phong", 5)) {
                material.mShading = D3DS::ShadeType_Phong;
            } else if (Keyword("Flat", 4)) {
                material.mShading = D3DS::ShadeType_Flat;
            } else if (Keyword("Wire", 4)) {
                material.mShading = D3DS::ShadeType_Wire;
            } else {
                // Any other word falls back to Gouraud and is skipped, since no keyword test
                // consumed it.
                material.mShading = D3DS::ShadeType_Gouraud;
                SkipToNextToken();
            }
            return true;
        }
        if (Keyword("MATERIAL_TRANSPARENCY", 21)) {
            ParseLV4MeshFloat(v[0]);
            // The file gives transparency and the material stores opacity: 0.25 becomes 0.75.
            material.mOpacity = 1.f - v[0];
            return true;
        }
        if (Keyword("MATERIAL_SELFILLUM", 18)) {
            ParseLV4MeshFloat(v[0]);
            material.mEmissive = vxColor3D(v[0], v[0], v[0]);
            return true;
        }
        // Keyword also requires the separator after the name, so this test does not catch
        // MATERIAL_SHINESTRENGTH, which is tested further down.
        if (Keyword("MATERIAL_SHINE", 14)) {
            ParseLV4MeshFloat(v[0]);
            material.mShininess = 15.f * v[0];
            return true;
        }
        if (Keyword("MATERIAL_TWOSIDED", 17)) {
            material.mTwoSided = true;
            return true;
        }
        if (Keyword("MATERIAL_SHINESTRENGTH", 22)) {
            ParseLV4MeshFloat(material.mShininessStrength);
            return true;
        }
        if (Keyword("MAP_DIFFUSE", 11)) {
            ParseMap(material.mDiffuseMap);
            return true;
        }
        if (Keyword("MAP_AMBIENT", 11)) {
            ParseMap(material.mAmbientMap);
            return true;
        }
        if (Keyword("MAP_SPECULAR", 12)) {
            ParseMap(material.mSpecularMap);
            return true;
        }
        if (Keyword("MAP_OPACITY", 11)) {
            ParseMap(material.mOpacityMap);
            return true;
        }
        if (Keyword("MAP_SELFILLUM", 13)) {
            ParseMap(material.mEmissiveMap);
            return true;
        }
        if (Keyword("MAP_BUMP", 8)) {
            ParseMap(material.mBumpMap);
            return true;
        }
        if (Keyword("MAP_SHINESTRENGTH", 17)) {
            ParseMap(material.mShininessMap);
            return true;
        }
        if (Keyword("NUMSUBMTLS", 10)) {
            ParseLV4MeshLong(subCount);
            CheckCount(subCount, kMinSubMaterialBytes, "*NUMSUBMTLS");
            // As in the material list, the slots are copies of one default material, and the count
            // has to precede the SUBMATERIAL blocks that fill them.
            material.mSubMaterials.resize(subCount, NewMaterial());
            return true;
        }
        if (Keyword("SUBMATERIAL", 11)) {
            uint32_t index = 0;
            ParseLV4MeshLong(index);
            if (index >= subCount) {
                LogWarning("Out of range: submaterial index is too large");
                index = subCount - 1;
            }
            if (subCount == 0) {
                Material dropped;
                // The block is still parsed, nested blocks included, so that the position ends
                // behind its closing brace.
                ParseMaterial(dropped, depth + 1);
            } else {
                ParseMaterial(material.mSubMaterials[index], depth + 1);
            }
            return true;
        }
        return false;
    });
}

void Parser::ParseMap(D3DS::Texture& texture) {
    // Cleared by an unsupported MAP_CLASS. It affects only BITMAP lines that come after the class;
    // offsets, tiling, angle and amount are stored either way.
    bool accept = true;
    ScanBlock(3, "*MAP_XXXXXX", [&]() {
        if (Keyword("MAP_CLASS", 9)) {
            std::string mapClass;
            if (!ParseString(mapClass, "*MAP_CLASS")) SkipToNextToken();
            // If the string could not be read, mapClass is empty and the map is rejected like an
            // unknown type.
            if (mapClass != "Bitmap" && mapClass != "Normal Bump") {
                ASEImporter::LogWarn("Skipping unknown map type: ", mapClass);
                accept = false;
            }
            return true;
        }
        if (accept && Keyword("BITMAP", 6)) {
            std::string name;
            if (!ParseString(name, "*BITMAP")) {
                SkipToNextToken();
                return true;
            }
            // "None" stands for no image, so the texture keeps the file name it had before.
            if (name == "None") {
                ASEImporter::LogWarn("Skipping invalid map entry");
            } else {
                texture.mFileName = name;
            }
            return true;
        }
        if (Keyword("UVW_U_OFFSET", 12)) {
            ParseLV4MeshFloat(texture.mOffsetU);
            return true;
        }
        if (Keyword("UVW_V_OFFSET", 12)) {
            ParseLV4MeshFloat(texture.mOffsetV);
            return true;
        }
        if (Keyword("UVW_U_TILING", 12)) {
            ParseLV4MeshFloat(texture.mScaleU);
            return true;
        }
        if (Keyword("UVW_V_TILING", 12)) {
            ParseLV4MeshFloat(texture.mScaleV);
            return true;
        }
        if (Keyword("UVW_ANGLE", 9)) {
            ParseLV4MeshFloat(texture.mRotation);
            return true;
        }
        if (Keyword("MAP_AMOUNT", 10)) {
            ParseLV4MeshFloat(texture.mBlendFactor);
            return true;
        }
        // At this level ScanBlock goes on to test the current character for braces, so unknown
        // nested blocks are balanced by its depth count and cannot end the map early.
        return false;
    });
}

} // namespace ASE
} // namespace Vorlix
