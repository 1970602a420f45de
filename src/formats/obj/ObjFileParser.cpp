#include "formats/obj/ObjFileParser.h"

#include "formats/obj/ObjFileImporter.h"
#include "formats/obj/ObjFileMtlImporter.h"
#include "formats/obj/ObjTools.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/BoundedReserve.h"
#include "common/DefaultMaterial.h"
#include "common/PageAdvice.h"
#include "common/ScopedStream.h"
#include "core/FileSystemFilter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Vorlix {

using namespace ObjTools;
using ObjFile::Corner;
using ObjFile::kBadIndex;
using ObjFile::kNoIndex;

const std::string ObjFileParser::DEFAULT_MATERIAL = kDefaultMaterialName;

namespace {

// Material index as the scene sees it: a mesh without one gets material 0.
uint32_t EffectiveMaterial(uint32_t index) {
    return index == kNoIndex ? 0u : index;
}

// The digits at q, which starts with one; saturates far above the largest index we accept.
inline uint64_t ReadIndexDigits(const char*& q) {
    unsigned int digit = static_cast<unsigned int>(*q - '0');
    uint64_t value = 0;
    do {
        value = value * 10u + digit;
        if (value > 0xffffffffull) value = 0x100000000ull;
        digit = static_cast<unsigned int>(*++q - '0');
    } while (digit <= 9u);
    return value;
}

// The pool index a face number (not 0) names; negative numbers count back from the pool's size
// before the statement.
inline uint32_t ResolveIndex(uint64_t value, bool negative, int64_t poolSize) {
    if (value > 0x7fffffffull) return kBadIndex;
    if (negative) {
        const int64_t resolved = poolSize - static_cast<int64_t>(value);
        return resolved < 0 ? kBadIndex : static_cast<uint32_t>(resolved);
    }
    return static_cast<uint32_t>(value - 1);
}

// A blank between the groups of a face statement; form feeds count as blanks there.
inline bool IsFaceBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

// The index in a group's slot: slot 0 starts a corner, slots 1 (texture coordinate) and 2
// (normal) complete the corner the group started.
inline void StoreIndex(std::vector<Corner>& corners, unsigned int slot, uint32_t index, bool& groupHasCorner,
                       size_t& texCount, bool& normalsSeen) {
    if (slot == 0) {
        corners.push_back(Corner{index, kNoIndex, kNoIndex});
        groupHasCorner = true;
    } else if (groupHasCorner) {
        Corner& corner = corners.back();
        if (slot == 1) {
            texCount += corner.mTexCoord == kNoIndex;
            corner.mTexCoord = index;
        } else {
            corner.mNormal = index;
            normalsSeen = true;
        }
    }
}

} // namespace

ObjFileParser::ObjFileParser(std::vector<char>& buffer, const std::string& modelName, IOSystem* io)
    : mCursor(nullptr), mEnd(nullptr), mModel(new ObjFile::Model()), mIOSystem(io) {
    ObjFile::Model& model = *mModel;
    model.mModelName = modelName;
    model.mBudget = ObjectBudget(buffer.size());

    std::unique_ptr<ObjFile::Material> material(new ObjFile::Material(DEFAULT_MATERIAL));
    material->mIndex = 0;
    model.mDefaultMaterial = material.get();
    model.mMaterialLib.push_back(DEFAULT_MATERIAL);
    model.mMaterialMap.emplace(DEFAULT_MATERIAL, std::move(material));

    if (buffer.empty() || buffer.back() != '\0') buffer.push_back('\0');
    mCursor = buffer.data();
    mEnd = buffer.data() + buffer.size() - 1;
    mReleased = mCursor;

    reservePools();
    try {
        parseFile();
    } catch (const LocatedError&) {
        throw;
    } catch (const std::invalid_argument& e) {
        // Lines continued with a backslash count as one; the lines of the
        // text handed back are counted.
        const size_t line = mLinesReleased + LineNumberAt(mReleased, mCursor);
        throw LocatedError(std::string(e.what()) + " (line " + std::to_string(line) + ")");
    }

    if (mZeroIndices) {
        ObjFileImporter::LogWarn("ignored ", mZeroIndices, " face indices of value 0 (indices start at 1)");
    }
}

