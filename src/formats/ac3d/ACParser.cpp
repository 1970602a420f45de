// AC3D reader: the line stepping and the grammar of MATERIAL lines and OBJECT
// sections, read in place from the NUL-terminated text.
//
// Problems inside the data are logged and reading goes on with what was read.
// Announced counts only size the storage as far as the rest of the text can
// back them, and nested sections are read with an explicit stack.
#include "formats/ac3d/AC3DImporter.h"

#include "common/AsciiCase.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

constexpr size_t kNoObject = std::numeric_limits<size_t>::max();

// The shortest text of one entry of a list: a vertex, surface or reference
// line is at least a character and a line end.
constexpr size_t kMinLineBytes = 2;

// Room for `announced` entries in an empty list, but no more than `remaining`
// bytes can hold and no more than Limits::kMaxAnnouncedReserve. A list that
// already holds entries (a second count in the same place) grows as it is read.
template <typename T>
void ReserveAnnounced(std::vector<T>& list, uint64_t announced, size_t remaining, size_t minBytes) {
    if (!list.empty()) return;
    const uint64_t fit = remaining / minBytes + 1;
    list.reserve(static_cast<size_t>(std::min({announced, fit, Limits::kMaxAnnouncedReserve})));
}

// Gives back the room a count promised and the data did not fill. Growth
// alone never leaves more than twice the size, so this copies a list at most
// once after its reservation.
template <typename T>
void TrimUnused(std::vector<T>& list) {
    if (list.capacity() > 2 * list.size() + 16) list.shrink_to_fit();
}

// A keyword inside a MATERIAL line: its characters, then a blank or a tab.
bool MatchMaterialKeyword(const char*& c, const char* keyword) {
    const size_t len = std::strlen(keyword);
    if (std::strncmp(c, keyword, len) != 0 || (c[len] != ' ' && c[len] != '\t')) return false;
    c += len + 1;
    return true;
}

// The keyword alone on its line: it stands right before a line end.
bool KeywordEndsLine(const char* c, const char* keyword) {
    const size_t len = std::strlen(keyword);
    return std::strncmp(c, keyword, len) == 0 && IsLineEnd(c[len]);
}

// A SURF value: "0x" and hexadecimal digits, '0' and octal digits, or decimal digits.
uint32_t ReadSurfaceFlags(const char*& c) {
    if (c[0] == '0' && c[1] == 'x') {
        c += 2;
        return strtoul16(c, &c);
    }
    if (c[0] == '0') {
        uint32_t value = 0;
        ++c;
        while (*c >= '0' && *c <= '7') {
            value = (value << 3u) + static_cast<uint32_t>(*c - '0');
            ++c;
        }
        return value;
    }
    return strtoul10(c, &c);
}

} // namespace

size_t AC3DImporter::RemainingBytes() const {
    return static_cast<size_t>(mEnd - mCursor);
}

bool AC3DImporter::GetNextLine() {
    if (mHeld) {
        mHeld = false;
        mCursor = mLineStart;
        return mLineOk;
    }
    const char* c = mCursor;
    while (*c != '\0' && *c != '\n' && *c != '\r') ++c;
    while (*c == '\n' || *c == '\r') ++c;
    while (*c == ' ' || *c == '\t') ++c;
    mCursor = mLineStart = c;
    mLineOk = !IsLineEnd(*c);
    return mLineOk;
}

void AC3DImporter::HoldLine() {
    mHeld = mLineOk;
}

void AC3DImporter::ReadFloats(float* out, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        SkipSpaces(&mCursor);
        if (IsLineEnd(*mCursor)) {
            AC3DImporter::LogError("Unexpected EOF/EOL");
            continue;
        }
        mCursor = fast_atoreal_move<float>(mCursor, out[i], true);
    }
}

std::string AC3DImporter::ReadString() {
    SkipSpaces(&mCursor);
    // The first byte opens the string, whatever it is, unless the line ends.
    if (!IsLineEnd(*mCursor)) {
        const char* start = ++mCursor;
        while (!IsLineEnd(*mCursor)) {
            if (*mCursor == '"') {
                std::string value(start, mCursor);
                ++mCursor;
                return value;
            }
            ++mCursor;
        }
    }
    AC3DImporter::LogError("Unexpected EOF/EOL in string");
    return "ERROR";
}

