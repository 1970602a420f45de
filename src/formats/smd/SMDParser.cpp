// Text parser of the SMD reader: keywords, sections and data lines into the
// face, bone and texture records.
#include "formats/smd/SMDImporter.h"

#include "common/AsciiCase.h"

#include "common/fast_atof.h"
#include "common/ParsingUtils.h"

#include <vorlix/DefaultLogger.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vorlix {

namespace {

/** Characters up to the next CR, LF or NUL. */
inline size_t RestOfLine(const char* in) {
    // Stops at the terminating NUL as well, so a last line without a line end is measured
    // correctly.
    return std::strcspn(in, "\r\n");
}

} // namespace

void SMDImporter::LogErrorNoThrow(const char* message) {
    LogError("Line ", static_cast<int>(mLineNumber), ": ", message);
}

void SMDImporter::LogWarning(const char* message) {
    LogWarn("Line ", static_cast<int>(mLineNumber), ": ", message);
}

// Names that differ only in case share an entry, and the list keeps the spelling met first: after
// "Wall.bmp", the name "WALL.BMP" returns the same index. Indices are never reassigned, so faces
// can store them at once.
uint32_t SMDImporter::GetTextureIndex(const std::string& name) {
    const std::string key = Ascii::ToLower(name);
    const auto found = mTextureIndex.find(key);
    if (found != mTextureIndex.end()) return found->second;
    const uint32_t index = static_cast<uint32_t>(mTextures.size());
    mTextures.push_back(name);
    mTextureIndex.emplace(std::move(key), index);
    return index;
}

// ---------------------------------------------------------------------------
// Numbers

bool SMDImporter::ParseUnsignedInt(const char* in, const char** out, uint32_t& value) {
    // Spaces are skipped on a copy, so that a failed read can hand back the original position. In
    // that case value is not written either, and the caller's default survives.
    const char* at = in;
    if (!SkipSpaces(&at)) {
        *out = in;
        return false;
    }
    value = strtoul10(at, out);
    return true;
}

bool SMDImporter::ParseSignedInt(const char* in, const char** out, int& value) {
    const char* at = in;
    if (!SkipSpaces(&at)) {
        *out = in;
        return false;
    }
    value = strtol10(at, out);
    return true;
}

bool SMDImporter::ParseFloat(const char* in, const char** out, float& value) {
    const char* at = in;
    if (!SkipSpaces(&at)) {
        *out = in;
        return false;
    }
    *out = fast_atoreal_move<float>(at, value, true);
    return true;
}

// ---------------------------------------------------------------------------
// Top level

void SMDImporter::ParseFile() {
    // One cursor runs through the whole text. Each section reader takes it by value and stores
    // back where it stopped, and the loop looks for the next keyword from there.
    const char* sz = mText;
    for (;;) {
        ++mLineNumber;
        if (!SkipSpacesAndLineEnd(&sz)) break;

        if (TokenMatch(sz, "version", 7)) {
            // A version line without a number ends the text.
            if (IsLineEnd(sz[-1]) || !SkipSpaces(&sz)) break;
            // Another version is only a warning, and the rest is parsed by the same rules.
            if (strtoul10(sz, &sz) != 1) {
                LogWarn("SMD.version is not 1. This file format is not known. Continuing happily ...");
            }
            continue;
        }
        if (TokenMatch(sz, "nodes", 5)) {
            ParseNodesSection(sz, &sz);
            continue;
        }
        if (TokenMatch(sz, "triangles", 9)) {
            ParseTrianglesSection(sz, &sz);
            continue;
        }
        if (TokenMatch(sz, "vertexanimation", 15)) {
            // The flag counts for the whole file: once this section appears, no mesh gets texture
            // coordinates, including those from a triangles section.
            mHasUVs = false;
            ParseVASection(sz, &sz);
            continue;
        }
        if (TokenMatch(sz, "skeleton", 8)) {
            ParseSkeletonSection(sz, &sz);
            continue;
        }
        // Lines that start with no known keyword are skipped, which also covers whatever a section
        // reader left behind after stopping early.
        SkipLine(sz, &sz);
        ++mLineNumber;
    }
}