ObjFileParser::~ObjFileParser() = default;

// Counts the statements of each kind so that the pools are allocated once.
// Only a hint: the counts are capped by what the text can hold.
void ObjFileParser::reservePools() {
    size_t vertices = 0, normals = 0, texCoords = 0, faces = 0;
    // Corners per face, from the groups of the first face lines.
    size_t sampledFaces = 0, sampledCorners = 0;
    const char* p = mCursor;
    const char* const end = mEnd;
    while (p != end) {
        p = SkipBlanks(p);
        if (p == end) break;
        const char c0 = p[0];
        const char c1 = p[1];
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* lineEnd = nl ? static_cast<const char*>(nl) : end;
        if (c0 == 'v') {
            if (IsSpace(c1)) ++vertices;
            else if (c1 == 'n' && IsSpace(p[2])) ++normals;
            else if (c1 == 't' && IsSpace(p[2])) ++texCoords;
        } else if ((c0 == 'f' || c0 == 'l' || c0 == 'p') && IsSpace(c1)) {
            ++faces;
            if (sampledFaces < 256) {
                ++sampledFaces;
                for (const char* q = p + 1; q + 1 < lineEnd; ++q) {
                    sampledCorners += IsSpace(q[0]) && !IsSpace(q[1]) && !IsLineEndChar(q[1]);
                }
            }
        }
        if (!nl) break;
        p = lineEnd + 1;
    }

    const size_t size = static_cast<size_t>(end - mCursor);
    ObjFile::Model& model = *mModel;
    BoundedReserve(model.mVertices, vertices, size / 8);
    BoundedReserve(model.mNormals, normals, size / 9);
    BoundedReserve(model.mTextureCoords, texCoords, size / 5);
    BoundedReserve(model.mFaces, faces, size / 4);
    if (sampledFaces) {
        const size_t corners = faces / sampledFaces * sampledCorners + faces % sampledFaces * 4 + 64;
        BoundedReserve(model.mCorners, corners + corners / 32, size / 2);
    }
}

// Hands back the pages of the text before the cursor, counting their lines
// first for error messages.
void ObjFileParser::releaseParsedText() {
    const char* boundary = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(mCursor) &
                                                         ~(PageAdvice::kPageSize - 1));
    if (boundary <= mReleased) return;
    mLinesReleased += CountLineEnds(mReleased, boundary);
    PageAdvice::Release(mReleased, boundary);
    mReleased = boundary;
}

void ObjFileParser::parseFile() {
    // Text read this far behind the cursor goes back to the system.
    constexpr size_t kReleaseStep = size_t(8) << 20;
    const char* const end = mEnd;
    mCursor = SkipBlanks(mCursor);
    while (mCursor != end) {
        if (static_cast<size_t>(mCursor - mReleased) > kReleaseStep) releaseParsedText();
        const char* p = mCursor;
        switch (*p) {
        case 'v':
            if (IsKeywordEnd(p[1])) {
                mCursor = p + 1;
                getVector3(mModel->mVertices);
                continue;
            }
            if (p[1] == 'n' && IsKeywordEnd(p[2])) {
                mCursor = p + 2;
                getVector3(mModel->mNormals);
                continue;
            }
            if (p[1] == 't' && IsKeywordEnd(p[2])) {
                mCursor = p + 2;
                getTexCoord();
                continue;
            }
            break; // "vp" and other keywords: not read
        case 'f':
        case 'l':
        case 'p':
            if (IsKeywordEnd(p[1])) {
                mCursor = p + 1;
                getFace(*p == 'f' ? vxPrimitiveType_POLYGON
                                  : (*p == 'l' ? vxPrimitiveType_LINE : vxPrimitiveType_POINT));
                continue;
            }
            break;
        case 'u':
            if (IsKeyword(p, "usemtl", 6)) {
                mCursor = p + 6;
                getMaterialDesc();
                continue;
            }
            break;
        case 'm':
            if (IsKeyword(p, "mtllib", 6)) {
                mCursor = p + 6;
                getMaterialLib();
                continue;
            }
            break; // "mg" (merging groups) and others are ignored
        case 'g':
            if (IsKeywordEnd(p[1])) {
                mCursor = p + 1;
                getGroupName();
                continue;
            }
            break;
        case 'o':
            if (IsKeywordEnd(p[1])) {
                mCursor = p + 1;
                getObjectName();
                continue;
            }
            break;
        default:
            break; // comments, smoothing groups, blank lines, unknown statements
        }
        mCursor = SkipLine(p, end);
    }
}

