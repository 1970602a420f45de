/*
 * Bakes the node transformations into the mesh vertices, so that meshes end up in world space.
 * Execute first makes the node transformations absolute and drops the bones, then takes one of two
 * paths: KeepHierarchy moves the meshes in place and copies those that nodes share under different
 * transformations, while Flatten merges the references into one mesh per material and vertex
 * format. Cameras and lights are placed from the same absolute transformations, so the graph is
 * reset to identity or replaced only after that. Both mesh paths book their copies in the import's
 * memory account before making them.
 */
#include "postprocess/PretransformVerticesProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/postprocess.h>

#include "common/DirectionTransform.h"
#include "common/MemoryAccount.h"
#include "common/ProcessHelper.h"
#include "common/SceneBytes.h"
#include "common/SceneCombiner.h"
#include "postprocess/SubMeshLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

namespace Vorlix {

namespace {

// Books the copies of shared meshes in the import's memory account before
// anything is copied: each is a whole mesh, so a few kB of nodes sharing one
// large mesh would otherwise make gigabytes.
void BookCopies(const vxScene* scene, std::uint64_t bytes) {
    SceneAccount(scene)->Take(bytes, "The copies of the meshes that several nodes share", "PretransformVertices: ");
}

// Moves points by m, turns normals, tangents and bitangents with it (see
// DirectionTransform); only the exact identity changes nothing.
class Transformer {
public:
    explicit Transformer(const vxMatrix4x4& m)
        : mMatrix(m), mIdentity(m == vxMatrix4x4()), mNormals(m, DirectionTransform::Normals),
          mTangents(m, DirectionTransform::Tangents) {}

    bool IsIdentity() const { return mIdentity; }

    // The input and output ranges may be the same array: each element is read before its own slot
    // is written, and ApplyTransform relies on this.
    void Points(const vxVector3D* in, vxVector3D* out, unsigned int n) const {
        if (mIdentity) {
            std::copy(in, in + n, out);
            return;
        }
        for (unsigned int i = 0; i < n; ++i) out[i] = mMatrix * in[i];
    }
    void Normals(const vxVector3D* in, vxVector3D* out, unsigned int n) const { mNormals.Apply(in, out, n); }
    void Tangents(const vxVector3D* in, vxVector3D* out, unsigned int n) const { mTangents.Apply(in, out, n); }

private:
    vxMatrix4x4 mMatrix;
    bool mIdentity;
    DirectionTransform mNormals;
    DirectionTransform mTangents;
};

// A mesh bound to a transformation: the key of the copies made for
// mismatching transformations. Floats compare as floats (NaN never equals,
// -0 equals 0), so the hash treats -0 as 0.
struct BindingKey {
    unsigned int source;
    vxMatrix4x4 matrix;

