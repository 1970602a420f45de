/*
 * Splits skinned meshes so that faces bound to a single bone become boneless meshes hung on that
 * bone's node. Execute first lets ConsiderMesh count the removable bones of the whole scene and
 * decides from the totals whether to go on. SplitMesh then repeats the same analysis and builds
 * the parts, mMeshPlacement records the new index and node of each, and UpdateNode rewrites the
 * nodes' mesh lists from it. The scene's mesh array is exchanged only after the complete new list
 * exists.
 */
#include "postprocess/DeboneProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"
#include "common/StringFormatter.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace Vorlix {

namespace {

// Owner codes besides real bone indices.
const unsigned int kUnowned = 0xFFFFFFFFu;
// Marks a vertex on which two or more bones reach the threshold. Both codes lie far above a real
// bone count, so the test "< numBones" tells a bone from a code.
const unsigned int kCoOwned = 0xFFFFFFFEu;

// Whether every array the analysis and MakeSubmesh read is there and every
// face index addresses a vertex.
bool IsUsable(const vxMesh* mesh) {
    // The later passes index owners and bones without checks of their own, so one broken entry
    // rules out the whole mesh. Vertex ids of weights are not tested here because AnalyseMesh
    // checks them itself.
    if (!mesh->mBones) return false;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || (bone->mNumWeights && !bone->mWeights)) return false;
    }
    if (mesh->mNumFaces && !mesh->mFaces) return false;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices && !face.mIndices) return false;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= mesh->mNumVertices) return false;
        }
    }
    return true;
}

// Marks as needed every bone whose vertices share a face with a vertex of
// another owner. With faceOwners, also records the bone owning each face
// whole (or kUnowned) and counts the faces per bone.
void FacePass(const vxMesh* mesh, const std::vector<unsigned int>& owners, std::vector<char>& needed,
              std::vector<unsigned int>* faceOwners, std::vector<unsigned int>* faceCounts) {
    const unsigned int numBones = mesh->mNumBones;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (!face.mNumIndices) continue;
        // Comparing with the first corner is enough: an owner that differs from it is marked
        // together with it. Corners owned by 0, 0, 1 mark bones 0 and 1; corners owned by 0, 1, 2
        // mark all three.
        const unsigned int v = owners[face.mIndices[0]];
        bool whole = true;
        for (unsigned int k = 1; k < face.mNumIndices; ++k) {
            const unsigned int w = owners[face.mIndices[k]];
            if (w == v) continue;
            whole = false;
            if (v < numBones) needed[v] = 1;
            if (w < numBones) needed[w] = 1;
        }
        // Empty faces and faces without a single owning bone keep the kUnowned the caller filled
        // in.
        if (faceOwners && whole && v < numBones) {
            (*faceOwners)[f] = v;
            ++(*faceCounts)[v];
        }
    }
}

// Direction vectors: transformed and normalised; the undefined-vector marker
// stays as it is, and a zero vector stays zero.
void TransformDirections(vxVector3D* vectors, unsigned int count, const vxMatrix3x3& m) {
    if (!vectors) return;
    for (unsigned int i = 0; i < count; ++i) {
        vxVector3D& d = vectors[i];
        if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z)) continue;
        d = m * d;
        d.NormalizeSafe();
    }
}

} // namespace

DeboneProcess::DeboneProcess()
    : mTotalBones(0), mRemovableBones(0), mWeightThreshold(kDefaultThreshold), mOnlyIfAll(false) {}

DeboneProcess::~DeboneProcess() = default;

bool DeboneProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_Debone) != 0;
}

void DeboneProcess::SetupProperties(const Importer* importer) {
    if (!importer) return;
    mWeightThreshold = importer->GetPropertyFloat(VX_CONFIG_PP_DB_THRESHOLD, kDefaultThreshold);
    mOnlyIfAll = importer->GetPropertyInteger(VX_CONFIG_PP_DB_ALL_OR_NONE, 0) != 0;
}

