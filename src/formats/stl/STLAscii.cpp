// Text STL: "solid name", facets of "facet normal n n n", "outer loop",
// three "vertex x y z", "endloop", "endfacet", and "endsolid". Keywords are
// read in any letter case.
#include "formats/stl/STLImporter.h"

#include "formats/stl/STLCommon.h"

#include "common/AsciiCase.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

// Bytes per facet of the first size estimate.
constexpr size_t kEstimatedFacetBytes = 160;
// The shortest text that begins a facet ("facet" and a separator): no file
// can hold more facets in the bytes it has left.
constexpr size_t kMinFacetBytes = 6;

// Three numbers separated by blanks.
const char* ReadVector(const char* p, vxVector3D& out) {
    p = fast_atoreal_move<float>(p, out.x, true);
    SkipSpaces(&p);
    p = fast_atoreal_move<float>(p, out.y, true);
    SkipSpaces(&p);
    return fast_atoreal_move<float>(p, out.z, true);
}

// Vertex and normal arrays of the text form, sized by estimate and grown in
// large steps from the bytes per facet seen so far.
class FacetArrays {
public:
    explicit FacetArrays(size_t facets) { Resize(facets); }

    size_t Capacity() const { return mCapacity; }

    // Room for the facets still to come, estimated from the `used` bytes that
    // held `facets` facets and the `left` bytes that remain.
    void Grow(size_t facets, size_t used, size_t left) {
        const size_t perFacet = used / facets;
        size_t divisor = perFacet > kEstimatedFacetBytes ? perFacet : perFacet / 2;
        if (divisor == 0) divisor = 1;
        size_t extra = left / divisor;
        extra += extra / 8;
        extra = std::min(extra, left / kMinFacetBytes + 1);
        if (extra == 0) extra = 1;
        Resize(mCapacity + extra);
    }

    vxVector3D* Vertices(size_t facet) { return &mVertices[facet * 3]; }
    vxVector3D* Normals(size_t facet) { return &mNormals[facet * 3]; }

    // Hands the first `facets` facets to the mesh in arrays of exact size.
    void MoveTo(vxMesh* mesh, size_t facets) {
        const size_t count = facets * 3;
        mesh->mNumVertices = static_cast<unsigned int>(count);
        mesh->mVertices = new vxVector3D[count];
        std::copy(mVertices.begin(), mVertices.begin() + count, mesh->mVertices);
        std::vector<vxVector3D>().swap(mVertices);
        mesh->mNormals = new vxVector3D[count];
        std::copy(mNormals.begin(), mNormals.begin() + count, mesh->mNormals);
        std::vector<vxVector3D>().swap(mNormals);
    }

private:
    void Resize(size_t facets) {
        // reserve first: resize alone may allocate up to twice the request.
        mVertices.reserve(facets * 3);
        mVertices.resize(facets * 3);
        mNormals.reserve(facets * 3);
        mNormals.resize(facets * 3);
        mCapacity = facets;
    }

    std::vector<vxVector3D> mVertices;
    std::vector<vxVector3D> mNormals;
    size_t mCapacity = 0;
};

} // namespace

void STLImporter::LoadASCIIFile() {
    vxMesh* mesh = mScene->mMeshes[0];
    const char* const begin = mBuffer;
    const char* p = mBuffer;

    // "solid" and the object's name, its first word.
    SkipSpaces(&p);
    p += 5;
    SkipSpaces(&p);
    const char* name = p;
    while (!IsSpaceOrNewLine(*p)) ++p;
    if (p != name) {
        mScene->mRootNode->mName = vxString(std::string(name, p));
    } else {
        mScene->mRootNode->mName.Set("<STL_ASCII>");
    }

    FacetArrays arrays(std::max<size_t>(mBufferSize / kEstimatedFacetBytes, 1));
    size_t facets = 0;
    unsigned int corner = 3;  // vertices read of the current facet; 3: none open

    for (;;) {
        if (!SkipSpacesAndLineEnd(&p)) {
            STLImporter::LogWarn("unexpected EOF. 'endsolid' keyword was expected");
            break;
        }
        if (TokenMatchI(p, "facet", 5)) {
            if (corner != 3) STLImporter::LogWarn("A new facet begins but the old is not yet complete");
            if (facets == arrays.Capacity()) {
                const size_t used = static_cast<size_t>(p - begin);
                arrays.Grow(facets, used, mBufferSize - used);
            }
            ++facets;
            SkipSpaces(&p);
            if (TokenMatchI(p, "normal", 6)) {
                SkipSpaces(&p);
                vxVector3D normal;
                p = ReadVector(p, normal);
                vxVector3D* n = arrays.Normals(facets - 1);
                n[0] = n[1] = n[2] = normal;
            } else {
                STLImporter::LogWarn("a facet normal vector was expected but not found");
            }
            corner = 0;
        } else if (TokenMatchI(p, "vertex", 6)) {
            if (corner == 3) {
                // A fourth vertex, or one outside any facet: its line is dropped.
                STLImporter::LogError("a facet with more than 3 vertices has been found");
                while (!IsLineEnd(*p)) ++p;
                continue;
            }
            SkipSpaces(&p);
            p = ReadVector(p, arrays.Vertices(facets - 1)[corner]);
            ++corner;
        } else if (Ascii::StartsWithNoCase(p, "endsolid")) {
            break;
        } else {
            // "outer", "loop", "endloop", "endfacet", a number, ...
            while (!IsSpaceOrNewLine(*p)) ++p;
        }
    }

    if (facets == 0) {
        mesh->mNumFaces = 0;
        throw DeadlyImportError("STL: ASCII file is empty or invalid; no data loaded");
    }
    if (facets > VX_MAX_VERTICES / 3) {
        throw DeadlyImportError("STL: file holds more facets than one mesh can take");
    }
    mesh->mNumFaces = static_cast<unsigned int>(facets);
    arrays.MoveTo(mesh, facets);
}

} // namespace Vorlix