    // Equality is exact, without a tolerance, so two nearly equal matrices make two keys. A matrix
    // holding a NaN does not even match itself, so each reference under one gets a copy of its
    // own.
    bool operator==(const BindingKey& o) const { return source == o.source && matrix == o.matrix; }
};

struct BindingKeyHash {
    // Mixes the mesh index and the 16 matrix elements one after another; i = 6, for instance,
    // reads element [1][2].
    size_t operator()(const BindingKey& k) const {
        std::uint64_t h = 1469598103934665603ull ^ k.source;
        for (unsigned int i = 0; i < 16; ++i) {
            const float e = k.matrix[i / 4][i % 4];
            // Keys that compare equal must hash equally, and -0 and 0 have different bit patterns,
            // so both are hashed as 0.
            const float v = e == 0.f ? 0.f : e;
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return static_cast<size_t>(h);
    }
};

void DeleteBones(vxMesh* mesh) {
    if (mesh->mBones) {
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) delete mesh->mBones[b];
        delete[] mesh->mBones;
    }
    mesh->mBones = nullptr;
    mesh->mNumBones = 0;
}

// The trailing parentheses value-initialise the array, so numbers start at 0 rather than
// undefined.
template <typename T>
T* NewZeroed(unsigned int n) {
    return new T[n]();
}

// The morph targets of a mesh that number its vertices as it does; others
// match none of its vertices and cannot be moved with it.
template <typename Visit>
void ForEachMorphTarget(const vxMesh* mesh, Visit visit) {
    // Visits the targets in array order. AddMorphTargets and AppendReference both go through this
    // filter, which is what lets them pair source and output targets by a running count even when
    // some targets are skipped.
    for (unsigned int a = 0; mesh->mAnimMeshes && a < mesh->mNumAnimMeshes; ++a) {
        vxAnimMesh* anim = mesh->mAnimMeshes[a];
        if (anim && anim->mNumVertices == mesh->mNumVertices) visit(anim);
    }
}

bool HasMorphTargets(const vxMesh* mesh) {
    bool any = false;
    ForEachMorphTarget(mesh, [&any](const vxAnimMesh*) { any = true; });
    return any;
}

// Writes the n vertices of a morph target, transformed, into out from
// vertex vo on; in and out may be the same.
void TransformMorphTarget(const Transformer& t, const vxAnimMesh* in, vxAnimMesh* out, unsigned int vo,
                          unsigned int n) {
    // A stream present in the input must exist in the output too; AddMorphTargets creates the same
    // set, and in the in-place case both are one object.
    if (in->mVertices) t.Points(in->mVertices, out->mVertices + vo, n);
    if (in->mNormals) t.Normals(in->mNormals, out->mNormals + vo, n);
    if (in->mTangents) t.Tangents(in->mTangents, out->mTangents + vo, n);
    if (in->mBitangents) t.Tangents(in->mBitangents, out->mBitangents + vo, n);
    // Texture coordinates and colours do not depend on the transformation, so an in-place call is
    // finished here.
    if (in == out) return;
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        if (in->mTextureCoords[k]) std::copy(in->mTextureCoords[k], in->mTextureCoords[k] + n, out->mTextureCoords[k] + vo);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        if (in->mColors[k]) std::copy(in->mColors[k], in->mColors[k] + n, out->mColors[k] + vo);
    }
}

// Gives out one empty morph target of its size for each of src's, with the
// streams src's has.
void AddMorphTargets(const vxMesh* src, vxMesh* out) {
    // The targets are held by owning pointers until the array for them exists, so an exception on
    // the way frees those already made.
    std::vector<std::unique_ptr<vxAnimMesh>> made;
    // The size is that of the output, not of the source: a mesh of 10 vertices referenced 3 times
    // gets targets of 30 vertices, which AppendReference fills 10 at a time.
    const unsigned int nv = out->mNumVertices;
    ForEachMorphTarget(src, [&](const vxAnimMesh* in) {
        std::unique_ptr<vxAnimMesh> anim(new vxAnimMesh());
        anim->mNumVertices = nv;
        if (in->mVertices) anim->mVertices = NewZeroed<vxVector3D>(nv);
        if (in->mNormals) anim->mNormals = NewZeroed<vxVector3D>(nv);
        if (in->mTangents) anim->mTangents = NewZeroed<vxVector3D>(nv);
        if (in->mBitangents) anim->mBitangents = NewZeroed<vxVector3D>(nv);
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            if (in->mTextureCoords[k]) anim->mTextureCoords[k] = NewZeroed<vxVector3D>(nv);
        }
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
            if (in->mColors[k]) anim->mColors[k] = NewZeroed<vxColor4D>(nv);
        }
        made.push_back(std::move(anim));
    });
    if (made.empty()) return;
    out->mAnimMeshes = new vxAnimMesh*[made.size()];
    // The count grows along with the stored pointers, so the new mesh must come in with no
    // targets.
    for (auto& anim : made) out->mAnimMeshes[out->mNumAnimMeshes++] = anim.release();
}

// An empty output mesh of the given size with the streams of the vertex
// format (see GetMeshVFormatUnique), all zeroed.
vxMesh* NewOutputMesh(unsigned int material, unsigned int format, unsigned int numFaces, unsigned int numVertices) {
    // Bit 0x2 stands for normals and 0x4 for tangents with bitangents; 0x100 << k is texture
    // channel k, 0x10000 << k marks that channel as having three components, and 0x1000000 << k is
    // colour set k. For example, 0x10302 gives normals, channel 0 with three components and
    // channel 1 with two.
    const unsigned int f = format;
    const unsigned int nv = numVertices;
    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mMaterialIndex = material;
    out->mNumVertices = nv;
    out->mNumFaces = numFaces;
    out->mVertices = NewZeroed<vxVector3D>(nv);
    if (f & 0x2) out->mNormals = NewZeroed<vxVector3D>(nv);
    if (f & 0x4) {
        out->mTangents = NewZeroed<vxVector3D>(nv);
        out->mBitangents = NewZeroed<vxVector3D>(nv);
    }
    // The loop ends at the first missing channel, so channels are taken as gapless from 0.
    // AppendReference walks the output's channels in the same way.
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS && (f & (0x100u << k)); ++k) {
        out->mNumUVComponents[k] = (f & (0x10000u << k)) ? 3 : 2;
        out->mTextureCoords[k] = NewZeroed<vxVector3D>(nv);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS && (f & (0x1000000u << k)); ++k) {
        out->mColors[k] = NewZeroed<vxColor4D>(nv);
    }
    out->mFaces = new vxFace[out->mNumFaces];
    return out.release();
}

