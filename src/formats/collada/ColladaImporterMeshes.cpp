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

// What an allocator adds to each block it hands out, in bookkeeping and rounding.
constexpr uint64_t kBlockOverhead = 16;

// Copies n elements into a new array that the caller owns. The range is not checked here, so
// callers compare start + n with the vector's size first. The bytes are copied raw, so T must be a
// type for which that is a valid copy.
template <typename T>
T* CopyRange(const std::vector<T>& src, size_t start, size_t n) {
    T* out = new T[n];
    std::memcpy(static_cast<void*>(out), src.data() + start, n * sizeof(T));
    return out;
}

} // namespace

// Reads one component of one element. With stride 16 and accessor offset 0, component 3 of element
// 2 is at 2 * 16 + 3 = 35, so the array needs at least 36 values. A position past the end throws
// instead of returning a default.
float ColladaImporter::ReadFloat(const Collada::Accessor& acc, const Collada::Data& data, size_t index,
                               size_t offset) {
    // The index is widened first, so that the product is formed in 64 bits even where size_t has
    // 32.
    const uint64_t pos = static_cast<uint64_t>(index) * acc.mStride + offset + acc.mOffset;
    if (pos >= data.mValues.size()) {
        throw DeadlyImportError("Collada: Value " + std::to_string(offset) + " of element " + std::to_string(index) +
                                " lies outside the data array \"" + acc.mSource + "\" of " +
                                std::to_string(data.mValues.size()) + " values.");
    }
    return data.mValues[static_cast<size_t>(pos)];
}

// The counterpart of ReadFloat for name arrays. The reference points into the parser's data and is
// valid only as long as that is.
const std::string& ColladaImporter::ReadString(const Collada::Accessor& acc, const Collada::Data& data,
                                             size_t index) {
    const uint64_t pos = static_cast<uint64_t>(index) * acc.mStride + acc.mOffset;
    if (pos >= data.mStrings.size()) {
        throw DeadlyImportError("Collada: Element " + std::to_string(index) + " lies outside the data array \"" +
                                acc.mSource + "\" of " + std::to_string(data.mStrings.size()) + " names.");
    }
    return data.mStrings[static_cast<size_t>(pos)];
}

// Resolves each instance on the node to a base geometry plus an optional skin and morph, then
// gives the node one mesh index for each non-empty submesh. Meshes are shared through mMeshCache,
// so a node may receive an index that another node already uses.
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
                // A skin may take its vertices from a morph instead of a geometry. Then both
                // pointers are set, and the base geometry is the one the morph names.
                if (!morph) {
                    const auto inner = parser.mControllerLibrary.find(ctrl->mMeshId);
                    if (inner != parser.mControllerLibrary.end() &&
                        inner->second.mType == Collada::ControllerType::Morph) {
                        morph = &inner->second;
                    }
                }
                // For a skin of a plain geometry, morph is still null here and the skin's own mesh
                // id is used.
                const auto base = parser.mMeshLibrary.find(morph ? morph->mMeshId : ctrl->mMeshId);
                if (base != parser.mMeshLibrary.end()) srcMesh = base->second;
            }
        }
        // Reached for an unknown id as well as for a controller whose base geometry is missing;
        // the other instances of the node are still built.
        if (!srcMesh) {
            LogWarn("Unable to find geometry for ID \"", instance.mMeshOrController, "\". Skipping.");
            continue;
        }

        const std::vector<std::pair<size_t, size_t>>& starts = SubMeshStarts(srcMesh);
        for (size_t sm = 0; sm < srcMesh->mSubMeshes.size(); ++sm) {
            const Collada::SubMesh& submesh = srcMesh->mSubMeshes[sm];
            // Passed over without compacting: sm keeps counting, so the starts and the cache key
            // still refer to the position in mSubMeshes.
            if (submesh.mNumFaces == 0) continue;
            const size_t faceStart = starts[sm].first;
            const size_t vertexStart = starts[sm].second;

            std::string materialId;
            const Collada::SemanticMappingTable* table = nullptr;
            const auto bound = instance.mMaterials.find(submesh.mMaterial);
            if (bound != instance.mMaterials.end()) {
                materialId = bound->second.mMatName;
                table = &bound->second;
            } else {
                LogWarn("No material specified for subgroup <", submesh.mMaterial, "> in geometry <",
                        instance.mMeshOrController, ">.");
                // Without a binding for this subgroup, the first material the instance binds
                // stands in. With no bindings at all the id stays empty.
                if (!instance.mMaterials.empty()) materialId = instance.mMaterials.begin()->second.mMatName;
            }

            const auto matIt = mMaterialIndexById.find(materialId);
            // An id without a material yields 0, which is a valid place in mEffectMaterials only
            // if that list is not empty; the test below covers this.
            const unsigned int matIndex = matIt != mMaterialIndexById.end() ? matIt->second : 0;

            // Done ahead of the cache lookup, so the bindings of an instance that reuses a cached
            // mesh are applied too. The samplers are changed in place, and FillMaterials reads
            // them later.
            if (table && !table->mMap.empty() && matIndex < mEffectMaterials.size()) {
                Collada::Effect& effect = *mEffectMaterials[matIndex].first;
                ApplyVertexToEffectSemanticMapping(effect.mTexDiffuse, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexAmbient, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexSpecular, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexEmissive, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexTransparent, *table);
                ApplyVertexToEffectSemanticMapping(effect.mTexBump, *table);
            }

            // The id is that of the controller if there is one, so a geometry and a skin of it get
            // separate meshes. The material id is part of the key because a mesh holds a single
            // material index.
            const ColladaMeshIndex key(instance.mMeshOrController, sm, materialId);
            const auto cached = mMeshCache.find(key);
            if (cached != mMeshCache.end()) {
                indices.push_back(cached->second);
                continue;
            }

            if (mMeshList.size() >= std::numeric_limits<unsigned int>::max()) {
                throw DeadlyImportError("Collada: Too many meshes.");
            }
            const unsigned int index = static_cast<unsigned int>(mMeshList.size());
            // The slot is reserved first, so storing the finished mesh cannot fail and lose it. If
            // CreateMesh throws, a null entry remains, which whoever clears the list has to allow
            // for.
            mMeshList.push_back(nullptr);
            vxMesh* dst = CreateMesh(parser, srcMesh, submesh, controller, vertexStart, faceStart);
            // Stored before the morph targets are added, so that the list already holds the mesh
            // if AddMorphTargets throws.
            mMeshList.back() = dst;
            if (morph) AddMorphTargets(parser, *morph, srcMesh, sm, dst, vertexStart);
            indices.push_back(index);
            // Entered only when the mesh is complete; a failure above leaves no cache entry for
            // it.
            mMeshCache.emplace(key, index);
            dst->mMaterialIndex = matIndex;
            // CreateMesh sets the geometry's name; where that is empty, the id used by the
            // instance takes its place.
            if (dst->mName.length == 0) dst->mName.Set(instance.mMeshOrController);
        }
    }

    target->mNumMeshes = static_cast<unsigned int>(indices.size());
    if (!indices.empty()) {
        target->mMeshes = new unsigned int[indices.size()];
        std::memcpy(target->mMeshes, indices.data(), indices.size() * sizeof(unsigned int));
    }
}

