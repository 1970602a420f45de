// The IFC reader's polygon list and the opening record.
#include "formats/ifc/IfcUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlix {
namespace IFC {

namespace {

// Newell normal of the k corners starting at `begin`; (0, 0, 0) for none.
vxVector3d NewellNormal(const vxVector3d* begin, size_t k) {
    // For a closed polygon the sum comes out as twice its area, pointing to the side from which
    // the corners run counter-clockwise. The unit square (0,0), (1,0), (1,1), (0,1) in the xy
    // plane gives (0, 0, 2). HasArea depends on this length, so it must not be normalised here.
    vxVector3d n;
    for (size_t i = 0; i < k; ++i) {
        const vxVector3d& q0 = begin[i];
        // The modulo closes the ring: for the last corner the next two are the first and the
        // second.
        const vxVector3d& q1 = begin[(i + 1) % k];
        const vxVector3d& q2 = begin[(i + 2) % k];
        n.x += q1.y * (q2.z - q0.z);
        n.y += q1.z * (q2.x - q0.x);
        n.z += q1.x * (q2.y - q0.y);
    }
    return n;
}

} // namespace

// Takes the unnormalised Newell normal, whose half length is the area, and compares that with the
// square of the longest bounding box side. The test is therefore independent of scale: a strip
// 1000 long and 0.0005 wide has area 0.5, below the limit of 1, and counts as having none.
// Coincident corners give 0 > 0 and fail too.
bool HasArea(const vxVector3d* corners, size_t count, const vxVector3d& newellNormal) {
    if (!count) return false;
    vxVector3d lo = corners[0], hi = corners[0];
    for (size_t i = 1; i < count; ++i) {
        const vxVector3d& p = corners[i];
        lo = vxVector3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = vxVector3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const double extent = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
    // Not a number (from corners that are none) is no area either.
    return newellNormal.Length() * 0.5 > 1e-6 * extent * extent;
}

// The epsilon is a squared distance, so callers must square their tolerance. The comparison is
// strict: with an epsilon of zero even identical points count as different.
bool FuzzyVectorCompare::operator()(const vxVector3d& a, const vxVector3d& b) const {
    return std::abs((a - b).SquareLength()) < epsilon;
}

// The caller owns the returned mesh; an empty vertex list gives null. Vertices are not shared
// between faces: the indices simply count upwards through the list.
vxMesh* TempMesh::ToMesh() const {
    if (vertices.empty()) return nullptr;

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = static_cast<unsigned int>(vertices.size());
    mesh->mVertices = new vxVector3D[vertices.size()];
    for (size_t i = 0; i < vertices.size(); ++i) mesh->mVertices[i] = vxVector3D(vertices[i]);

    // Empty polygons get no face, so the array is sized by the non-empty ones. It may still be
    // larger than the final face count when the loop below stops early.
    size_t faces = 0;
    for (unsigned int count : vertexCounts) faces += count > 0 ? 1 : 0;
    mesh->mFaces = new vxFace[faces];

    // Polygons beyond the vertex list (a broken count) are dropped.
    unsigned int acc = 0;
    unsigned int made = 0;
    for (unsigned int count : vertexCounts) {
        if (count == 0) continue;
        // `acc` never exceeds the vertex count, so the subtraction cannot wrap. With 7 vertices
        // and counts 4 and 4, the first face takes 0 to 3 and the second stops the loop, as only 3
        // are left.
        if (count > vertices.size() - acc) break;
        vxFace& f = mesh->mFaces[made++];
        f.mNumIndices = count;
        f.mIndices = new unsigned int[count];
        for (unsigned int i = 0; i < count; ++i) f.mIndices[i] = acc++;
    }
    mesh->mNumFaces = made;
    return mesh.release();
}

void TempMesh::Clear() {
    vertices.clear();
    vertexCounts.clear();
}

void TempMesh::Transform(const vxMatrix4x4d& m) {
    for (vxVector3d& v : vertices) v = m * v;
}

vxVector3d TempMesh::Center() const {
    if (vertices.empty()) return vxVector3d();
    vxVector3d sum;
    for (const vxVector3d& v : vertices) sum += v;
    return sum / static_cast<double>(vertices.size());
}

// Corners belong to polygons only by their order, so both lists must be extended together. `other`
// must be a different mesh, since a vector may not insert a range of its own.
void TempMesh::Append(const TempMesh& other) {
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    vertexCounts.insert(vertexCounts.end(), other.vertexCounts.begin(), other.vertexCounts.end());
}

void TempMesh::Swap(TempMesh& other) {
    vertices.swap(other.vertices);
    vertexCounts.swap(other.vertexCounts);
}

// The last polygon's corners are the last ones in the vertex list, so no walk over the earlier
// counts is needed. A count larger than the list is cut to it.
vxVector3d TempMesh::ComputeLastPolygonNormal(bool normalize) const {
    if (vertexCounts.empty()) return vxVector3d();
    const size_t k = std::min<size_t>(vertexCounts.back(), vertices.size());
    vxVector3d n = NewellNormal(vertices.data() + (vertices.size() - k), k);
    if (normalize) n.NormalizeSafe();
    return n;
}

// Appends one normal for each polygon from `first` on and leaves the entries already in `normals`
// alone. Empty or cut-off polygons get a zero normal, so entry i after the old ones still belongs
// to polygon first + i.
void TempMesh::ComputePolygonNormals(std::vector<vxVector3d>& normals, bool normalize, size_t first) const {
    const size_t firstNew = normals.size();
    if (first >= vertexCounts.size()) return;
    normals.reserve(firstNew + vertexCounts.size() - first);

    size_t start = 0;
    for (size_t i = 0; i < first; ++i) start += vertexCounts[i];

    for (size_t i = first; i < vertexCounts.size(); ++i) {
        // `start` adds up the raw counts and may run past the list; without this check the
        // unsigned subtraction would wrap to a huge number.
        const size_t k = start <= vertices.size() ? std::min<size_t>(vertexCounts[i], vertices.size() - start) : 0;
        normals.push_back(k ? NewellNormal(vertices.data() + start, k) : vxVector3d());
        start += vertexCounts[i];
    }
    if (normalize) {
        for (size_t i = firstNew; i < normals.size(); ++i) normals[i].NormalizeSafe();
    }
}

// Turns polygons outwards as seen from the mean of all vertices: one whose normal points back
// towards that centre has its corners reversed. A reversal moves corners only within their own
// polygon, so the centre and the normals still to be used stay valid.
void TempMesh::FixupFaceOrientation() {
    const vxVector3d c = Center();
    std::vector<vxVector3d> normals;
    ComputePolygonNormals(normals);

    size_t start = 0;
    for (size_t i = 0; i < vertexCounts.size(); ++i) {
        const size_t k = vertexCounts[i];
        if (k > 2 && start + k <= vertices.size()) {
            if ((vertices[start] - c) * normals[i] < 0.0) {
                std::reverse(vertices.begin() + start, vertices.begin() + start + k);
            }
        }
        start += k;
    }
}

void TempMesh::RemoveDegenerates() {
    std::vector<vxVector3d> normals;
    // HasArea needs the raw length of each normal, hence no normalising.
    ComputePolygonNormals(normals, false);

    bool removed = false;
    size_t in = 0;
    size_t outVertex = 0;
    size_t outCount = 0;
    for (size_t i = 0; i < vertexCounts.size(); ++i) {
        const size_t k = std::min<size_t>(vertexCounts[i], vertices.size() - in);
        if (!HasArea(vertices.data() + in, k, normals[i])) {
            removed = true;
        } else {
            // Kept polygons slide down over the removed ones. For counts 4, 3, 4 with the middle
            // one flat, the third is read from 7 and written to 4. Writing never overtakes
            // reading, so corners not yet tested are intact.
            std::copy(vertices.begin() + in, vertices.begin() + in + k, vertices.begin() + outVertex);
            outVertex += k;
            vertexCounts[outCount++] = vertexCounts[i];
        }
        in += k;
    }
    // Both lists are cut to what was kept; vertices that belong to no polygon go as well.
    vertices.resize(outVertex);
    vertexCounts.resize(outCount);

    if (removed) Log::LogDebug("removing degenerate faces");
}

void TempMesh::RemoveAdjacentDuplicates() {
    bool removed = false;
    size_t in = 0;
    size_t out = 0;
    for (unsigned int& count : vertexCounts) {
        const size_t k = std::min<size_t>(count, vertices.size() - in);
        const size_t base = out;
        // With fewer than two corners there is nothing to compare, but the corner must still move
        // down to keep the vertex list in step with the counts.
        if (k < 2) {
            std::copy(vertices.begin() + in, vertices.begin() + in + k, vertices.begin() + out);
            out += k;
            in += k;
            continue;
        }

        vxVector3d vmin(1e10), vmax(-1e10);
        for (size_t i = in; i < in + k; ++i) {
            const vxVector3d& v = vertices[i];
            vmin.x = std::min(vmin.x, v.x), vmin.y = std::min(vmin.y, v.y), vmin.z = std::min(vmin.z, v.z);
            vmax.x = std::max(vmax.x, v.x), vmax.y = std::max(vmax.y, v.y), vmax.z = std::max(vmax.z, v.z);
        }
        // The tolerance grows with the polygon: a bounding box diagonal of 10 gives 100 / 1e9 =
        // 1e-7 as squared distance, so corners closer than about 0.0003 are merged.
        const double epsilon = (vmax - vmin).SquareLength() / 1e9;
        const FuzzyVectorCompare equal(epsilon);

        // The kept corners move down in place; `out` never passes `in + i`.
        vertices[out++] = vertices[in];
        for (size_t i = 1; i < k; ++i) {
            // Compares with the last kept corner rather than the direct predecessor, so a long run
            // of tiny steps keeps a corner as soon as it has moved far enough.
            if (equal(vertices[in + i], vertices[out - 1])) continue;
            vertices[out++] = vertices[in + i];
        }
        // The ring is closed, so its last corner is also a neighbour of the first: A, B, C, A
        // becomes A, B, C.
        if (out - base >= 2 && equal(vertices[base], vertices[out - 1])) --out;

        if (out - base != k) removed = true;
        count = static_cast<unsigned int>(out - base);
        in += k;
    }
    vertices.resize(out);

    if (removed) Log::LogDebug("removing duplicate vertices");
}

// ---------------------------------------------------------------------------

void TempOpening::Transform(const vxMatrix4x4d& m) {
    if (openingMesh) openingMesh->Transform(m);
    if (sweptProfile) sweptProfile->Transform(m);
    // The extrusion is a direction, so only the 3x3 part applies; the matrix's translation must
    // not shift it.
    extrusionVector = vxMatrix3x3d(m) * extrusionVector;
}

// Sorts the nearest opening first, measured from `base` to the centre of its mesh. Squared
// distances give the same order without a root. Each comparison walks the vertices of both meshes
// again.
bool TempOpening::DistanceSorter::operator()(const TempOpening& a, const TempOpening& b) const {
    // Keys are always ordered numbers: no mesh counts as the origin, and a
    // non-finite distance sorts last, so the order stays strict and weak.
    const auto key = [this](const TempOpening& o) {
        const vxVector3d c = o.openingMesh ? o.openingMesh->Center() : vxVector3d();
        const double d = (base - c).SquareLength();
        return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    };
    return key(a) < key(b);
}

} // namespace IFC
} // namespace Vorlix
