// Binary STL: the facets are streamed from the file in blocks and copied
// straight into the mesh arrays.
#include "formats/stl/STLImporter.h"

#include "formats/stl/STLCommon.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Vorlix {

namespace {

// Facets read per call of IOStream::Read: 400 KB, large enough that the
// stream's overhead vanishes, small enough to stay in the cache.
constexpr size_t kFacetsPerBlock = 8192;

// Position of "COLOR=" in the header text, when the tag and its four colour
// bytes lie wholly inside the header; otherwise kHeaderTextBytes.
size_t FindHeaderColor(const unsigned char* header) {
    static const char kTag[] = "COLOR=";
    constexpr size_t kTagBytes = sizeof kTag - 1;
    for (size_t i = 0; i + kTagBytes + 4 <= STL::kHeaderTextBytes; ++i) {
        if (header[i] == 'C' && std::memcmp(header + i, kTag, kTagBytes) == 0) return i + kTagBytes;
    }
    return STL::kHeaderTextBytes;
}

} // namespace

bool STLImporter::LoadBinaryFile(IOStream* stream, const unsigned char* header) {
    if (mFileSize < STL::kBinaryHeaderBytes) throw DeadlyImportError("STL: file is too small for the header");

    // Some writers name the object's colour in the header; they also swap the
    // red and blue fields of the facet colours.
    bool headerColor = false;
    const size_t colorAt = FindHeaderColor(header);
    if (colorAt != STL::kHeaderTextBytes) {
        STLImporter::LogInfo("Taking code path for Materialise files");
        headerColor = true;
        mDefaultColor.r = header[colorAt] / 255.0f;
        mDefaultColor.g = header[colorAt + 1] / 255.0f;
        mDefaultColor.b = header[colorAt + 2] / 255.0f;
        mDefaultColor.a = header[colorAt + 3] / 255.0f;
    }

    mScene->mRootNode->mName.Set("<STL_BINARY>");

    const uint32_t numFacets = STL::ReadU32LE(header + STL::kFacetCountOffset);
    vxMesh* mesh = mScene->mMeshes[0];
    mesh->mNumFaces = numFacets;
    if (static_cast<uint64_t>(mFileSize) < STL::kBinaryHeaderBytes + STL::kFacetBytes * uint64_t(numFacets)) {
        throw DeadlyImportError("STL: file is too small to hold all facets");
    }
    if (numFacets == 0) throw DeadlyImportError("STL: file is empty. There are no facets defined");
    if (numFacets > VX_MAX_VERTICES / 3) {
        mesh->mNumFaces = 0;
        throw DeadlyImportError("STL: file holds more facets than one mesh can take");
    }

    const size_t numVertices = size_t(numFacets) * 3;
    mesh->mNumVertices = static_cast<unsigned int>(numVertices);
    mesh->mVertices = new vxVector3D[numVertices];
    mesh->mNormals = new vxVector3D[numVertices];
    vxVector3D* vertex = mesh->mVertices;
    vxVector3D* normal = mesh->mNormals;
    vxColor4D* colors = nullptr;

    const size_t blockFacets = std::min<size_t>(kFacetsPerBlock, numFacets);
    std::unique_ptr<unsigned char[]> block(new unsigned char[blockFacets * STL::kFacetBytes]);

    size_t done = 0;
    while (done < numFacets) {
        const size_t count = std::min<size_t>(blockFacets, numFacets - done);
        if (stream->Read(block.get(), STL::kFacetBytes, count) != count) {
            throw DeadlyImportError("STL: file is too small to hold all facets");
        }
        const unsigned char* facet = block.get();
        for (size_t i = 0; i < count; ++i, facet += STL::kFacetBytes, vertex += 3, normal += 3) {
            STL::ReadVectorLE(facet, normal[0]);
            normal[1] = normal[0];
            normal[2] = normal[0];
            STL::ReadVectorLE(facet + 12, vertex[0]);
            STL::ReadVectorLE(facet + 24, vertex[1]);
            STL::ReadVectorLE(facet + 36, vertex[2]);

            const uint16_t attribute = STL::ReadU16LE(facet + STL::kAttributeOffset);
            if (!(attribute & 0x8000u)) continue;

            if (!colors) {
                colors = mesh->mColors[0] = new vxColor4D[numVertices];
                std::fill(colors, colors + numVertices, mDefaultColor);
                STLImporter::LogInfo("Mesh has vertex colors");
            }
            // Three 5-bit fields; the low one is blue, or red after a header colour.
            const float low = static_cast<float>(attribute & 0x1fu) / 31.0f;
            const float green = static_cast<float>((attribute >> 5) & 0x1fu) / 31.0f;
            const float high = static_cast<float>((attribute >> 10) & 0x1fu) / 31.0f;
            const vxColor4D color = headerColor ? vxColor4D(low, green, high, 1.0f)
                                                : vxColor4D(high, green, low, 1.0f);
            vxColor4D* c = colors + (done + i) * 3;
            c[0] = color;
            c[1] = color;
            c[2] = color;
        }
        done += count;
    }
    return headerColor && !colors;
}

} // namespace Vorlix