// ---------------------------------------------------------------------------
// nodes

void SMDImporter::ParseNodesSection(const char* in, const char** out) {
    for (;;) {
        if (TokenMatchI(in, "end", 3)) {
            ++mLineNumber;
            SkipSpacesAndLineEnd(&in);
            break;
        }
        if (*in == '\0') break;
        ParseNodeInfo(in, &in);
    }
    *out = in;
}

// A line holds an index, a name and a parent index, as in 0 "root" -1. Whatever goes wrong, the
// rest of the line is skipped, so the next call starts on a fresh line.
void SMDImporter::ParseNodeInfo(const char* in, const char** out) {
    ++mLineNumber;
    SkipSpacesAndLineEnd(&in);

    uint32_t index = 0;
    bool ok = ParseUnsignedInt(in, &in, index);
    ok = ok && SkipSpaces(&in);
    if (!ok) {
        LogErrorNoThrow("Unexpected EOF/EOL while parsing bone index");
    } else if (index >= mNumLines) {
        // Only a bone of every line could be backed by the file.
        LogErrorNoThrow("Bone index in nodes section is out of range");
    } else {
        // Bones may come in any order. Index 5 as the first entry creates bones 0 to 5, and 0 to 4
        // stay unnamed until their own lines arrive. The check above keeps one huge index from
        // forcing a huge allocation.
        if (index >= mBones.size()) mBones.resize(static_cast<size_t>(index) + 1);
        // Taken after the resize, which may move the whole list.
        SMD::Bone& bone = mBones[index];

        const bool quoted = *in == '"';
        if (quoted) {
            ++in;
        } else {
            LogWarning("Bone name is expcted to be enclosed in double quotation marks. ");
        }
        const char* start = in;
        while (!IsSpaceOrNewLine(*in) && !(quoted && *in == '"')) ++in;
        bone.mName.assign(start, static_cast<size_t>(in - start));
        if (quoted && *in == '"') ++in;

        int parent = 0;
        if (ParseSignedInt(in, &in, parent)) {
            // The cast turns -1 into 0xffffffff, which is kNoBone. Other values are stored
            // unchecked, so a parent index may lie outside the list.
            bone.mParent = static_cast<uint32_t>(parent);
        } else {
            LogErrorNoThrow("Unexpected EOF/EOL while parsing bone parent index. Assuming -1");
        }
    }
    SkipLine(in, &in);
    ++mLineNumber;
    *out = in;
}

// ---------------------------------------------------------------------------
// triangles

void SMDImporter::ParseTrianglesSection(const char* in, const char** out) {
    for (;;) {
        ++mLineNumber;
        if (!SkipSpacesAndLineEnd(&in)) break;
        if (TokenMatch(in, "end", 3)) break;
        ParseTriangle(in, &in);
    }
    ++mLineNumber;
    SkipSpacesAndLineEnd(&in);
    *out = in;
}

void SMDImporter::ParseTriangle(const char* in, const char** out) {
    mFaces.emplace_back();
    // The reference stays valid to the end of the method, because neither GetTextureIndex nor
    // ParseVertex adds to mFaces.
    SMD::Face& face = mFaces.back();

    SkipSpaces(&in);
    const char* start = in;
    while (!IsSpaceOrNewLine(*in)) ++in;
    const std::string texture(start, static_cast<size_t>(in - start));
    // Steps over the character that ended the name, but never past the terminating NUL.
    if (*in != '\0') ++in;
    face.mTexture = GetTextureIndex(texture);

    ++mLineNumber;
    SkipSpacesAndLineEnd(&in);
    for (SMD::Vertex& vertex : face.mVertices) ParseVertex(in, &in, vertex, false);
    *out = in;
}

