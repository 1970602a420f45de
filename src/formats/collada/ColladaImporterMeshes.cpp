// Collada reader: scene meshes from geometry and skin controller instances.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/InputLimits.h"
#include "common/ObjectNames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {

namespace {

template <typename T>
T* CopyRange(const std::vector<T>& src, size_t start, size_t n) {
    T* out = new T[n];
    std::memcpy(static_cast<void*>(out), src.data() + start, n * sizeof(T));
    return out;
}

} // namespace

float ColladaImporter::ReadFloat(const Collada::Accessor& acc, const Collada::Data& data, size_t index,
                               size_t offset) {
    const uint64_t pos = static_cast<uint64_t>(index) * acc.mStride + offset + acc.mOffset;
    if (pos >= data.mValues.size()) {
        throw DeadlyImportError("Collada: Value " + std::to_string(offset) + " of element " + std::to_string(index) +
                                " lies outside the data array \"" + acc.mSource + "\" of " +
                                std::to_string(data.mValues.size()) + " values.");
    }
    return data.mValues[static_cast<size_t>(pos)];
}

const std::string& ColladaImporter::ReadString(const Collada::Accessor& acc, const Collada::Data& data,
                                             size_t index) {
    const uint64_t pos = static_cast<uint64_t>(index) * acc.mStride + acc.mOffset;
    if (pos >= data.mStrings.size()) {
        throw DeadlyImportError("Collada: Element " + std::to_string(index) + " lies outside the data array \"" +
                                acc.mSource + "\" of " + std::to_string(data.mStrings.size()) + " names.");
    }
    return data.mStrings[static_cast<size_t>(pos)];
}

void ColladaImporter::BuildMeshesForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target) {
    std::vector<unsigned int> indices;

    for (const Collada::MeshInstance& instance : node->mMeshes) {
        const Collada::Mesh* srcMesh = nullptr;
        const Collada::Controller* controller = nullptr;
        const Collada::Controller* morph = nullptr;
        const auto meshIt = parser.mMeshLibrary.find(instance.mMeshOrController);
        if (meshIt != parser.mMeshLibrary.end()) {
            srcMesh = meshIt->second;
        } else {
            // A skin or a morph of a geometry, or a skin of a morph.
            const auto ctrlIt = parser.mControllerLibrary.find(instance.mMeshOrController);
            if (ctrlIt != parser.mControllerLibrary.end()) {
                const Collada::Controller* ctrl = &ctrlIt->second;
                (ctrl->mType == Collada::ControllerType::Morph ? morph : controller) = ctrl;
                if (!morph) {
                    const auto inner = parser.mControllerLibrary.find(ctrl->mMeshId);
                    if (inner != parser.mControllerLibrary.end() &&
                        inner->second.mType == Collada::ControllerType::Morph) {
                        morph = &inner->second;
                    }
                }
                const auto base = parser.mMeshLibrary.find(morph ? morph->mMeshId : ctrl->mMeshId);
                if (base != parser.mMeshLibrary.end()) srcMesh = base->second;
            }
        }
        if (!srcMesh) {
            LogWarn("Unable to find geometry for ID \"", instance.mMeshOrController, "\". Skipping.");
            continue;
        }

        size_t vertexStart = 0;
        size_t faceStart = 0;
        for (size_t sm = 0; sm < srcMesh->mSubMeshes.size(); ++sm) {
            const Collada::SubMesh& submesh = srcMesh->mSubMeshes[sm];
            if (submesh.mNumFaces == 0) continue;

            std::string materialId;
            const Collada::SemanticMappingTable* table = nullptr;
            const auto bound = instance.mMaterials.find(submesh.mMaterial);
            if (bound != instance.mMaterials.end()) {
                materialId = bound->second.mMatName;
                table = &bound->second;
            } else {
                LogWarn("No material specified for subgroup <", submesh.mMaterial, "> in geometry <",
                        instance.mMeshOrController, ">.");
                if (!instance.mMaterials.empty()) materialId = instance.mMaterials.begin()->second.mMatName;
            }

            const auto matIt = mMaterialIndexById.find(materialId);
            const unsigned int matIndex = matIt != mMaterialIndexById.end() ? matIt->second : 0;

            if (table && !table->mMap.empty() && matIndex < mEffectMaterials.size()) {
                Collada::Effect& effect = *mEffectMaterials[matIndex].first;
                ApplyVertexToEffectSemanticMapping(effect.mTexDiffuse, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexAmbient, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexSpecular, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexEmissive, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexTransparent, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexBump, *table);
            }

            const ColladaMeshIndex key(instance.mMeshOrController, sm, materialId);
            const auto cached = mMeshCache.find(key);
            if (cached != mMeshCache.end()) {
                indices.push_back(cached->second);
                if (faceStart + submesh.mNumFaces > srcMesh->mFaceSize.size()) {
                    throw DeadlyImportError("Collada: Faces of a submesh of \"" + instance.mMeshOrController +
                                            "\" lie outside its mesh.");
                }
                for (size_t f = 0; f < submesh.mNumFaces; ++f) vertexStart += srcMesh->mFaceSize[faceStart + f];
                faceStart += submesh.mNumFaces;
                continue;
            }

            if (mMeshList.size() >= std::numeric_limits<unsigned int>::max()) {
                throw DeadlyImportError("Collada: Too many meshes.");
            }
            const unsigned int index = static_cast<unsigned int>(mMeshList.size());
            mMeshList.push_back(nullptr);
            vxMesh* dst = CreateMesh(parser, srcMesh, submesh, controller, vertexStart, faceStart);
            mMeshList.back() = dst;
            if (morph) AddMorphTargets(parser, *morph, srcMesh, sm, dst, vertexStart);
            indices.push_back(index);
            mMeshCache.emplace(key, index);
            vertexStart += dst->mNumVertices;
            faceStart += submesh.mNumFaces;
            dst->mMaterialIndex = matIndex;
            if (dst->mName.length == 0) dst->mName.Set(instance.mMeshOrController);
        }
    }

    target->mNumMeshes = static_cast<unsigned int>(indices.size());
    if (!indices.empty()) {
        target->mMeshes = new unsigned int[indices.size()];
        std::memcpy(target->mMeshes, indices.data(), indices.size() * sizeof(unsigned int));
    }
}

