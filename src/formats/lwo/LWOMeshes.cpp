// From the parsed object to scene content: meshes per layer and surface,
// normals by smoothing angle and group, and the node graph with pivot nodes.
#include "formats/lwo/LWOImporter.h"

#include <vorlix/mesh.h>

#include "common/AsciiCase.h"
#include "common/InputLimits.h"
#include "common/LeftHanded.h"
#include "common/MeshPositionSearch.h"
#include "common/ProcessHelper.h"
#include "common/SpatialSort.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace Vorlix {

using namespace LWO;
using IFF::MakeId;

namespace {

// The value of point p in the map, or `fallback` where the map has no room for it.
const float* MapValue(const VMapEntry& map, uint32_t p, const float* fallback) {
    // Callers read a fixed number of floats through the result, so the fallback must hold at least
    // as many as they read. The product is formed in size_t, as point times dimension could
    // overflow 32 bits.
    return p < map.PointCount() ? &map.mValues[size_t(p) * map.mDimension] : fallback;
}

void SetName(vxNode* node, const std::string& name) {
    // A longer name is not cut: the node stays unnamed.
    if (name.size() <= 1023) node->mName.Set(name);
}

} // namespace

// Fills mTagToSurface, which runs parallel to mTags, so that BuildLayerMeshes can go from the tag
// number in a face to a surface. Needs the tags and surfaces to be complete.
void LWOImporter::ResolveTags() {
    // A tag names the first surface of its name, ignoring case.
    std::unordered_map<std::string, uint32_t> surfaceByName;
    surfaceByName.reserve(mSurfaces.size());
    for (size_t s = 0; s < mSurfaces.size(); ++s) {
        // emplace keeps an existing entry, so the first surface wins: with "Skin" as surface 0 and
        // "skin" as surface 3, the tag "SKIN" leads to 0.
        surfaceByName.emplace(Ascii::ToLower(mSurfaces[s].mName), static_cast<uint32_t>(s));
    }
    mTagToSurface.assign(mTags.size(), kNone);
    for (size_t t = 0; t < mTags.size(); ++t) {
        const auto found = surfaceByName.find(Ascii::ToLower(mTags[t]));
        if (found != surfaceByName.end()) mTagToSurface[t] = found->second;
    }
}

// Replaces each clip reference by the path and kind of its target, in list order, then builds the
// lookup by clip number. The clip keeps its own negate flag.
void LWOImporter::ResolveClips() {
    for (Clip& clip : mClips) {
        if (clip.mKind != Clip::Reference) continue;
        if (clip.mReference >= mClips.size()) {
            LogError("LWO2: Clip referrer index is out of range");
            clip.mReference = 0;
        }
        const Clip& target = mClips[clip.mReference];
        // Only a target that is still a reference at this moment is refused, which includes a clip
        // that refers to itself. An earlier clip is already resolved, so clip 2 to clip 1 to image
        // clip 0 works, while clip 0 to clip 1 to image clip 2 leaves clip 0 unsupported.
        if (target.mKind == Clip::Reference) {
            LogError("LWO2: Clip references another clip reference");
            clip.mKind = Clip::Unsupported;
        } else {
            clip.mPath = target.mPath;
            clip.mKind = target.mKind;
        }
    }
    mClipByIndex.clear();
    // A later clip with the same number replaces the earlier one. The map points into mClips, so
    // that vector must not grow or move afterwards.
    for (const Clip& clip : mClips) mClipByIndex[clip.mIndex] = &clip;
}

// Appends the default surface on first need and returns the same index from then on. The append
// can move mSurfaces, so no reference into it may be held across a call; indices stay valid.
uint32_t LWOImporter::DefaultSurfaceIndex() {
    if (mDefaultSurface == kNone) {
        mSurfaces.push_back(DefaultSurface());
        mDefaultSurface = static_cast<uint32_t>(mSurfaces.size() - 1);
    }
    return mDefaultSurface;
}

