// Polygons of a Nendo object, rebuilt by walking the edges around each face.
#include "formats/ndo/NDOImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/mesh.h>

#include "common/StringFormatter.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Vorlix {

namespace {

[[noreturn]] void Fail(const NDOImporter::Object& object, const Formatter::format& reason) {
    throw DeadlyImportError("NDO: Object '" + object.objectName + "': " + reason.str());
}

} // namespace

vxMesh* NDOImporter::BuildMesh(const Object& object) {
    const std::vector<Edge>& edges = object.edges;
    const uint32_t numEdges = static_cast<uint32_t>(edges.size());
    if (!numEdges) return nullptr;

    // Each face starts at the last edge that names it; faces in ascending id order.
    std::vector<std::pair<uint32_t, uint32_t>> starts;
    starts.reserve(2 * static_cast<size_t>(numEdges));
    for (uint32_t n = 0; n < numEdges; ++n) {
        starts.emplace_back(edges[n].edgeLinks[2], n);
        starts.emplace_back(edges[n].edgeLinks[3], n);
    }
    std::sort(starts.begin(), starts.end());

    // Every edge borders two faces, so a sound object has at most two corners per edge.
    // More means face loops that share edges, which would let a small file demand
    // a huge mesh.
    const uint64_t maxCorners = 2ull * numEdges;

    std::vector<vxVector3D> positions;
    std::vector<unsigned int> faceSizes;
    std::vector<uint32_t> walkedBy(numEdges, 0); // face number + 1 of the last walk through each edge
    uint32_t walk = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (i + 1 < starts.size() && starts[i + 1].first == starts[i].first) continue;
        const uint32_t face = starts[i].first;
        const uint32_t start = starts[i].second;
        ++walk;

        unsigned int corners = 0;
        uint32_t e = start;
        do {
            if (walkedBy[e] == walk) {
                Fail(object, Formatter::format("The edges around face ") << face << " do not return to its first edge");
            }
            walkedBy[e] = walk;
            if (positions.size() >= maxCorners) {
                Fail(object, "Its faces have more corners than its edges can border");
            }

            const Edge& edge = edges[e];
            const bool second = face == edge.edgeLinks[3];
            const uint32_t vertex = edge.edgeLinks[second ? 1 : 0];
            const uint32_t next = edge.edgeLinks[second ? 5 : 4];
            if (vertex >= object.vertices.size()) {
                Fail(object, Formatter::format("Vertex index ") << vertex << " of edge " << e << " is out of range");
            }
            if (next >= numEdges) {
                Fail(object, Formatter::format("Edge index ") << next << " of edge " << e << " is out of range");
            }
            positions.push_back(object.vertices[vertex].position);
            ++corners;
            e = next;
        } while (e != start);
        faceSizes.push_back(corners);
    }

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    mesh->mVertices = new vxVector3D[positions.size()];
    std::copy(positions.begin(), positions.end(), mesh->mVertices);
    mesh->mNumFaces = static_cast<unsigned int>(faceSizes.size());
    mesh->mFaces = new vxFace[faceSizes.size()];
    unsigned int next = 0;
    for (size_t f = 0; f < faceSizes.size(); ++f) {
        vxFace& out = mesh->mFaces[f];
        out.mNumIndices = faceSizes[f];
        out.mIndices = new unsigned int[faceSizes[f]];
        for (unsigned int k = 0; k < faceSizes[f]; ++k) out.mIndices[k] = next++;
    }
    return mesh.release();
}

} // namespace Vorlix