// Reads one line: parent bone, position, normal, then for triangles also the texture coordinates
// and optional links. From "0 1 2 3 0 0 1 0.5 0.5 1 2 1.0" come parent 0, position (1,2,3), normal
// (0,0,1), coordinates (0.5,0.5) and one link to bone 2 with weight 1. A missing value is logged,
// and the fields after it keep their initial values.
void SMDImporter::ParseVertex(const char* in, const char** out, SMD::Vertex& vertex, bool vertexAnimation) {
    SkipSpaces(&in);

    struct Field {
        float* value;
        const char* missing;
    };
    // The order of the table is the order of the values on the line. The two texture coordinates
    // must stay last, since vertex animation lines use only the first six entries.
    const Field fields[] = {
        {&vertex.mPosition.x, "Unexpected EOF/EOL while parsing vertex.pos.x"},
        {&vertex.mPosition.y, "Unexpected EOF/EOL while parsing vertex.pos.y"},
        {&vertex.mPosition.z, "Unexpected EOF/EOL while parsing vertex.pos.z"},
        {&vertex.mNormal.x, "Unexpected EOF/EOL while parsing vertex.nor.x"},
        {&vertex.mNormal.y, "Unexpected EOF/EOL while parsing vertex.nor.y"},
        {&vertex.mNormal.z, "Unexpected EOF/EOL while parsing vertex.nor.z"},
        {&vertex.mUV.x, "Unexpected EOF/EOL while parsing vertex.uv.x"},
        {&vertex.mUV.y, "Unexpected EOF/EOL while parsing vertex.uv.y"},
    };
    const size_t numFields = vertexAnimation ? 6 : 8;

    int parent = 0;
    bool complete = ParseSignedInt(in, &in, parent);
    if (!complete) {
        LogErrorNoThrow("Unexpected EOF/EOL while parsing vertex.parent");
    } else {
        vertex.mParentBone = static_cast<uint32_t>(parent);
        for (size_t i = 0; i < numFields; ++i) {
            if (!ParseFloat(in, &in, *fields[i].value)) {
                LogErrorNoThrow(fields[i].missing);
                complete = false;
                break;
            }
        }
    }

    uint32_t numLinks = 0;
    // The link count is optional, so a line ending before it is not an error and leaves the vertex
    // without links.
    if (complete && !vertexAnimation && ParseUnsignedInt(in, &in, numLinks)) {
        // Unread links stay (0, 0); more of them than characters left on
        // the line cannot be meant.
        const size_t limit = RestOfLine(in);
        // Bounds the allocation below by the text itself: with " 2 1.0" left on the line, a count
        // of 4000000000 is cut to 6.
        if (numLinks > limit) {
            LogErrorNoThrow("The number of bone links exceeds the line; the surplus is ignored");
            numLinks = static_cast<uint32_t>(limit);
        }
        vertex.mBoneLinks.assign(numLinks, std::pair<uint32_t, float>(0u, 0.f));
        for (auto& link : vertex.mBoneLinks) {
            if (!ParseUnsignedInt(in, &in, link.first)) break;
            if (!ParseFloat(in, &in, link.second)) break;
        }
    }

    SkipLine(in, &in);
    ++mLineNumber;
    *out = in;
}

// ---------------------------------------------------------------------------
// vertexanimation

void SMDImporter::ParseVASection(const char* in, const char** out) {
    unsigned int corner = 0;
    for (;;) {
        ++mLineNumber;
        if (!SkipSpacesAndLineEnd(&in)) break;
        if (TokenMatch(in, "end", 3)) break;
        if (TokenMatch(in, "time", 4)) {
            int time = 0;
            // A "time" line for a frame other than mFrameId ends the section. With frame 0 chosen,
            // reading stops at "time 1", and ParseFile skips the lines that follow.
            if (!ParseSignedInt(in, &in, time) || time != mFrameId) break;
            SkipLine(in, &in);
            ++mLineNumber;
            continue;
        }
        // Lines 1, 2, 3 of each group fill vertices 1, 2, 0.
        if (corner == 0) {
            mFaces.emplace_back();
            corner = 1;
        } else if (++corner == 3) {
            corner = 0;
        }
        ParseVertex(in, &in, mFaces.back().mVertices[corner], true);
    }
    // A face still open has one or two of its three vertices, so it is dropped. Five vertex lines
    // leave one face.
    if (corner != 0 && !mFaces.empty()) mFaces.pop_back();
    ++mLineNumber;
    SkipSpacesAndLineEnd(&in);
    *out = in;
}

// ---------------------------------------------------------------------------
// skeleton