// Builds one mesh for each surface the layer's faces use, then the layer's node. It consumes the
// faces: their index arrays move to the meshes, so it can run only once per layer.
void LWOImporter::BuildLayerMeshes(Layer& layer, std::vector<vxMesh*>& meshes, std::vector<vxNode*>& nodes,
                                   std::vector<const Layer*>& nodeLayers) {
    if (layer.mSkip) return;
    const size_t firstMesh = meshes.size();
    if (!layer.mFaces.empty() && !layer.mPoints.empty()) {
        // Faces by surface, each surface's faces in layer order.
        std::map<uint32_t, std::vector<uint32_t>> bySurface;
        for (size_t f = 0; f < layer.mFaces.size(); ++f) {
            const Face& face = layer.mFaces[f];
            if (face.mType != MakeId("FACE") && face.mType != MakeId("PTCH") && face.mType != MakeId("SUBD") &&
                face.mType != MakeId("BONE")) {
                continue;
            }
            if (!face.mNumIndices) continue;
            uint32_t surface;
            // The face's surface number is a position in the tag list, not in mSurfaces, hence the
            // step through mTagToSurface. A bad number and a tag without a surface both end at the
            // default surface.
            if (face.mSurfaceIndex >= mTags.size()) {
                LogWarn("LWO: Invalid face surface index");
                surface = DefaultSurfaceIndex();
            } else if (mTagToSurface[face.mSurfaceIndex] == kNone) {
                surface = DefaultSurfaceIndex();
            } else {
                surface = mTagToSurface[face.mSurfaceIndex];
            }
            bySurface[surface].push_back(static_cast<uint32_t>(f));
        }

        static const float kZero[4] = {0.f, 0.f, 0.f, 0.f};
        static const float kBlack[4] = {0.f, 0.f, 0.f, 1.f};
        for (const auto& entry : bySurface) {
            const std::vector<uint32_t>& faces = entry.second;
            // This reference is taken only after the grouping loop, because DefaultSurfaceIndex
            // may have moved mSurfaces there.
            Surface& surf = mSurfaces[entry.first];
            std::unique_ptr<vxMesh> mesh(new vxMesh());
            size_t vertices = 0;
            // Vertices are not shared: each corner gets its own, so two quads with a common edge
            // make 8. The sum is kept in size_t so that the limit is tested before the narrowing
            // below.
            for (uint32_t f : faces) vertices += layer.mFaces[f].mNumIndices;
            if (vertices > 0x7FFFFFFFu) ThrowException("LWO: Too many vertices in one mesh");
            mesh->mNumFaces = static_cast<unsigned int>(faces.size());
            mesh->mFaces = new vxFace[faces.size()];
            mesh->mNumVertices = static_cast<unsigned int>(vertices);
            // This is a surface index for now; BuildMaterials turns it into a material index.
            mesh->mMaterialIndex = entry.first;
            mesh->mVertices = new vxVector3D[vertices];

            uint32_t uvMaps[VX_MAX_NUMBER_OF_TEXTURECOORDS];
            uint32_t colorMaps[VX_MAX_NUMBER_OF_COLOR_SETS];
            // Both searches read the face corners as point numbers, so they must come before the
            // loop below overwrites these with vertex numbers.
            FindUVChannels(surf, faces, layer, uvMaps);
            FindVCChannels(surf, faces, layer, colorMaps);
            unsigned int numUV = 0, numColors = 0;
            while (numUV < VX_MAX_NUMBER_OF_TEXTURECOORDS && uvMaps[numUV] != kNone) {
                mesh->mTextureCoords[numUV] = new vxVector3D[vertices];
                mesh->mNumUVComponents[numUV] = 2;
                ++numUV;
            }
            while (numColors < VX_MAX_NUMBER_OF_COLOR_SETS && colorMaps[numColors] != kNone) {
                mesh->mColors[numColors] = new vxColor4D[vertices];
                ++numColors;
            }
            const bool haveNormals = !layer.mNormalMap.mName.empty();
            if (haveNormals) mesh->mNormals = new vxVector3D[vertices];
            // A map of the RGB kind carries no alpha of its own, so its colours are made opaque.
            const bool opaqueColors = surf.mVertexColorMapType == MakeId("RGB ");

            std::vector<uint32_t> smoothing;
            smoothing.reserve(faces.size());
            unsigned int v = 0;
            for (size_t i = 0; i < faces.size(); ++i) {
                Face& face = layer.mFaces[faces[i]];
                for (unsigned int c = 0; c < face.mNumIndices; ++c, ++v) {
                    const uint32_t x = face.mIndices[c];
                    mesh->mVertices[v] = layer.mPoints[x];
                    for (unsigned int k = 0; k < numUV; ++k) {
                        const float* uv = MapValue(layer.mUVMaps[uvMaps[k]], x, kZero);
                        mesh->mTextureCoords[k][v] = vxVector3D(uv[0], uv[1], 0.f);
                    }
                    if (haveNormals) {
                        const float* n = MapValue(layer.mNormalMap, x, kZero);
                        mesh->mNormals[v] = vxVector3D(n[0], n[1], -n[2]);
                    }
                    for (unsigned int k = 0; k < numColors; ++k) {
                        const float* rgba = MapValue(layer.mColorMaps[colorMaps[k]], x, kBlack);
                        mesh->mColors[k][v] = vxColor4D(rgba[0], rgba[1], rgba[2], opaqueColors ? 1.f : rgba[3]);
                    }
                    // The corner now names the mesh vertex instead of the layer point. A face
                    // belongs to just one surface, so the other meshes of the layer do not see the
                    // change.
                    face.mIndices[c] = v;
                }
                smoothing.push_back(face.mSmoothingGroup);
                vxFace& out = mesh->mFaces[i];
                out.mNumIndices = face.mNumIndices;
                out.mIndices = face.mIndices;
                // The index array now belongs to the mesh face; clearing the pointer leaves the
                // layer's face nothing to free.
                face.mIndices = nullptr;
                face.mNumIndices = 0;
            }
            if (haveNormals) {
                LogDebug("LWO2: No need to compute normals, they're already there");
            } else {
                ComputeNormals(mesh.get(), smoothing, surf);
            }
            // The pointer is released only after push_back has succeeded, so a failed allocation
            // there still frees the mesh.
            meshes.push_back(mesh.get());
            mesh.release();
        }
    }

    // A layer with a name of its own gets a node even without meshes, since other layers may name
    // it as their parent. The default layer gets one only if it produced a mesh.
    if (layer.mName != "<LWODefault>" || meshes.size() > firstMesh) {
        std::unique_ptr<vxNode> ownedNode(new vxNode());
        vxNode* node = ownedNode.get();
        nodes.push_back(node);
        ownedNode.release();
        // nodes and nodeLayers stay in step: GenerateNodeGraph takes entry i of both as one layer.
        nodeLayers.push_back(&layer);
        SetName(node, layer.mName);
        node->mNumMeshes = static_cast<unsigned int>(meshes.size() - firstMesh);
        if (node->mNumMeshes) {
            node->mMeshes = new unsigned int[node->mNumMeshes];
            // The layer's meshes are consecutive, so their numbers run from firstMesh; the scene's
            // mesh list has to keep the order of this vector.
            for (unsigned int i = 0; i < node->mNumMeshes; ++i) node->mMeshes[i] = static_cast<unsigned int>(firstMesh + i);
        }
    }
}