vxMesh* ColladaImporter::CreateMesh(const ColladaParser& parser, const Collada::Mesh* mesh,
                                  const Collada::SubMesh& submesh, const Collada::Controller* controller,
                                  size_t vertexStart, size_t faceStart) {
    std::unique_ptr<vxMesh> dst(new vxMesh());
    dst->mName.Set(mesh->mName);

    if (faceStart > mesh->mFaceSize.size() || submesh.mNumFaces > mesh->mFaceSize.size() - faceStart) {
        throw DeadlyImportError("Collada: Faces of a submesh of \"" + mesh->mName + "\" lie outside its mesh.");
    }
    if (submesh.mNumFaces > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many faces in mesh \"" + mesh->mName + "\".");
    }
    uint64_t corners = 0;
    for (size_t f = 0; f < submesh.mNumFaces; ++f) corners += mesh->mFaceSize[faceStart + f];
    if (corners > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many vertices in mesh \"" + mesh->mName + "\".");
    }
    const size_t n = static_cast<size_t>(corners);
    if (vertexStart > mesh->mPositions.size() || n > mesh->mPositions.size() - vertexStart) {
        throw DeadlyImportError("Collada: Mesh \"" + mesh->mName + "\" has fewer positions than face corners.");
    }
    const size_t end = vertexStart + n;

    dst->mNumVertices = static_cast<unsigned int>(n);
    dst->mVertices = CopyRange(mesh->mPositions, vertexStart, n);
    if (mesh->mNormals.size() >= end) dst->mNormals = CopyRange(mesh->mNormals, vertexStart, n);
    if (mesh->mTangents.size() >= end) dst->mTangents = CopyRange(mesh->mTangents, vertexStart, n);
    if (mesh->mBitangents.size() >= end) dst->mBitangents = CopyRange(mesh->mBitangents, vertexStart, n);

    unsigned int uvSet = 0;
    for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++set) {
        if (mesh->mTexCoords[set].size() < end) continue;
        dst->mTextureCoords[uvSet] = CopyRange(mesh->mTexCoords[set], vertexStart, n);
        dst->mNumUVComponents[uvSet] = mesh->mNumUVComponents[set];
        ++uvSet;
    }
    unsigned int colorSet = 0;
    for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_COLOR_SETS; ++set) {
        if (mesh->mColors[set].size() < end) continue;
        dst->mColors[colorSet++] = CopyRange(mesh->mColors[set], vertexStart, n);
    }

    dst->mNumFaces = static_cast<unsigned int>(submesh.mNumFaces);
    dst->mFaces = new vxFace[submesh.mNumFaces];
    unsigned int next = 0;
    for (size_t f = 0; f < submesh.mNumFaces; ++f) {
        vxFace& face = dst->mFaces[f];
        const size_t size = mesh->mFaceSize[faceStart + f];
        face.mNumIndices = static_cast<unsigned int>(size);
        face.mIndices = new unsigned int[size];
        for (size_t k = 0; k < size; ++k) face.mIndices[k] = next++;
    }

    if (controller) AddSkin(parser, mesh, controller, dst.get(), vertexStart);
    return dst.release();
}

