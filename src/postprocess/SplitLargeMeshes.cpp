/*
 * Cuts meshes above a face or vertex limit into smaller ones, and supplies BuildSubMesh, which
 * copies chosen vertices, faces and bone weights into a new mesh. Both steps go through
 * SplitAllMeshes, which calls the step's SplitMesh per mesh, collects pairs of mesh and source
 * index in one list and, if anything changed, installs that list as the scene's meshes and lets
 * UpdateNode remap the nodes. Each SplitMesh describes its pieces as layouts, builds them all, and
 * only then hands them over and deletes the source.
 */
#include "postprocess/SplitLargeMeshes.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"

#include <algorithm>
#include <memory>

namespace Vorlix {

namespace {

// Element i of the result is src[from[i]], so from = 4 0 4 copies element 4 twice. The caller owns
// the array, and the entries of from must be valid indices into src.
template <typename T>
T* Gather(const T* src, const unsigned int* from, unsigned int n) {
    T* out = new T[n];
    for (unsigned int i = 0; i < n; ++i) out[i] = src[from[i]];
    return out;
}

// One weight of a new vertex: bone is an index into the source mesh's bones, vertex an index into
// the sub-mesh.
struct SubWeight {
    unsigned int bone;
    unsigned int vertex;
    float weight;
};

typedef std::unique_ptr<VertexWeightTable[]> WeightTablePtr;

// Moves the sub-meshes into the list; room is made first so that no pointer
// is released before it has its place.
void AppendAll(std::vector<std::unique_ptr<vxMesh>>& made, unsigned int index,
               SplitLargeMeshesProcess_Triangle::MeshList& out) {
    const size_t need = out.size() + made.size();
    // Growing to at least double the capacity keeps many small appends cheap; reserving the exact
    // size each time could move the whole list for every split mesh.
    if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
    for (auto& sub : made) out.emplace_back(sub.release(), index);
}

// Runs split over every mesh and installs the result. On an exception the
// sub-meshes made so far are freed and the slots of the meshes they replaced
// (already destroyed) are nulled, so the scene stays safe to delete.
template <typename Split>
void SplitAllMeshes(vxScene* scene, const char* name, Split split) {
    DefaultLogger::get()->debug(std::string(name) + " begin");
    if (!scene || !scene->mMeshes || scene->mNumMeshes == 0) {
        DefaultLogger::get()->debug(std::string(name) + " finished. There was nothing to do");
        return;
    }

    SplitLargeMeshesProcess_Triangle::MeshList list;
    list.reserve(scene->mNumMeshes);
    bool changed = false;
    try {
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            vxMesh* mesh = scene->mMeshes[i];
            const size_t before = list.size();
            split(i, mesh, list);
            // An unsplit mesh shows as exactly one new entry with the same pointer. The count
            // alone would not do: a mesh over the vertex limit whose faces use few of its vertices
            // is replaced by a single new mesh. In every other case the source is already deleted,
            // so its slot must not keep the pointer.
            if (list.size() != before + 1 || list.back().first != mesh) {
                scene->mMeshes[i] = nullptr;
                changed = true;
            }
        }
    } catch (...) {
        for (auto& entry : list) {
            // Entries whose slot is still set are input meshes, which the scene goes on owning.
            if (!scene->mMeshes[entry.second]) delete entry.first;
        }
        throw;
    }

    if (!changed) {
        DefaultLogger::get()->debug(std::string(name) + " finished. There was nothing to do");
        return;
    }

    vxMesh** meshes = new vxMesh*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) meshes[i] = list[i].first;
    // Only the pointer array goes; the meshes in it have moved to the new array or were deleted
    // when they were split.
    delete[] scene->mMeshes;
    scene->mMeshes = meshes;
    scene->mNumMeshes = static_cast<unsigned int>(list.size());
    // The list has the order of the new array, so positions in it are valid mesh indices.
    SplitLargeMeshesProcess_Triangle::UpdateNode(scene->mRootNode, list);
    DefaultLogger::get()->info(std::string(name) + " finished. Meshes have been split");
}

} // namespace