// Gives each vertex the normal of its face, then averages it with those of nearby vertices in the
// same smoothing group. It relies on each vertex belonging to one face only, as BuildLayerMeshes
// makes them, so that the face normals can be stored per vertex.
void LWOImporter::ComputeNormals(vxMesh* mesh, const std::vector<uint32_t>& smoothingGroups, const Surface& surf) {
    const unsigned int numVertices = mesh->mNumVertices;
    mesh->mNormals = new vxVector3D[numVertices];
    std::vector<vxVector3D> faceNormals(numVertices);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // Points and lines have no plane, so the normals of their corners stay zero.
        if (face.mNumIndices < 3) continue;
        const vxVector3D& a = mesh->mVertices[face.mIndices[0]];
        const vxVector3D& b = mesh->mVertices[face.mIndices[1]];
        // Taking the last corner gives the third one for a triangle and corners 0, 1 and 3 for a
        // quad.
        const vxVector3D& c = mesh->mVertices[face.mIndices[face.mNumIndices - 1]];
        vxVector3D n = (b - a) ^ (c - a);
        const float length = n.Length();
        // A degenerate face has no direction: it adds nothing to its neighbours.
        n = (length > 0.f && std::isfinite(length)) ? n / length : vxVector3D();
        for (unsigned int i = 0; i < face.mNumIndices; ++i) faceNormals[face.mIndices[i]] = n;
    }
    // With no smoothing the neighbour search is not needed at all.
    if (surf.mSmoothingAngle == 0.f) {
        for (unsigned int i = 0; i < numVertices; ++i) mesh->mNormals[i] = faceNormals[i];
        return;
    }

    // The vertices near a vertex, of its face's smoothing group, come from the hashed position
    // search, in the order of the spatial sort's projection (so the sums round the same way);
    // a vertex the search cannot place (not finite, no usable radius) finds none.
    std::vector<size_t> rank;
    {
        SGSpatialSort sort;
        sort.Reserve(numVertices);
        for (unsigned int v = 0; v < numVertices; ++v) sort.Add(mesh->mVertices[v], v, 0);
        sort.Prepare();
        sort.SlotsByIndex(rank, numVertices);
    }
    std::vector<uint32_t> groupOf(numVertices, 0);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        for (unsigned int i = 0; i < face.mNumIndices; ++i) groupOf[face.mIndices[i]] = smoothingGroups[f];
    }
    // Labelled by group, the search finds only the vertices of a vertex's own
    // group, however many others a radius as large as the mesh takes in.
    const float radius = ComputePositionEpsilon(mesh);
    // The cap turns an infinite radius into the largest finite one.
    const MeshPositionSearch search(mesh->mVertices, numVertices, std::min(radius, FLT_MAX), true, groupOf.data());
    std::vector<unsigned int> found, near;
    found.reserve(20);
    const auto byRank = [&rank](unsigned int a, unsigned int b) { return rank[a] < rank[b]; };
    const auto byGroupAndRank = [&](unsigned int a, unsigned int b) {
        return groupOf[a] != groupOf[b] ? groupOf[a] < groupOf[b] : rank[a] < rank[b];
    };
    // Copies of a position find the same vertices: a site of copies with many of them keeps
    // them, ordered by group, so that copies in many groups do not search again each.
    std::unordered_map<uint32_t, std::vector<unsigned int>> sharedNear;
    size_t sharedKept = 0;
    // Bounds the memory of the kept lists: for 1000 vertices, 8 * 1000 + 65536 = 73536 indices in
    // all. Past that, searches still run but are no longer kept.
    const size_t sharedLimit = size_t(8) * numVertices + 65536;
    // Leaves in found the vertices near v that are in its smoothing group, ordered by rank, or
    // nothing if the search has no site for v. Both ways through it give the same order, which the
    // rounding of the sums depends on.
    const auto findNear = [&](unsigned int v) {
        found.clear();
        const uint32_t site = search.SiteOf(v);
        if (site == MeshPositionSearch::kNoSite) return;
        auto shared = sharedNear.find(site);
        if (shared == sharedNear.end()) {
            search.Find(v, near);
            const bool copies = search.VerticesEnd(site) - search.VerticesBegin(site) > 1;
            // A list is kept only where it can pay off: a single vertex never asks again, and a
            // list of up to 32 is cheap to make anew.
            if (!copies || near.size() <= 32 || sharedKept + near.size() > sharedLimit) {
                for (unsigned int other : near) {
                    if (groupOf[other] == groupOf[v]) found.push_back(other);
                }
                std::sort(found.begin(), found.end(), byRank);
                return;
            }
            // Grouping first makes each smoothing group one contiguous run, which the binary
            // search below needs; the rank keeps the order inside it.
            std::sort(near.begin(), near.end(), byGroupAndRank);
            sharedKept += near.size();
            shared = sharedNear.emplace(site, near).first;
        }
        const std::vector<unsigned int>& all = shared->second;
        // The comparison looks at groups alone, so v stands for its whole group and the range is
        // that group's run.
        const auto range = std::equal_range(all.begin(), all.end(), v, [&](unsigned int a, unsigned int b) {
            return groupOf[a] < groupOf[b];
        });
        found.assign(range.first, range.second);
    };
    const auto normalized = [](const vxVector3D& v) {
        const float length = v.Length();
        return length > 0.f && std::isfinite(length) ? v / length : vxVector3D();
    };

    // The angle is in radians, so 3 is about 172 degrees. From there on, or when speed is
    // preferred, the angle test is left out and all neighbours are averaged.
    if (surf.mSmoothingAngle < 3.f && !mFavourSpeed) {
        // Vertices of a crowded position share one search, and each is compared with a bounded
        // number of its neighbours: otherwise the work grows with the square of the crowd.
        const float limit = std::cos(surf.mSmoothingAngle);
        std::vector<uint32_t> crowdOf(numVertices, kNone);
        std::vector<std::vector<unsigned int>> crowds;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            for (unsigned int i = 0; i < face.mNumIndices; ++i) {
                const unsigned int v = face.mIndices[i];
                const std::vector<unsigned int>* list = &found;
                if (crowdOf[v] != kNone) {
                    list = &crowds[crowdOf[v]];
                } else {
                    findNear(v);
                    if (found.size() > Limits::kMaxSmoothingCandidates) {
                        // Every vertex found is marked, so the others of the crowd reuse this list
                        // instead of searching. The pointer is set anew for each corner, since a
                        // later push_back may move the lists.
                        for (unsigned int other : found) crowdOf[other] = static_cast<uint32_t>(crowds.size());
                        crowds.push_back(found);
                        list = &crowds.back();
                    }
                }
                const size_t count = std::min<size_t>(list->size(), Limits::kMaxSmoothingCandidates);
                // The sum starts with the vertex's own face normal, which is why the loop skips v.
                // A vertex without neighbours thus keeps the normal of its face.
                vxVector3D sum = faceNormals[v];
                for (size_t k = 0; k < count; ++k) {
                    const unsigned int other = (*list)[k];
                    if (other != v && faceNormals[other] * faceNormals[v] >= limit) sum += faceNormals[other];
                }
                mesh->mNormals[v] = normalized(sum);
            }
        }
    } else {
        // Without an angle test, the neighbours share one sum, so the first vertex reached sets
        // the normal for all it finds, and those marked done need no search.
        std::vector<bool> done(numVertices, false);
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            for (unsigned int i = 0; i < face.mNumIndices; ++i) {
                const unsigned int v = face.mIndices[i];
                if (done[v]) continue;
                findNear(v);
                vxVector3D sum;
                for (unsigned int other : found) sum += faceNormals[other];
                const vxVector3D n = normalized(sum);
                for (unsigned int other : found) {
                    mesh->mNormals[other] = n;
                    done[other] = true;
                }
            }
        }
    }
}