uint32_t AC3DImporter::ReadUnsigned() {
    SkipSpaces(&mCursor);
    return strtoul10(mCursor, &mCursor);
}

void AC3DImporter::ReadMaterialLine() {
    mMaterials.emplace_back();
    const size_t index = mMaterials.size() - 1;

    SkipSpaces(&mCursor);
    if (IsLineEnd(*mCursor)) {
        AC3DImporter::LogError("Unexpected EOF/EOL");
        return;
    }
    if (*mCursor == '"') {
        const char* start = ++mCursor;
        while (!IsLineEnd(*mCursor) && *mCursor != '"') ++mCursor;
        if (*mCursor != '"') {
            AC3DImporter::LogError("Unexpected EOF/EOL in string");
            mMaterials[index].mName = "ERROR";
            return;
        }
        mMaterials[index].mName.assign(start, mCursor);
        ++mCursor;
    }

    Material& m = mMaterials[index];
    struct Field {
        const char* keyword;
        unsigned int count;
        const char* missing;
    };
    static const Field kFields[] = {
        {"rgb", 3, "Unexpexted token. rgb was expected."},
        {"amb", 3, "Unexpexted token. amb was expected."},
        {"emis", 3, "Unexpexted token. emis was expected."},
        {"spec", 3, "Unexpexted token. spec was expected."},
        {"shi", 1, "Unexpexted token. shi was expected."},
        {"trans", 1, "Unexpexted token. trans was expected."},
    };
    vxColor3D* colors[] = {&m.mDiffuse, &m.mAmbient, &m.mEmissive, &m.mSpecular};
    for (unsigned int f = 0; f < 6; ++f) {
        SkipSpaces(&mCursor);
        if (IsLineEnd(*mCursor)) {
            AC3DImporter::LogError("Unexpected EOF/EOL");
            return;
        }
        if (!MatchMaterialKeyword(mCursor, kFields[f].keyword)) {
            AC3DImporter::LogError(kFields[f].missing);
            return;
        }
        if (f < 4) {
            float v[3] = {colors[f]->r, colors[f]->g, colors[f]->b};
            ReadFloats(v, 3);
            *colors[f] = vxColor3D(v[0], v[1], v[2]);
        } else {
            ReadFloats(f == 4 ? &m.mShininess : &m.mTransparency, 1);
        }
    }
}

size_t AC3DImporter::StartObject() {
    if (!mHeld) return kNoObject;
    const char* c = mLineStart;
    if (!TokenMatch(c, "OBJECT", 6)) return kNoObject;
    mHeld = false;
    SkipSpaces(&c);
    ++mNumObjects;

    Object object;
    // The kind is given by the first five characters of the word.
    char kind[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 5 && c[i] != '\0'; ++i) kind[i] = Ascii::ToLower(c[i]);
    if (std::strcmp(kind, "light") == 0) {
        object.mKind = Object::Light;
    } else if (std::strcmp(kind, "group") == 0) {
        object.mKind = Object::Group;
    } else if (std::strcmp(kind, "world") == 0) {
        object.mKind = Object::World;
    } else {
        object.mKind = Object::Poly;
    }
    mCursor = c;

    if (object.mKind == Object::Light) {
        std::unique_ptr<vxLight> light(new vxLight());
        light->mType = vxLightSource_POINT;
        light->mColorDiffuse = light->mColorSpecular = vxColor3D(1.f, 1.f, 1.f);
        light->mColorAmbient = vxColor3D(0.f, 0.f, 0.f);
        light->mAttenuationConstant = 1.f;
        light->mAttenuationLinear = 1.f;
        light->mAttenuationQuadratic = 0.f;
        light->mAngleInnerCone = light->mAngleOuterCone = 6.2831855f;
        object.mName = "ACLight_" + std::to_string(mLights.size());
        light->mName.Set(object.mName);
        object.mLightIndex = static_cast<long>(mLights.size());
        mLights.push_back(std::move(light));
        AC3DImporter::LogDebug("Light source encountered");
    }

    mObjects.push_back(std::move(object));
    return mObjects.size() - 1;
}