// Gives each vertex at most one owning bone and marks the bones that must stay because of a weak
// influence. With a threshold of 0.5, weights of 0.8 for bone 0 and 0.2 for bone 1 make bone 0 the
// owner and bone 1 needed; 0.5 for each makes the vertex co-owned. A bone with no weights other
// than zero is not marked.
void DeboneProcess::AnalyseMesh(const vxMesh* mesh, bool warn, std::vector<unsigned int>& owners,
                                std::vector<char>& needed) const {
    owners.assign(mesh->mNumVertices, kUnowned);
    needed.assign(mesh->mNumBones, 0);
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const vxVertexWeight& vw = bone->mWeights[w];
            // A zero weight has no influence, and without this test it would count as below the
            // threshold and keep the bone.
            if (vw.mWeight == 0.f) continue;
            // A weight that is not at least the threshold (NaN included) keeps the bone.
            const bool owning = vw.mWeight >= mWeightThreshold;
            if (owning && vw.mVertexId < mesh->mNumVertices) {
                unsigned int& owner = owners[vw.mVertexId];
                if (owner == kUnowned) {
                    owner = b;
                } else if (owner == b) {
                    if (warn) DefaultLogger::get()->warn("Encountered double entry in bone weights");
                } else {
                    // Final for this vertex: a third bone finds a code that is neither kUnowned
                    // nor its own index and ends here again.
                    owner = kCoOwned;
                }
            }
            if (!owning) needed[b] = 1;
        }
    }
}

bool DeboneProcess::ConsiderMesh(const vxMesh* mesh) {
    if (!mesh || !mesh->HasBones()) return false;
    if (!IsUsable(mesh)) {
        DefaultLogger::get()->warn("DeboneProcess: a mesh with broken faces or bones is left unchanged");
        // These bones enter the total but not the removable count, so with mOnlyIfAll one such
        // mesh stops the split for the whole scene.
        mTotalBones += mesh->mNumBones;
        return false;
    }

    std::vector<unsigned int> owners;
    std::vector<char> needed;
    AnalyseMesh(mesh, true, owners, needed);

    unsigned int removable = 0;
    for (char n : needed) removable += n ? 0 : 1;
    // FacePass can only add marks, so it is skipped when no bone is removable, and the count has
    // to be taken again after it.
    if (removable) {
        FacePass(mesh, owners, needed, nullptr, nullptr);
        removable = 0;
        for (char n : needed) removable += n ? 0 : 1;
    }

    mTotalBones += mesh->mNumBones;
    mRemovableBones += removable;
    return removable != 0;
}

// Appends the parts to newMeshes, each paired with the bone it follows, or null for the part that
// stays skinned. If it throws, the entries it added are deleted and removed, while those already
// in the list remain.
void DeboneProcess::SplitMesh(const vxMesh* mesh, std::vector<std::pair<vxMesh*, const vxBone*>>& newMeshes) const {
    if (!mesh || !mesh->HasBones() || !IsUsable(mesh)) return;
    const unsigned int numBones = mesh->mNumBones;
    const unsigned int numFaces = mesh->mNumFaces;

    std::vector<unsigned int> owners;
    std::vector<char> needed;
    AnalyseMesh(mesh, false, owners, needed);

    std::vector<unsigned int> faceOwners(numFaces, kUnowned);
    std::vector<unsigned int> faceCounts(numBones, 0);
    FacePass(mesh, owners, needed, &faceOwners, &faceCounts);

    // Faces of bones that stay go back to the skinned part.
    unsigned int unowned = 0;
    // Needs a pass of its own after FacePass, since a later face may mark a bone as needed when
    // earlier faces were already credited to it.
    for (unsigned int f = 0; f < numFaces; ++f) {
        unsigned int& owner = faceOwners[f];
        if (owner != kUnowned && needed[owner]) {
            --faceCounts[owner];
            owner = kUnowned;
        }
        if (owner == kUnowned) ++unowned;
    }

    // Faces grouped by owner in face order: unowned first, then bone by bone.
    std::vector<unsigned int> start(static_cast<size_t>(numBones) + 2, 0);
    // Slot 0 holds the unowned faces and slot b + 1 those of bone b, each running from start[slot]
    // to start[slot + 1]. One unowned face and counts of 2 and 3 give 0, 1, 3, 6.
    start[1] = unowned;
    for (unsigned int b = 0; b < numBones; ++b) start[b + 2] = start[b + 1] + faceCounts[b];
    std::vector<unsigned int> grouped(numFaces);
    {
        // A write position per slot, advanced while start keeps the borders that are read further
        // down.
        std::vector<unsigned int> fill(start.begin(), start.end() - 1);
        for (unsigned int f = 0; f < numFaces; ++f) {
            const unsigned int slot = faceOwners[f] == kUnowned ? 0 : faceOwners[f] + 1;
            grouped[fill[slot]++] = f;
        }
    }

    const size_t firstNew = newMeshes.size();
    try {
        std::vector<unsigned int> faces, vertexMap;
        if (unowned) {
            faces.assign(grouped.begin(), grouped.begin() + unowned);
            // The entry is added before the mesh is made, so a failing emplace_back cannot lose a
            // finished mesh; the catch block may delete the null pointer.
            newMeshes.emplace_back(nullptr, nullptr);
            newMeshes.back().first = MakeSubmesh(mesh, faces, 0, vertexMap);
        }
        for (unsigned int b = 0; b < numBones; ++b) {
            // A removable bone that owns no whole face gets no mesh.
            if (needed[b] || !faceCounts[b]) continue;
            faces.assign(grouped.begin() + start[b + 1], grouped.begin() + start[b + 2]);
            newMeshes.emplace_back(nullptr, mesh->mBones[b]);
            newMeshes.back().first = MakeSubmesh(mesh, faces, SubmeshFlags_NoBones, vertexMap);
            // The offset matrix takes mesh space to bone space, so the part's vertices become
            // local to the bone's node, which then places them.
            ApplyTransform(newMeshes.back().first, mesh->mBones[b]->mOffsetMatrix);
        }
    } catch (...) {
        for (size_t i = firstNew; i < newMeshes.size(); ++i) delete newMeshes[i].first;
        newMeshes.resize(firstNew);
        throw;
    }
}