// Appends one reference of src, transformed by m, to out at vertex vo and
// face fo; the last reference takes src's index arrays over.
void AppendReference(const vxMatrix4x4& m, vxMesh* src, vxMesh* out, unsigned int vo, unsigned int fo, bool last) {
    const unsigned int n = src->mNumVertices;
    const Transformer t(m);
    // A mesh without vertices need not have any stream arrays, so they are not touched.
    if (n) {
        t.Points(src->mVertices, out->mVertices + vo, n);
        // Which streams to copy is decided by the output alone. This holds because Flatten sends
        // only meshes of one vertex format to an output, so a stream found in the output is there
        // in the source as well.
        if (out->mNormals) t.Normals(src->mNormals, out->mNormals + vo, n);
        if (out->mTangents) {
            t.Tangents(src->mTangents, out->mTangents + vo, n);
            t.Tangents(src->mBitangents, out->mBitangents + vo, n);
        }
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS && out->mTextureCoords[k]; ++k) {
            std::copy(src->mTextureCoords[k], src->mTextureCoords[k] + n, out->mTextureCoords[k] + vo);
        }
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS && out->mColors[k]; ++k) {
            std::copy(src->mColors[k], src->mColors[k] + n, out->mColors[k] + vo);
        }
        // An output mesh with morph targets gathers one source mesh only.
        unsigned int target = 0;
        // Pairs the nth matching target of the source with the nth of the output. The bound keeps
        // an output without targets untouched.
        ForEachMorphTarget(src, [&](const vxAnimMesh* in) {
            if (target < out->mNumAnimMeshes) TransformMorphTarget(t, in, out->mAnimMeshes[target++], vo, n);
        });
    }

    for (unsigned int f = 0; f < src->mNumFaces; ++f) {
        vxFace& from = src->mFaces[f];
        vxFace& to = out->mFaces[fo + f];
        const unsigned int count = from.mNumIndices;
        if (last) {
            // The last reference takes the index array over.
            to.mIndices = from.mIndices;
            // Clearing the source face leaves the array with a single owner; otherwise deleting
            // the source mesh right afterwards would free indices the output still uses.
            from.mIndices = nullptr;
            from.mNumIndices = 0;
            // Source indices count from the mesh's own first vertex, so they are shifted to where
            // its vertices now start: with vo = 100, index 3 becomes 103.
            for (unsigned int k = 0; k < count; ++k) to.mIndices[k] += vo;
        } else if (count) {
            to.mIndices = new unsigned int[count];
            for (unsigned int k = 0; k < count; ++k) to.mIndices[k] = from.mIndices[k] + vo;
        }
        to.mNumIndices = count;
        // The output's primitive types are collected from the faces that arrive, since meshes of
        // different primitive types may share one output.
        out->mPrimitiveTypes |= PrimitiveTypeForIndexCount(count);
    }
}

} // namespace

PretransformVerticesProcess::PretransformVerticesProcess()
    : mKeepHierarchy(false), mNormalize(false), mAddRootTransformation(false) {}

PretransformVerticesProcess::~PretransformVerticesProcess() = default;

bool PretransformVerticesProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_PreTransformVertices) != 0;
}

void PretransformVerticesProcess::SetupProperties(const Importer* importer) {
    // Without an importer the settings keep their present values, at first those of the
    // constructor.
    if (!importer) return;
    mKeepHierarchy = importer->GetPropertyInteger(VX_CONFIG_PP_PTV_KEEP_HIERARCHY, 0) != 0;
    mNormalize = importer->GetPropertyInteger(VX_CONFIG_PP_PTV_NORMALIZE, 0) != 0;
    mAddRootTransformation = importer->GetPropertyInteger(VX_CONFIG_PP_PTV_ADD_ROOT_TRANSFORMATION, 0) != 0;
    mRootTransformation = importer->GetPropertyMatrix(VX_CONFIG_PP_PTV_ROOT_TRANSFORMATION, vxMatrix4x4());
}