void ObjFileParser::getVector3(std::vector<vxVector3D>& pool) {
    float x, y, z;
    const char* p = ReadFloatWord(mCursor, mEnd, x);
    p = ReadFloatWord(p, mEnd, y);
    p = ReadFloatWord(p, mEnd, z);
    pool.emplace_back(x, y, z);
    mCursor = SkipLine(p, mEnd);
}

// "vt u [v [w]]": missing components are 0, further values are ignored.
void ObjFileParser::getTexCoord() {
    float uvw[3] = {0.f, 0.f, 0.f};
    const char* p = mCursor;
    for (float& value : uvw) {
        p = SkipBlanks(p);
        if (AtLineEnd(p, mEnd)) break;
        p = ReadFloatWord(p, mEnd, value);
    }
    mModel->mTextureCoords.emplace_back(uvw[0], uvw[1], uvw[2]);
    mCursor = SkipLine(p, mEnd);
}

void ObjFileParser::getFace(vxPrimitiveType type) {
    const char* p = SkipBlanks(mCursor);
    if (AtLineEnd(p, mEnd) || *p == '\0') {
        mCursor = SkipLine(p, mEnd);
        return;
    }
    const size_t firstCorner = mModel->mCorners.size();
    size_t texCount = 0;
    bool normalsSeen = false;
    mCursor = SkipLine(readFaceCorners(p, type, texCount, normalsSeen), mEnd);
    addFace(type, firstCorner, texCount, normalsSeen);
}

// The corners read since firstCorner become one face of the current mesh.
inline void ObjFileParser::addFace(vxPrimitiveType type, size_t firstCorner, size_t texCount, bool normalsSeen) {
    ObjFile::Model& model = *mModel;
    const size_t count = model.mCorners.size() - firstCorner;
    if (count == 0 || count > 0xffffffffull) {
        dropFace(firstCorner);
        return;
    }
    if (!model.mCurrentObject) createObject("defaultobject");
    ObjFile::Mesh& mesh = *model.mCurrentMesh;
    if (mesh.mNumFaces == 0) {
        // The mesh may have been created just now, after the corners were read.
        mesh.mFirstFace = model.mFaces.size();
        mesh.mFirstCorner = firstCorner;
    }
    model.mFaces.push_back(ObjFile::Face{static_cast<uint32_t>(count), type});
    ++mesh.mNumFaces;
    mesh.mNumIndices += count;
    mesh.mUVCoordinates[0] += texCount;
    if (normalsSeen) mesh.mHasNormals = true;
}

// A face without corners, or with more than a count can tell, is left out.
void ObjFileParser::dropFace(size_t firstCorner) {
    std::vector<Corner>& corners = mModel->mCorners;
    const size_t count = corners.size() - firstCorner;
    if (count == 0) {
        ObjFileImporter::LogError("Ignoring empty face");
        return;
    }
    ObjFileImporter::LogWarn("Ignoring face with ", count, " corners");
    corners.resize(firstCorner);
}

