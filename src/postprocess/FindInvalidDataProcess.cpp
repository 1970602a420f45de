/*
 * Checks the vertex streams of each mesh for infinities, NaNs, zero-length normals and vectors
 * that are all identical, and reduces animation tracks of matching keys to one key. ProcessMesh
 * answers 0 for an unchanged mesh, 1 when streams were deleted and 2 when the positions are
 * unusable; on 2 Execute deletes the mesh, closes the gap and remaps the node tree. mIgnore is
 * refilled for each mesh and marks the vertices its checks skip. Key comparison uses the tolerance
 * read by SetupProperties.
 */
#include "postprocess/FindInvalidDataProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/NoIndex.h"
#include "common/ProcessHelper.h"
#include "postprocess/StepHelpers.h"

#include <cmath>
#include <string>

namespace Vorlix {

namespace {

constexpr unsigned int kDeleted = kNoIndex;

const char* const kReasonSpecial = "INF/NAN was found in a vector component";
const char* const kReasonZero = "Found zero-length vector";
const char* const kReasonIdentical = "All vectors are identical";

inline bool HasSpecial(const vxVector3D& v) {
    return is_special_float(v.x) || is_special_float(v.y) || is_special_float(v.z);
}

/** Why the array fails, or null when it is fine. Ignored vertices are not
 *  looked at, but a looked-at element is still compared with the element
 *  just before it. Normals test for zero length instead of identity. */
const char* CheckArray(const vxVector3D* arr, unsigned int count, const unsigned char* ignore, bool normals) {
    unsigned int looked = 0;
    bool different = false;
    for (unsigned int i = 0; i < count; ++i) {
        if (ignore[i]) continue;
        const vxVector3D& v = arr[i];
        if (HasSpecial(v)) return kReasonSpecial;
        if (normals && v.x == 0.f && v.y == 0.f && v.z == 0.f) return kReasonZero;
        if (i && !different) {
            const vxVector3D& p = arr[i - 1];
            different = v.x != p.x || v.y != p.y || v.z != p.z;
        }
        ++looked;
    }
    // An array of three equal vectors, all looked at, fails; with one looked at it passes, having
    // nothing to differ from. Equal normals are fine, as on a flat surface.
    if (!normals && looked > 1 && !different) return kReasonIdentical;
    return nullptr;
}

/** Checks one array and logs the failure; true when the array is fine. */
bool ArrayIsValid(const vxMesh* mesh, const vxVector3D* arr, const unsigned char* ignore, const char* name,
                  bool normals = false) {
    const char* reason = CheckArray(arr, mesh->mNumVertices, ignore, normals);
    if (!reason) return true;
    DefaultLogger::get()->error(std::string("FindInvalidDataProcess fails on mesh ") + name + ": " + reason);
    return false;
}

inline bool Near(float a, float b, float accuracy) {
    return std::fabs(a - b) <= accuracy;
}

// Compares each key with the next one rather than with the first. Counts of 0 and 1 match without
// a comparison, and an accuracy of zero or below asks for the keys' own operator==.
template <typename TKey>
bool KeysAllMatch(const TKey* keys, unsigned int count, float accuracy) {
    for (unsigned int i = 0; i + 1 < count; ++i) {
        const bool match = accuracy > 0.f ? FindInvalidDataProcess::EpsilonCompare(keys[i], keys[i + 1], accuracy)
                                          : keys[i] == keys[i + 1];
        if (!match) return false;
    }
    return true;
}

/** Replaces a track of matching keys by its first key; true when replaced. */
template <typename TKey>
bool SimplifyTrack(TKey*& keys, unsigned int& count, float accuracy) {
    if (count <= 1 || !keys || !KeysAllMatch(keys, count, accuracy)) return false;
    // Allocated before the old array is freed, so a throwing new leaves the track as it was. Both
    // parameters are references, so the channel itself is updated.
    TKey* single = new TKey[1];
    single[0] = keys[0];
    delete[] keys;
    keys = single;
    count = 1;
    return true;
}

} // namespace

// The accuracy holds for each component by itself and key times are not looked at: at 0.01, values
// of 1.0 and 1.005 match.
template <>
bool FindInvalidDataProcess::EpsilonCompare<vxVectorKey>(const vxVectorKey& a, const vxVectorKey& b, float accuracy) {
    return Near(a.mValue.x, b.mValue.x, accuracy) && Near(a.mValue.y, b.mValue.y, accuracy) &&
           Near(a.mValue.z, b.mValue.z, accuracy);
}

// q and -q describe the same rotation, yet they differ here for a small accuracy.
template <>
bool FindInvalidDataProcess::EpsilonCompare<vxQuatKey>(const vxQuatKey& a, const vxQuatKey& b, float accuracy) {
    return Near(a.mValue.x, b.mValue.x, accuracy) && Near(a.mValue.y, b.mValue.y, accuracy) &&
           Near(a.mValue.z, b.mValue.z, accuracy) && Near(a.mValue.w, b.mValue.w, accuracy);
}

bool FindInvalidDataProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FindInvalidData) != 0;
}