unsigned int PretransformVerticesProcess::CountNodes(const vxNode* node) {
    if (!node) return 0;
    unsigned int count = 0;
    ForEachNode(node, [&count](const vxNode*) { ++count; });
    return count;
}

// Replaces each local transformation by the product of all those from the root down. It must run
// once only per graph: a second run would multiply the parents in again.
void PretransformVerticesProcess::ComputeAbsoluteTransform(vxNode* node) {
    // Parents are visited before their children, so each parent is absolute
    // by the time its children take its transformation.
    ForEachNode(node, [](vxNode* n) {
        if (!n->mChildren) return;
        for (unsigned int c = 0; c < n->mNumChildren; ++c) {
            vxNode* child = n->mChildren[c];
            if (child) child->mTransformation = n->mTransformation * child->mTransformation;
        }
    });
}

void PretransformVerticesProcess::MakeIdentityTransform(vxNode* node) {
    ForEachNode(node, [](vxNode* n) { n->mTransformation = vxMatrix4x4(); });
}

// Adds to the counts, so the caller passes them zeroed. A node that lists a mesh twice counts
// twice, and indices beyond the mesh array are ignored, just as Flatten ignores them in its walk.
void PretransformVerticesProcess::BuildMeshRefCountArray(const vxNode* node, unsigned int* counts, unsigned int numMeshes) {
    ForEachNode(node, [counts, numMeshes](const vxNode* n) {
        if (!n->mMeshes) return;
        for (unsigned int k = 0; k < n->mNumMeshes; ++k) {
            if (n->mMeshes[k] < numMeshes) ++counts[n->mMeshes[k]];
        }
    });
}

// Works in place, so a mesh must come here once per transformation to be baked in; KeepHierarchy
// ensures that by giving each mesh and each copy one binding. The identity is skipped early to
// save the work.
void PretransformVerticesProcess::ApplyTransform(vxMesh* mesh, const vxMatrix4x4& m) {
    if (!mesh || mesh->mNumVertices == 0 || m == vxMatrix4x4()) return;
    const unsigned int n = mesh->mNumVertices;
    const Transformer t(m);
    if (mesh->mVertices) t.Points(mesh->mVertices, mesh->mVertices, n);
    if (mesh->mNormals) t.Normals(mesh->mNormals, mesh->mNormals, n);
    if (mesh->HasTangentsAndBitangents()) {
        t.Tangents(mesh->mTangents, mesh->mTangents, n);
        t.Tangents(mesh->mBitangents, mesh->mBitangents, n);
    }
    ForEachMorphTarget(mesh, [&](vxAnimMesh* anim) { TransformMorphTarget(t, anim, anim, 0, n); });
}

void PretransformVerticesProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("PretransformVerticesProcess begin");
    if (!scene || !scene->mMeshes || scene->mNumMeshes == 0) return;

    const unsigned int inputMeshes = scene->mNumMeshes;
    // These counts are taken now for the closing log message, because the animations and, when
    // flattening, the nodes are gone by then.
    const unsigned int inputAnimations = scene->mAnimations ? scene->mNumAnimations : 0;
    const unsigned int inputNodes = CountNodes(scene->mRootNode);

    // The configured matrix takes the place of the root's own transformation rather than being
    // multiplied with it. It has to be set before the absolute transformations are computed, so
    // that it reaches all nodes below.
    if (mAddRootTransformation && scene->mRootNode) scene->mRootNode->mTransformation = mRootTransformation;
    ComputeAbsoluteTransform(scene->mRootNode);

    // Bones go first; meshes whose counts are not backed by data are left
    // out of everything below.
    std::vector<bool> usable(inputMeshes, false);
    for (unsigned int i = 0; i < inputMeshes; ++i) {
        vxMesh* mesh = scene->mMeshes[i];
        if (!mesh) continue;
        // Bones are removed before the consistency check, so the check sees the mesh as it will be
        // used, and meshes that fail it lose their bones as well.
        DeleteBones(mesh);
        usable[i] = IsMeshDataConsistent(mesh);
        if (!usable[i]) {
            DefaultLogger::get()->warn("PretransformVertices: a mesh with inconsistent data is skipped");
        }
    }

    if (mKeepHierarchy) {
        KeepHierarchy(scene, usable);
    } else {
        Flatten(scene, usable);
    }

    if (scene->mAnimations) {
        for (unsigned int i = 0; i < scene->mNumAnimations; ++i) delete scene->mAnimations[i];
        delete[] scene->mAnimations;
    }
    // The pointer and the count are cleared together, so the scene never refers to the freed
    // array.
    scene->mAnimations = nullptr;
    scene->mNumAnimations = 0;

    // Cameras and lights take the absolute transformation of their node; one
    // without a node stays as it is.
    NodesByName nodesByName(scene->mRootNode);
    auto placeOf = [&nodesByName](const vxString& name) -> const vxMatrix4x4* {
        const vxNode* node = nodesByName.Find(name);
        return node ? &node->mTransformation : nullptr;
    };
    for (unsigned int i = 0; scene->mCameras && i < scene->mNumCameras; ++i) {
        vxCamera* cam = scene->mCameras[i];
        const vxMatrix4x4* m = cam ? placeOf(cam->mName) : nullptr;
        if (!m) continue;
        // The 3x3 matrix leaves the translation out, so directions are turned but not shifted. A
        // node moved by (5, 0, 0) takes a camera at the origin to (5, 0, 0) and leaves an up
        // vector of (0, 1, 0) as it is.
        const vxMatrix3x3 r(*m);
        cam->mPosition = *m * cam->mPosition;
        cam->mLookAt = r * cam->mLookAt;
        cam->mUp = r * cam->mUp;
    }
    for (unsigned int i = 0; scene->mLights && i < scene->mNumLights; ++i) {
        vxLight* light = scene->mLights[i];
        const vxMatrix4x4* m = light ? placeOf(light->mName) : nullptr;
        if (!m) continue;
        light->mPosition = *m * light->mPosition;
        light->mDirection = vxMatrix3x3(*m) * light->mDirection;
    }

    if (mKeepHierarchy) {
        // The vertices now carry the transformations; leaving them in the nodes would apply them a
        // second time.
        MakeIdentityTransform(scene->mRootNode);
    } else {
        BuildFlatGraph(scene);
    }

    // Comes last because the bounds must be those of the final, transformed meshes.
    if (mNormalize) NormalizePositions(scene);

    // Skips the formatting and the extra node count when nobody receives the messages.
    if (!DefaultLogger::isNullLogger()) {
        char buffer[1024];
        DefaultLogger::get()->debug("PretransformVerticesProcess finished");
        std::snprintf(buffer, sizeof buffer, "Removed %u nodes and %u animation channels (%u output nodes)",
                      inputNodes, inputAnimations, CountNodes(scene->mRootNode));
        DefaultLogger::get()->info(buffer);
        std::snprintf(buffer, sizeof buffer, "Kept %u lights and %u cameras", scene->mNumLights, scene->mNumCameras);
        DefaultLogger::get()->info(buffer);
        std::snprintf(buffer, sizeof buffer, "Moved %u meshes to WCS (number of output meshes: %u)", inputMeshes,
                      scene->mNumMeshes);
        DefaultLogger::get()->info(buffer);
    }
}