const std::vector<const Collada::Mesh*>& ColladaImporter::MorphTargets(const ColladaParser& parser,
                                                                     const Collada::Controller& morph,
                                                                     const Collada::Mesh* base) {
    const auto known = mMorphTargets.find(&morph);
    if (known != mMorphTargets.end()) return known->second;
    std::vector<const Collada::Mesh*>& targets = mMorphTargets[&morph];

    const auto acc = parser.mAccessorLibrary.find(morph.mMorphTarget);
    const auto data = acc != parser.mAccessorLibrary.end() ? parser.mDataLibrary.find(acc->second.mSource)
                                                           : parser.mDataLibrary.end();
    if (data == parser.mDataLibrary.end() || !data->second.mIsStringArray) {
        LogWarn("Unable to find the targets \"", morph.mMorphTarget, "\" of a morph of \"", morph.mMeshId,
                "\"; using its base mesh only.");
        return targets;
    }

    // A target is used when it has the base mesh's layout of faces; each
    // geometry is compared once.
    const std::vector<std::string>& ids = data->second.mStrings;
    const size_t count = acc->second.mCount < ids.size() ? acc->second.mCount : ids.size();
    std::map<const Collada::Mesh*, bool> matches;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t pos = static_cast<uint64_t>(i) * acc->second.mStride + acc->second.mOffset;
        if (pos >= ids.size()) break;
        const std::string& id = ids[static_cast<size_t>(pos)];
        const auto found = parser.mMeshLibrary.find(id);
        const Collada::Mesh* mesh = found != parser.mMeshLibrary.end() ? found->second : nullptr;
        bool match = false;
        if (mesh) {
            const auto seen = matches.find(mesh);
            match = seen != matches.end() ? seen->second
                                          : (matches[mesh] = mesh->mFaceSize == base->mFaceSize &&
                                                             mesh->mSubMeshes.size() == base->mSubMeshes.size());
        }
        if (match) {
            targets.push_back(mesh);
        } else {
            LogWarn("Skipping morph target \"", id, "\", which is missing or does not match its base mesh \"",
                    morph.mMeshId, "\".");
        }
    }
    return targets;
}