// The layout is not checked: its source vertices must exist in src, and faceSizes must add up to
// the length of indices. The mesh stays in a unique_ptr until it is returned, so an allocation
// that throws does not leak it.
vxMesh* BuildSubMesh(const vxMesh& src, const VertexWeightTable* table, const SubMeshLayout& layout, bool allSets) {
    const unsigned int numVertices = static_cast<unsigned int>(layout.sourceVertex.size());
    const unsigned int* from = layout.sourceVertex.data();

    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mName = src.mName;
    out->mMaterialIndex = src.mMaterialIndex;
    out->mNumVertices = numVertices;
    out->mVertices = Gather(src.mVertices, from, numVertices);
    if (src.mNormals) out->mNormals = Gather(src.mNormals, from, numVertices);
    // Tangents and bitangents are copied only as a pair; one without the other is left out.
    if (src.mTangents && src.mBitangents) {
        out->mTangents = Gather(src.mTangents, from, numVertices);
        out->mBitangents = Gather(src.mBitangents, from, numVertices);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        if (allSets) out->mNumUVComponents[k] = src.mNumUVComponents[k];
        // Without allSets the first gap ends the copying: a source with sets 0 and 2 keeps only
        // set 0. The colour sets below follow the same rule.
        if (!src.mTextureCoords[k]) {
            if (allSets) continue;
            break;
        }
        out->mNumUVComponents[k] = src.mNumUVComponents[k];
        out->mTextureCoords[k] = Gather(src.mTextureCoords[k], from, numVertices);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        if (!src.mColors[k]) {
            if (allSets) continue;
            break;
        }
        out->mColors[k] = Gather(src.mColors[k], from, numVertices);
    }

    const size_t numFaces = layout.faceSizes.size();
    // Here, and for the indices and bones below, a count is raised only once its array exists, so
    // a mesh destroyed half-built has no such count without its array.
    out->mFaces = new vxFace[numFaces];
    out->mNumFaces = static_cast<unsigned int>(numFaces);
    const unsigned int* indices = layout.indices.data();
    for (size_t f = 0; f < numFaces; ++f) {
        const unsigned int n = layout.faceSizes[f];
        vxFace& face = out->mFaces[f];
        if (n) {
            face.mIndices = new unsigned int[n];
            face.mNumIndices = n;
            std::copy(indices, indices + n, face.mIndices);
            indices += n;
        }
        out->mPrimitiveTypes |= PrimitiveTypeForIndexCount(n);
    }

    if (!table || !src.mBones || src.mNumBones == 0) return out.release();

    // Every weight of a new vertex, in vertex order; a stable sort by bone
    // keeps each bone's weights ascending by vertex.
    std::vector<SubWeight> weights;
    // A source vertex copied several times brings its weights each time: if new vertices 0 and 2
    // both copy vertex 7, every weight of vertex 7 is listed for 0 and again for 2.
    for (unsigned int n = 0; n < numVertices; ++n) {
        for (const PerVertexWeight& w : table[from[n]]) weights.push_back(SubWeight{w.first, n, w.second});
    }
    if (weights.empty()) return out.release();
    std::stable_sort(weights.begin(), weights.end(),
                     [](const SubWeight& a, const SubWeight& b) { return a.bone < b.bone; });

    // After the sort, each change of bone between neighbours starts another one. Bones 1 1 4 give
    // two, and source bone 4 becomes bone 1 of the sub-mesh, as bones without a weight here are
    // left out.
    unsigned int numBones = 1;
    for (size_t i = 1; i < weights.size(); ++i) {
        if (weights[i].bone != weights[i - 1].bone) ++numBones;
    }
    out->mBones = new vxBone*[numBones]();
    for (size_t i = 0; i < weights.size();) {
        size_t end = i + 1;
        while (end < weights.size() && weights[end].bone == weights[i].bone) ++end;
        const vxBone* source = src.mBones[weights[i].bone];
        vxBone* bone = new vxBone();
        // The bone joins the mesh before its weights are allocated, so it is not lost if that
        // allocation throws.
        out->mBones[out->mNumBones++] = bone;
        bone->mName = source->mName;
        bone->mOffsetMatrix = source->mOffsetMatrix;
        bone->mWeights = new vxVertexWeight[end - i];
        for (size_t k = i; k < end; ++k) {
            bone->mWeights[bone->mNumWeights++] = vxVertexWeight(weights[k].vertex, weights[k].weight);
        }
        i = end;
    }
    return out.release();
}

// ---------------------------------------------------------------------------

SplitLargeMeshesProcess_Triangle::SplitLargeMeshesProcess_Triangle() : mLimit(kDefaultLimit) {}

SplitLargeMeshesProcess_Triangle::~SplitLargeMeshesProcess_Triangle() = default;

bool SplitLargeMeshesProcess_Triangle::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SplitLargeMeshes) != 0;
}

void SplitLargeMeshesProcess_Triangle::SetupProperties(const Importer* importer) {
    if (!importer) return;
    // A setting of -1 converts to 0xffffffff, which is kDisabled; other negative values become
    // limits above two billion.
    mLimit = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, static_cast<int>(kDefaultLimit)));
}

