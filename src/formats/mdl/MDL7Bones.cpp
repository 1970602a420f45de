// 3D GameStudio MDL7 bones and animation: bone records and rest positions, the
// frames of each group (keyframe vertices and bone transformations), vertex
// weights, the skeleton nodes and the scene's animation.
#include "formats/mdl/MDLImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/scene.h>

#include "common/ObjectNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

// Reads the MDL7 skeleton and its animation into shared.mBones and later turns that list into mesh
// bones, nodes and channels. LoadBones_3DGS_MDL7 has to come first: it creates the bones and has
// their rest data filled in, or leaves the list empty if there are none or their record size is
// unknown. ProcessFrames_3DGS_MDL7 then walks a group's frames, overwrites corner data for the
// chosen keyframe and appends transformation keys to the bones. BuildOutputAnims_3DGS_MDL7 needs
// those keys complete. Channels, nodes and mesh bones refer to each other by bone name alone.
void MDLImporter::LoadBones_3DGS_MDL7(MDL::IntSharedData_MDL7& shared) {
    const MDL::Header_MDL7& header = mHeader7;
    if (!header.bones_num) return;
    const uint32_t size = header.bone_stc_size;
    if (size != 16 && size != 36 && size != 48) {
        MDLImporter::LogWarn("Unknown size of bone data structure");
        return;
    }
    // The caller has checked that every bone record lies inside the file.
    shared.mBones.reserve(header.bones_num);
    for (uint32_t i = 0; i < header.bones_num; ++i) shared.mBones.emplace_back(std::make_unique<MDL::IntBone_MDL7>());
    CalcAbsBoneMatrices_3DGS_MDL7(shared);
}

// Fills parent, position, offset matrix and name of each bone that falls into a pass. The order
// matters because a child reads its parent's mPosition, which the parent's own visit sets.
void MDLImporter::CalcAbsBoneMatrices_3DGS_MDL7(MDL::IntSharedData_MDL7& shared) {
    const uint32_t size = mHeader7.bone_stc_size;
    const uint32_t count = static_cast<uint32_t>(shared.mBones.size());
    auto record = [&](uint32_t i) { return MDL::kHeaderSize_MDL7 + static_cast<uint64_t>(i) * size; };

    // Bones are visited by parent value: first those without parent, then the
    // children of bone 0, 1, ..., N - 2, each in file order. A bucket per pass keeps
    // this linear; a parent value matching no pass leaves the bone as it is.
    std::vector<uint32_t> passOf(count);
    std::vector<uint32_t> start(static_cast<size_t>(count) + 1, 0);
    const uint32_t none = 0xffffffffu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t parent = ReadU16(record(i));
        uint32_t pass = none;
        if (parent == MDL::kNoParent) {
            pass = 0;
        } else if (count >= 2 && parent <= count - 2) {
            pass = parent + 1;
        }
        passOf[i] = pass;
        // Counted one place further on, so that the running sum below turns start[p] into the
        // first slot of pass p.
        if (pass != none) ++start[pass + 1];
    }
    // Four bones with the parents none, 0, 0, 1 fall into passes 0, 1, 1, 2, and start becomes 0,
    // 1, 3, 4, 4. The last entry is the number of bones that are visited at all.
    for (uint32_t p = 0; p < count; ++p) start[p + 1] += start[p];
    std::vector<uint32_t> order(start[count]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < count; ++i) {
        // Going through the bones in file order keeps that order inside each pass.
        if (passOf[i] != none) order[fill[passOf[i]]++] = i;
    }

    for (uint32_t i : order) {
        MDL::IntBone_MDL7& bone = *shared.mBones[i];
        const uint64_t rec = record(i);
        const uint32_t parent = ReadU16(rec);
        bone.mParentIndex = parent;
        vxVector3D base(0.f, 0.f, 0.f);
        if (parent != MDL::kNoParent) {
            // The index is in range because bones with a parent above count - 2 were given no
            // pass.
            const vxVector3D& p = shared.mBones[parent]->mPosition;
            base = vxVector3D(-p.x, -p.y, -p.z);
        } else {
            base = vxVector3D(bone.mOffsetMatrix.a4, bone.mOffsetMatrix.b4, bone.mOffsetMatrix.c4);
        }
        // Has to be set before the offsets below, which subtract it. With a parent at x = 2 and
        // the bone at x = 3, a4 becomes -2 - 3 = -5.
        bone.mPosition = ReadVector(rec + 4);
        bone.mOffsetMatrix.a4 = base.x - bone.mPosition.x;
        bone.mOffsetMatrix.b4 = base.y - bone.mPosition.y;
        bone.mOffsetMatrix.c4 = base.z - bone.mPosition.z;

        // A record of 16 bytes ends with the position and has no room for a name, so one is made
        // from the bone's index.
        if (size == 16) {
            bone.mName.Set("UnnamedBone_" + std::to_string(i));
        } else {
            // The name takes up the rest of the record, 36 - 16 = 20 or 48 - 16 = 32 bytes. It may
            // fill the field without a terminator, hence the bounded length.
            const size_t field = size == 36 ? 20 : 32;
            const char* name = reinterpret_cast<const char*>(mFileData + rec + 16);
            bone.mName = vxString(std::string(name, strnlen(name, field)));
        }
    }

    // Bones of one name: the later ones are numbered, so that each node,
    // channel and mesh bone made of a bone names that bone alone.
    std::vector<std::string> names;
    names.reserve(count);
    for (const auto& bone : shared.mBones) names.emplace_back(bone->mName.data, bone->mName.length);
    if (const unsigned int renamed = NumberRepeatedNames(names)) {
        // Done before names are copied into nodes, channels or mesh bones, which would otherwise
        // keep the repeated ones.
        for (uint32_t i = 0; i < count; ++i) shared.mBones[i]->mName.Set(names[i]);
        MDLImporter::LogWarn("Bones whose name an earlier bone has are numbered: ", renamed);
    }
}

