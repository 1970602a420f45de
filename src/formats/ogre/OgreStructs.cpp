// The Ogre model: vertex declarations and bone assignments, the skeleton with its
// animations, and the conversion of a read mesh into the scene.
#include "formats/ogre/OgreStructs.h"

#include "formats/ogre/OgreImporter.h"

#include "common/InputLimits.h"
#include "common/NoIndex.h"
#include "common/ParsingUtils.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace Vorlix {
namespace Ogre {

// `bytes` keeps ownership until make_shared has returned, so the array is freed if that throws;
// releasing it earlier would leak it then.
MemoryStreamPtr MakeOwnedStream(std::unique_ptr<uint8_t[]> bytes, size_t size) {
    // The bytes are handed over once the stream is made.
    MemoryStreamPtr stream = std::make_shared<MemoryIOStream>(bytes.get(), size, true);
    bytes.release();
    return stream;
}

namespace {
template <typename T>
void DeleteAndClear(T*& p) {
    delete p;
    p = nullptr;
}
template <typename T>
void DeleteAll(std::vector<T*>& list) {
    for (T* p : list) delete p;
    list.clear();
}
} // namespace

// ------------------------------------------------------------------ VertexElement

namespace {

// The size is in bytes and independent of the component count: COLOUR is one component of 4 bytes,
// UBYTE4 four components in the same 4 bytes.
struct TypeInfo {
    const char* text;
    size_t size;
    size_t components;
};

// Info indexes this table with the numeric value of VertexElement::Type, so the rows must follow
// the enum's order; a misplaced row would give wrong sizes and thus wrong strides in VertexData.
const TypeInfo kTypes[] = {
    {"FLOAT1", 4, 1},  {"FLOAT2", 8, 2},   {"FLOAT3", 12, 3},      {"FLOAT4", 16, 4},      {"COLOUR", 4, 1},
    {"SHORT1", 2, 1},  {"SHORT2", 4, 2},   {"SHORT3", 6, 3},       {"SHORT4", 8, 4},       {"UBYTE4", 4, 4},
    {"COLOUR_ARGB", 4, 1}, {"COLOUR_ABGR", 4, 1}, {"DOUBLE1", 8, 1}, {"DOUBLE2", 16, 2}, {"DOUBLE3", 24, 3},
    {"DOUBLE4", 32, 4}, {"USHORT1", 2, 1}, {"USHORT2", 4, 2},      {"USHORT3", 6, 3},      {"USHORT4", 8, 4},
    {"INT1", 4, 1},    {"INT2", 8, 2},     {"INT3", 12, 3},        {"INT4", 16, 4},        {"UINT1", 4, 1},
    {"UINT2", 8, 2},   {"UINT3", 12, 3},   {"UINT4", 16, 4},
};
constexpr size_t kNumTypes = sizeof(kTypes) / sizeof(kTypes[0]);

// The semantics are numbered from 1, so SemanticToString reads entry s - 1: value 1 gives POSITION
// and 9 gives TANGENT.
const char* const kSemantics[] = {"POSITION", "BLEND_WEIGHTS", "BLEND_INDICES", "NORMAL",   "DIFFUSE",
                                  "SPECULAR", "TEXTURE_COORDINATES", "BINORMAL", "TANGENT"};

// The cast to unsigned turns a negative value into a large one, so one comparison covers both ends
// of the table. Null marks an unknown type.
const TypeInfo* Info(VertexElement::Type type) {
    const unsigned int t = static_cast<unsigned int>(type);
    return t < kNumTypes ? &kTypes[t] : nullptr;
}

} // namespace

size_t VertexElement::TypeSize(Type type) {
    const TypeInfo* info = Info(type);
    return info ? info->size : 0;
}

size_t VertexElement::ComponentCount(Type type) {
    const TypeInfo* info = Info(type);
    return info ? info->components : 0;
}

std::string VertexElement::TypeToString(Type type) {
    const TypeInfo* info = Info(type);
    return info ? info->text : "Uknown_VertexElement::Type";
}

std::string VertexElement::SemanticToString(Semantic semantic) {
    const unsigned int s = static_cast<unsigned int>(semantic);
    return s >= 1 && s <= 9 ? kSemantics[s - 1] : "Uknown_VertexElement::Semantic";
}

// -------------------------------------------------------------------- IVertexData

void IVertexData::IndexAssignments() const {
    // byVertex holds positions in boneAssignments, ordered by vertex index for binary search. It
    // counts as current when the two sizes agree, so code that removes or replaces entries must
    // clear it, as AssignmentsRemoved does. Changing just the weights leaves the order valid.
    if (byVertex.size() == boneAssignments.size()) return;
    byVertex.resize(boneAssignments.size());
    for (size_t i = 0; i < byVertex.size(); ++i) byVertex[i] = static_cast<uint32_t>(i);
    // The sort is stable, so assignments of one vertex keep the order in which they were added.
    // For vertex indices 3, 1, 3 byVertex becomes 1, 0, 2.
    std::stable_sort(byVertex.begin(), byVertex.end(), [this](uint32_t a, uint32_t b) {
        return boneAssignments[a].vertexIndex < boneAssignments[b].vertexIndex;
    });
}

void IVertexData::BoneAssignmentsForVertex(uint32_t currentIndex, uint32_t newIndex,
                                           VertexBoneAssignmentList& dest) const {
    IndexAssignments();
    auto it = std::lower_bound(byVertex.begin(), byVertex.end(), currentIndex,
                               [this](uint32_t a, uint32_t v) { return boneAssignments[a].vertexIndex < v; });
    for (; it != byVertex.end() && boneAssignments[*it].vertexIndex == currentIndex; ++it) {
        VertexBoneAssignment a = boneAssignments[*it];
        a.vertexIndex = newIndex;
        dest.push_back(a);
    }
}

void IVertexData::AddVertexMapping(uint32_t oldIndex, uint32_t newIndex) {
    // Slots skipped by the growth get kNoIndex, which the weight methods pass over: newIndex 5 on
    // an empty mapping gives six slots, of which 0 to 4 are unset.
    if (newIndex >= vertexMapping.size()) vertexMapping.resize(size_t(newIndex) + 1, kNoIndex);
    vertexMapping[newIndex] = oldIndex;
}

// Spreads the assignments of the source vertices over the output vertices, grouped by bone. If
// outputs 0 and 4 both map to vertex 7, an assignment of vertex 7 yields two weights. The mapping
// must be filled first; an empty one gives no weights.
VertexWeightsMap IVertexData::VorlixBoneWeights(size_t vertices) const {
    VertexWeightsMap weights;
    IndexAssignments();
    const size_t n = std::min(vertices, vertexMapping.size());
    for (size_t v = 0; v < n; ++v) {
        const uint32_t old = vertexMapping[v];
        if (old == kNoIndex) continue;
        auto it = std::lower_bound(byVertex.begin(), byVertex.end(), old,
                                   [this](uint32_t a, uint32_t i) { return boneAssignments[a].vertexIndex < i; });
        for (; it != byVertex.end() && boneAssignments[*it].vertexIndex == old; ++it) {
            const VertexBoneAssignment& a = boneAssignments[*it];
            vxVertexWeight w;
            w.mVertexId = static_cast<unsigned int>(v);
            w.mWeight = a.weight;
            weights[a.boneIndex].push_back(w);
        }
    }
    return weights;
}

const std::set<uint16_t>& IVertexData::ReferencedBonesByWeights() const {
    // The set is kept between calls and just the entries added since are inserted. Fewer
    // assignments than were counted means that some were removed; the set cannot tell which bones
    // are still in use, so it is rebuilt.
    if (referencedCount > boneAssignments.size()) {
        referencedBones.clear();
        referencedCount = 0;
    }
    for (; referencedCount < boneAssignments.size(); ++referencedCount) {
        referencedBones.insert(boneAssignments[referencedCount].boneIndex);
    }
    return referencedBones;
}

// Scales the weights of a vertex to a sum of 1, handling the vertices that gained assignments
// since the last call. The groups are kept across calls until AssignmentsRemoved clears them, so a
// later assignment is weighed together with earlier ones of its vertex.
void IVertexData::NormalizeBoneWeights() {
    std::vector<uint32_t> dirty;
    for (size_t i = normalizedCount; i < boneAssignments.size(); ++i) {
        std::vector<uint32_t>& group = normalizeGroups[boneAssignments[i].vertexIndex];
        // Positions are appended in ascending order, so a last entry below normalizedCount shows
        // that the group has had no addition in this call. The vertex thus enters dirty once, and
        // normalizedCount must not change before the loop ends.
        if (group.empty() || group.back() < normalizedCount) dirty.push_back(boneAssignments[i].vertexIndex);
        group.push_back(static_cast<uint32_t>(i));
    }
    normalizedCount = boneAssignments.size();
    for (uint32_t vertex : dirty) {
        const std::vector<uint32_t>& group = normalizeGroups[vertex];
        float sum = 0.f;
        for (uint32_t i : group) sum += boneAssignments[i].weight;
        // Sums from 0.95 to 1.05 are left alone, and a sum of 0 cannot be divided by. Weights 0.5,
        // 0.5 and 1 sum to 2 and become 0.25, 0.25 and 0.5.
        if (sum != 0.f && (sum < 0.95f || sum > 1.05f)) {
            for (uint32_t i : group) boneAssignments[i].weight /= sum;
        }
    }
}

// Must follow any removal from boneAssignments: byVertex and normalizeGroups hold positions that a
// removal shifts, and referencedBones may name bones no longer used. The remaining assignments
// count as normalized, so their weights are not rescaled.
void IVertexData::AssignmentsRemoved() {
    byVertex.clear();
    normalizeGroups.clear();
    normalizedCount = boneAssignments.size();
    referencedBones.clear();
    referencedCount = 0;
}

// Returns the number of assignments removed: with 100 vertices, index 99 stays and 100 is dropped.
// A repeated call with the same assignment count and vertexCount returns 0 at once.
size_t IVertexData::DropAssignmentsBeyond(uint32_t vertexCount) {
    // Submeshes sharing vertex data check it once.
    if (checkedSize == boneAssignments.size() && checkedVertexCount == vertexCount) return 0;
    const size_t before = boneAssignments.size();
    boneAssignments.erase(std::remove_if(boneAssignments.begin(), boneAssignments.end(),
                                         [vertexCount](const VertexBoneAssignment& a) {
                                             return a.vertexIndex >= vertexCount;
                                         }),
                          boneAssignments.end());
    if (boneAssignments.size() != before) AssignmentsRemoved();
    checkedSize = boneAssignments.size();
    checkedVertexCount = vertexCount;
    return before - boneAssignments.size();
}

// Returns the number of assignments removed and lists the ids of the absent bones in `missing`. A
// nonzero result means that `missing` is not empty, which lets ConvertBones read its first entry.
// The last check is remembered by the skeleton's address and the assignment count.
size_t IVertexData::DropAssignmentsToMissingBones(const Skeleton& skeleton, std::vector<uint16_t>& missing) {
    missing.clear();
    if (bonesCheckedSize == boneAssignments.size() && bonesCheckedSkeleton == &skeleton) return 0;
    for (uint16_t id : ReferencedBonesByWeights()) {
        // The ids come out of a std::set in ascending order, so missing is sorted, as the
        // binary_search below requires.
        if (!skeleton.BoneById(id)) missing.push_back(id);
    }
    const size_t before = boneAssignments.size();
    if (!missing.empty()) {
        boneAssignments.erase(std::remove_if(boneAssignments.begin(), boneAssignments.end(),
                                             [&missing](const VertexBoneAssignment& a) {
                                                 return std::binary_search(missing.begin(), missing.end(),
                                                                           a.boneIndex);
                                             }),
                              boneAssignments.end());
        AssignmentsRemoved();
    }
    bonesCheckedSize = boneAssignments.size();
    bonesCheckedSkeleton = &skeleton;
    return before - boneAssignments.size();
}

// Gives the number of weights VorlixBoneWeights would create for the same argument, without
// creating them, so that ConvertBones can check the total beforehand. The two walks must stay
// alike. A vertex with 4 assignments that 6 corners use counts 24.
uint64_t IVertexData::CountBoneWeights(size_t vertices) const {
    IndexAssignments();
    const auto byIndex = [this](uint32_t a, uint32_t v) { return boneAssignments[a].vertexIndex < v; };
    const auto byValue = [this](uint32_t v, uint32_t a) { return v < boneAssignments[a].vertexIndex; };
    uint64_t count = 0;
    const size_t n = std::min(vertices, vertexMapping.size());
    for (size_t v = 0; v < n; ++v) {
        const uint32_t old = vertexMapping[v];
        if (old == kNoIndex) continue;
        const auto first = std::lower_bound(byVertex.begin(), byVertex.end(), old, byIndex);
        count += static_cast<uint64_t>(std::upper_bound(first, byVertex.end(), old, byValue) - first);
    }
    return count;
}

// --------------------------------------------------------------------- VertexData

void VertexData::Reset() {
    vertexBindings.clear();
    vertexElements.clear();
    // Clears the lookup while the element list is empty. Left until later, a refill with as many
    // elements as before would look already indexed and keep the old strides.
    UpdateLookup();
}

// Indexes the elements appended since the last call; a shorter list forces a rebuild. Changing an
// already indexed element in place goes unnoticed.
void VertexData::UpdateLookup() const {
    if (lookupCount > vertexElements.size()) {
        sizeBySource.clear();
        firstElement.clear();
        lookupCount = 0;
    }
    for (; lookupCount < vertexElements.size(); ++lookupCount) {
        const VertexElement& e = vertexElements[lookupCount];
        // The vertex size of a source is the sum of its elements' sizes: a FLOAT3 position, a
        // FLOAT3 normal and a FLOAT2 coordinate set give 12 + 12 + 8 = 32 bytes.
        sizeBySource[e.source] += static_cast<uint32_t>(e.Size());
        // The key packs semantic and index into one number: texture coordinates (7) with index 1
        // give 7 * 65536 + 1 = 458753. emplace leaves an existing entry alone, so the first of
        // duplicate elements is found.
        firstElement.emplace(uint64_t(e.semantic) << 16 | e.index, lookupCount);
    }
}

uint32_t VertexData::VertexSize(uint16_t source) const {
    UpdateLookup();
    const auto it = sizeBySource.find(source);
    return it == sizeBySource.end() ? 0 : it->second;
}

// The pointer leads into vertexElements, so it must not be kept across changes to that list. Null
// means that no such element is declared.
VertexElement* VertexData::GetVertexElement(VertexElement::Semantic semantic, uint16_t index) {
    UpdateLookup();
    const auto it = firstElement.find(uint64_t(semantic) << 16 | index);
    return it == firstElement.end() ? nullptr : &vertexElements[it->second];
}

MemoryIOStream* VertexData::VertexBuffer(uint16_t source) {
    const auto it = vertexBindings.find(source);
    return it == vertexBindings.end() ? nullptr : it->second.get();
}

// ----------------------------------------------------------------------- skeleton

namespace {

// Rotation rows scaled by the scale components, translation in the last column.
vxMatrix4x4 LocalTransform(const vxVector3D& position, const vxQuaternion& q, const vxVector3D& scale) {
    // The formulas expect a unit quaternion; nothing is normalised here. Scaling whole rows makes
    // the scale act after the rotation, and the translation is not scaled. With no rotation, scale
    // (2, 1, 1) and position (5, 0, 0), the point (1, 0, 0) goes to (7, 0, 0).
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    vxMatrix4x4 m;
    m.a1 = (1.f - 2.f * (y * y + z * z)) * scale.x;
    m.a2 = 2.f * (x * y - w * z) * scale.x;
    m.a3 = 2.f * (x * z + w * y) * scale.x;
    m.b1 = 2.f * (x * y + w * z) * scale.y;
    m.b2 = (1.f - 2.f * (x * x + z * z)) * scale.y;
    m.b3 = 2.f * (y * z - w * x) * scale.y;
    m.c1 = 2.f * (x * z - w * y) * scale.z;
    m.c2 = 2.f * (y * z + w * x) * scale.z;
    m.c3 = (1.f - 2.f * (x * x + y * y)) * scale.z;
    m.a4 = position.x;
    m.b4 = position.y;
    m.c4 = position.z;
    m.d1 = m.d2 = m.d3 = 0.f;
    m.d4 = 1.f;
    return m;
}

// A name for a vxString field: empty when it does not fit.
void SetName(vxString& out, const std::string& name) {
    out.Set(TextBeforeNul(name));
}

void CheckDepth(unsigned int depth) {
    // Guards the recursion over the bones in the methods below, so that a very long chain ends in
    // an import error and not in an exhausted stack. A depth equal to the limit still passes.
    if (depth > Limits::kMaxJointDepth) {
        OgreImporter::ThrowException("Bone hierarchy is deeper than ", Limits::kMaxJointDepth, " levels");
    }
}

} // namespace

vxMatrix4x4 TransformKeyFrame::Transform() const {
    return LocalTransform(position, rotation, scale);
}

bool BoneCompare(const Bone* a, const Bone* b) {
    return a->id < b->id;
}

// The child gets a pointer to its parent, while the parent records the child's id, which BoneById
// resolves later. Ids must therefore be final before bones are linked. Null is ignored, and a
// second parent is refused, as the bone would otherwise be listed under two bones.
void Bone::AddChild(Bone* child) {
    if (!child) return;
    if (child->parent) {
        throw DeadlyImportError("Attaching child Bone that is already parented: " + child->name);
    }
    child->parent = this;
    child->parentId = id;
    children.push_back(child->id);
}

// Sets defaultPose, the transform relative to the parent, and worldMatrix, which takes a point
// from the skeleton's space into the bone's. The walk goes from parent to child because a child's
// worldMatrix is built from that of its parent.
void Bone::CalculateWorldMatrixAndDefaultPose(const Skeleton* skeleton, unsigned int depth) {
    CheckDepth(depth);
    const vxMatrix4x4 local = LocalTransform(position, rotation, scale);
    worldMatrix = local;
    // inverse(parent * local) equals inverse(local) * inverse(parent), so the chain grows by one
    // factor per level. For a root moved by (0, 1, 0) and a child moved by (0, 2, 0), the child's
    // worldMatrix moves by (0, -3, 0).
    worldMatrix.Inverse();
    if (IsParented()) worldMatrix = worldMatrix * parent->worldMatrix;
    defaultPose = local;

    for (uint16_t childId : children) {
        Bone* child = skeleton->BoneById(childId);
        if (!child) {
            throw DeadlyImportError("CalculateWorldMatrixAndDefaultPose: Failed to find child bone " +
                                    std::to_string(childId) + " for parent " + std::to_string(id) + " " + name);
        }
        child->CalculateWorldMatrixAndDefaultPose(skeleton, depth + 1);
    }
}

// The caller owns the returned tree of nodes. The transformations come from defaultPose, so
// CalculateWorldMatrixAndDefaultPose must have run before.
vxNode* Bone::ConvertToVorlixNode(const Skeleton* skeleton, vxNode* parentNode, unsigned int depth) const {
    CheckDepth(depth);
    std::unique_ptr<vxNode> node(new vxNode(name));
    node->mParent = parentNode;
    node->mTransformation = defaultPose;
    if (!children.empty()) {
        node->mChildren = new vxNode*[children.size()]();
        for (uint16_t childId : children) {
            const Bone* child = skeleton->BoneById(childId);
            if (!child) {
                throw DeadlyImportError("ConvertToVorlixNode: Failed to find child bone " + std::to_string(childId) +
                                        " for parent " + std::to_string(id) + " " + name);
            }
            node->mChildren[node->mNumChildren] = child->ConvertToVorlixNode(skeleton, node.get(), depth + 1);
            // The count rises after the slot is filled, so it does not cover an empty slot if a
            // later child throws.
            ++node->mNumChildren;
        }
    }
    return node.release();
}

vxBone* Bone::ConvertToVorlixBone(const Skeleton* /*skeleton*/, const std::vector<vxVertexWeight>& weights) const {
    std::unique_ptr<vxBone> bone(new vxBone());
    SetName(bone->mName, name);
    // worldMatrix is already the inverse of the bone's bind transform, which is what an offset
    // matrix holds.
    bone->mOffsetMatrix = worldMatrix;
    if (!weights.empty()) {
        bone->mWeights = new vxVertexWeight[weights.size()];
        bone->mNumWeights = static_cast<unsigned int>(weights.size());
        std::copy(weights.begin(), weights.end(), bone->mWeights);
    }
    return bone.release();
}

void Skeleton::Reset() {
    DeleteAll(bones);
    DeleteAll(animations);
    // The two lookups hold plain pointers to the bones just deleted, so they are cleared together
    // with their counters.
    byName.clear();
    byNameSize = 0;
    byId.clear();
    byIdSize = 0;
}

Bone* Skeleton::BoneByName(const std::string& name) const {
    // byNameSize records how many bones were indexed, because the map itself is smaller when names
    // repeat and would look outdated at each call. The first of several bones with one name is
    // found. A rename without a change of the count goes unnoticed.
    if (byNameSize != bones.size() || byName.size() > bones.size()) {
        byName.clear();
        for (Bone* b : bones) byName.emplace(b->name, b);
        byNameSize = bones.size();
    }
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

Bone* Skeleton::BoneById(uint16_t id) const {
    // The readers keep the bones sorted with ids 0 .. n - 1.
    if (id < bones.size() && bones[id]->id == id) return bones[id];
    // Reached when the bone is not at the position equal to its id. Added bones are indexed
    // incrementally, and a shrunken list is indexed anew.
    if (byIdSize > bones.size() || byId.size() > bones.size()) {
        byId.clear();
        byIdSize = 0;
    }
    for (; byIdSize < bones.size(); ++byIdSize) byId.emplace(bones[byIdSize]->id, bones[byIdSize]);
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

std::vector<Bone*> Skeleton::RootBones() const {
    std::vector<Bone*> roots;
    for (Bone* b : bones) {
        if (!b->IsParented()) roots.push_back(b);
    }
    return roots;
}

// ---------------------------------------------------------------------- animation

VertexData* Animation::AssociatedVertexData(const VertexAnimationTrack* track) const {
    if (!parentMesh || !track) return nullptr;
    // Target 0 stands for the shared vertex data and target n for submesh n - 1, so target 3 leads
    // to the submesh with index 2.
    if (track->target == 0) return parentMesh->sharedVertexData;
    SubMesh* sub = parentMesh->GetSubMesh(static_cast<uint16_t>(track->target - 1));
    return sub ? sub->vertexData : nullptr;
}

vxAnimation* Animation::ConvertToVorlixAnimation() const {
    std::unique_ptr<vxAnimation> anim(new vxAnimation());
    SetName(anim->mName, name);
    anim->mDuration = static_cast<double>(length);
    // One tick per second lets the duration and the key times be passed on unscaled.
    anim->mTicksPerSecond = 1.0;
    if (!tracks.empty()) {
        anim->mChannels = new vxNodeAnim*[tracks.size()]();
        for (const VertexAnimationTrack& track : tracks) {
            vxNodeAnim* channel = track.ConvertToVorlixAnimationNode(parentSkeleton, length);
            // A track without usable keys takes no slot, so the channels stay contiguous. If no
            // track yields a channel, the method returns null, which ConvertScene skips.
            if (!channel) continue;
            anim->mChannels[anim->mNumChannels] = channel;
            ++anim->mNumChannels;
        }
    }
    if (!anim->mNumChannels) {
        OgreImporter::LogWarn("Animation ", name, " has no keys; it is skipped");
        return nullptr;
    }
    return anim.release();
}

// Turns a key frame into a position, a rotation and a scaling key of the same time. Throws for a
// missing bone or another track type, but returns null when no key is left.
vxNodeAnim* VertexAnimationTrack::ConvertToVorlixAnimationNode(const Skeleton* skeleton, float length) const {
    if (boneName.empty() || type != VAT_TRANSFORM) {
        throw DeadlyImportError("VertexAnimationTrack::ConvertToVorlixAnimationNode: Cannot convert track that has "
                                "no target bone name or is not type of VAT_TRANSFORM");
    }
    std::unique_ptr<vxNodeAnim> channel(new vxNodeAnim());
    SetName(channel->mNodeName, boneName);
    const Bone* bone = skeleton ? skeleton->BoneByName(boneName) : nullptr;
    if (!bone) {
        throw DeadlyImportError("VertexAnimationTrack::ConvertToVorlixAnimationNode: Failed to find bone " + boneName +
                                " from parent Skeleton");
    }
    // Keys past the animation's length, where it gives one, are left out.
    const auto inside = [length](const TransformKeyFrame& kf) { return !(length > 0.f) || kf.timePos <= length; };
    // The test is written as !(length > 0) so that zero, negative and NaN lengths keep the keys.
    // With length 2, a key at 2.0 stays and one at 2.5 goes. Counting first gives the exact array
    // size, so the loop below must use the same test.
    const size_t n =
        static_cast<size_t>(std::count_if(transformKeyFrames.begin(), transformKeyFrames.end(), inside));
    if (n < transformKeyFrames.size()) {
        OgreImporter::LogWarn("Track of bone ", boneName, ": ", transformKeyFrames.size() - n,
                              " keys past the animation's length are dropped");
    }
    if (!n) return nullptr;
    channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = static_cast<unsigned int>(n);
    channel->mPositionKeys = new vxVectorKey[n];
    channel->mRotationKeys = new vxQuatKey[n];
    channel->mScalingKeys = new vxVectorKey[n];
    size_t i = 0;
    for (const TransformKeyFrame& kf : transformKeyFrames) {
        if (!inside(kf)) continue;
        // A key frame is relative to the bone's default pose, whereas the channel gets the
        // combined local transform. With a default pose that just moves by (0, 2, 0) and a key
        // that moves by (0, 0, 1), the position key is (0, 2, 1).
        const vxMatrix4x4 m = bone->defaultPose * kf.Transform();
        vxVector3D s, p;
        vxQuaternion q;
        m.Decompose(s, q, p);
        const double time = static_cast<double>(kf.timePos);
        channel->mPositionKeys[i].mTime = time;
        channel->mPositionKeys[i].mValue = p;
        channel->mRotationKeys[i].mTime = time;
        channel->mRotationKeys[i].mValue = q;
        channel->mScalingKeys[i].mTime = time;
        channel->mScalingKeys[i].mValue = s;
        ++i;
    }
    return channel.release();
}

// ------------------------------------------------------------------------- meshes

void SubMesh::Reset() {
    // Shared vertex data belongs to the mesh and is freed in its Reset, so vertexData must not
    // point to it, or it would be deleted twice.
    DeleteAndClear(vertexData);
    DeleteAndClear(indexData);
}

void SubMeshXml::Reset() {
    DeleteAndClear(vertexData);
    DeleteAndClear(indexData);
}

void Mesh::Reset() {
    DeleteAndClear(skeleton);
    DeleteAndClear(sharedVertexData);
    DeleteAll(subMeshes);
    DeleteAll(animations);
    DeleteAll(poses);
}

void MeshXml::Reset() {
    DeleteAndClear(skeleton);
    DeleteAndClear(sharedVertexData);
    DeleteAll(subMeshes);
}

namespace {

// The submesh whose index is `index`; the readers keep it at that position.
template <typename T>
T* FindSubMesh(const std::vector<T*>& subMeshes, uint16_t index) {
    if (index < subMeshes.size() && subMeshes[index]->index == index) return subMeshes[index];
    for (T* s : subMeshes) {
        if (s->index == index) return s;
    }
    return nullptr;
}

// The parts both submesh kinds share: name, material, the face list.
vxMesh* NewMesh(const ISubMesh& sub, uint32_t faceCount) {
    // Faces share no vertices: 10 faces make 30 vertices, and face 2 has the indices 6, 7 and 8.
    // The callers fill the vertex arrays by the same rule, 3 * face + corner.
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    if (!sub.name.empty()) mesh->mName.Set(sub.name);
    // A material index of -1 means none is set; such a submesh gets material 0.
    mesh->mMaterialIndex = sub.materialIndex == -1 ? 0u : static_cast<unsigned int>(sub.materialIndex);
    const size_t vertices = size_t(faceCount) * 3;
    mesh->mNumFaces = faceCount;
    mesh->mNumVertices = static_cast<unsigned int>(vertices);
    mesh->mFaces = new vxFace[faceCount];
    mesh->mVertices = new vxVector3D[vertices];
    for (uint32_t i = 0; i < faceCount; ++i) {
        vxFace& f = mesh->mFaces[i];
        f.mNumIndices = 3;
        f.mIndices = new unsigned int[3]{3 * i, 3 * i + 1, 3 * i + 2};
    }
    return mesh.release();
}

// Mesh bones from the assignments of the vertex data, in ascending bone id. The assignments
// are checked against the vertices and the skeleton, and booked, before any weight is made.
void ConvertBones(vxMesh* mesh, IVertexData* vertexData, uint32_t vertexCount, const Skeleton* skeleton,
                  uint32_t submesh, SkinBudget& skins) {
    // The order matters. Assignments to absent vertices and bones are dropped first, so that the
    // count covers just what is converted and BoneById finds its bone below; the weights are taken
    // from the budget before VorlixBoneWeights allocates them.
    if (!skeleton || !vertexData->HasBoneAssignments()) return;
    if (const size_t dropped = vertexData->DropAssignmentsBeyond(vertexCount)) {
        OgreImporter::LogWarn("Submesh ", submesh, ": ", dropped, " bone assignments name vertices past the ",
                              vertexCount, " vertices; they are dropped");
    }
    std::vector<uint16_t> missing;
    if (const size_t dropped = vertexData->DropAssignmentsToMissingBones(*skeleton, missing)) {
        OgreImporter::LogWarn("Submesh ", submesh, " has ", dropped, " bone assignments to bone ", missing.front(),
                              missing.size() > 1 ? " and " + std::to_string(missing.size() - 1) + " more" : "",
                              " that the skeleton does not have; they are dropped");
    }
    const uint64_t numWeights = vertexData->CountBoneWeights(mesh->mNumVertices);
    if (!skins.TakeWeights(numWeights)) {
        OgreImporter::ThrowException("Submesh ", submesh, ": ", skins.Message());
    }
    const VertexWeightsMap weights = vertexData->VorlixBoneWeights(mesh->mNumVertices);
    // Only the bones some vertex of this mesh uses.
    if (!skins.TakeBones(weights.size())) {
        OgreImporter::ThrowException("Submesh ", submesh, ": ", skins.Message());
    }
    std::vector<vxBone*> bones;
    // With the space reserved, push_back cannot throw and lose the bone that ConvertToVorlixBone
    // has just returned as a raw pointer.
    bones.reserve(weights.size());
    try {
        for (const auto& entry : weights) {
            bones.push_back(skeleton->BoneById(entry.first)->ConvertToVorlixBone(skeleton, entry.second));
        }
        if (bones.empty()) return;
        mesh->mBones = new vxBone*[bones.size()];
    } catch (...) {
        // The mesh does not own the bones until the copy at the end, so they are freed here on
        // failure.
        for (vxBone* b : bones) delete b;
        throw;
    }
    mesh->mNumBones = static_cast<unsigned int>(bones.size());
    std::copy(bones.begin(), bones.end(), mesh->mBones);
}

// Root node with every mesh, bone nodes below it, skeletal animations.
template <typename SubMeshT, typename MeshT>
void ConvertScene(MeshT& model, std::vector<SubMeshT*>& subMeshes, vxScene* dest) {
    const size_t n = subMeshes.size();
    // One budget serves the whole scene, so the submeshes draw on it together.
    SkinBudget skins(model.fileSize);
    dest->mRootNode = new vxNode();
    if (n) {
        dest->mMeshes = new vxMesh*[n]();
        dest->mRootNode->mMeshes = new unsigned int[n];
        dest->mRootNode->mNumMeshes = static_cast<unsigned int>(n);
        for (size_t i = 0; i < n; ++i) dest->mRootNode->mMeshes[i] = static_cast<unsigned int>(i);
        for (size_t i = 0; i < n; ++i) {
            dest->mMeshes[i] = subMeshes[i]->ConvertToVorlixMesh(&model, skins);
            // Raised after each mesh, so that dest counts just the finished ones if a later
            // conversion throws.
            dest->mNumMeshes = static_cast<unsigned int>(i + 1);
        }
    }
    const Skeleton* skeleton = model.skeleton;
    if (!skeleton) return;
    if (!skeleton->bones.empty()) {
        const std::vector<Bone*> roots = skeleton->RootBones();
        if (!roots.empty()) {
            vxNode* root = dest->mRootNode;
            root->mChildren = new vxNode*[roots.size()]();
            for (const Bone* b : roots) {
                root->mChildren[root->mNumChildren] = b->ConvertToVorlixNode(skeleton, root);
                ++root->mNumChildren;
            }
        }
    }
    if (!skeleton->animations.empty()) {
        dest->mAnimations = new vxAnimation*[skeleton->animations.size()]();
        for (const Animation* a : skeleton->animations) {
            vxAnimation* anim = a->ConvertToVorlixAnimation();
            if (!anim) continue;
            dest->mAnimations[dest->mNumAnimations] = anim;
            ++dest->mNumAnimations;
        }
        // When no animation was converted, the array is removed so that a count of 0 goes with a
        // null pointer.
        if (!dest->mNumAnimations) {
            delete[] dest->mAnimations;
            dest->mAnimations = nullptr;
        }
    }
}

// Copies `size` bytes of file vertex v of an element; the bounds were checked before.
void ReadElement(MemoryIOStream* buffer, size_t stride, const VertexElement& e, uint32_t v, void* out) {
    // `out` needs room for e.Size() bytes. SubMesh::ConvertToVorlixMesh lets through FLOAT3, and
    // FLOAT2 for texture coordinates, so at most 12 bytes are written.
    buffer->Seek(size_t(v) * stride + e.offset, vxOrigin_SET);
    buffer->Read(out, e.Size(), 1);
}

// The element's buffer, or null; throws when the element does not lie inside its vertices.
MemoryIOStream* ElementBuffer(VertexData* data, const VertexElement* e, size_t& stride, uint32_t submesh) {
    if (!e) return nullptr;
    MemoryIOStream* buffer = data->VertexBuffer(e->source);
    if (!buffer) return nullptr;
    stride = data->VertexSize(e->source);
    // The element must end within the stride, and the buffer must hold at least count whole
    // vertices. With stride 32, a FLOAT2 at offset 24 ends exactly at 32 and passes, at offset 28
    // it does not; a buffer of 320 bytes holds 10 such vertices.
    if (size_t(e->offset) + e->Size() > stride || buffer->FileSize() / stride < data->count) {
        OgreImporter::ThrowException("Submesh ", submesh, ": vertex element ", e->SemanticToString(),
                                     " does not lie inside the vertices of source ", e->source);
    }
    return buffer;
}

} // namespace

SubMesh* Mesh::GetSubMesh(uint16_t index) const {
    return FindSubMesh(subMeshes, index);
}

SubMeshXml* MeshXml::GetSubMesh(uint16_t index) const {
    return FindSubMesh(subMeshes, index);
}

void Mesh::ConvertToVorlixScene(vxScene* dest) {
    ConvertScene(*this, subMeshes, dest);
}

void MeshXml::ConvertToVorlixScene(vxScene* dest) {
    ConvertScene(*this, subMeshes, dest);
}

// Element types and buffer sizes are checked before the mesh is allocated, so the copy loop has to
// test just the vertex index. The caller owns the result.
vxMesh* SubMesh::ConvertToVorlixMesh(Mesh* parent, SkinBudget& skins) {
    if (operationType != OT_TRIANGLE_LIST) {
        throw DeadlyImportError("Only mesh operation type OT_TRIANGLE_LIST is supported. Found " +
                                std::to_string(operationType));
    }
    VertexData* data = usesSharedVertexData ? parent->sharedVertexData : vertexData;
    if (!data) {
        OgreImporter::ThrowException("Submesh ", index,
                                     usesSharedVertexData ? " uses shared vertex data, but the mesh has none"
                                                          : " has no vertex data");
    }
    const VertexElement* positionsElement = data->GetVertexElement(VertexElement::VES_POSITION);
    const VertexElement* normalsElement = data->GetVertexElement(VertexElement::VES_NORMAL);
    const VertexElement* uv1Element = data->GetVertexElement(VertexElement::VES_TEXTURE_COORDINATES, 0);
    const VertexElement* uv2Element = data->GetVertexElement(VertexElement::VES_TEXTURE_COORDINATES, 1);
    if (!positionsElement) {
        throw DeadlyImportError("Failed to import Ogre VertexElement::VES_POSITION. Mesh does not have vertex positions!");
    }
    if (positionsElement->type != VertexElement::VET_FLOAT3) {
        throw DeadlyImportError(
            "Ogre Mesh position vertex element type != VertexElement::VET_FLOAT3. This is not supported.");
    }
    if (normalsElement && normalsElement->type != VertexElement::VET_FLOAT3) {
        throw DeadlyImportError(
            "Ogre Mesh normal vertex element type != VertexElement::VET_FLOAT3. This is not supported.");
    }

    size_t positionsStride = 0, normalsStride = 0, uv1Stride = 0, uv2Stride = 0;
    MemoryIOStream* positions = ElementBuffer(data, positionsElement, positionsStride, index);
    if (!positions) OgreImporter::ThrowException("Submesh ", index, ": no vertex buffer holds the positions");
    MemoryIOStream* normals = ElementBuffer(data, normalsElement, normalsStride, index);
    MemoryIOStream* uv1 = ElementBuffer(data, uv1Element, uv1Stride, index);
    MemoryIOStream* uv2 = ElementBuffer(data, uv2Element, uv2Stride, index);
    for (int set = 0; set < 2; ++set) {
        const VertexElement* e = set == 0 ? uv1Element : uv2Element;
        MemoryIOStream*& buffer = set == 0 ? uv1 : uv2;
        if (buffer && e->type != VertexElement::VET_FLOAT2 && e->type != VertexElement::VET_FLOAT3) {
            OgreImporter::LogWarn("Ogre imported UV", set, " type ", e->TypeToString(),
                                  " is not compatible with Vorlix. Ignoring UV.");
            buffer = nullptr;
        }
    }
    // The second set alone, its first missing or ignored, is the mesh's first channel.
    if (!uv1 && uv2) {
        // Buffer, element and stride describe one set and have to move together. If the first set
        // is a FLOAT4 and the second a FLOAT2, the first was ignored above and the second becomes
        // channel 0.
        std::swap(uv1, uv2);
        std::swap(uv1Element, uv2Element);
        std::swap(uv1Stride, uv2Stride);
    }
    MemoryIOStream* indices = indexData->buffer.get();
    const uint32_t faceCount = indexData->faceCount;
    // Dividing the buffer size avoids a product that might overflow. A submesh without faces needs
    // no index buffer.
    if (faceCount && (!indices || indices->FileSize() / indexData->FaceSize() < faceCount)) {
        OgreImporter::ThrowException("Submesh ", index, ": the index buffer is shorter than its ", faceCount, " faces");
    }

    std::unique_ptr<vxMesh> mesh(NewMesh(*this, faceCount));
    if (normals) mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    if (uv1) {
        mesh->mNumUVComponents[0] = static_cast<unsigned int>(uv1Element->ComponentCount());
        mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    }
    if (uv2) {
        mesh->mNumUVComponents[1] = static_cast<unsigned int>(uv2Element->ComponentCount());
        mesh->mTextureCoords[1] = new vxVector3D[mesh->mNumVertices];
    }

    // Shared vertex data may still hold the mapping of the submesh converted before, which would
    // give this mesh wrong weights.
    data->ResetVertexMapping();
    for (uint32_t i = 0; i < faceCount; ++i) {
        uint32_t corners[3];
        indices->Seek(size_t(i) * indexData->FaceSize(), vxOrigin_SET);
        if (indexData->is32bit) {
            indices->Read(corners, 4, 3);
        } else {
            // 16-bit indices are read singly and widened; read straight into the 32-bit array, two
            // of them would land in one entry.
            for (uint32_t& c : corners) {
                uint16_t v16 = 0;
                indices->Read(&v16, 2, 1);
                c = v16;
            }
        }
        for (unsigned int k = 0; k < 3; ++k) {
            const uint32_t v = corners[k];
            const uint32_t out = 3 * i + k;
            // Has to precede the reads, since the buffers are known to hold just data->count
            // vertices.
            if (v >= data->count) {
                OgreImporter::ThrowException("Submesh ", index, ": face ", i, " uses vertex ", v, " of ", data->count);
            }
            data->AddVertexMapping(v, out);
            ReadElement(positions, positionsStride, *positionsElement, v, &mesh->mVertices[out]);
            if (normals) ReadElement(normals, normalsStride, *normalsElement, v, &mesh->mNormals[out]);
            if (uv1) {
                vxVector3D& uv = mesh->mTextureCoords[0][out];
                ReadElement(uv1, uv1Stride, *uv1Element, v, &uv);
                // Turns the vertical coordinate over, so 0.25 becomes 0.75.
                uv.y = 1.f - uv.y;
            }
            if (uv2) {
                vxVector3D& uv = mesh->mTextureCoords[1][out];
                ReadElement(uv2, uv2Stride, *uv2Element, v, &uv);
                uv.y = 1.f - uv.y;
            }
        }
    }
    // Has to come after the loop, because the weights are found through the mapping that the loop
    // fills.
    ConvertBones(mesh.get(), data, data->count, parent->skeleton, index, skins);
    return mesh.release();
}

// Works like the SubMesh version, but on arrays already decoded, with the number of positions as
// the vertex count. Longer normal or coordinate lists are accepted, since v stays below that
// count; shorter ones throw.
vxMesh* SubMeshXml::ConvertToVorlixMesh(MeshXml* parent, SkinBudget& skins) {
    VertexDataXml* data = usesSharedVertexData ? parent->sharedVertexData : vertexData;
    if (!data) {
        OgreImporter::ThrowException("Submesh ", index,
                                     usesSharedVertexData ? " uses shared geometry, but the mesh has none"
                                                          : " has no geometry");
    }
    const size_t vertexCount = data->positions.size();
    const bool normals = data->HasNormals();
    if (normals && data->normals.size() < vertexCount) {
        OgreImporter::ThrowException("Submesh ", index, " has fewer normals than positions");
    }
    size_t sets = data->NumUvs();
    if (sets > VX_MAX_NUMBER_OF_TEXTURECOORDS) {
        OgreImporter::LogWarn("Submesh ", index, " has ", sets, " texture coordinate sets; only the first ",
                              VX_MAX_NUMBER_OF_TEXTURECOORDS, " are kept");
        // Clamped before the loops below, which index the mesh's fixed number of coordinate
        // channels with j.
        sets = VX_MAX_NUMBER_OF_TEXTURECOORDS;
    }
    for (size_t j = 0; j < sets; ++j) {
        if (data->uvs[j].size() < vertexCount) {
            OgreImporter::ThrowException("Submesh ", index, " has fewer texture coordinates than positions");
        }
    }

    const uint32_t faceCount = static_cast<uint32_t>(indexData->faces.size());
    std::unique_ptr<vxMesh> mesh(NewMesh(*this, faceCount));
    if (normals) mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    for (size_t j = 0; j < sets; ++j) {
        mesh->mNumUVComponents[j] = 2;
        mesh->mTextureCoords[j] = new vxVector3D[mesh->mNumVertices];
    }

    data->ResetVertexMapping();
    for (uint32_t i = 0; i < faceCount; ++i) {
        const std::array<uint32_t, 3>& face = indexData->faces[i];
        for (unsigned int k = 0; k < 3; ++k) {
            const uint32_t v = face[k];
            const uint32_t out = 3 * i + k;
            if (v >= vertexCount) {
                OgreImporter::ThrowException("Submesh ", index, ": face ", i, " uses vertex ", v, " of ", vertexCount);
            }
            data->AddVertexMapping(v, out);
            mesh->mVertices[out] = data->positions[v];
            if (normals) mesh->mNormals[out] = data->normals[v];
            for (size_t j = 0; j < sets; ++j) mesh->mTextureCoords[j][out] = data->uvs[j][v];
        }
    }
    // Relies on the mapping filled above to carry weights from the file's vertices to the output
    // vertices.
    ConvertBones(mesh.get(), data, static_cast<uint32_t>(vertexCount), parent->skeleton, index, skins);
    return mesh.release();
}

} // namespace Ogre
} // namespace Vorlix
