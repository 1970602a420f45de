/*
 * Turns a node tree into one skinned mesh. The constructor does all the work: CreateGeometry walks
 * the tree and stages triangles, bones and the node behind each bone in the member vectors,
 * CreateMesh copies them into a vxMesh, and the scene's arrays are replaced only after that.
 * Vertices are built in a node's own space, then moved to mesh space by the global transformation
 * whose inverse becomes the bone's offset matrix. Bones belong to the builder until CreateMesh
 * hands them to the mesh.
 */
#include "common/SkeletonMeshBuilder.h"

#include <vorlix/DefaultLogger.h>

#include "common/MemoryAccount.h"
#include "common/ObjectNames.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vorlix {

namespace {

// Vertices appended for one node at most: one knob, or one pyramid per child.
constexpr size_t kKnobVertices = 24;
// Four triangles of three unshared vertices; a knob has eight. Both constants must follow the
// AddTriangle calls in CreateGeometry, since the booking and the overflow check rest on them.
constexpr size_t kPyramidVertices = 12;

// What a vertex takes while the mesh is made: the staging copy with its third of a face (in
// vectors that may hold twice what they use), then the mesh's position, normal, third of a face
// with its index array, and weight.
constexpr uint64_t kBytesPerVertex = 2 * (sizeof(vxVector3D) + sizeof(SkeletonMeshBuilder::Face) / 3) +
                                     2 * sizeof(vxVector3D) + (sizeof(vxFace) + 3 * sizeof(unsigned int) + 16) / 3 +
                                     sizeof(vxVertexWeight);
constexpr uint64_t kBytesPerBone = sizeof(vxBone) + 2 * sizeof(void*) + 16;

// The translation sits in the fourth column, so matrices apply to column vectors and a parent's
// matrix goes on the left of its child's.
inline vxVector3D Translation(const vxMatrix4x4& m) {
    return vxVector3D(m.a4, m.b4, m.c4);
}

// Product of the transformations from the top of the tree down to node.
vxMatrix4x4 GlobalTransform(const vxNode* node) {
    // Parents are reachable only upwards, so the path is gathered first and then multiplied in
    // reverse, top node first.
    std::vector<const vxNode*> chain;
    for (const vxNode* n = node; n; n = n->mParent) chain.push_back(n);
    vxMatrix4x4 global;
    for (size_t i = chain.size(); i > 0; --i) global *= chain[i - 1]->mTransformation;
    return global;
}

// Null entries are not counted, so a node whose child slots are all null is treated as a leaf and
// gets a knob.
unsigned int CountChildren(const vxNode* node) {
    if (!node->mChildren) return 0;
    unsigned int n = 0;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) {
        if (node->mChildren[i]) ++n;
    }
    return n;
}

} // namespace

SkeletonMeshBuilder::SkeletonMeshBuilder(vxScene* scene, vxNode* root, bool knobsOnly) : mKnobsOnly(knobsOnly) {
    if (!scene || scene->mNumMeshes != 0 || !scene->mRootNode) return;
    vxNode* start = root ? root : scene->mRootNode;

    MemoryAccount* account = MemoryAccount::Current();
    uint64_t booked = 0;
    std::unique_ptr<vxMesh> mesh;
    try {
        if (!CreateGeometry(start, account, booked)) {
            // CreateGeometry returns false only when an account refused the bytes, so account is
            // not null here. Bones already collected are left to the destructor.
            const std::string text = account->Message("The stand-in mesh of the skeleton");
            DefaultLogger::get()->warn((text + "; the scene is left without it").c_str());
            scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
            return;
        }
        // The scene's root is passed rather than start, so that renumbered names avoid those of
        // the whole tree and not just the subtree.
        mesh.reset(CreateMesh(scene->mRootNode));
    } catch (...) {
        // No destructor runs for a constructor that throws: the bones not yet handed over go here.
        for (vxBone* bone : mBones) delete bone;
        throw;
    }
    // Everything that allocates comes before the first change to the scene's arrays, so a failed
    // allocation leaves its meshes and materials in place.
    std::unique_ptr<vxMaterial> material(CreateMaterial());
    std::unique_ptr<vxMesh*[]> meshes(new vxMesh*[1]);
    std::unique_ptr<vxMaterial*[]> materials(new vxMaterial*[1]);
    std::unique_ptr<unsigned int[]> nodeMeshes(new unsigned int[1]);

    // Nothing below throws.
    delete[] scene->mMeshes;
    meshes[0] = mesh.release();
    scene->mMeshes = meshes.release();
    scene->mNumMeshes = 1;

    // The new mesh uses material index 0, so the old materials are dropped to make the skeleton
    // material the one at that index.
    if (scene->mMaterials) {
        for (unsigned int i = 0; i < scene->mNumMaterials; ++i) delete scene->mMaterials[i];
        delete[] scene->mMaterials;
    }
    materials[0] = material.release();
    scene->mMaterials = materials.release();
    scene->mNumMaterials = 1;

    // The scene had no meshes, so the indices this list may have held referred to nothing.
    delete[] start->mMeshes;
    nodeMeshes[0] = 0;
    start->mMeshes = nodeMeshes.release();
    start->mNumMeshes = 1;
    // The mesh is the scene's now: what the reader's scene holds settles the account after it.
    if (account) account->Give(booked);
}