// Works in two passes: the walk only decides which transformation each mesh gets and which copies
// are needed, and vertices move afterwards. Copies must be taken from unmoved sources, or they
// would carry two transformations. With 2 meshes and mesh 0 referenced under A, B, A and B, mesh 0
// is bound to A and one copy, index 2, to B; both B references point to it.
void PretransformVerticesProcess::KeepHierarchy(vxScene* scene, const std::vector<bool>& usable) {
    const unsigned int numMeshes = scene->mNumMeshes;
    std::vector<bool> bound(numMeshes, false);
    std::vector<vxMatrix4x4> binding(numMeshes);
    std::vector<std::unique_ptr<vxMesh>> copies;
    std::vector<unsigned int> copySource;
    std::vector<vxMatrix4x4> copyBinding;
    std::unordered_map<BindingKey, unsigned int, BindingKeyHash> copyOf;
    std::uint64_t copied = 0;

    ForEachNode(scene->mRootNode, [&](vxNode* node) {
        if (!node->mMeshes) return;
        const vxMatrix4x4& m = node->mTransformation;
        for (unsigned int k = 0; k < node->mNumMeshes; ++k) {
            const unsigned int i = node->mMeshes[k];
            if (i >= numMeshes || !usable[i]) continue;
            // The first reference claims the original mesh, and later ones with an equal
            // transformation share it without a copy.
            if (!bound[i] || binding[i] == m) {
                bound[i] = true;
                binding[i] = m;
                continue;
            }
            const BindingKey key{i, m};
            auto found = copyOf.find(key);
            if (found == copyOf.end()) {
                // Only the size is summed up here; nothing is copied until the total has been
                // booked.
                copied += MeshGeometryBytes(scene->mMeshes[i]);
                copySource.push_back(i);
                copyBinding.push_back(m);
                found = copyOf.emplace(key, static_cast<unsigned int>(copySource.size() - 1)).first;
            }
            // The node gets the copy's future index already. This holds because the copies are
            // later made in the order of copySource and appended right after the original meshes.
            node->mMeshes[k] = numMeshes + found->second;
        }
    });
    BookCopies(scene, copied);
    for (const unsigned int i : copySource) {
        DefaultLogger::get()->info("PretransformVertices: Copying mesh due to mismatching transforms");
        vxMesh* copy = nullptr;
        SceneCombiner::Copy(&copy, scene->mMeshes[i]);
        copies.emplace_back(copy);
    }

    if (!copies.empty()) {
        // The larger array is allocated before the copies give up ownership, so a failed
        // allocation still frees them.
        vxMesh** meshes = new vxMesh*[numMeshes + copies.size()];
        std::copy(scene->mMeshes, scene->mMeshes + numMeshes, meshes);
        for (size_t c = 0; c < copies.size(); ++c) meshes[numMeshes + c] = copies[c].release();
        delete[] scene->mMeshes;
        scene->mMeshes = meshes;
        scene->mNumMeshes = numMeshes + static_cast<unsigned int>(copies.size());
    }

    // A mesh that no node references stays as it is.
    for (unsigned int i = 0; i < numMeshes; ++i) {
        if (bound[i]) ApplyTransform(scene->mMeshes[i], binding[i]);
    }
    for (size_t c = 0; c < copyBinding.size(); ++c) ApplyTransform(scene->mMeshes[numMeshes + c], copyBinding[c]);
}