// Links each layer node below a pivot node and each pivot below its parent layer or the root, then
// stores the tree in the scene. It takes over the layer nodes and empties the list once they are
// linked; if an allocation fails before that, the caller still owns them.
void LWOImporter::GenerateNodeGraph(std::vector<vxNode*>& nodes, const std::vector<const Layer*>& nodeLayers) {
    const size_t count = nodes.size();
    constexpr size_t kRoot = ~size_t(0);

    // A layer hangs below the last layer node of its parent's number; itself, a cycle
    // or a chain too deep for the node tree hangs below the root instead.
    std::map<uint16_t, size_t> byNumber;
    // A later layer overwrites an earlier one of the same number, so children attach to the last.
    for (size_t i = 0; i < count; ++i) byNumber[nodeLayers[i]->mIndex] = i;
    std::vector<size_t> parent(count, kRoot);
    for (size_t i = 0; i < count; ++i) {
        const auto it = byNumber.find(nodeLayers[i]->mParent);
        if (it != byNumber.end() && it->second != i) parent[i] = it->second;
    }
    // State 0 is not visited, 1 on the path being followed, 2 finished with a known depth. Each
    // layer is followed once, so long parent chains do not cost quadratic time.
    std::vector<unsigned char> state(count, 0);
    std::vector<unsigned int> depth(count, 0);
    std::vector<size_t> path;
    for (size_t i = 0; i < count; ++i) {
        if (state[i]) continue;
        path.clear();
        size_t j = i;
        while (j != kRoot && state[j] == 0) {
            state[j] = 1;
            path.push_back(j);
            j = parent[j];
        }
        // Reaching a layer of the current path closes a cycle, and the last one on the path is cut
        // loose. If layers A and B name each other and A is visited first, B goes below the root
        // and A stays below B.
        if (j != kRoot && state[j] == 1) parent[path.back()] = kRoot;
        // Goes back from the topmost ancestor, so a parent's depth is known before its child needs
        // it. Each layer adds a pivot and a layer node, hence the step of two: depths run 2, 4, 6,
        // and one more counts the root.
        for (size_t k = path.size(); k-- > 0;) {
            const size_t n = path[k];
            unsigned int d = (parent[n] == kRoot ? 0u : depth[parent[n]]) + 2u;
            if (d + 1 > Limits::kMaxNodeDepth) {
                parent[n] = kRoot;
                d = 2;
            }
            depth[n] = d;
            state[n] = 2;
        }
    }

    // Everything is made first: until the nodes are linked at the end, the caller owns the
    // layer nodes and these the pivots and the child lists.
    std::unique_ptr<vxNode> root(new vxNode("<LWORoot>"));
    std::vector<std::unique_ptr<vxNode>> pivots(count);
    for (size_t i = 0; i < count; ++i) {
        const Layer& layer = *nodeLayers[i];
        pivots[i].reset(new vxNode());
        vxNode* pivot = pivots[i].get();
        SetName(pivot, "Pivot-" + std::string(nodes[i]->mName.C_Str()));
        pivot->mTransformation.a4 = layer.mPivot.x;
        pivot->mTransformation.b4 = layer.mPivot.y;
        pivot->mTransformation.c4 = layer.mPivot.z;
        // The slot is allocated now but mNumChildren stays 0 until the linking below, so a pivot
        // freed early does not reach for a child.
        pivot->mChildren = new vxNode*[1]();
    }

    // Children per parent, pivots in descending order of their layer numbers.
    std::vector<std::vector<size_t>> children(count + 1);
    for (size_t i = 0; i < count; ++i) children[parent[i] == kRoot ? count : parent[i]].push_back(i);
    std::vector<std::unique_ptr<vxNode*[]>> lists(count + 1);
    for (size_t p = 0; p <= count; ++p) {
        std::vector<size_t>& kids = children[p];
        if (kids.empty()) continue;
        // Stable, so layers with the same number stay in the order they were built.
        std::stable_sort(kids.begin(), kids.end(),
                         [&](size_t a, size_t b) { return nodeLayers[a]->mIndex > nodeLayers[b]->mIndex; });
        lists[p].reset(new vxNode*[kids.size()]);
    }

    // Nothing is allocated from here until the tree is complete, so the linking cannot stop
    // halfway with nodes owned twice or by nobody.
    for (size_t i = 0; i < count; ++i) {
        const Layer& layer = *nodeLayers[i];
        vxNode* pivot = pivots[i].get();
        pivot->mNumChildren = 1;
        pivot->mChildren[0] = nodes[i];
        nodes[i]->mParent = pivot;
        // Undoes the pivot's translation: a pivot at (1, 2, 3) followed by (-1, -2, -3) cancels
        // out, so the vertices stay where the file put them while the pivot node marks the point.
        nodes[i]->mTransformation.a4 = -layer.mPivot.x;
        nodes[i]->mTransformation.b4 = -layer.mPivot.y;
        nodes[i]->mTransformation.c4 = -layer.mPivot.z;
    }
    for (size_t p = 0; p <= count; ++p) {
        const std::vector<size_t>& kids = children[p];
        if (kids.empty()) continue;
        vxNode* holder = p == count ? root.get() : nodes[p];
        holder->mNumChildren = static_cast<unsigned int>(kids.size());
        holder->mChildren = lists[p].release();
        for (size_t k = 0; k < kids.size(); ++k) {
            holder->mChildren[k] = pivots[kids[k]].release();
            holder->mChildren[k]->mParent = holder;
        }
    }
    // The tree owns the layer nodes now; an emptied list keeps the caller from freeing them as
    // well.
    nodes.clear();

    // Happens only without any layer node: cycles were cut above, so otherwise at least one layer
    // hangs below the root.
    if (root->mNumChildren == 0) ThrowException("LWO: Unable to build a valid node graph");
    if (root->mNumChildren == 1) {
        // A single top pivot becomes the scene root itself. It is detached first, because the
        // temporary root is destroyed on return and would take its child along.
        vxNode* only = root->mChildren[0];
        root->mChildren[0] = nullptr;
        root->mNumChildren = 0;
        only->mParent = nullptr;
        mScene->mRootNode = only;
    } else {
        mScene->mRootNode = root.release();
    }
    // Runs last because it works on the scene as a whole and needs the finished node tree in
    // place.
    LeftHanded::ConvertScene(mScene);
}

} // namespace Vorlix