// Walks the frame blocks one after the other from `frames`. `next` receives the position behind
// the last frame, or the start of the frame that did not fit when the result is false. Frames
// handled before that one keep their effect.
bool MDLImporter::ProcessFrames_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, MDL::IntGroupData_MDL7& data,
                                          MDL::IntSharedData_MDL7& shared, uint64_t frames, uint64_t* next) {
    const MDL::Header_MDL7& header = mHeader7;
    uint64_t cursor = frames;
    // The two counts of a frame are read from its head, so the record must be large enough to
    // contain them. A group without frames does not need this.
    if (info.mNumFrames && header.frame_stc_size < MDL::kFrameHead_MDL7) {
        throw DeadlyImportError("[3DGS MDL7] The frame record size in the header is too small");
    }

    for (uint32_t k = 0; k < info.mNumFrames; ++k) {
        MDL::IntFrameInfo_MDL7 frame;
        frame.mIndex = k;
        frame.mOffset = cursor;
        frame.mNumVertices = ReadU32(cursor + 16);
        frame.mNumTransforms = ReadU32(cursor + 20);
        // A block is the head, then the vertices, then the transformations. A head of 24 bytes, 10
        // vertices of 26 and 2 transformations of 68 give 24 + 260 + 136 = 420 bytes. The 64-bit
        // products keep large counts from wrapping.
        const uint64_t end = cursor + header.frame_stc_size +
                             static_cast<uint64_t>(frame.mNumVertices) * header.framevertex_stc_size +
                             static_cast<uint64_t>(frame.mNumTransforms) * header.bonetrans_stc_size;
        if (end > header.data_size) {
            MDLImporter::LogWarn("Index overflow in frame area. Ignoring all frames and all further mesh groups, too.");
            *next = cursor;
            return false;
        }
        // data_size is only what the header states, so the end goes through SizeCheck as well.
        SizeCheck(end);

        // A skipped group has no corners to replace, and its vertex count is unchecked.
        if (k == mConfigKeyframe && frame.mNumVertices && !data.mCornerVertices.empty()) {
            if (header.framevertex_stc_size < MDL::kFrameVertexBase_MDL7) {
                throw DeadlyImportError("[3DGS MDL7] The frame vertex record size in the header is too small");
            }
            // The corners of each group vertex, to replace them in one pass.
            const size_t corners = data.mCornerVertices.size();
            // After the running sum, the corners of vertex v stand in byVertex from start[v] up to
            // start[v + 1]. Corners that use the vertices 2, 0, 2 of three give start 0, 1, 1, 3
            // and byVertex 1, 0, 2. Each corner's vertex must be below mNumVertices, since v + 1
            // indexes start.
            std::vector<uint32_t> start(static_cast<size_t>(info.mNumVertices) + 1, 0);
            for (uint32_t v : data.mCornerVertices) ++start[v + 1];
            for (uint32_t v = 0; v < info.mNumVertices; ++v) start[v + 1] += start[v];
            std::vector<uint32_t> byVertex(corners);
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (uint32_t c = 0; c < corners; ++c) byVertex[fill[data.mCornerVertices[c]]++] = c;

            const uint32_t mainSize = header.mainvertex_stc_size;
            for (uint32_t i = 0; i < frame.mNumVertices; ++i) {
                const uint64_t rec = cursor + header.frame_stc_size + static_cast<uint64_t>(i) * header.framevertex_stc_size;
                const uint32_t index = ReadU16(rec + 12);
                // Such a record is dropped and its corners keep the values they had.
                if (index >= info.mNumVertices) {
                    MDLImporter::LogWarn("Invalid vertex index in frame vertex section");
                    continue;
                }
                const vxVector3D position = ReadVector(rec);
                vxVector3D normal(0.f, 0.f, 0.f);
                // The size of the main vertex record decides the form of the normal: from 26 bytes
                // on three floats, from 16 on one index into the MD2 normals. Below that the
                // normal stays zero.
                if (mainSize >= 26) {
                    normal = ReadVector(rec + 14);
                } else if (mainSize >= 16) {
                    MD2::LookupNormalIndex(ReadU8(rec + 14), normal);
                }
                // One group vertex can stand behind many corners, and all of them take the new
                // values. If two records name the same vertex, the later one wins.
                for (uint32_t c = start[index]; c < start[index + 1]; ++c) {
                    data.mCornerPositions[byVertex[c]] = position;
                    data.mCornerNormals[byVertex[c]] = normal;
                }
            }
        }

        // Runs for each frame and not just the chosen keyframe, because the animation is made of
        // all of them.
        if (shared.HasBones()) ParseBoneTrafoKeys_3DGS_MDL7(info, frame, shared);
        cursor = end;
    }
    *next = cursor;
    return true;
}