void DeboneProcess::ApplyTransform(vxMesh* mesh, const vxMatrix4x4& matrix) {
    if (!mesh || matrix.IsIdentity()) return;

    if (mesh->HasPositions()) {
        for (unsigned int i = 0; i < mesh->mNumVertices; ++i) mesh->mVertices[i] = matrix * mesh->mVertices[i];
    }

    if (mesh->HasNormals() || mesh->HasTangentsAndBitangents()) {
        // The inverse transpose keeps normals perpendicular under uneven scaling. Scaling x by 2
        // turns the edge (1, -1, 0) into (2, -1, 0) and the normal (1, 1, 0) into (0.5, 1, 0),
        // whose dot product is still 0; the plain matrix would give (2, 1, 0) and 3.
        vxMatrix4x4 inverse = matrix;
        inverse.Inverse();
        const vxMatrix3x3 m(inverse.Transpose());
        // A matrix without a usable inverse has no normal transform.
        for (unsigned int i = 0; i < 9; ++i) {
            if (!std::isfinite(m[i / 3][i % 3])) return;
        }
        const unsigned int n = mesh->mNumVertices;
        TransformDirections(mesh->mNormals, n, m);
        TransformDirections(mesh->mTangents, n, m);
        TransformDirections(mesh->mBitangents, n, m);
    }
}

void DeboneProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("DeboneProcess begin");
    if (!scene || !scene->mNumMeshes || !scene->mMeshes) return;

    // The totals belong to this scene only, so the all-or-none test never
    // mixes in what an earlier import found.
    mTotalBones = 0;
    mRemovableBones = 0;

    const unsigned int numMeshes = scene->mNumMeshes;
    std::vector<char> splittable(numMeshes, 0);
    bool any = false;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        // The whole scene is counted before any mesh is split, because the all-or-none test needs
        // the final totals.
        splittable[i] = ConsiderMesh(scene->mMeshes[i]) ? 1 : 0;
        any = any || splittable[i];
    }

    // With mOnlyIfAll set, 9 removable bones out of 10 leave the scene as it is.
    if (!mRemovableBones || (mOnlyIfAll && mRemovableBones != mTotalBones) || !any) {
        DefaultLogger::get()->debug("DeboneProcess end");
        return;
    }

    // One list per old mesh, holding pairs of new index and target node; a null node means the
    // part stays with the nodes that used the old mesh.
    mMeshPlacement.assign(numMeshes, {});

    NodesByName nodesByName(scene->mRootNode);

    // The scene keeps its meshes until the new list is complete, so a failure
    // on the way leaves it as it was.
    std::vector<vxMesh*> newList;
    // Holds the newly made meshes alone, since newList mixes them with originals that the catch
    // block must not delete.
    std::vector<vxMesh*> produced;
    std::vector<unsigned int> replaced;
    vxMesh** meshes = nullptr;
    // The parts of a mesh being split, which only `parts` holds while this is set.
    bool partsOwned = false;
    std::vector<std::pair<vxMesh*, const vxBone*>> parts;
    try {
        for (unsigned int i = 0; i < numMeshes; ++i) {
            vxMesh* mesh = scene->mMeshes[i];
            parts.clear();
            if (splittable[i]) {
                partsOwned = true;
                SplitMesh(mesh, parts);
                // Reserving first means the push_back calls cannot throw, so ownership passes from
                // parts to produced without a moment in which both or neither would delete a mesh.
                produced.reserve(produced.size() + parts.size());
                for (const auto& part : parts) produced.push_back(part.first);
                partsOwned = false;
            }
            // Also reached by a splittable mesh without faces, which yields no parts and is kept
            // whole.
            if (parts.empty()) {
                mMeshPlacement[i].emplace_back(static_cast<unsigned int>(newList.size()), nullptr);
                newList.push_back(mesh);
                continue;
            }

            unsigned int outBones = 0;
            for (const auto& part : parts) {
                vxNode* node = part.second ? nodesByName.Find(part.second->mName) : nullptr;
                mMeshPlacement[i].emplace_back(static_cast<unsigned int>(newList.size()), node);
                newList.push_back(part.first);
                outBones += part.first->mNumBones;
            }
            if (!DefaultLogger::isNullLogger()) {
                DefaultLogger::get()->info(Formatter::format("Removed ")
                                           << (mesh->mNumBones - outBones) << " bones. Input bones: "
                                           << mesh->mNumBones << ". Output bones: " << outBones);
            }
            replaced.push_back(i);
        }
        // The last allocation before the scene changes; the exchange of the mesh array below needs
        // none.
        meshes = new vxMesh*[newList.size()];
    } catch (...) {
        if (partsOwned) {
            for (const auto& part : parts) delete part.first;
        }
        for (vxMesh* m : produced) delete m;
        mMeshPlacement.clear();
        throw;
    }

    std::copy(newList.begin(), newList.end(), meshes);
    // The bones in parts belong to these old meshes, so they may go only now that the node lookup
    // by bone name is done.
    for (unsigned int i : replaced) delete scene->mMeshes[i];
    delete[] scene->mMeshes;
    scene->mMeshes = meshes;
    scene->mNumMeshes = static_cast<unsigned int>(newList.size());

    UpdateNode(scene->mRootNode);

    DefaultLogger::get()->debug("DeboneProcess end");
}

// Suppose old mesh 0 became new mesh 0, which stays, and new mesh 1 for node B, while old mesh 1
// became new mesh 2. A node listing 0, 1 then lists 0, 2, and B gains 1. A moved part is listed
// once, even if several nodes used the old mesh.
void DeboneProcess::UpdateNode(vxNode* root) const {
    if (!root) return;

    // New indices each node takes over from other meshes, in order of the
    // original meshes.
    std::unordered_map<const vxNode*, std::vector<unsigned int>> moved;
    for (const auto& placement : mMeshPlacement) {
        for (const auto& entry : placement) {
            if (entry.second) moved[entry.second].push_back(entry.first);
        }
    }

    std::vector<unsigned int> list;
    ForEachNode(root, [&](vxNode* node) {
        // What stays with the node, then what comes to it.
        list.clear();
        for (unsigned int i = 0; node->mMeshes && i < node->mNumMeshes; ++i) {
            const unsigned int m = node->mMeshes[i];
            // Indices beyond the old mesh list have no placement and are dropped.
            if (m >= mMeshPlacement.size()) continue;
            for (const auto& entry : mMeshPlacement[m]) {
                if (!entry.second) list.push_back(entry.first);
            }
        }
        auto it = moved.find(node);
        if (it != moved.end()) list.insert(list.end(), it->second.begin(), it->second.end());

        // The new array is made before the old one is freed, so a failed allocation leaves this
        // node's list intact. A node left without meshes gets null and a count of 0.
        unsigned int* indices = nullptr;
        if (!list.empty()) {
            indices = new unsigned int[list.size()];
            std::copy(list.begin(), list.end(), indices);
        }
        delete[] node->mMeshes;
        node->mMeshes = indices;
        node->mNumMeshes = static_cast<unsigned int>(list.size());
    });
}

} // namespace Vorlix