void SplitLargeMeshesProcess_Triangle::Execute(vxScene* scene) {
    if (mLimit == kDisabled) return;
    SplitAllMeshes(scene, "SplitLargeMeshesProcess_Triangle",
                   [this](unsigned int i, vxMesh* mesh, MeshList& out) { SplitMesh(i, mesh, out); });
}

void SplitLargeMeshesProcess_Triangle::SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const {
    // The lower bound of 1 also keeps the division by limit below from dividing by zero.
    const unsigned int limit = std::max(mLimit, 1u);
    if (!mesh || mesh->mNumFaces <= limit) {
        out.emplace_back(mesh, index);
        return;
    }
    if (!IsMeshDataConsistent(mesh)) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Triangle: mesh ")
                                   << index << " has inconsistent data and is not split");
        out.emplace_back(mesh, index);
        return;
    }
    DefaultLogger::get()->info("Mesh exceeds the triangle limit. It will be split ...");

    // n sub-meshes of d or d + 1 faces, the larger ones last. Since n > F / L
    // no sub-mesh exceeds the limit, and n <= F keeps every one non-empty.
    const unsigned int numFaces = mesh->mNumFaces;
    // For 1001 faces and a limit of 300, count is 4, perMesh 250 and larger 1, giving 250, 250,
    // 250 and 251 faces. For 3 faces and a limit of 1 the quotient plus one would be 4, which min
    // cuts to 3.
    const unsigned int count = std::min(numFaces / limit + 1, numFaces);
    const unsigned int perMesh = numFaces / count;
    const unsigned int larger = numFaces - perMesh * count;

    const WeightTablePtr table(ComputeVertexBoneWeightTable(mesh));
    std::vector<std::unique_ptr<vxMesh>> made;
    made.reserve(count);
    SubMeshLayout layout;
    unsigned int face = 0;
    for (unsigned int s = 0; s < count; ++s) {
        // larger is a remainder of the division by count and so below it, which keeps the
        // subtraction from wrapping.
        const unsigned int end = face + perMesh + (s >= count - larger ? 1u : 0u);
        size_t corners = 0;
        for (unsigned int f = face; f < end; ++f) corners += mesh->mFaces[f].mNumIndices;
        // Every corner becomes a vertex, so this is the sub-mesh's vertex count. One sub-mesh that
        // is too big gives up the whole split: made frees those already built and the unchanged
        // source goes into the list.
        if (corners > VX_MAX_VERTICES) {
            DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Triangle: mesh ")
                                       << index << " has too many face corners and is not split");
            out.emplace_back(mesh, index);
            return;
        }
        layout.clear();
        layout.sourceVertex.reserve(corners);
        layout.indices.reserve(corners);
        layout.faceSizes.reserve(end - face);
        for (; face < end; ++face) {
            const vxFace& src = mesh->mFaces[face];
            layout.faceSizes.push_back(src.mNumIndices);
            for (unsigned int k = 0; k < src.mNumIndices; ++k) {
                layout.indices.push_back(static_cast<unsigned int>(layout.sourceVertex.size()));
                layout.sourceVertex.push_back(src.mIndices[k]);
            }
        }
        made.emplace_back(BuildSubMesh(*mesh, table.get(), layout, true));
    }

    // The source is deleted last. If AppendAll throws, the mesh is still alive in its scene slot
    // and the list has gained nothing.
    AppendAll(made, index, out);
    delete mesh;
}

void SplitLargeMeshesProcess_Triangle::UpdateNode(vxNode* node, const MeshList& list) {
    if (!node) return;

    // The list positions of each source index, in list order.
    // Every input mesh has at least one entry, so a source index not below
    // the list size cannot be real; such entries are ignored.
    size_t numSources = 0;
    for (const auto& entry : list) {
        if (entry.second < list.size()) numSources = std::max(numSources, size_t(entry.second) + 1);
    }
    // first[s] to first[s + 1] becomes the range of positions that belongs to source s. Counting
    // one place higher lets the running sum yield the starts: sources 0 1 1 2 give first = 0 1 3
    // 4, and a node's index 1 turns into 1 and 2.
    std::vector<size_t> first(numSources + 1, 0);
    for (const auto& entry : list) {
        if (entry.second < numSources) ++first[entry.second + 1];
    }
    for (size_t i = 0; i < numSources; ++i) first[i + 1] += first[i];
    std::vector<unsigned int> positions(first[numSources]);
    {
        // The starts are copied to serve as write cursors, because the lookup below still needs
        // first unchanged.
        std::vector<size_t> fill(first.begin(), first.end() - 1);
        for (size_t p = 0; p < list.size(); ++p) {
            if (list[p].second < numSources) positions[fill[list[p].second]++] = static_cast<unsigned int>(p);
        }
    }

    RewriteNodeMeshes(node, [&](unsigned int old, std::vector<unsigned int>& out) {
        if (old >= numSources) return;
        out.insert(out.end(), positions.begin() + first[old], positions.begin() + first[old + 1]);
    });
}