void MDLImporter::ParseBoneTrafoKeys_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info,
                                               const MDL::IntFrameInfo_MDL7& frame, MDL::IntSharedData_MDL7& shared) {
    if (!frame.mNumTransforms) return;
    // Frame numbers start again at 0 in each group, so keys from a second group would repeat the
    // times of the first.
    if (info.mIndex != 0) {
        MDLImporter::LogWarn("Ignoring animation keyframes in groups != 0");
        return;
    }
    const MDL::Header_MDL7& header = mHeader7;
    // Checked before the loop, which reads the bone index at byte 64 of each record.
    if (header.bonetrans_stc_size < MDL::kBoneTransformSize_MDL7) {
        throw DeadlyImportError("[3DGS MDL7] The bone transformation record size in the header is too small");
    }
    const uint64_t first = frame.mOffset + header.frame_stc_size +
                           static_cast<uint64_t>(frame.mNumVertices) * header.framevertex_stc_size;
    for (uint32_t i = 0; i < frame.mNumTransforms; ++i) {
        const uint64_t transform = first + static_cast<uint64_t>(i) * header.bonetrans_stc_size;
        // mBones holds either bones_num entries or none, and the caller has ruled out none, so an
        // index that passes here is valid for the list.
        if (ReadU16(transform + 64) < header.bones_num) {
            AddAnimationBoneTrafoKey_3DGS_MDL7(frame.mIndex, transform, shared);
        } else {
            MDLImporter::LogWarn("Index overflow in frame area. Unable to parse this bone transformation");
        }
    }
}