void FindInvalidDataProcess::SetupProperties(const Importer* importer) {
    // Without the property the accuracy is 0, which asks for exact matches.
    mConfigEpsilon = importer->GetPropertyFloat(VX_CONFIG_PP_FID_ANIM_ACCURACY, 0.f);
}

void FindInvalidDataProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FindInvalidDataProcess begin");
    if (!scene) return;

    bool found = false, deleted = false;
    unsigned int kept = 0;
    const unsigned int numMeshes = scene->mMeshes ? scene->mNumMeshes : 0;
    // Entries start as deleted, and only kept meshes get a new index: with the middle one of three
    // deleted the table ends as {0, kDeleted, 1}.
    std::vector<unsigned int> table(numMeshes, kDeleted);
    for (unsigned int i = 0; i < numMeshes; ++i) {
        vxMesh* mesh = scene->mMeshes[i];
        // Each mesh stays in exactly one slot, so an exception leaves the
        // array freeable.
        const int result = mesh ? ProcessMesh(mesh) : 0;
        scene->mMeshes[i] = nullptr;
        if (result == 2) {
            delete mesh;
            found = deleted = true;
            continue;
        }
        if (result == 1) found = true;
        table[i] = kept;
        scene->mMeshes[kept++] = mesh;
    }

    if (scene->mAnimations) {
        for (unsigned int a = 0; a < scene->mNumAnimations; ++a) {
            if (scene->mAnimations[a]) ProcessAnimation(scene->mAnimations[a]);
        }
    }

    if (!found) {
        DefaultLogger::get()->debug("FindInvalidDataProcess finished. Everything seems to be OK.");
        return;
    }

    if (deleted) {
        RemapNodeMeshes(scene->mRootNode, table);
        scene->mNumMeshes = kept;
        if (!kept) KeepSceneWithoutMeshes(scene, "FindInvalidDataProcess", "No meshes remaining");
    }
    DefaultLogger::get()->info("FindInvalidDataProcess finished. Found issues ...");
}