// After a successful build the list is empty, because CreateMesh cleared it; bones remain here
// only when the allowance ran out.
SkeletonMeshBuilder::~SkeletonMeshBuilder() {
    for (vxBone* bone : mBones) delete bone;
}

void SkeletonMeshBuilder::AddTriangle(const vxVector3D& a, const vxVector3D& b, const vxVector3D& c) {
    const unsigned int base = static_cast<unsigned int>(mVertices.size());
    mVertices.push_back(a);
    mVertices.push_back(b);
    mVertices.push_back(c);
    mFaces.emplace_back(base, base + 1, base + 2);
}

bool SkeletonMeshBuilder::CreateGeometry(vxNode* top, MemoryAccount* account, uint64_t& booked) {
    // Pre-order walk; each entry carries the global transformation of its parent.
    std::vector<std::pair<vxNode*, vxMatrix4x4>> pending;
    // Starting below the scene's root still includes the transformations above the start node, so
    // the vertices share the space of the whole tree.
    pending.emplace_back(top, top->mParent ? GlobalTransform(top->mParent) : vxMatrix4x4());

    while (!pending.empty()) {
        vxNode* node = pending.back().first;
        const vxMatrix4x4 global = pending.back().second * node->mTransformation;
        pending.pop_back();

        const unsigned int numChildren = CountChildren(node);
        const size_t first = mVertices.size();
        // An upper bound, as children too close to the node add nothing: three children book 36
        // vertices even if one is skipped.
        const size_t most = (numChildren == 0 || mKnobsOnly) ? kKnobVertices
                                                              : kPyramidVertices * static_cast<size_t>(numChildren);
        // Vertex indices and mNumVertices are 32-bit; the subtraction cannot wrap because first
        // never passes the limit.
        if (most > UINT32_MAX - first) {
            throw std::length_error("SkeletonMeshBuilder: too many vertices");
        }
        const uint64_t bytes = most * kBytesPerVertex + kBytesPerBone;
        if (account && !account->TryTake(bytes)) {
            // The refused request booked nothing, so only the sum of the earlier nodes goes back.
            account->Give(booked);
            booked = 0;
            return false;
        }
        booked += bytes;

        if (numChildren == 0 || mKnobsOnly) {
            // The knob scales with the distance to the parent: a translation of length 10 gives a
            // half-width of 1.8. A zero translation collapses it to a point, yet its 24 vertices
            // still carry a bone.
            float s = 0.18f * Translation(node->mTransformation).Length();
            if (!std::isfinite(s)) s = 0.f;
            const vxVector3D xn(-s, 0, 0), xp(s, 0, 0), yn(0, -s, 0), yp(0, s, 0), zn(0, 0, -s), zp(0, 0, s);
            AddTriangle(xn, yp, zn);
            AddTriangle(yp, xp, zn);
            AddTriangle(xp, yn, zn);
            AddTriangle(yn, xn, zn);
            AddTriangle(xn, zp, yp);
            AddTriangle(yp, zp, xp);
            AddTriangle(xp, zp, yn);
            AddTriangle(yn, zp, xn);
        } else {
            for (unsigned int i = 0; i < node->mNumChildren; ++i) {
                const vxNode* child = node->mChildren[i];
                if (!child) continue;
                const vxVector3D p = Translation(child->mTransformation);
                const float d = p.Length();
                // Also skips non-finite translations, which would give no usable axes.
                if (!(d >= 0.0001f) || !std::isfinite(d)) continue;

                const vxVector3D up = p / d;
                // The helper axis must not be nearly parallel to up, or the cross product would
                // vanish and leave no base directions.
                const vxVector3D axis = std::fabs(up.x) > 0.99f ? vxVector3D(0, 1, 0) : vxVector3D(1, 0, 0);
                const vxVector3D front = (up ^ axis).NormalizeSafe();
                const vxVector3D side = (front ^ up).NormalizeSafe();
                // The base corners lie a tenth of the length from the node: for a child at (0, 10,
                // 0) they are one unit out along x and z, with the tip at the child.
                const vxVector3D f = front * (d * 0.1f);
                const vxVector3D sd = side * (d * 0.1f);
                AddTriangle(-f, p, -sd);
                AddTriangle(-sd, p, f);
                AddTriangle(f, p, sd);
                AddTriangle(sd, p, -f);
            }
        }

        const size_t end = mVertices.size();
        // A node whose children all sit on top of it has no solids and so no bone; its children
        // are still walked.
        if (end > first) {
            std::unique_ptr<vxBone> bone(new vxBone());
            bone->mName = node->mName;
            bone->mOffsetMatrix = global;
            bone->mOffsetMatrix.Inverse();
            bone->mNumWeights = static_cast<unsigned int>(end - first);
            bone->mWeights = new vxVertexWeight[end - first];
            for (size_t v = first; v < end; ++v) {
                bone->mWeights[v - first] = vxVertexWeight(static_cast<unsigned int>(v), 1.0f);
                // Into mesh space; the bone's offset matrix maps them back.
                mVertices[v] = global * mVertices[v];
            }
            // The slot is made first because push_back may throw; the bone is released only once
            // the list can hold it. Entry i of mBoneNodes must stay the node of mBones[i].
            mBones.push_back(nullptr);
            mBones.back() = bone.release();
            mBoneNodes.push_back(node);
        }

        // Pushed in reverse so that the first child is popped first. The condition also keeps a
        // null mChildren from being read.
        for (unsigned int i = numChildren ? node->mNumChildren : 0; i > 0; --i) {
            vxNode* child = node->mChildren[i - 1];
            if (child) pending.emplace_back(child, global);
        }
    }
    return true;
}