void AC3DImporter::LoadObjectSection(std::vector<size_t>& list) {
    const size_t first = StartObject();
    if (first == kNoObject) return;
    list.push_back(first);

    // Open sections and how many of their children are still to come.
    struct OpenSection {
        size_t object;
        uint32_t kidsLeft;
    };
    std::vector<OpenSection> open;
    open.push_back({first, ReadObjectBody(first)});

    while (!open.empty()) {
        OpenSection& section = open.back();
        if (section.kidsLeft == 0) {
            open.pop_back();
            continue;
        }
        --section.kidsLeft;
        const size_t parent = section.object;
        const size_t child = StartObject();
        if (child == kNoObject) {
            // A child that is no OBJECT line ends the list of children.
            section.kidsLeft = 0;
            continue;
        }
        mObjects[parent].mChildren.push_back(child);
        const uint32_t kids = ReadObjectBody(child);
        open.push_back({child, kids});
    }
}

uint32_t AC3DImporter::ReadObjectBody(size_t index) {
    Object& object = mObjects[index];
    for (;;) {
        if (!GetNextLine()) {
            AC3DImporter::LogError("Unexpected EOF: 'kids' line was expected");
            return 0;
        }
        const char* c = mCursor;

        if (TokenMatch(c, "kids", 4)) {
            mCursor = c;
            const uint32_t kids = ReadUnsigned();
            // The children start on the next line; it stays current for them
            // or, when there are none, for the caller.
            GetNextLine();
            HoldLine();
            // No room is made for the children: the lists of all open sections
            // live at once, so counts that lie would add up over the nesting.
            return kids;
        }
        if (TokenMatch(c, "name", 4)) {
            mCursor = c;
            object.mName = ReadString();
            if (object.mLightIndex >= 0 && object.mName.size() < VX_MAXLEN) {
                mLights[static_cast<size_t>(object.mLightIndex)]->mName.Set(object.mName);
            }
        } else if (TokenMatch(c, "texture", 7)) {
            mCursor = c;
            object.mTextureName = ReadString();
        } else if (KeywordEndsLine(c, "texrep") || KeywordEndsLine(c, "texoff") || KeywordEndsLine(c, "rot") ||
                   KeywordEndsLine(c, "loc")) {
            AC3DImporter::LogError("Unexpected EOF/EOL");
        } else if (TokenMatch(c, "texrep", 6)) {
            mCursor = c;
            float v[2] = {object.mTextureRepeat.x, object.mTextureRepeat.y};
            ReadFloats(v, 2);
            object.mTextureRepeat = (v[0] == 0.f || v[1] == 0.f) ? vxVector2D(1.f, 1.f) : vxVector2D(v[0], v[1]);
        } else if (TokenMatch(c, "texoff", 6)) {
            mCursor = c;
            float v[2] = {object.mTextureOffset.x, object.mTextureOffset.y};
            ReadFloats(v, 2);
            object.mTextureOffset = vxVector2D(v[0], v[1]);
        } else if (TokenMatch(c, "rot", 3)) {
            mCursor = c;
            vxMatrix3x3& r = object.mRotation;
            float v[9] = {r.a1, r.a2, r.a3, r.b1, r.b2, r.b3, r.c1, r.c2, r.c3};
            ReadFloats(v, 9);
            r = vxMatrix3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        } else if (TokenMatch(c, "loc", 3)) {
            mCursor = c;
            float v[3] = {object.mLocation.x, object.mLocation.y, object.mLocation.z};
            ReadFloats(v, 3);
            object.mLocation = vxVector3D(v[0], v[1], v[2]);
        } else if (TokenMatch(c, "subdiv", 6)) {
            mCursor = c;
            object.mSubdivisionLevels = ReadUnsigned();
        } else if (KeywordEndsLine(c, "crease") || TokenMatch(c, "crease", 6)) {
            // Exporters also write the keyword without its angle (c has moved
            // only when the keyword had a blank after it).
            if (c != mCursor && SkipSpaces(&c)) {
                mCursor = fast_atoreal_move<float>(c, object.mCrease, true);
            } else {
                AC3DImporter::LogWarn("crease without an angle; using ", Object::kDefaultCrease, " degrees");
                object.mCrease = Object::kDefaultCrease;
            }
        } else if (TokenMatch(c, "numvert", 7)) {
            mCursor = c;
            ReadVertices(object);
        } else if (TokenMatch(c, "numsurf", 7)) {
            mCursor = c;
            ReadSurfaces(object);
        }
    }
}