// Positions come first, because a failure there ends the work on the mesh; texture coordinates
// follow, then normals, tangents and bitangents.
int FindInvalidDataProcess::ProcessMesh(vxMesh* mesh) {
    const unsigned int numVertices = mesh->mNumVertices;

    // Vertices no face uses are not looked at; indices that address no
    // vertex are passed over.
    const bool hasFaces = mesh->HasFaces();
    // Without faces all vertices are looked at. With faces all start ignored and the used ones are
    // cleared: four vertices and one face {0, 1, 2} give {0, 0, 0, 1}, so a NaN in vertex 3 does
    // not fail the mesh.
    mIgnore.assign(numVertices, hasFaces ? 1 : 0);
    if (hasFaces) {
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const vxFace& face = mesh->mFaces[f];
            if (!face.mIndices) continue;
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                if (face.mIndices[k] < numVertices) mIgnore[face.mIndices[k]] = 0;
            }
        }
    }
    // The pointer stays good since mIgnore is not resized below; later changes to its flags show
    // through it.
    const unsigned char* ignore = mIgnore.data();

    if (mesh->mVertices && !ArrayIsValid(mesh, mesh->mVertices, ignore, "positions")) {
        delete[] mesh->mVertices;
        mesh->mVertices = nullptr;
        DefaultLogger::get()->error("Deleting mesh: Unable to continue without vertex positions");
        return 2;
    }

    bool changed = false;
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[s]; ++s) {
        if (ArrayIsValid(mesh, mesh->mTextureCoords[s], ignore, "uvcoords")) continue;
        // Sets are read up to the first null one, so higher sets go as well: if set 1 of 0 to 2
        // fails, 1 and 2 are deleted and 0 stays.
        for (unsigned int k = s; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            delete[] mesh->mTextureCoords[k];
            mesh->mTextureCoords[k] = nullptr;
            mesh->mNumUVComponents[k] = 0;
        }
        changed = true;
        break;
    }

    if (!mesh->mNormals && !mesh->mTangents) return changed ? 1 : 0;

    const unsigned int types = mesh->mPrimitiveTypes;
    if (types & (vxPrimitiveType_POINT | vxPrimitiveType_LINE)) {
        // Points and lines have no meaningful normals.
        if (!(types & (vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON))) return changed ? 1 : 0;
        if (hasFaces) {
            // Vertices of points and lines are ignored from here on, also those a triangle shares.
            // Positions and texture coordinates were checked before this with the wider selection.
            for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
                const vxFace& face = mesh->mFaces[f];
                if (!face.mIndices || face.mNumIndices > 2) continue;
                for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                    if (face.mIndices[k] < numVertices) mIgnore[face.mIndices[k]] = 1;
                }
            }
        }
    }

    if (mesh->mNormals && !ArrayIsValid(mesh, mesh->mNormals, ignore, "normals", true)) {
        delete[] mesh->mNormals;
        mesh->mNormals = nullptr;
        changed = true;
    }
    // Tangents and bitangents belong together, so either one failing removes both.
    if (mesh->mTangents && !ArrayIsValid(mesh, mesh->mTangents, ignore, "tangents")) {
        delete[] mesh->mTangents;
        mesh->mTangents = nullptr;
        delete[] mesh->mBitangents;
        mesh->mBitangents = nullptr;
        return 1;
    }
    if (mesh->mBitangents && !ArrayIsValid(mesh, mesh->mBitangents, ignore, "bitangents")) {
        delete[] mesh->mBitangents;
        mesh->mBitangents = nullptr;
        delete[] mesh->mTangents;
        mesh->mTangents = nullptr;
        changed = true;
    }
    return changed ? 1 : 0;
}

void FindInvalidDataProcess::ProcessAnimation(vxAnimation* anim) {
    if (!anim->mChannels) return;
    for (unsigned int c = 0; c < anim->mNumChannels; ++c) {
        if (anim->mChannels[c]) ProcessAnimationChannel(anim->mChannels[c]);
    }
}

// The operator |= evaluates its right side even when simplified is already true; with || a reduced
// position track would leave rotation and scaling untouched.
void FindInvalidDataProcess::ProcessAnimationChannel(vxNodeAnim* channel) {
    bool simplified = SimplifyTrack(channel->mPositionKeys, channel->mNumPositionKeys, mConfigEpsilon);
    simplified |= SimplifyTrack(channel->mRotationKeys, channel->mNumRotationKeys, mConfigEpsilon);
    simplified |= SimplifyTrack(channel->mScalingKeys, channel->mNumScalingKeys, mConfigEpsilon);
    if (simplified) DefaultLogger::get()->warn("Simplified dummy tracks with just one key");
}

} // namespace Vorlix