// Groups of up to three numbers ("v", "v/t", "v//n", "v/t/n") separated by blanks; a number in
// slot 0 starts a corner, slots 1 and 2 complete it. Returns the end of the statement's text.
inline const char* ObjFileParser::readFaceCorners(const char* p, vxPrimitiveType type, size_t& texCount, bool& normalsSeen) {
    ObjFile::Model& model = *mModel;
    const int64_t poolSize[3] = {static_cast<int64_t>(model.mVertices.size()),
                                 static_cast<int64_t>(model.mTextureCoords.size()),
                                 static_cast<int64_t>(model.mNormals.size())};
    std::vector<Corner>& corners = model.mCorners;
    bool reportedSeparator = false;
    bool reportedToken = false;

    char c = *p;
    for (;;) {
        while (IsFaceBlank(c)) c = *++p;
        if (c == '\n' || c == '\r' || (c == '\0' && p == mEnd)) return p;

        unsigned int slot = 0; // 0 position, 1 texture coordinate, 2 normal
        bool groupHasCorner = false;
        for (;;) {
            const bool negative = (c == '-');
            if (static_cast<unsigned int>(c - '0') <= 9u || negative || c == '+') {
                const char* q = (negative || c == '+') ? p + 1 : p;
                if (static_cast<unsigned int>(*q - '0') > 9u) {
                    c = *++p; // a sign that starts no number
                    continue;
                }
                const uint64_t value = ReadIndexDigits(q);
                p = q;
                c = *p;
                if (value == 0) {
                    ++mZeroIndices;
                    continue;
                }
                if (slot > 2) {
                    if (!reportedToken) {
                        ObjFileImporter::LogError("Not supported token in face description detected");
                        reportedToken = true;
                    }
                    continue;
                }
                StoreIndex(corners, slot, ResolveIndex(value, negative, poolSize[slot]), groupHasCorner, texCount,
                           normalsSeen);
            } else if (c == '/') {
                if (type == vxPrimitiveType_POINT && !reportedSeparator) {
                    ObjFileImporter::LogError("Separator unexpected in point statement");
                    reportedSeparator = true;
                }
                ++slot;
                c = *++p;
            } else if (IsFaceBlank(c) || c == '\n' || c == '\r' || (c == '\0' && p == mEnd)) {
                break;
            } else {
                c = *++p; // a character that starts no number
            }
        }
    }
}

void ObjFileParser::getObjectName() {
    ObjFile::Model& model = *mModel;
    const char* p = SkipBlanks(mCursor);
    const char* e = WordEnd(p, mEnd);
    if (e != p) {
        const std::string_view name(p, static_cast<size_t>(e - p));
        const auto it = model.mObjectsByName.find(name);
        if (it != model.mObjectsByName.end()) {
            // Faces after this line belong to that object again.
            model.mCurrentObject = it->second;
            if (!model.mCurrentMesh || model.mCurrentMesh->mObject != it->second) {
                createMesh();
            }
        } else {
            createObject(std::string(name));
        }
    }
    mCursor = SkipLine(e, mEnd);
}

void ObjFileParser::getGroupName() {
    ObjFile::Model& model = *mModel;
    const char* p = SkipBlanks(mCursor);
    const char* e = p;
    while (e != mEnd && !IsLineEndChar(*e)) ++e;
    if (e == mEnd) {
        // A final group line without line end names nothing that follows.
        mCursor = e;
        return;
    }
    const char* t = e;
    while (t != p && IsSpace(t[-1])) --t;
    const std::string_view name(p, static_cast<size_t>(t - p));
    if (name != model.mActiveGroup) {
        createObject(std::string(name));
        model.mActiveGroup.assign(name.data(), name.size());
    }
    mCursor = SkipLine(e, mEnd);
}