void ColladaImporter::AddMorphTargets(const ColladaParser& parser, const Collada::Controller& morph,
                                    const Collada::Mesh* base, size_t subMesh, vxMesh* dst, size_t vertexStart) {
    const std::vector<const Collada::Mesh*>& targets = MorphTargets(parser, morph, base);
    if (targets.empty()) return;
    const size_t n = dst->mNumVertices;
    if (targets.size() > std::numeric_limits<unsigned int>::max() ||
        static_cast<uint64_t>(targets.size()) * n > Limits::kMaxMorphVertices - mMorphVertices) {
        throw DeadlyImportError("Collada: The morph targets of \"" + morph.mMeshId + "\" give more than " +
                                std::to_string(Limits::kMaxMorphVertices) + " vertices.");
    }
    mMorphVertices += targets.size() * n;

    dst->mAnimMeshes = new vxAnimMesh*[targets.size()]();
    for (const Collada::Mesh* mesh : targets) {
        if (subMesh >= mesh->mSubMeshes.size() || mesh->mPositions.size() < vertexStart + n) continue;
        vxAnimMesh* anim = new vxAnimMesh();
        dst->mAnimMeshes[dst->mNumAnimMeshes++] = anim;
        anim->mNumVertices = static_cast<unsigned int>(n);
        anim->mVertices = CopyRange(mesh->mPositions, vertexStart, n);
        if (dst->mNormals && mesh->mNormals.size() >= vertexStart + n) {
            anim->mNormals = CopyRange(mesh->mNormals, vertexStart, n);
        }
    }
}