// Gives the first face and first corner of each submesh as running sums. Submeshes with face sizes
// {3, 3} and {4} start at (0, 0) and (2, 6). The corner is also the index of the submesh's first
// vertex, because the streams hold one entry per corner.
const std::vector<std::pair<size_t, size_t>>& ColladaImporter::SubMeshStarts(const Collada::Mesh* mesh) {
    std::vector<std::pair<size_t, size_t>>& starts = mSubMeshStarts[mesh];
    // A finished list has one entry per submesh, so equal sizes mean it is already built. A mesh
    // without submeshes returns its empty list here.
    if (starts.size() == mesh->mSubMeshes.size()) return starts;
    // Once for each mesh, however often it is instanced.
    starts.clear();
    size_t faces = 0;
    size_t corners = 0;
    for (const Collada::SubMesh& submesh : mesh->mSubMeshes) {
        starts.emplace_back(faces, corners);
        // Earlier rounds keep faces at or below the total, so the subtraction cannot wrap, as the
        // sum of the two counts might.
        if (submesh.mNumFaces > mesh->mFaceSize.size() - faces) {
            // The partial list is dropped so that no later call finds it.
            mSubMeshStarts.erase(mesh);
            throw DeadlyImportError("Collada: Faces of a submesh of \"" + mesh->mName + "\" lie outside its mesh.");
        }
        for (size_t f = 0; f < submesh.mNumFaces; ++f) corners += mesh->mFaceSize[faces + f];
        faces += submesh.mNumFaces;
    }
    return starts;
}