void ObjFileParser::getMaterialDesc() {
    ObjFile::Model& model = *mModel;
    const char* p = SkipBlanks(mCursor);
    const char* e = WordEnd(p, mEnd);
    mCursor = SkipLine(e, mEnd);
    if (e == p) return;

    const std::string_view name(p, static_cast<size_t>(e - p));
    const auto it = model.mMaterialMap.find(name);
    ObjFile::Material* material;
    if (it == model.mMaterialMap.end()) {
        // Past the memory allowance materials are left out: the warning then said so once.
        if (!model.mBudget.Exhausted()) ObjFileImporter::LogError("failed to locate material ", name, ", skipping");
        material = model.mDefaultMaterial;
    } else {
        material = it->second.get();
    }
    model.mCurrentMaterial = material;

    // Without an object the first face creates one with this material.
    if (!model.mCurrentObject) return;
    ObjFile::Mesh& mesh = *model.mCurrentMesh;
    if (mesh.mNumFaces == 0) {
        mesh.mMaterialIndex = material->mIndex;
    } else if (EffectiveMaterial(mesh.mMaterialIndex) != material->mIndex) {
        createMesh();
    }
}

void ObjFileParser::getMaterialLib() {
    const char* p = SkipBlanks(mCursor);
    const char* e = p;
    while (e != mEnd && !IsLineEndChar(*e)) ++e;
    const char* t = e;
    while (t != p && IsSpace(t[-1])) --t;
    mCursor = SkipLine(e, mEnd);
    if (t == p || !mIOSystem) return;

    const std::string name(p, t);
    // A library named again, under any spelling of its path, adds nothing new; reading it
    // once keeps a file of repeated statements from multiplying the work.
    if (!mLibraries.insert(FileKey(mIOSystem, name)).second) return;
    const ScopedStream stream = OpenScoped(mIOSystem, name);
    if (!stream) {
        ObjFileImporter::LogWarn("Unable to locate material file ", name);
        return;
    }

    const size_t size = stream->FileSize();
    if (size == 0) {
        ObjFileImporter::LogWarn("Ignoring empty material file ", name);
        return;
    }
    mModel->mBudget.AddInput(size);
    std::vector<char> text;
    if (size < 8) {
        // Too short for an encoding mark other than UTF-8's.
        text.resize(size);
        if (stream->Read(text.data(), 1, size) != size) throw DeadlyImportError("File read error");
        if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
            static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
            text.erase(text.begin(), text.begin() + 3);
        }
        text.push_back('\0');
    } else {
        BaseImporter::TextFileToBuffer(stream.get(), text);
    }
    ObjFileMtlImporter reader(text, name, mModel.get());
}

void ObjFileParser::createObject(const std::string& name) {
    ObjFile::Model& model = *mModel;
    std::unique_ptr<ObjFile::Object> object(new ObjFile::Object());
    object->mObjName = name;
    ObjFile::Object* raw = object.get();
    model.mObjects.push_back(std::move(object));
    model.mObjectsByName.emplace(name, raw); // the first object of a name is found by "o"
    model.mCurrentObject = raw;
    createMesh();
}

uint32_t ObjFileParser::currentMaterialIndex() const {
    return mModel->mCurrentMaterial ? mModel->mCurrentMaterial->mIndex : kNoIndex;
}

// A new mesh of the current object with the current material; it becomes the
// current mesh and takes the faces that follow.
void ObjFileParser::createMesh() {
    ObjFile::Model& model = *mModel;
    std::unique_ptr<ObjFile::Mesh> mesh(new ObjFile::Mesh());
    mesh->mObject = model.mCurrentObject;
    mesh->mMaterialIndex = currentMaterialIndex();
    mesh->mFirstFace = model.mFaces.size();
    mesh->mFirstCorner = model.mCorners.size();
    if (model.mCurrentObject) {
        model.mCurrentObject->mMeshes.push_back(static_cast<uint32_t>(model.mMeshes.size()));
    } else {
        ObjFileImporter::LogError("No object detected to attach a new mesh instance.");
    }
    model.mCurrentMesh = mesh.get();
    model.mMeshes.push_back(std::move(mesh));
}

} // namespace Vorlix