// ---------------------------------------------------------------------------

SplitLargeMeshesProcess_Vertex::SplitLargeMeshesProcess_Vertex() : mLimit(kDefaultLimit) {}

SplitLargeMeshesProcess_Vertex::~SplitLargeMeshesProcess_Vertex() = default;

bool SplitLargeMeshesProcess_Vertex::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SplitLargeMeshes) != 0;
}

void SplitLargeMeshesProcess_Vertex::SetupProperties(const Importer* importer) {
    if (!importer) return;
    // Converted as for the triangle limit, so -1 switches this step off too.
    mLimit = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, static_cast<int>(kDefaultLimit)));
}

void SplitLargeMeshesProcess_Vertex::Execute(vxScene* scene) {
    if (mLimit == kDisabled) return;
    SplitAllMeshes(scene, "SplitLargeMeshesProcess_Vertex",
                   [this](unsigned int i, vxMesh* mesh, MeshList& out) { SplitMesh(i, mesh, out); });
}

void SplitLargeMeshesProcess_Vertex::SplitMesh(unsigned int index, vxMesh* mesh, MeshList& out) const {
    const unsigned int limit = std::max(mLimit, 1u);
    // A mesh without faces stays whole whatever its size: the split goes face by face and would
    // leave nothing of it.
    if (!mesh || mesh->mNumVertices <= limit || mesh->mNumFaces == 0) {
        out.emplace_back(mesh, index);
        return;
    }
    if (!IsMeshDataConsistent(mesh)) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Vertex: mesh ")
                                   << index << " has inconsistent data and is not split");
        out.emplace_back(mesh, index);
        return;
    }

    const WeightTablePtr table(ComputeVertexBoneWeightTable(mesh));
    // Source vertex -> new vertex of the current sub-mesh, valid where the
    // stamp equals the sub-mesh's generation; a new generation unsets all.
    std::vector<unsigned int> stamp(mesh->mNumVertices, 0);
    std::vector<unsigned int> mapped(mesh->mNumVertices, 0);
    // Starts at 1 because the stamps start at 0, which thus means not yet placed.
    unsigned int generation = 1;

    std::vector<std::unique_ptr<vxMesh>> made;
    SubMeshLayout layout;
    layout.sourceVertex.reserve(limit);
    bool oversized = false;
    auto finish = [&]() {
        // With allSets false, texture and colour sets after the first missing one are not carried
        // over, unlike in the triangle step.
        made.emplace_back(BuildSubMesh(*mesh, table.get(), layout, false));
        layout.clear();
        ++generation;
    };

    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // Counts corners, not distinct vertices: a face 5 5 6 counts 3 where it adds only 2. The
        // sum can thus be too high but never too low, so a sub-mesh may close early but is not
        // overfilled.
        size_t fresh = 0;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (stamp[face.mIndices[k]] != generation) ++fresh;
        }
        // With a limit of 4 and vertices 0 1 2 placed, the face 2 1 3 adds one vertex and fits,
        // while 3 4 5 would make 6 and closes the sub-mesh first.
        if (!layout.faceSizes.empty() && layout.sourceVertex.size() + fresh > limit) {
            finish();
            // The new sub-mesh has no vertices yet, so every corner of the face is fresh again.
            fresh = face.mNumIndices;
        }
        // An empty sub-mesh takes any face, even one larger than the limit.
        if (fresh > limit) oversized = true;

        layout.faceSizes.push_back(face.mNumIndices);
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            const unsigned int v = face.mIndices[k];
            if (stamp[v] != generation) {
                stamp[v] = generation;
                mapped[v] = static_cast<unsigned int>(layout.sourceVertex.size());
                layout.sourceVertex.push_back(v);
            }
            layout.indices.push_back(mapped[v]);
        }
        // A full sub-mesh is closed at once, so even a following face that uses only its vertices
        // starts the next one.
        if (layout.sourceVertex.size() >= limit) finish();
    }
    // Builds what is left over; the test avoids an empty sub-mesh when the last face has just
    // filled one.
    if (!layout.faceSizes.empty()) finish();

    if (oversized) {
        DefaultLogger::get()->warn(Formatter::format("SplitLargeMeshesProcess_Vertex: mesh ")
                                   << index << " has faces with more corners than the vertex limit; "
                                   << "each is kept in a sub-mesh of its own");
    }
    // Vertices that no face uses are in none of the layouts and disappear with the source mesh.
    AppendAll(made, index, out);
    delete mesh;
}

} // namespace Vorlix