void ColladaImporter::AddSkin(const ColladaParser& parser, const Collada::Mesh* mesh,
                            const Collada::Controller* controller, vxMesh* dst, size_t vertexStart) {
    const Collada::Accessor& jointNamesAcc =
        parser.ResolveLibraryReference(parser.mAccessorLibrary, controller->mJointNameSource);
    const Collada::Data& jointNames = parser.ResolveLibraryReference(parser.mDataLibrary, jointNamesAcc.mSource);
    const Collada::Accessor& jointMatrixAcc =
        parser.ResolveLibraryReference(parser.mAccessorLibrary, controller->mJointOffsetMatrixSource);
    const Collada::Data& jointMatrices =
        parser.ResolveLibraryReference(parser.mDataLibrary, jointMatrixAcc.mSource);
    const Collada::Accessor& weightJointsAcc =
        parser.ResolveLibraryReference(parser.mAccessorLibrary, controller->mWeightInputJoints.mAccessor);
    const Collada::Accessor& weightsAcc =
        parser.ResolveLibraryReference(parser.mAccessorLibrary, controller->mWeightInputWeights.mAccessor);
    const Collada::Data& weights = parser.ResolveLibraryReference(parser.mDataLibrary, weightsAcc.mSource);

    if (!jointNames.mIsStringArray || jointMatrices.mIsStringArray || weights.mIsStringArray) {
        throw DeadlyImportError("Data type mismatch while resolving mesh joints");
    }

    // Influences are (joint, weight) pairs, in either order; other forms
    // leave the mesh without bones.
    const size_t jointOffset = controller->mWeightInputJoints.mOffset;
    const size_t weightOffset = controller->mWeightInputWeights.mOffset;
    const bool pairs = (jointOffset == 0 && weightOffset == 1) || (jointOffset == 1 && weightOffset == 0);
    if (&weightJointsAcc != &jointNamesAcc || !pairs) {
        LogWarn("The skin of \"", mesh->mName, "\" ",
                (pairs ? "names its influences' joints through another source than <joints>"
                       : "has <vertex_weights> inputs other than a joint and a weight"),
                "; the mesh is imported without bones.");
        return;
    }
    const bool swapped = jointOffset == 1;

    const size_t numJoints = jointNames.mStrings.size();
    const std::vector<size_t>& counts = controller->mWeightCounts;
    const std::vector<float>& weightValues = weights.mValues;

    // Shared by the meshes of the controller, so that each mesh costs what
    // its own corners use.
    constexpr size_t kNotRead = std::numeric_limits<size_t>::max();
    const bool known = mSkinInfluences.count(controller) != 0;
    SkinInfluences& skin = mSkinInfluences[controller];
    if (!known) {
        // Where each position's pairs start.
        skin.mStarts.resize(counts.size());
        size_t total = 0;
        for (size_t p = 0; p < counts.size(); ++p) {
            skin.mStarts[p] = total;
            if (counts[p] > controller->mWeights.size() - total) {
                mSkinInfluences.erase(controller);
                throw DeadlyImportError("Collada: The <vcount> of a skin controller gives more pairs than its <v>.");
            }
            total += counts[p];
        }
        skin.mFirst.assign(counts.size(), kNotRead);
        skin.mNumber.assign(counts.size(), 0);
        skin.mWeightsOfJoint.assign(numJoints, 0);
        skin.mNextWeight.assign(numJoints, nullptr);
    }

    const size_t n = dst->mNumVertices;
    if (vertexStart > mesh->mFacePosIndices.size() || n > mesh->mFacePosIndices.size() - vertexStart) {
        throw DeadlyImportError("Collada: Mesh \"" + mesh->mName + "\" has fewer position indices than corners.");
    }

    // A position's influences, read and checked when a corner first uses it.
    auto readInfluences = [&](size_t p) {
        const size_t first = skin.mInfluences.size();
        const std::pair<size_t, size_t>* pairs = controller->mWeights.data() + skin.mStarts[p];
        for (size_t k = 0; k < counts[p]; ++k) {
            const size_t joint = swapped ? pairs[k].second : pairs[k].first;
            const size_t index = swapped ? pairs[k].first : pairs[k].second;
            const uint64_t pos = static_cast<uint64_t>(index) * weightsAcc.mStride + weightsAcc.mOffset;
            const float weight = pos < weightValues.size() ? weightValues[static_cast<size_t>(pos)]
                                                           : ReadFloat(weightsAcc, weights, index, 0); // throws
            if (!(weight > 0.0f)) continue;
            if (joint >= numJoints) {
                throw DeadlyImportError("Collada: Joint index " + std::to_string(joint) +
                                        " of a skin controller is out of range (" + std::to_string(numJoints) +
                                        " joints).");
            }
            skin.mInfluences.emplace_back(joint, weight);
        }
        skin.mFirst[p] = first;
        skin.mNumber[p] = skin.mInfluences.size() - first;
    };

    // The first pass checks the influences and counts each joint's weights,
    // so that the second writes them into arrays of their final size.
    uint64_t visited = 0;
    std::vector<size_t> joints; // with weights in this mesh
    // The counts are back at 0 for the next mesh however this one ends.
    struct ResetCounts {
        SkinInfluences& skin;
        const std::vector<size_t>& joints;
        ~ResetCounts() {
            for (size_t j : joints) skin.mWeightsOfJoint[j] = 0;
        }
    } reset{skin, joints};
    for (size_t v = 0; v < n; ++v) {
        const size_t p = mesh->mFacePosIndices[vertexStart + v];
        // A position without an entry in <vcount> has no influences.
        if (p >= counts.size()) continue;
        visited += counts[p];
        if (visited > Limits::kMaxSkinInfluences) {
            throw DeadlyImportError("Collada: The skin of \"" + mesh->mName + "\" gives more than " +
                                    std::to_string(Limits::kMaxSkinInfluences) + " vertex influences.");
        }
        if (skin.mFirst[p] == kNotRead) readInfluences(p);
        for (size_t k = 0; k < skin.mNumber[p]; ++k) {
            const size_t joint = skin.mInfluences[skin.mFirst[p] + k].first;
            if (skin.mWeightsOfJoint[joint]++ == 0) joints.push_back(joint);
        }
    }
    if (joints.empty()) return;
    std::sort(joints.begin(), joints.end());

    // The node each joint with weights names; joints the list names twice (or
    // that name one node in two ways) give one bone: the first joint's, with
    // the weights of both, summed per vertex.
    std::vector<size_t> boneOf(numJoints, kNotRead);
    std::vector<std::string> boneNames(numJoints);
    std::vector<unsigned char> joined(numJoints);
    std::unordered_map<const Collada::Node*, size_t> jointOfNode;
    std::unordered_map<std::string, size_t> jointOfUnknown;
    unsigned int merged = 0;
    size_t numBones = 0;
    for (size_t j : joints) {
        const std::string& name = ReadString(jointNamesAcc, jointNames, j);
        const Collada::Node* node = FindNode(parser.mRootNode, name);
        if (!node) node = FindNodeBySID(parser.mRootNode, name);
        size_t first = j;
        if (node) {
            first = jointOfNode.emplace(node, j).first->second;
            boneNames[j] = FindNameForNode(node);
        } else {
            first = jointOfUnknown.emplace(name, j).first->second;
            boneNames[j] = name;
            // Its text carries no reader prefix.
            if (first == j) {
                DefaultLogger::get()->warn(
                    ("ColladaLoader::CreateMesh(): could not find corresponding node for joint \"" + name + "\".")
                        .c_str());
            }
        }
        boneOf[j] = first;
        if (first == j) {
            ++numBones;
            continue;
        }
        joined[first] = 1;
        ++merged;
    }
    if (merged) LogWarn("Joints of one node that the skin of \"", mesh->mName, "\" lists again are joined: ", merged);

    vxMatrix4x4 bindShape;
    const float* b = controller->mBindShapeMatrix;
    bindShape = vxMatrix4x4(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                            b[14], b[15]);

    // Each bone's weights, those of the joints joined into it included.
    for (size_t j : joints) {
        if (boneOf[j] != j) skin.mWeightsOfJoint[boneOf[j]] += skin.mWeightsOfJoint[j];
    }
    std::vector<size_t> boneJoint; // the joint of each bone
    boneJoint.reserve(numBones);
    dst->mBones = new vxBone*[numBones]();
    for (size_t j : joints) {
        if (boneOf[j] != j) continue;
        vxBone* bone = new vxBone();
        dst->mBones[dst->mNumBones++] = bone;
        boneJoint.push_back(j);

        bone->mName.Set(boneNames[j]);
        float m[12];
        for (size_t k = 0; k < 12; ++k) m[k] = ReadFloat(jointMatrixAcc, jointMatrices, j, k);
        bone->mOffsetMatrix = vxMatrix4x4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                                          0.f, 0.f, 0.f, 1.f);
        bone->mOffsetMatrix *= bindShape;

        bone->mNumWeights = static_cast<unsigned int>(skin.mWeightsOfJoint[j]);
        bone->mWeights = new vxVertexWeight[bone->mNumWeights];
        // Filled below.
        skin.mNextWeight[j] = bone->mWeights;
    }

    for (size_t v = 0; v < n; ++v) {
        const size_t p = mesh->mFacePosIndices[vertexStart + v];
        if (p >= counts.size()) continue;
        for (size_t k = 0; k < skin.mNumber[p]; ++k) {
            const std::pair<size_t, float>& influence = skin.mInfluences[skin.mFirst[p] + k];
            *skin.mNextWeight[boneOf[influence.first]]++ =
                vxVertexWeight(static_cast<unsigned int>(v), influence.second);
        }
    }
    // The weights of a joined bone come in vertex order: one per vertex, summed.
    for (unsigned int i = 0; i < dst->mNumBones; ++i) {
        if (!joined[boneJoint[i]]) continue;
        vxBone* bone = dst->mBones[i];
        unsigned int kept = 0;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            if (kept && bone->mWeights[kept - 1].mVertexId == bone->mWeights[w].mVertexId) {
                bone->mWeights[kept - 1].mWeight += bone->mWeights[w].mWeight;
            } else {
                bone->mWeights[kept++] = bone->mWeights[w];
            }
        }
        bone->mNumWeights = kept;
    }
    // Two nodes of one name: each keeps its bone, with its own weights and
    // matrix; the later is numbered.
    if (const unsigned int renamed = NumberRepeatedBoneNames(dst)) {
        LogWarn("Bones whose name an earlier bone of the mesh has are numbered: ", renamed);
    }
}

} // namespace Vorlix