void AC3DImporter::ReadVertices(Object& object) {
    const uint32_t count = ReadUnsigned();
    ReserveAnnounced(object.mVertices, count, RemainingBytes(), kMinLineBytes);
    for (uint32_t i = 0; i < count; ++i) {
        if (!GetNextLine()) {
            AC3DImporter::LogError("Unexpected EOF: not all vertices have been parsed yet");
            break;
        }
        const char first = *mCursor;
        if (!IsDigit(first) && first != '-' && first != '+') {
            AC3DImporter::LogError("Unexpected token: not all vertices have been parsed yet");
            HoldLine();
            break;
        }
        float v[3] = {0.f, 0.f, 0.f};
        ReadFloats(v, 3);
        object.mVertices.emplace_back(v[0], v[1], v[2]);
    }
    TrimUnused(object.mVertices);
}

void AC3DImporter::ReadSurfaces(Object& object) {
    const uint32_t count = ReadUnsigned();
    ReserveAnnounced(object.mSurfaces, count, RemainingBytes(), kMinLineBytes);

    // Files without SURF lines: each "refs" list starts a surface of its own.
    bool workaround = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Where reading stands: a surface that moves nothing on would be
        // followed by the same empty surface for the rest of the count.
        const char* const before = mHeld ? mLineStart : mCursor;
        const bool heldBefore = mHeld;

        GetNextLine();
        const char* c = mCursor;
        bool givenBack = false;
        if (TokenMatch(c, "SURF", 4)) {
            mCursor = c;
        } else {
            if (!workaround) {
                AC3DImporter::LogWarn("SURF token was expected");
                DefaultLogger::get()->debug("Continuing with Quick3D Workaround enabled");
            }
            workaround = true;
            HoldLine();
            givenBack = true;
        }

        object.mSurfaces.emplace_back();
        Surface& surface = object.mSurfaces.back();
        if (!givenBack) {
            SkipSpaces(&mCursor);
            surface.mFlags = ReadSurfaceFlags(mCursor);
        }

        for (;;) {
            if (!GetNextLine()) {
                AC3DImporter::LogError("Unexpected EOF: surface is incomplete");
                break;
            }
            c = mCursor;
            if (TokenMatch(c, "mat", 3)) {
                mCursor = c;
                surface.mMaterialIndex = ReadUnsigned();
            } else if (TokenMatch(c, "refs", 4)) {
                if (workaround && !surface.mReferences.empty()) {
                    HoldLine();
                    break;
                }
                mCursor = c;
                ReadReferences(object, surface);
            } else {
                HoldLine();
                break;
            }
        }

        const char* const after = mHeld ? mLineStart : mCursor;
        if (after == before && mHeld == heldBefore) {
            AC3DImporter::LogError(*after == '\0' ? "Unexpected EOF: not all surfaces have been parsed yet"
                                                 : "Unexpected token: not all surfaces have been parsed yet");
            break;
        }
    }
    TrimUnused(object.mSurfaces);
}

void AC3DImporter::ReadReferences(Object& object, Surface& surface) {
    SkipSpaces(&mCursor);
    if (!IsDigit(*mCursor)) return;  // no count
    const uint32_t count = strtoul10(mCursor, &mCursor);

    ReserveAnnounced(surface.mReferences, count, RemainingBytes(), kMinLineBytes);
    const uint32_t room = std::numeric_limits<uint32_t>::max() - object.mReferenceCount;
    object.mReferenceCount += std::min(count, room);

    for (uint32_t i = 0; i < count; ++i) {
        if (!GetNextLine()) {
            AC3DImporter::LogError("Unexpected EOF: surface references are incomplete");
            break;
        }
        surface.mReferences.emplace_back();
        Reference& ref = surface.mReferences.back();
        ref.mVertex = strtoul10(mCursor, &mCursor);
        SkipSpaces(&mCursor);
        if (IsLineEnd(*mCursor)) {
            AC3DImporter::LogError("Unexpected EOF/EOL");
            continue;
        }
        float uv[2] = {0.f, 0.f};
        ReadFloats(uv, 2);
        ref.mUV = vxVector2D(uv[0], uv[1]);
    }
    TrimUnused(surface.mReferences);
}

} // namespace Vorlix