// Sorts the usable meshes into groups, sizes one output per group from the reference counts, then
// fills the outputs in a single walk over the graph. Source meshes are consumed on the way, and
// the nodes' mesh indices no longer fit the new array afterwards, so BuildFlatGraph has to follow.
void PretransformVerticesProcess::Flatten(vxScene* scene, const std::vector<bool>& usable) {
    const unsigned int numMeshes = scene->mNumMeshes;
    const unsigned int numMaterials = scene->mMaterials ? scene->mNumMaterials : 0;

    std::vector<unsigned int> refs(numMeshes, 0);
    BuildMeshRefCountArray(scene->mRootNode, refs.data(), numMeshes);

    // Group the gatherable meshes by material, then ascending vertex format.
    // A mesh with morph targets makes a group of its own (after the others
    // of its material and format), so that its targets cover its output.
    struct Member {
        unsigned int material;
        unsigned int format;
        unsigned int own; // 1 + the mesh for a mesh with morph targets, else 0
        unsigned int mesh;
    };
    std::vector<Member> members;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        const vxMesh* mesh = scene->mMeshes[i];
        if (!usable[i] || mesh->mMaterialIndex >= numMaterials) {
            // A zero count keeps the mesh out of the booked bytes; as it joins no group, it gets
            // no target either and is deleted at the end.
            refs[i] = 0;
            continue;
        }
        // Adding 1 keeps 0 free as the shared value. Mesh 4 with morph targets gets 5 and stands
        // alone, while meshes without targets all have 0 and can group together.
        members.push_back(Member{mesh->mMaterialIndex, GetMeshVFormatUnique(mesh), HasMorphTargets(mesh) ? i + 1 : 0, i});
    }
    auto key = [](const Member& m) { return std::make_tuple(m.material, m.format, m.own); };
    // The mesh index breaks ties, so the order does not depend on how std::sort treats equal keys.
    std::sort(members.begin(), members.end(), [&key](const Member& a, const Member& b) {
        return key(a) != key(b) ? key(a) < key(b) : a.mesh < b.mesh;
    });

    // Every reference past a mesh's first is a copy of it.
    std::uint64_t copied = 0;
    for (const Member& m : members) {
        // The first reference needs no copy, so 3 references book 2. The test for at least 2 also
        // keeps the unsigned subtraction from wrapping at 0.
        if (refs[m.mesh] >= 2) copied += std::uint64_t(refs[m.mesh] - 1) * MeshGeometryBytes(scene->mMeshes[m.mesh]);
    }
    BookCopies(scene, copied);

    // An output mesh is made at its first reference and a source mesh freed after its last, so
    // that the sources and the outputs are not all held at once.
    struct Output {
        unsigned int material, format, faces, vertices;
        unsigned int morphSource; // the mesh whose morph targets it takes, or none
    };
    const unsigned int none = 0xffffffffu;
    std::vector<unsigned int> target(numMeshes, none);
    std::vector<Output> specs;
    specs.reserve(static_cast<size_t>(numMaterials) * 2);
    // Equal keys are adjacent after sorting, so each pass takes one run from g up to end.
    for (size_t g = 0; g < members.size();) {
        size_t end = g + 1;
        while (end < members.size() && key(members[end]) == key(members[g])) ++end;
        // Totals are weighted by references and kept in 64 bits, so they can be compared with the
        // limits before being narrowed. A mesh of 100 vertices referenced 3 times and one of 50
        // referenced once need 350.
        std::uint64_t faces = 0, vertices = 0;
        for (size_t k = g; k < end; ++k) {
            const vxMesh* mesh = scene->mMeshes[members[k].mesh];
            faces += std::uint64_t(refs[members[k].mesh]) * mesh->mNumFaces;
            vertices += std::uint64_t(refs[members[k].mesh]) * mesh->mNumVertices;
        }
        // A group that no node references, or that has no faces or no vertices, gets no output,
        // and its meshes keep the target none.
        if (faces && vertices) {
            if (faces > VX_MAX_FACES || vertices > VX_MAX_VERTICES) {
                throw DeadlyImportError("PretransformVertices: the pre-transformed geometry of one material "
                                        "exceeds the vertex or face limit of a mesh");
            }
            specs.push_back(Output{members[g].material, members[g].format, static_cast<unsigned int>(faces),
                                   static_cast<unsigned int>(vertices), members[g].own ? members[g].mesh : none});
            for (size_t k = g; k < end; ++k) target[members[k].mesh] = static_cast<unsigned int>(specs.size() - 1);
        }
        g = end;
    }
    if (specs.empty()) {
        throw DeadlyImportError("No output meshes: all meshes are orphaned and are not referenced by any nodes");
    }
    std::vector<std::unique_ptr<vxMesh>> outputs(specs.size());

    // One walk appends every reference to its output mesh, in node order.
    std::vector<unsigned int> vertexFill(outputs.size(), 0), faceFill(outputs.size(), 0);
    ForEachNode(scene->mRootNode, [&](vxNode* node) {
        if (!node->mMeshes) return;
        for (unsigned int r = 0; r < node->mNumMeshes; ++r) {
            const unsigned int i = node->mMeshes[r];
            if (i >= numMeshes || target[i] == none) continue;
            vxMesh* src = scene->mMeshes[i];
            std::unique_ptr<vxMesh>& made = outputs[target[i]];
            if (!made) {
                const Output& spec = specs[target[i]];
                // The first reference of any member creates the output. Its morph source is still
                // alive then, since a mesh with targets is the only member of its group and is
                // freed only after its last reference.
                made.reset(NewOutputMesh(spec.material, spec.format, spec.faces, spec.vertices));
                if (spec.morphSource != none) AddMorphTargets(scene->mMeshes[spec.morphSource], made.get());
            }
            vxMesh* out = made.get();
            const unsigned int vo = vertexFill[target[i]];
            const unsigned int fo = faceFill[target[i]];
            const unsigned int n = src->mNumVertices;
            // The count from BuildMeshRefCountArray now runs down over the same graph. With 2
            // references the first leaves 1 and copies the index arrays; the second reaches 0,
            // hands them over and frees the mesh.
            const bool last = --refs[i] == 0;

            AppendReference(node->mTransformation, src, out, vo, fo, last);
            vertexFill[target[i]] = vo + n;
            faceFill[target[i]] = fo + src->mNumFaces;
            if (last) {
                delete src;
                // The cleared slot keeps the clean-up after the walk from deleting this mesh
                // again.
                scene->mMeshes[i] = nullptr;
            }
        }
    });

    vxMesh** meshes = new vxMesh*[outputs.size()];
    // What remains here are meshes that went into no output; the slots of consumed ones are null,
    // and deleting null does nothing.
    for (unsigned int i = 0; i < numMeshes; ++i) delete scene->mMeshes[i];
    delete[] scene->mMeshes;
    for (size_t k = 0; k < outputs.size(); ++k) meshes[k] = outputs[k].release();
    scene->mMeshes = meshes;
    scene->mNumMeshes = static_cast<unsigned int>(outputs.size());
}