// Copies one submesh out of the geometry's streams into a new mesh. Each face corner becomes a
// vertex of its own, so the face indices simply count up from 0. The caller owns the result; if
// anything throws on the way, the unique_ptr frees what was built.
vxMesh* ColladaImporter::CreateMesh(const ColladaParser& parser, const Collada::Mesh* mesh,
                                  const Collada::SubMesh& submesh, const Collada::Controller* controller,
                                  size_t vertexStart, size_t faceStart) {
    std::unique_ptr<vxMesh> dst(new vxMesh());
    dst->mName.Set(mesh->mName);

    // Written as a subtraction after the first comparison, so that a huge face count cannot wrap
    // around and pass the test.
    if (faceStart > mesh->mFaceSize.size() || submesh.mNumFaces > mesh->mFaceSize.size() - faceStart) {
        throw DeadlyImportError("Collada: Faces of a submesh of \"" + mesh->mName + "\" lie outside its mesh.");
    }
    if (submesh.mNumFaces > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many faces in mesh \"" + mesh->mName + "\".");
    }
    // Summed in 64 bits and compared before narrowing, because the vertex count and the face
    // indices have 32 bits.
    uint64_t corners = 0;
    for (size_t f = 0; f < submesh.mNumFaces; ++f) corners += mesh->mFaceSize[faceStart + f];
    if (corners > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many vertices in mesh \"" + mesh->mName + "\".");
    }
    const size_t n = static_cast<size_t>(corners);
    // Positions are required for each corner. The other streams are optional and are left out when
    // they are too short.
    if (vertexStart > mesh->mPositions.size() || n > mesh->mPositions.size() - vertexStart) {
        throw DeadlyImportError("Collada: Mesh \"" + mesh->mName + "\" has fewer positions than face corners.");
    }
    // One past the last corner used. A stream is copied only if it reaches this far, so CopyRange
    // never reads beyond its end.
    const size_t end = vertexStart + n;

    // The mesh's arrays, booked before they are taken: a mesh instanced
    // under many materials or controllers is copied for each.
    uint64_t cornerBytes = sizeof(vxVector3D) + sizeof(unsigned int); // its position and its face's index
    // These tests have to match those that guard the copies below; otherwise the amount booked
    // differs from the amount allocated.
    for (const std::vector<vxVector3D>* stream : {&mesh->mNormals, &mesh->mTangents, &mesh->mBitangents}) {
        if (stream->size() >= end) cornerBytes += sizeof(vxVector3D);
    }
    for (const std::vector<vxVector3D>& stream : mesh->mTexCoords) {
        if (stream.size() >= end) cornerBytes += sizeof(vxVector3D);
    }
    for (const std::vector<vxColor4D>& stream : mesh->mColors) {
        if (stream.size() >= end) cornerBytes += sizeof(vxColor4D);
    }
    mData.Take(sizeof(vxMesh) + n * cornerBytes + submesh.mNumFaces * (sizeof(vxFace) + kBlockOverhead));

    dst->mNumVertices = static_cast<unsigned int>(n);
    dst->mVertices = CopyRange(mesh->mPositions, vertexStart, n);
    if (mesh->mNormals.size() >= end) dst->mNormals = CopyRange(mesh->mNormals, vertexStart, n);
    if (mesh->mTangents.size() >= end) dst->mTangents = CopyRange(mesh->mTangents, vertexStart, n);
    if (mesh->mBitangents.size() >= end) dst->mBitangents = CopyRange(mesh->mBitangents, vertexStart, n);

    // Sets that are present move together: if sets 0 and 2 reach far enough and set 1 does not,
    // they become 0 and 1. The component count moves with its set.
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
    // Runs on across the faces: a triangle followed by a quad gets indices 0 to 2 and 3 to 6. It
    // ends at n, the number of vertices copied.
    unsigned int next = 0;
    for (size_t f = 0; f < submesh.mNumFaces; ++f) {
        vxFace& face = dst->mFaces[f];
        const size_t size = mesh->mFaceSize[faceStart + f];
        face.mNumIndices = static_cast<unsigned int>(size);
        face.mIndices = new unsigned int[size];
        for (size_t k = 0; k < size; ++k) face.mIndices[k] = next++;
    }

    // Comes after mNumVertices is set, since AddSkin takes the number of corners from the mesh.
    if (controller) AddSkin(parser, mesh, controller, dst.get(), vertexStart);
    return dst.release();
}

