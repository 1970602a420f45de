// Text reading and working state shared by the two NFF grammars and the scene
// building. Internal to the NFF reader.
#pragma once

#include "formats/nff/NFFImporter.h"

#include "common/InputLimits.h"
#include "common/ObjectBudget.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {

/** Log and errors of the Sense8 variant, which has its own prefix. */
struct NFFSense8Log : public LogFunctions<NFFSense8Log> {};
template <> const std::string LogFunctions<NFFSense8Log>::log_prefix;

/** Hands out the lines of a NUL-terminated text, one at a time, each copied
 *  into a buffer of at most kMaxLine characters plus a NUL. A longer physical
 *  line continues as the next line; empty lines vanish. */
class NFFLineReader {
public:
    static constexpr size_t kMaxLine = Limits::kMaxLineLength;

    /** `end` points at the text's terminating NUL. */
    NFFLineReader(const char* begin, const char* end) : mPos(begin), mEnd(end) { mLine[0] = '\0'; }
    NFFLineReader(const NFFLineReader&) = delete;
    NFFLineReader& operator=(const NFFLineReader&) = delete;

    /** True once the text is used up (also at a NUL inside it). */
    bool Exhausted() const { return *mPos == '\0'; }

    /** Copies the next line and returns it; the previous line is overwritten. */
    const char* Next() {
        size_t n = 0;
        while (n < kMaxLine && *mPos != '\0' && *mPos != '\r' && *mPos != '\n') mLine[n++] = *mPos++;
        mLine[n] = '\0';
        while (*mPos == '\r' || *mPos == '\n') ++mPos;
        return mLine;
    }

    /** Upper bound of the lines left: each takes at least one byte. */
    size_t Remaining() const { return static_cast<size_t>(mEnd - mPos); }

private:
    const char* mPos;
    const char* mEnd;
    char mLine[kMaxLine + 1];
};

namespace NFF {

/** Skips blanks; at the line end `out` keeps its value and false is returned,
 *  otherwise a number is parsed into `out` (throws when there is none). */
inline bool ReadOptionalFloat(const char*& sz, float& out) {
    SkipSpaces(&sz);
    if (IsLineEnd(*sz)) return false;
    sz = fast_atoreal_move<float>(sz, out, true);
    return true;
}

inline void ReadOptionalVector(const char*& sz, vxVector3D& out) {
    ReadOptionalFloat(sz, out.x);
    ReadOptionalFloat(sz, out.y);
    ReadOptionalFloat(sz, out.z);
}

inline void ReadOptionalColor(const char*& sz, vxColor3D& out) {
    ReadOptionalFloat(sz, out.r);
    ReadOptionalFloat(sz, out.g);
    ReadOptionalFloat(sz, out.b);
}

/** Decimal digits after optional blanks; 0 without digits. */
inline unsigned int ReadCount(const char*& sz) {
    SkipSpaces(&sz);
    return strtoul10(sz, &sz);
}

/** The characters up to the next blank or line end. */
inline std::string ReadWord(const char*& sz) {
    const char* start = sz;
    sz = WordEnd(sz);
    return std::string(start, sz);
}

inline void SkipWord(const char*& sz) {
    sz = WordEnd(sz);
}

} // namespace NFF

/** The working state of one import, filled by a grammar and turned into the scene. */
struct NFFImporter::ImportState {
    ImportState(uint64_t inputBytes, uint64_t cornersPerByte)
        : objects(inputBytes), geometry(inputBytes, cornersPerByte) {}

    /** Books the mesh, material and (when named) node a mesh of this surface becomes; past the
     *  allowance false, the first time with the reader's one warning. */
    bool TakeMesh(const ShadingInfo& surface, bool named);
    /** The same for a shape, with the corners of its coarsest tessellation. */
    bool TakeShape(const ShadingInfo& surface, uint64_t corners);
    /** Marks the scene incomplete, the first time with the warning; false. */
    bool LeaveOut();

    enum ShapeKind { Sphere, Dodecahedron, Octahedron, Tetrahedron, Hexahedron, Cone, Cylinder, NumShapeKinds };

    /** A shape whose corners are generated once the whole file is read. */
    struct PendingShape {
        size_t mesh;  // index in meshesLocked
        ShapeKind kind;
        unsigned int tessellation;
        float height, radius1, radius2;
    };

    ShadingInfo shader;

    std::vector<MeshInfo> meshes;              // plain polygons and Sense8 objects
    std::vector<MeshInfo> meshesWithNormals;   // "pp" patches
    std::vector<MeshInfo> meshesWithUVCoords;  // "tpp" patches
    std::vector<MeshInfo> meshesLocked;        // generated shapes

    // Position of the mesh of each surface in the three classic polygon lists.
    std::unordered_map<ShadingInfo, size_t, ShadingInfoHash> meshIndex[3];

    std::vector<Light> lights;

    vxVector3D camPos{0.f, 0.f, 0.f};
    vxVector3D camLookAt{0.f, 0.f, 1.f};
    vxVector3D camUp{0.f, 1.f, 0.f};
    float angle = 45.f;
    float resolutionX = 0.f, resolutionY = 0.f;
    bool hasCamera = false;

    unsigned int tessellation = 4;
    unsigned int counters[NumShapeKinds] = {};
    std::vector<PendingShape> pendingShapes;

    // The meshes, materials and nodes the scene will get, and the corners of its shapes; once
    // one did not fit, the scene is incomplete.
    ObjectBudget objects;
    GeometryBudget geometry;
    bool cut = false;
    // Takes the corners of a polygon whose mesh did not fit.
    MeshInfo discarded{PatchType_Plain};
};

} // namespace Vorlix