void SMDImporter::ParseSkeletonSection(const char* in, const char** out) {
    // Kept across lines, because a "time" line applies to all bone lines after it until the next
    // one.
    int time = 0;
    for (;;) {
        ++mLineNumber;
        if (!SkipSpacesAndLineEnd(&in)) break;
        if (TokenMatch(in, "end", 3)) break;
        if (TokenMatch(in, "time", 4)) {
            int value = 0;
            if (!ParseSignedInt(in, &in, value)) break;
            time = value;
            // FixTimeValues later subtracts this smallest time from every key.
            if (time < mSmallestTime) mSmallestTime = time;
            SkipLine(in, &in);
            ++mLineNumber;
            continue;
        }
        ParseSkeletonElement(in, &in, time);
    }
    *out = in;
}

// Appends one key to the bone named by the index. A line holds the index, three position values
// and three rotation angles in radians.
void SMDImporter::ParseSkeletonElement(const char* in, const char** out, int time) {
    uint32_t index = 0;
    if (!ParseUnsignedInt(in, &in, index)) {
        // This one goes out without the reader and line prefixes.
        DefaultLogger::get()->error("Unexpected EOF/EOL while parsing bone index");
    } else if (index >= mBones.size()) {
        LogErrorNoThrow("Bone index in skeleton section is out of range");
    } else {
        std::vector<SMD::Bone::Animation::MatrixKey>& keys = mBones[index].mAnimation.mKeys;
        // The key is added before its values are read, so an incomplete line still leaves a key
        // with its time and an untouched matrix.
        keys.emplace_back();
        SMD::Bone::Animation::MatrixKey& key = keys.back();
        key.mTime = static_cast<double>(time);

        static const char* const kMissing[6] = {
            "Unexpected EOF/EOL while parsing bone.pos.x", "Unexpected EOF/EOL while parsing bone.pos.y",
            "Unexpected EOF/EOL while parsing bone.pos.z", "Unexpected EOF/EOL while parsing bone.rot.x",
            "Unexpected EOF/EOL while parsing bone.rot.y", "Unexpected EOF/EOL while parsing bone.rot.z"};
        float values[6] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
        bool complete = true;
        for (unsigned int i = 0; i < 6; ++i) {
            if (!ParseFloat(in, &in, values[i])) {
                LogErrorNoThrow(kMissing[i]);
                complete = false;
                break;
            }
        }
        // The matrix is written only from a full set of six values, so a short line cannot leave
        // it half filled.
        if (complete) {
            const float cx = std::cos(values[3]), sx = std::sin(values[3]);
            const float cy = std::cos(values[4]), sy = std::sin(values[4]);
            const float cz = std::cos(values[5]), sz = std::sin(values[5]);
            vxMatrix4x4& m = key.mLocal;
            // The nine products are the transpose of Rz * Ry * Rx for column vectors. An angle of
            // pi/2 about z alone gives the rows (0,1,0), (-1,0,0) and (0,0,1). The fourth row
            // keeps what the matrix constructor put there.
            m.a1 = cy * cz;
            m.a2 = cy * sz;
            m.a3 = -sy;
            m.b1 = sx * sy * cz - cx * sz;
            m.b2 = sx * sy * sz + cx * cz;
            m.b3 = sx * cy;
            m.c1 = cx * sy * cz + sx * sz;
            m.c2 = cx * sy * sz - sx * cz;
            m.c3 = cx * cy;
            // R x T: the translation is the rotated position.
            const vxVector3D p(values[0], values[1], values[2]);
            // Uses the rotation entries just written, so it has to follow them. With the quarter
            // turn about z and position (1,2,3), the translation becomes (2,-1,3).
            m.a4 = m.a1 * p.x + m.a2 * p.y + m.a3 * p.z;
            m.b4 = m.b1 * p.x + m.b2 * p.y + m.b3 * p.z;
            m.c4 = m.c1 * p.x + m.c2 * p.y + m.c3 * p.z;
        }
    }
    // Runs for failed lines too, so a bad bone line costs only itself and the section goes on with
    // the next.
    SkipLine(in, &in);
    ++mLineNumber;
    *out = in;
}

} // namespace Vorlix