// Splits the 3x3 part of the transformation into scaling and rotation. One key goes into each of
// the three lists, so their lengths stay equal, and BuildOutputAnims_3DGS_MDL7 depends on that.
void MDLImporter::AddAnimationBoneTrafoKey_3DGS_MDL7(uint32_t frameIndex, uint64_t transform,
                                                     MDL::IntSharedData_MDL7& shared) {
    float f[12];
    SizeCheck(transform + MDL::kBoneTransformSize_MDL7);
    // All twelve values are read, but f[3], f[7] and f[11] are not used.
    for (unsigned int i = 0; i < 12; ++i) f[i] = ReadF32(transform + 4 * i);
    MDL::IntBone_MDL7& bone = *shared.mBones[ReadU16(transform + 64)];

    // The columns (f0, f1, f2), (f4, f5, f6), (f8, f9, f10); no translation.
    float a1 = f[0], b1 = f[1], c1 = f[2];
    float a2 = f[4], b2 = f[5], c2 = f[6];
    float a3 = f[8], b3 = f[9], c3 = f[10];

    // The length of each column is the scaling along that axis.
    vxVector3D scaling(std::sqrt(a1 * a1 + b1 * b1 + c1 * c1), std::sqrt(a2 * a2 + b2 * b2 + c2 * c2),
                       std::sqrt(a3 * a3 + b3 * b3 + c3 * c3));
    const float det = a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1);
    // A negative determinant means a mirrored matrix, which no quaternion can express. Negating
    // all three factors moves the mirroring into the scaling. For the diagonal 1, 1, -1 the
    // factors become -1, -1, -1, and the division leaves -1, -1, 1, a half turn about z.
    if (det < 0.f) scaling = vxVector3D(-scaling.x, -scaling.y, -scaling.z);
    // A column of length zero is left as it is, since dividing by it would give NaN.
    if (scaling.x != 0.f) {
        a1 /= scaling.x;
        b1 /= scaling.x;
        c1 /= scaling.x;
    }
    if (scaling.y != 0.f) {
        a2 /= scaling.y;
        b2 /= scaling.y;
        c2 /= scaling.y;
    }
    if (scaling.z != 0.f) {
        a3 /= scaling.z;
        b3 /= scaling.z;
        c3 /= scaling.z;
    }

    vxQuaternion q;
    const float trace = a1 + b2 + c3;
    // Each branch takes the root of a sum that is well above zero for its case, so the divisions
    // by s stay exact. The identity has trace 3, which gives s = 4 and w = 1.
    if (trace > 0.f) {
        const float s = 2.f * std::sqrt(trace + 1.f);
        q = vxQuaternion(s / 4.f, (c2 - b3) / s, (a3 - c1) / s, (b1 - a2) / s);
    } else if (a1 > b2 && a1 > c3) {
        const float s = 2.f * std::sqrt(1.f + a1 - b2 - c3);
        q = vxQuaternion((c2 - b3) / s, s / 4.f, (a2 + b1) / s, (a3 + c1) / s);
    } else if (b2 > c3) {
        const float s = 2.f * std::sqrt(1.f + b2 - a1 - c3);
        q = vxQuaternion((a3 - c1) / s, (a2 + b1) / s, s / 4.f, (b3 + c2) / s);
    } else {
        const float s = 2.f * std::sqrt(1.f + c3 - a1 - b2);
        q = vxQuaternion((b1 - a2) / s, (a3 + c1) / s, (b3 + c2) / s, s / 4.f);
    }

    const double time = frameIndex;
    // The position key is always zero but still needed: BuildOutputAnims_3DGS_MDL7 takes a bone
    // without position keys as not animated.
    bone.mPositionKeys.emplace_back(time, vxVector3D(0.f, 0.f, 0.f));
    bone.mScalingKeys.emplace_back(time, scaling);
    bone.mRotationKeys.emplace_back(time, q);
}

// `corners` names the source corner of each output vertex. A vertex belongs to one bone with the
// full weight of 1. There must be at least one bone when there are vertices, because a bad index
// falls back to the last bone.
void MDLImporter::AddBoneWeights_3DGS_MDL7(const MDL::IntGroupData_MDL7& data, const std::vector<uint32_t>& corners,
                                           const MDL::IntSharedData_MDL7& shared, vxMesh* mesh) {
    const uint32_t numBones = static_cast<uint32_t>(shared.mBones.size());
    // (bone, output vertex), sorted by bone: one vxBone per bone that has vertices.
    std::vector<std::pair<uint32_t, uint32_t>> weights(corners.size());
    for (uint32_t v = 0; v < corners.size(); ++v) {
        uint32_t bone = data.mCornerBones[corners[v]];
        if (bone >= numBones) {
            MDLImporter::LogError("Bone index overflow. The bone index of a vertex exceeds the allowed range. ");
            bone = numBones - 1;
        }
        weights[v] = std::make_pair(bone, v);
    }
    // Brings the vertices of a bone together, in rising order. The bones 2, 0, 2 for the vertices
    // 0, 1, 2 become (0, 1), (2, 0), (2, 2).
    std::sort(weights.begin(), weights.end());

    unsigned int distinct = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // Counts the places where the bone changes, which gives the array size; the example above
        // has two.
        if (!i || weights[i].first != weights[i - 1].first) ++distinct;
    }
    mesh->mBones = new vxBone*[distinct];
    mesh->mNumBones = 0;
    for (size_t i = 0; i < weights.size();) {
        // The range from i up to j is the run of one bone, and its length is the number of
        // weights.
        size_t j = i;
        while (j < weights.size() && weights[j].first == weights[i].first) ++j;
        const MDL::IntBone_MDL7& source = *shared.mBones[weights[i].first];
        vxBone* bone = new vxBone();
        mesh->mBones[mesh->mNumBones++] = bone;
        bone->mName = source.mName;
        bone->mOffsetMatrix = source.mOffsetMatrix;
        bone->mNumWeights = static_cast<unsigned int>(j - i);
        bone->mWeights = new vxVertexWeight[bone->mNumWeights];
        for (size_t w = i; w < j; ++w) bone->mWeights[w - i] = vxVertexWeight(weights[w].second, 1.f);
        i = j;
    }
}