// Lists the geometries usable as targets of the morph, in the order the source names them. The
// result is kept per controller, so the submeshes and instances sharing it neither compare the
// geometries nor log the warnings again.
const std::vector<const Collada::Mesh*>& ColladaImporter::MorphTargets(const ColladaParser& parser,
                                                                     const Collada::Controller& morph,
                                                                     const Collada::Mesh* base) {
    const auto known = mMorphTargets.find(&morph);
    if (known != mMorphTargets.end()) return known->second;
    // The entry is made before the source is looked up, so a morph without usable targets is
    // remembered as an empty list.
    std::vector<const Collada::Mesh*>& targets = mMorphTargets[&morph];

    const auto acc = parser.mAccessorLibrary.find(morph.mMorphTarget);
    // A missing accessor gives the same end iterator as missing data, so the single test below
    // handles both. Past that test, acc is known to be valid.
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
    // The smaller of the accessor's count and the number of names, so an exaggerated count cannot
    // lengthen the loop.
    const size_t count = acc->second.mCount < ids.size() ? acc->second.mCount : ids.size();
    std::map<const Collada::Mesh*, bool> matches;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t pos = static_cast<uint64_t>(i) * acc->second.mStride + acc->second.mOffset;
        // Positions do not decrease as i grows, so once one lies past the end, no later one can be
        // inside.
        if (pos >= ids.size()) break;
        const std::string& id = ids[static_cast<size_t>(pos)];
        const auto found = parser.mMeshLibrary.find(id);
        const Collada::Mesh* mesh = found != parser.mMeshLibrary.end() ? found->second : nullptr;
        bool match = false;
        if (mesh) {
            const auto seen = matches.find(mesh);
            // The first comparison of a geometry walks its whole face size list; the stored answer
            // serves when the source names it again.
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

// Adds one anim mesh per target, cut from the same corner range as the base submesh. That works
// because MorphTargets admits only geometries whose list of face sizes equals the base's.
void ColladaImporter::AddMorphTargets(const ColladaParser& parser, const Collada::Controller& morph,
                                    const Collada::Mesh* base, size_t subMesh, vxMesh* dst, size_t vertexStart) {
    const std::vector<const Collada::Mesh*>& targets = MorphTargets(parser, morph, base);
    if (targets.empty()) return;
    const size_t n = dst->mNumVertices;
    if (targets.size() > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: The morph targets of \"" + morph.mMeshId + "\" are more than a mesh "
                                "can hold.");
    }
    const uint64_t vectors = dst->mNormals ? 2 : 1; // positions, and normals where the base has them
    // An upper bound, booked before the array is made: targets that are skipped or have no normals
    // are counted in full.
    mData.Take(targets.size() * (sizeof(vxAnimMesh*) + sizeof(vxAnimMesh) + n * vectors * sizeof(vxVector3D)));

    // Sized for all targets and zeroed. mNumAnimMeshes counts only the filled slots, so skipping a
    // target leaves null pointers at the end, beyond that count.
    dst->mAnimMeshes = new vxAnimMesh*[targets.size()]();
    for (const Collada::Mesh* mesh : targets) {
        if (subMesh >= mesh->mSubMeshes.size() || mesh->mPositions.size() < vertexStart + n) continue;
        vxAnimMesh* anim = new vxAnimMesh();
        // Attached at once, so the mesh already holds it if one of the copies below throws.
        dst->mAnimMeshes[dst->mNumAnimMeshes++] = anim;
        anim->mNumVertices = static_cast<unsigned int>(n);
        anim->mVertices = CopyRange(mesh->mPositions, vertexStart, n);
        // Normals are taken only if the base mesh has them too, in line with the two vectors per
        // corner booked above.
        if (dst->mNormals && mesh->mNormals.size() >= vertexStart + n) {
            anim->mNormals = CopyRange(mesh->mNormals, vertexStart, n);
        }
    }
}

namespace {

// Marks a position in mRanges whose influences have not been read, and a joint in mBoneOf that has
// no weights in the mesh. No real index reaches this value.
constexpr size_t kNotRead = std::numeric_limits<size_t>::max();

/** Sets counts back to 0 at the places listed, however the scope ends. */
struct ZeroAtExit {
    // Both members are references, so places listed after construction are reset as well. The list
    // has to be declared before the guard, so that it still exists when the destructor runs.
    std::vector<unsigned int>& counts;
    const std::vector<size_t>& at;
    ~ZeroAtExit() {
        for (size_t i : at) counts[i] = 0;
    }
};

} // namespace

// Gives the mesh its bones in two passes over its corners: one counts the weights of each joint,
// the other writes them. The influences and scratch arrays belong to the controller and are reused
// by its other meshes, which is why the counts must return to 0 at the end.
void ColladaImporter::AddSkin(const ColladaParser& parser, const Collada::Mesh* mesh,
                            const Collada::Controller* controller, vxMesh* dst, size_t vertexStart) {
    SkinSources sources;
    // False means an unsupported form of input that has already been logged; the mesh stays,
    // without bones.
    if (!ResolveSkinSources(parser, *mesh, *controller, sources)) return;
    SkinInfluences& skin = InfluencesOf(*controller, sources.mJointNames->mStrings.size());

    const size_t n = dst->mNumVertices;
    if (vertexStart > mesh->mFacePosIndices.size() || n > mesh->mFacePosIndices.size() - vertexStart) {
        throw DeadlyImportError("Collada: Mesh \"" + mesh->mName + "\" has fewer position indices than corners.");
    }
    const size_t* const cornerPositions = mesh->mFacePosIndices.data() + vertexStart;

    // The first pass checks the influences and counts each joint's weights,
    // so that the second writes them into arrays of their final size.
    std::vector<size_t> joints; // with weights in this mesh
    // The counts are back at 0 for the next mesh however this one ends.
    const ZeroAtExit reset{skin.mWeightsOfJoint, joints};
    CountJointWeights(*mesh, *controller, sources, skin, cornerPositions, n, joints);
    // No corner has a positive weight, so the mesh gets no bone array at all.
    if (joints.empty()) return;
    // Ascending order matters later: joints of one node are joined into the lowest of them, and
    // SumJoinedWeights matches bones to joints by walking both in this order.
    std::sort(joints.begin(), joints.end());
    // The bones and their weights, booked before they are taken: a position's
    // influences weigh on every corner that uses it.
    uint64_t numWeights = 0;
    // Taken before CreateBones adds the counts of joined joints to their first joint; afterwards
    // those weights would be counted twice.
    for (size_t j : joints) numWeights += skin.mWeightsOfJoint[j];
    mData.Take(joints.size() * (sizeof(vxBone*) + sizeof(vxBone) + kBlockOverhead) +
               numWeights * sizeof(vxVertexWeight));

    SkinBones bones;
    // The order is fixed: the joint to bone map decides which bones are created, creation sets the
    // write pointers, and summing needs the weights written.
    ResolveJointNodes(parser, *mesh, sources, joints, bones);
    CreateBones(*controller, sources, joints, bones, skin, dst);
    WriteWeights(*controller, skin, bones, cornerPositions, n);
    SumJoinedWeights(bones, dst);
    // Two nodes of one name: each keeps its bone, with its own weights and
    // matrix; the later is numbered.
    if (const unsigned int renamed = NumberRepeatedBoneNames(dst)) {
        LogWarn("Bones whose name an earlier bone of the mesh has are numbered: ", renamed);
    }
}

// Looks up the accessors and arrays the skin refers to and checks their kinds. The pointers stored
// in sources refer to the parser's libraries and do not own anything. Mixed-up data types throw,
// while an unsupported layout only returns false.
bool ColladaImporter::ResolveSkinSources(const ColladaParser& parser, const Collada::Mesh& mesh,
                                       const Collada::Controller& controller, SkinSources& sources) const {
    sources.mJointNamesAcc = &parser.ResolveLibraryReference(parser.mAccessorLibrary, controller.mJointNameSource);
    sources.mJointNames = &parser.ResolveLibraryReference(parser.mDataLibrary, sources.mJointNamesAcc->mSource);
    sources.mJointMatrixAcc =
        &parser.ResolveLibraryReference(parser.mAccessorLibrary, controller.mJointOffsetMatrixSource);
    sources.mJointMatrices = &parser.ResolveLibraryReference(parser.mDataLibrary, sources.mJointMatrixAcc->mSource);
    const Collada::Accessor& weightJointsAcc =
        parser.ResolveLibraryReference(parser.mAccessorLibrary, controller.mWeightInputJoints.mAccessor);
    sources.mWeightsAcc =
        &parser.ResolveLibraryReference(parser.mAccessorLibrary, controller.mWeightInputWeights.mAccessor);
    sources.mWeights = &parser.ResolveLibraryReference(parser.mDataLibrary, sources.mWeightsAcc->mSource);

    // Joint names must be strings, and matrices and weights must be numbers, because ReadString
    // and ReadFloat use different members of the data.
    if (!sources.mJointNames->mIsStringArray || sources.mJointMatrices->mIsStringArray ||
        sources.mWeights->mIsStringArray) {
        throw DeadlyImportError("Data type mismatch while resolving mesh joints");
    }

    // Influences are (joint, weight) pairs, in either order; other forms
    // leave the mesh without bones.
    const size_t jointOffset = controller.mWeightInputJoints.mOffset;
    const size_t weightOffset = controller.mWeightInputWeights.mOffset;
    const bool pairs = (jointOffset == 0 && weightOffset == 1) || (jointOffset == 1 && weightOffset == 0);
    // Addresses are compared: the influences index the joint list directly, which is right only if
    // both inputs use the very same accessor.
    if (&weightJointsAcc != sources.mJointNamesAcc || !pairs) {
        LogWarn("The skin of \"", mesh.mName, "\" ",
                (pairs ? "names its influences' joints through another source than <joints>"
                       : "has <vertex_weights> inputs other than a joint and a weight"),
                "; the mesh is imported without bones.");
        return false;
    }
    // With the joint at offset 1, the first number of each pair is the weight index, and
    // ReadInfluences exchanges the two.
    sources.mSwapped = jointOffset == 1;
    return true;
}

ColladaImporter::SkinInfluences& ColladaImporter::InfluencesOf(const Collada::Controller& controller,
                                                               size_t numJoints) {
    // Shared by the meshes of the controller, so that each mesh costs what
    // its own corners use.
    const auto known = mSkinInfluences.find(&controller);
    if (known != mSkinInfluences.end()) return known->second;
    // Made on the first request for this controller. The influences themselves are read later,
    // position by position, when a corner first needs them.
    SkinInfluences& skin = mSkinInfluences[&controller];
    const std::vector<size_t>& counts = controller.mWeightCounts;
    // Where each position's pairs start.
    skin.mStarts.resize(counts.size());
    size_t total = 0;
    for (size_t p = 0; p < counts.size(); ++p) {
        skin.mStarts[p] = total;
        // The total never exceeds the number of pairs, so the difference cannot wrap. Counts 2, 0
        // and 3 give the starts 0, 2 and 2 and need five pairs.
        if (counts[p] > controller.mWeights.size() - total) {
            // Removed so that a later call cannot take the unfinished entry for a known one.
            mSkinInfluences.erase(&controller);
            throw DeadlyImportError("Collada: The <vcount> of a skin controller gives more pairs than its <v>.");
        }
        total += counts[p];
    }
    // At most one influence per pair of <v>, which the parser holds already.
    skin.mInfluences.reserve(total);
    // Each position starts out unread, which is different from a position that was read and has no
    // influences.
    skin.mRanges.assign(counts.size(), InfluenceRange{kNotRead, 0});
    skin.mUses.assign(counts.size(), 0);
    skin.mWeightsOfJoint.assign(numJoints, 0);
    skin.mNextWeight.assign(numJoints, nullptr);
    return skin;
}

// Reads the pairs of position p, appends those with a positive weight to mInfluences and records
// where they lie. The caller makes sure that p has an entry in mWeightCounts and has not been read
// before; a second read would append the influences again.
void ColladaImporter::ReadInfluences(const Collada::Controller& controller, const SkinSources& sources,
                                   SkinInfluences& skin, size_t p) {
    const Collada::Accessor& weightsAcc = *sources.mWeightsAcc;
    const std::vector<float>& weightValues = sources.mWeights->mValues;
    const uint64_t weightStride = weightsAcc.mStride;
    const uint64_t firstWeight = weightsAcc.mOffset;
    const size_t numJoints = sources.mJointNames->mStrings.size();
    const bool swapped = sources.mSwapped;

    const size_t first = skin.mInfluences.size();
    const std::pair<size_t, size_t>* pairs = controller.mWeights.data() + skin.mStarts[p];
    const size_t number = controller.mWeightCounts[p];
    for (size_t k = 0; k < number; ++k) {
        const size_t joint = swapped ? pairs[k].second : pairs[k].first;
        const size_t index = swapped ? pairs[k].first : pairs[k].second;
        const uint64_t pos = static_cast<uint64_t>(index) * weightStride + firstWeight;
        // A position in range is read directly. Otherwise ReadFloat computes the same position
        // again and throws with its message.
        const float weight = pos < weightValues.size() ? weightValues[static_cast<size_t>(pos)]
                                                       : ReadFloat(weightsAcc, *sources.mWeights, index, 0); // throws
        // Written as a negation so that NaN is dropped along with zero and negative weights. It
        // comes before the joint check, so the joint index of a dropped pair is not looked at.
        if (!(weight > 0.0f)) continue;
        if (joint >= numJoints) {
            throw DeadlyImportError("Collada: Joint index " + std::to_string(joint) +
                                    " of a skin controller is out of range (" + std::to_string(numJoints) +
                                    " joints).");
        }
        // Below numJoints, the joint fits: <v> holds no index above 2^32 - 1.
        skin.mInfluences.push_back(SkinInfluence{static_cast<uint32_t>(joint), weight});
    }
    // Set last: if a pair above throws, the position still counts as unread. With no positive
    // weight the length is 0, and the position is not read again.
    skin.mRanges[p] = InfluenceRange{first, skin.mInfluences.size() - first};
}

// Fills mWeightsOfJoint with the number of weights each joint will get in this mesh and lists the
// joints that have any. If three corners share a position that is bound to joints 4 and 7, each of
// the two gains 3.
void ColladaImporter::CountJointWeights(const Collada::Mesh& mesh, const Collada::Controller& controller,
                                      const SkinSources& sources, SkinInfluences& skin,
                                      const size_t* cornerPositions, size_t n, std::vector<size_t>& joints) {
    // The corners count their positions' uses, reading and checking a
    // position's influences when a corner first uses it; then each position
    // used gives its joints its uses, so that a position's influences are
    // walked once however many corners share it.
    std::vector<size_t> used; // positions with corners in this mesh
    const ZeroAtExit reset{skin.mUses, used};
    // The arrays of the loops, which the stores in them cannot move.
    const size_t* const countOf = controller.mWeightCounts.data();
    const size_t numPositions = controller.mWeightCounts.size();
    const InfluenceRange* const rangeOf = skin.mRanges.data();
    unsigned int* const uses = skin.mUses.data();
    // A position enters the list once, so this is room enough and push_back below cannot throw
    // between raising a count and listing it. Otherwise the guard would miss that count.
    used.reserve(std::min(n, numPositions));
    // Every influence a corner meets becomes a weight: their number fits a bone's 32-bit count
    // and the memory allowance before anything is counted per joint.
    const AccountRef account;
    const uint64_t left = account->Unlimited() ? UINT64_MAX : account->Left();
    const uint64_t most = std::min<uint64_t>(UINT32_MAX, left / sizeof(vxVertexWeight));
    uint64_t visited = 0;
    for (size_t v = 0; v < n; ++v) {
        const size_t p = cornerPositions[v];
        // A position without an entry in <vcount> has no influences.
        if (p >= numPositions) continue;
        // Counts the pairs as declared, including those whose weight is later dropped, so it is an
        // upper bound on the weights written.
        visited += countOf[p];
        if (visited > most) {
            // If the memory allowance set the limit, the account is asked for the bytes first.
            // Otherwise the 32-bit count was exceeded, which the error below describes.
            if (most < UINT32_MAX) account->Take(visited * sizeof(vxVertexWeight), "Bone weights", "Collada: ");
            throw DeadlyImportError("Collada: The skin of \"" + mesh.mName + "\" gives more vertex influences "
                                    "than a mesh can hold.");
        }
        if (rangeOf[p].mFirst == kNotRead) ReadInfluences(controller, sources, skin, p);
        if (uses[p]++ == 0) used.push_back(p);
    }
    // Fetched only after the loop above, which is what appends to mInfluences.
    const SkinInfluence* const influences = skin.mInfluences.data();
    unsigned int* const weightsOfJoint = skin.mWeightsOfJoint.data();
    for (size_t p : used) {
        const SkinInfluence* influence = influences + rangeOf[p].mFirst;
        const unsigned int corners = uses[p];
        for (size_t k = 0, number = rangeOf[p].mNumber; k < number; ++k) {
            unsigned int& weights = weightsOfJoint[influence[k].mJoint];
            // Listed before its count is raised, so if push_back throws, no count is left that the
            // guard does not know of.
            if (weights == 0) joints.push_back(influence[k].mJoint);
            weights += corners;
        }
    }
}

// Maps each joint that has weights to the joint whose bone it shares. If joints 2 and 5 name one
// node, both map to 2, mJoined[2] is set and mMerged is 1. A joint with a node of its own maps to
// itself.
void ColladaImporter::ResolveJointNodes(const ColladaParser& parser, const Collada::Mesh& mesh,
                                      const SkinSources& sources, const std::vector<size_t>& joints,
                                      SkinBones& bones) const {
    // The node each joint with weights names; joints the list names twice (or
    // that name one node in two ways) give one bone: the first joint's, with
    // the weights of both, summed per vertex.
    const size_t numJoints = sources.mJointNames->mStrings.size();
    // Joints without weights keep this marker. No influence used by the mesh leads to them, so the
    // marker is not used as an index later.
    bones.mBoneOf.assign(numJoints, kNotRead);
    bones.mNames.assign(numJoints, std::string());
    bones.mJoined.assign(numJoints, 0);
    std::unordered_map<const Collada::Node*, size_t> jointOfNode;
    std::unordered_map<std::string, size_t> jointOfUnknown;
    for (size_t j : joints) {
        const std::string& name = ReadString(*sources.mJointNamesAcc, *sources.mJointNames, j);
        const Collada::Node* node = FindNode(parser.mRootNode, name);
        // The name is tried with FindNode first; the lookup by SID comes in only when that finds
        // nothing.
        if (!node) node = FindNodeBySID(parser.mRootNode, name);
        size_t first = j;
        if (node) {
            // emplace leaves an existing entry alone, so this yields the first joint that reached
            // the node, the lowest index since joints is sorted.
            first = jointOfNode.emplace(node, j).first->second;
            bones.mNames[j] = FindNameForNode(node);
        } else {
            // Without a node there is only the name to go by, so equal unknown names share a bone,
            // and the warning appears once for each name.
            first = jointOfUnknown.emplace(name, j).first->second;
            bones.mNames[j] = name;
            // Its text carries no reader prefix.
            if (first == j) {
                DefaultLogger::get()->warn(
                    ("ColladaLoader::CreateMesh(): could not find corresponding node for joint \"" + name + "\".")
                        .c_str());
            }
        }
        bones.mBoneOf[j] = first;
        if (first == j) {
            ++bones.mNumBones;
            continue;
        }
        bones.mJoined[first] = 1;
        ++bones.mMerged;
    }
    if (bones.mMerged) {
        LogWarn("Joints of one node that the skin of \"", mesh.mName, "\" lists again are joined: ", bones.mMerged);
    }
}

// Creates a bone for each joint that maps to itself, with its weight array allocated at full size
// but still unfilled. Bones come out in ascending joint order.
void ColladaImporter::CreateBones(const Collada::Controller& controller, const SkinSources& sources,
                                const std::vector<size_t>& joints, const SkinBones& bones, SkinInfluences& skin,
                                vxMesh* dst) {
    const float* b = controller.mBindShapeMatrix;
    const vxMatrix4x4 bindShape(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                                b[13], b[14], b[15]);

    // Each bone's weights, those of the joints joined into it included.
    for (size_t j : joints) {
        // Targets map to themselves, so there are no chains to follow and a single pass is enough.
        // It must be finished before any bone's array is sized.
        if (bones.mBoneOf[j] != j) skin.mWeightsOfJoint[bones.mBoneOf[j]] += skin.mWeightsOfJoint[j];
    }
    dst->mBones = new vxBone*[bones.mNumBones]();
    for (size_t j : joints) {
        if (bones.mBoneOf[j] != j) continue;
        vxBone* bone = new vxBone();
        // Attached straight away, so the mesh already holds the bone if a matrix read or an
        // allocation below throws.
        dst->mBones[dst->mNumBones++] = bone;

        bone->mName.Set(bones.mNames[j]);
        float m[12];
        // Only the first three rows are read; the last row is set to 0, 0, 0, 1. With a stride of
        // 16 and offset 0, joint 2 uses values 32 to 43.
        for (size_t k = 0; k < 12; ++k) m[k] = ReadFloat(*sources.mJointMatrixAcc, *sources.mJointMatrices, j, k);
        bone->mOffsetMatrix = vxMatrix4x4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                                          0.f, 0.f, 0.f, 1.f);
        // The bind shape stands on the right and so acts on a vertex first, before the joint's own
        // matrix.
        bone->mOffsetMatrix *= bindShape;

        bone->mNumWeights = static_cast<unsigned int>(skin.mWeightsOfJoint[j]);
        bone->mWeights = new vxVertexWeight[bone->mNumWeights];
        // Filled by WriteWeights.
        skin.mNextWeight[j] = bone->mWeights;
    }
}