// Builds the replacement graph: a root with one child per mesh, light and camera. Two meshes, one
// light and one camera give mesh_0, mesh_1, light_0 and cam_0. A single mesh without lights and
// cameras is attached to the root itself.
void PretransformVerticesProcess::BuildFlatGraph(vxScene* scene) {
    const unsigned int numMeshes = scene->mNumMeshes;
    const unsigned int numLights = scene->mLights ? scene->mNumLights : 0;
    const unsigned int numCameras = scene->mCameras ? scene->mNumCameras : 0;

    std::unique_ptr<vxNode> root(new vxNode("<dummy_root>"));
    if (numMeshes == 1 && numLights == 0 && numCameras == 0) {
        root->mMeshes = new unsigned int[1]{0};
        root->mNumMeshes = 1;
    } else {
        const unsigned int numChildren = numMeshes + numLights + numCameras;
        root->mChildren = new vxNode*[numChildren]();
        char name[64];
        auto add = [&](const char* text) {
            vxNode* child = new vxNode(text);
            child->mParent = root.get();
            // The child count grows with each stored node, so the root describes just the children
            // it has so far.
            root->mChildren[root->mNumChildren++] = child;
            return child;
        };
        for (unsigned int i = 0; i < numMeshes; ++i) {
            std::snprintf(name, sizeof name, "mesh_%u", i);
            vxNode* child = add(name);
            child->mMeshes = new unsigned int[1]{i};
            child->mNumMeshes = 1;
        }
        for (unsigned int i = 0; i < numLights; ++i) {
            std::snprintf(name, sizeof name, "light_%u", i);
            add(name);
            // Lights and cameras are tied to their nodes by name, so each takes the name of its
            // new node.
            if (scene->mLights[i]) scene->mLights[i]->mName.Set(name);
        }
        for (unsigned int i = 0; i < numCameras; ++i) {
            std::snprintf(name, sizeof name, "cam_%u", i);
            add(name);
            if (scene->mCameras[i]) scene->mCameras[i]->mName.Set(name);
        }
    }
    // The old graph is released only once the new one is complete.
    delete scene->mRootNode;
    scene->mRootNode = root.release();
}

// Centres the meshes together at the origin and scales them evenly by half the longest side of
// their common box, which keeps proportions. A box from (0, 0, 0) to (4, 2, 2) has centre (2, 1,
// 1) and scale 0.5, so x runs from -1 to 1 and y from -0.5 to 0.5.
void PretransformVerticesProcess::NormalizePositions(vxScene* scene) {
    vxVector3D lo(1e10f, 1e10f, 1e10f), hi(-1e10f, -1e10f, -1e10f);
    bool any = false;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        vxMesh* mesh = scene->mMeshes[i];
        if (!mesh || !mesh->mVertices || mesh->mNumVertices == 0) continue;
        vxVector3D centre, mn, mx;
        // Only the bounds mn and mx are used; the centre that counts is that of the common box,
        // computed below.
        FindMeshCenter(mesh, centre, mn, mx);
        lo = vxVector3D(std::min(lo.x, mn.x), std::min(lo.y, mn.y), std::min(lo.z, mn.z));
        hi = vxVector3D(std::max(hi.x, mx.x), std::max(hi.y, mx.y), std::max(hi.z, mx.z));
        any = true;
    }
    // Without any vertices the box still has its inverted starting values, which give no usable
    // centre.
    if (!any) return;

    const vxVector3D extent = hi - lo;
    const vxVector3D centre = lo + extent * 0.5f;
    float divisor = extent.x;
    const float other = std::max(extent.z, extent.y);
    if (other > divisor) divisor = other;
    divisor *= 0.5f;
    // All positions in one point: centre them without scaling.
    const float scale = (divisor > 0.f && std::isfinite(divisor)) ? 1.f / divisor : 1.f;

    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        vxMesh* mesh = scene->mMeshes[i];
        if (!mesh || !mesh->mVertices) continue;
        for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
            mesh->mVertices[v] = (mesh->mVertices[v] - centre) * scale;
        }
    }
}

} // namespace Vorlix