vxMesh* SkeletonMeshBuilder::CreateMesh(vxNode* root) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    const size_t numVertices = mVertices.size();

    mesh->mNumVertices = static_cast<unsigned int>(numVertices);
    mesh->mVertices = new vxVector3D[numVertices];
    std::copy(mVertices.begin(), mVertices.end(), mesh->mVertices);
    mesh->mNormals = new vxVector3D[numVertices];

    mesh->mNumFaces = static_cast<unsigned int>(mFaces.size());
    mesh->mFaces = new vxFace[mFaces.size()];
    for (size_t i = 0; i < mFaces.size(); ++i) {
        const Face& in = mFaces[i];
        vxFace& out = mesh->mFaces[i];
        out.mIndices = new unsigned int[3];
        out.mNumIndices = 3;
        out.mIndices[0] = in.mIndices[0];
        out.mIndices[1] = in.mIndices[1];
        out.mIndices[2] = in.mIndices[2];

        const vxVector3D& a = mVertices[in.mIndices[0]];
        const vxVector3D& b = mVertices[in.mIndices[1]];
        const vxVector3D& c = mVertices[in.mIndices[2]];
        vxVector3D n = (c - a) ^ (b - a);
        // The negated comparison also catches NaN. Collapsed triangles, such as those of a
        // zero-sized knob, get a fixed direction instead of a zero vector.
        if (!(n.Length() >= 0.00001f)) n = vxVector3D(1, 0, 0);
        for (unsigned int k = 0; k < 3; ++k) mesh->mNormals[in.mIndices[k]] = n;
    }

    if (!mBones.empty()) {
        mesh->mBones = new vxBone*[mBones.size()];
        mesh->mNumBones = static_cast<unsigned int>(mBones.size());
        std::copy(mBones.begin(), mBones.end(), mesh->mBones);
        // The mesh holds these pointers now; they are dropped before the numbering, which might
        // throw, so that no bone is deleted twice.
        mBones.clear();
        // Nodes of one name (a damaged file): the later node and its bone are
        // numbered together, so that each bone still names its node.
        if (const unsigned int renamed = NumberRepeatedBoneNames(mesh.get(), mBoneNodes.data(), root)) {
            DefaultLogger::get()->warn("Skeleton mesh: nodes whose name an earlier node has are numbered with "
                                       "their bones: " + std::to_string(renamed));
        }
    }
    mesh->mMaterialIndex = 0;
    return mesh.release();
}

vxMaterial* SkeletonMeshBuilder::CreateMaterial() {
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    const vxString name(std::string("SkeletonMaterial"));
    material->AddProperty(&name, VX_MATKEY_NAME);
    // The pyramids have no base triangles, so their inner sides can be seen.
    const int twoSided = 1;
    material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    return material.release();
}

} // namespace Vorlix