// Walks the corners as CountJointWeights did and appends each influence to its bone. It must skip
// the same positions and use the same ranges as the counting pass, because the arrays have exactly
// the counted size and the write pointers are not checked.
void ColladaImporter::WriteWeights(const Collada::Controller& controller, SkinInfluences& skin,
                                 const SkinBones& bones, const size_t* cornerPositions, size_t n) {
    const size_t numPositions = controller.mWeightCounts.size();
    const InfluenceRange* const rangeOf = skin.mRanges.data();
    const SkinInfluence* const influences = skin.mInfluences.data();
    // May still hold pointers from an earlier mesh of the controller. Only entries reached through
    // mBoneOf are used, and CreateBones has just set those.
    vxVertexWeight** const nextWeight = skin.mNextWeight.data();
    const size_t* const boneOf = bones.mBoneOf.data();
    for (size_t v = 0; v < n; ++v) {
        const size_t p = cornerPositions[v];
        if (p >= numPositions) continue;
        // The range is known to be read: the counting pass visited this same corner and read the
        // influences if they were missing.
        const SkinInfluence* influence = influences + rangeOf[p].mFirst;
        for (size_t k = 0, number = rangeOf[p].mNumber; k < number; ++k) {
            *nextWeight[boneOf[influence[k].mJoint]]++ =
                vxVertexWeight(static_cast<unsigned int>(v), influence[k].mWeight);
        }
    }
}