// Builds the skeleton below `node`, which must come without children because its child array is
// set here and its child count is only raised.
void MDLImporter::AddBonesToNodeGraph_3DGS_MDL7(const MDL::IntSharedData_MDL7& shared, vxNode* node) {
    const uint32_t count = static_cast<uint32_t>(shared.mBones.size());
    // Children of each bone in bone order; bones without parent hang under `node`.
    std::vector<uint32_t> start(static_cast<size_t>(count) + 2, 0);
    // Bones without a usable parent go to the extra slot `count`, which stands for `node`. That is
    // why start has two entries more than there are bones.
    auto slot = [count](uint32_t parent) { return parent == MDL::kNoParent || parent >= count ? count : parent; };
    for (uint32_t i = 0; i < count; ++i) ++start[slot(shared.mBones[i]->mParentIndex) + 1];
    // The sum includes p = count, so that the extra slot gets an end as well.
    for (uint32_t p = 0; p <= count; ++p) start[p + 1] += start[p];
    std::vector<uint32_t> children(count);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < count; ++i) children[fill[slot(shared.mBones[i]->mParentIndex)]++] = i;

    // Only a parent value that is no bone index makes a bone a root, so every bone is
    // reached at most once and cyclic parent chains stay out of the tree.
    std::vector<std::pair<vxNode*, uint32_t>> pending(1, std::make_pair(node, count));
    // An explicit stack replaces recursion, so a long chain of bones cannot exhaust the call
    // stack.
    while (!pending.empty()) {
        vxNode* parent = pending.back().first;
        const uint32_t bone = pending.back().second;
        pending.pop_back();
        const uint32_t first = start[bone];
        const uint32_t last = start[bone + 1];
        // A bone without children gets no array, and its child pointer is left untouched.
        if (first == last) continue;
        parent->mChildren = new vxNode*[last - first];
        for (uint32_t c = first; c < last; ++c) {
            const uint32_t index = children[c];
            vxNode* child = new vxNode();
            child->mName = shared.mBones[index]->mName;
            child->mParent = parent;
            parent->mChildren[parent->mNumChildren++] = child;
            pending.emplace_back(child, index);
        }
    }
}

// Collects the keys of all animated bones into the scene's single animation. It sets the scene's
// animation array anew, so it has to run once, after the frames of group 0 have been read.
void MDLImporter::BuildOutputAnims_3DGS_MDL7(const MDL::IntSharedData_MDL7& shared) {
    double duration = 0.;
    unsigned int channels = 0;
    for (const auto& bone : shared.mBones) {
        if (bone->mPositionKeys.empty()) continue;
        ++channels;
        for (const vxVectorKey& key : bone->mPositionKeys) duration = std::max(duration, key.mTime);
    }
    // If the only keys are at time 0 there is no movement to play, so no animation is made.
    if (!channels || duration == 0.) return;

    std::unique_ptr<vxAnimation> animation(new vxAnimation());
    animation->mDuration = duration;
    // Key times are frame numbers and no playing speed is known here, so the rate is left at 0.
    animation->mTicksPerSecond = 0.;
    animation->mChannels = new vxNodeAnim*[channels];
    for (const auto& bone : shared.mBones) {
        if (bone->mPositionKeys.empty()) continue;
        vxNodeAnim* channel = new vxNodeAnim();
        animation->mChannels[animation->mNumChannels++] = channel;
        // Binds the channel to the node of the same name, which works because repeated bone names
        // were numbered at loading.
        channel->mNodeName = bone->mName;
        const unsigned int n = static_cast<unsigned int>(bone->mPositionKeys.size());
        // One count serves the three lists because their keys were added together.
        channel->mNumPositionKeys = channel->mNumScalingKeys = channel->mNumRotationKeys = n;
        channel->mPositionKeys = new vxVectorKey[n];
        channel->mScalingKeys = new vxVectorKey[n];
        channel->mRotationKeys = new vxQuatKey[n];
        std::copy(bone->mPositionKeys.begin(), bone->mPositionKeys.end(), channel->mPositionKeys);
        std::copy(bone->mScalingKeys.begin(), bone->mScalingKeys.begin() + n, channel->mScalingKeys);
        std::copy(bone->mRotationKeys.begin(), bone->mRotationKeys.begin() + n, channel->mRotationKeys);
    }
    mScene->mAnimations = new vxAnimation*[1]{animation.release()};
    mScene->mNumAnimations = 1;
}

} // namespace Vorlix