// When two joints share a bone, a vertex bound to both has two entries in it. This adds them up;
// bones that did not take in another joint are left as they are.
void ColladaImporter::SumJoinedWeights(const SkinBones& bones, vxMesh* dst) {
    if (!bones.mMerged) return;
    // The weights of a joined bone come in vertex order: one per vertex, summed.
    size_t i = 0;
    // i counts bones while j counts joints. Both advance together at each joint that maps to
    // itself, the order in which CreateBones made the bones.
    for (size_t j = 0; j < bones.mBoneOf.size() && i < dst->mNumBones; ++j) {
        if (bones.mBoneOf[j] != j) continue;
        vxBone* bone = dst->mBones[i++];
        if (!bones.mJoined[j]) continue;
        unsigned int kept = 0;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            // Only neighbours need comparing, as WriteWeights goes through the vertices in order.
            // Entries (0, 0.5), (0, 0.25), (3, 1) become (0, 0.75), (3, 1) with kept at 2. The
            // write place never passes the read place, so no unread entry is overwritten.
            if (kept && bone->mWeights[kept - 1].mVertexId == bone->mWeights[w].mVertexId) {
                bone->mWeights[kept - 1].mWeight += bone->mWeights[w].mWeight;
            } else {
                bone->mWeights[kept++] = bone->mWeights[w];
            }
        }
        // The array keeps its allocated size; only the count drops, and the entries behind it are
        // no longer part of the bone.
        bone->mNumWeights = kept;
    }
}

} // namespace Vorlix
