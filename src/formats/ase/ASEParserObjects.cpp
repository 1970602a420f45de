// ASE parser: object blocks, node transformations, animation tracks, light
// and camera settings and the soft-skin block of old files.
#include "formats/ase/ASEParser.h"
#include "formats/ase/ASEImporter.h"

#include "common/ProcessHelper.h"
#include "common/fast_atof.h"


#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Vorlix {
namespace ASE {

namespace {

// The casts rely on mType matching the real class of the node. The answer reflects the light or
// camera type read so far, so the type line has to precede the transformation and animation blocks
// of a target.
bool IsTargetNode(const BaseNode& node) {
    if (node.mType == BaseNode::Type_Light) {
        return static_cast<const Light&>(node).mLightType == Light::LightType_Target;
    }
    if (node.mType == BaseNode::Type_Camera) {
        return static_cast<const Camera&>(node).mCameraType == Camera::CameraType_Target;
    }
    return false;
}

// A track with a single key holds one constant value, so it takes two keys in at least one track
// to count as movement.
bool Moves(const Animation& anim) {
    return anim.mPositionKeys.size() > 1 || anim.mRotationKeys.size() > 1 || anim.mScalingKeys.size() > 1;
}

} // namespace

bool Parser::TakeObject(const BaseNode& node) {
    // A target gets a node, a bone and a channel of its own; a scene without meshes gets a
    // skeleton stand-in with a bone per node.
    const bool target = !is_qnan(node.mTargetPosition.x);
    const uint64_t nodes = target ? 2 : 1;
    // Only position keys matter for the target, since ParseAnimation refuses rotation and scaling
    // tracks for it.
    const uint64_t channels = (Moves(node.mAnim) ? 1 : 0) + (target && node.mTargetAnim.mPositionKeys.size() > 1 ? 1 : 0);
    const bool fits = mObjects.TryTake({{ObjectBudget::Node, nodes},
                                        {ObjectBudget::Bone, mStandInBones ? nodes : 0},
                                        {ObjectBudget::Channel, channels},
                                        {ObjectBudget::Light, node.mType == BaseNode::Type_Light ? 1 : 0},
                                        {ObjectBudget::Camera, node.mType == BaseNode::Type_Camera ? 1 : 0},
                                        {ObjectBudget::Mesh, node.mType == BaseNode::Type_Mesh ? 1 : 0}});
    if (!fits && mObjects.FirstRefusal()) {
        LogWarning(mObjects.Message() + "; the objects past it are left out");
    }
    return fits;
}

// Reads what the node kinds have in common first, then the keywords of the node's own kind. The
// caller must have set mType to match the real class, because the casts below depend on it.
void Parser::ParseObject(BaseNode& node) {
    ScanBlock(1, "*NODE", [&]() {
        if (Keyword("NODE_NAME", 9)) {
            if (!ParseString(node.mName, "*NODE_NAME")) SkipToNextToken();
            return true;
        }
        if (Keyword("NODE_PARENT", 11)) {
            if (!ParseString(node.mParent, "*NODE_PARENT")) SkipToNextToken();
            return true;
        }
        // The name has to be known by now: ParseNodeTransform compares the name inside the block
        // with mName to tell the node's own matrix from that of its target.
        if (Keyword("NODE_TM", 7)) {
            ParseNodeTransform(node);
            return true;
        }
        if (Keyword("TM_ANIMATION", 12)) {
            ParseAnimation(node);
            return true;
        }
        if (node.mType == BaseNode::Type_Light) {
            Light& light = static_cast<Light&>(node);
            if (Keyword("LIGHT_SETTINGS", 14)) {
                ParseLightSettings(light);
                return true;
            }
            if (Keyword("LIGHT_TYPE", 10)) {
                if (Ascii::StartsWithNoCase(mFilePtr, "omni")) {
                    light.mLightType = Light::LightType_Omni;
                } else if (Ascii::StartsWithNoCase(mFilePtr, "target")) {
                    light.mLightType = Light::LightType_Target;
                } else if (Ascii::StartsWithNoCase(mFilePtr, "free")) {
                    light.mLightType = Light::LightType_Free;
                } else if (Ascii::StartsWithNoCase(mFilePtr, "directional")) {
                    light.mLightType = Light::LightType_Directional;
                } else {
                    // An unknown word leaves the light with the type it had before.
                    LogWarning("Unknown kind of light source");
                }
                return true;
            }
        } else if (node.mType == BaseNode::Type_Camera) {
            Camera& camera = static_cast<Camera&>(node);
            if (Keyword("CAMERA_SETTINGS", 15)) {
                ParseCameraSettings(camera);
                return true;
            }
            if (Keyword("CAMERA_TYPE", 11)) {
                if (Ascii::StartsWithNoCase(mFilePtr, "target")) {
                    camera.mCameraType = Camera::CameraType_Target;
                } else if (Ascii::StartsWithNoCase(mFilePtr, "free")) {
                    camera.mCameraType = Camera::CameraType_Free;
                } else {
                    LogWarning("Unknown kind of camera");
                }
                return true;
            }
        } else if (node.mType == BaseNode::Type_Mesh) {
            Mesh& mesh = static_cast<Mesh&>(node);
            // Both keywords open the same kind of block and fill the same mesh.
            if (Keyword("MESH", 4) || Keyword("MESH_SOFTSKIN", 13)) {
                ParseMesh(mesh);
                return true;
            }
            if (Keyword("MATERIAL_REF", 12)) {
                ParseLV4MeshLong(mesh.mMaterialIndex);
                return true;
            }
        }
        return false;
    });
}

// Handles one transformation block. A node with a target has two of them, told apart only by the
// name inside, so the name line must come before the rows. Rows met while the mode is still 0 are
// not taken.
void Parser::ParseNodeTransform(BaseNode& node) {
    // 0: no name seen yet, 1: the node's own transformation, 2: its target's.
    int mode = 0;
    ScanBlock(2, "*NODE_TM", [&]() {
        float v[3];
        if (Keyword("NODE_NAME", 9)) {
            std::string name;
            if (!ParseString(name, "*NODE_NAME")) {
                SkipToNextToken();
                return true;
            }
            if (name == node.mName) {
                mode = 1;
                return true;
            }
            const size_t target = name.find(".Target");
            // The part before the suffix must equal the node name in full. For "Spot01.Target" the
            // suffix is found at 6, and the first six characters are compared with "Spot01"; a
            // node called "Spot0" would not match.
            if (target != std::string::npos && name.compare(0, target, node.mName) == 0) {
                if (IsTargetNode(node)) {
                    mode = 2;
                } else {
                    ASEImporter::LogError("Ignoring target transform, this is no spot light or target camera");
                }
            } else {
                ASEImporter::LogError("Unknown node transformation: ", name);
            }
            return true;
        }
        // The last row is the translation. For the node it goes into the matrix, and for the
        // target it is all that is kept. Setting the target position also replaces the NaN by
        // which TakeObject recognises a node without target.
        if (mode != 0 && Keyword("TM_ROW3", 7)) {
            ParseLV4MeshFloatTriple(v);
            if (mode == 1) {
                node.mTransform.d1 = v[0];
                node.mTransform.d2 = v[1];
                node.mTransform.d3 = v[2];
            } else {
                node.mTargetPosition = vxVector3D(v[0], v[1], v[2]);
            }
            return true;
        }
        // The target has no use for rotation, scale or inheritance flags, so these keywords are
        // tried only for the node itself.
        if (mode == 1) {
            static const char* const rows[3] = {"TM_ROW0", "TM_ROW1", "TM_ROW2"};
            for (unsigned int r = 0; r < 3; ++r) {
                if (Keyword(rows[r], 7)) {
                    ParseLV4MeshFloatTriple(v);
                    auto row = node.mTransform[r];
                    // Only three elements of the row come from the file; the fourth keeps the
                    // value the matrix already had.
                    row[0] = v[0];
                    row[1] = v[1];
                    row[2] = v[2];
                    return true;
                }
            }
            static const char* const inherit[3] = {"INHERIT_POS", "INHERIT_ROT", "INHERIT_SCL"};
            // Runs parallel to the keyword table above, so both must keep the same order.
            // INHERIT_ROT is entry 1 and fills mInheritRotation; "1 0 1" there sets x and z and
            // clears y.
            bool* const flags[3] = {node.mInheritPosition, node.mInheritRotation, node.mInheritScaling};
            for (unsigned int i = 0; i < 3; ++i) {
                if (Keyword(inherit[i], 11)) {
                    uint32_t values[3];
                    ParseLV4MeshLongTriple(values);
                    for (unsigned int k = 0; k < 3; ++k) flags[i][k] = values[k] != 0;
                    return true;
                }
            }
        }
        return false;
    });
}

// Sorts the tracks of one animation block into the node's or the target's key lists. The name line
// makes the switch, so it must come before the tracks; without one, the keys go to the node
// itself.
void Parser::ParseAnimation(BaseNode& node) {
    // The track set the keys go to; null after a target name on a node without target.
    Animation* current = &node.mAnim;
    ScanBlock(2, "TM_ANIMATION", [&]() {
        if (Keyword("NODE_NAME", 9)) {
            std::string name;
            if (!ParseString(name, "*NODE_NAME")) {
                SkipToNextToken();
                return true;
            }
            if (name.find(".Target") != std::string::npos) {
                if (IsTargetNode(node)) {
                    current = &node.mTargetAnim;
                } else {
                    ASEImporter::LogError("Found target animation channel but the node is neither a camera nor a spot light");
                    current = nullptr;
                }
            }
            return true;
        }
        // The three controller kinds share one parser. Which kind is recorded depends on the key
        // lines inside the block, not on this keyword.
        if (Keyword("CONTROL_POS_TRACK", 17) || Keyword("CONTROL_POS_BEZIER", 18) || Keyword("CONTROL_POS_TCB", 15)) {
            if (current) {
                ParsePositionTrack(*current);
            } else {
                // Skipping the block keeps its key lines away from this callback.
                SkipSection();
            }
            return true;
        }
        if (Keyword("CONTROL_SCALE_TRACK", 19) || Keyword("CONTROL_SCALE_BEZIER", 20) ||
            Keyword("CONTROL_SCALE_TCB", 17)) {
            // Comparing with the node's own set rules out the target's set and the null pointer in
            // one test, so the dereference below needs no check of its own.
            if (current == &node.mAnim) {
                ParseScalingTrack(*current);
            } else {
                ASEImporter::LogError("Ignoring scaling channel in target animation");
                SkipSection();
            }
            return true;
        }
        if (Keyword("CONTROL_ROT_TRACK", 17) || Keyword("CONTROL_ROT_BEZIER", 18) || Keyword("CONTROL_ROT_TCB", 15)) {
            if (current == &node.mAnim) {
                ParseRotationTrack(*current);
            } else {
                ASEImporter::LogError("Ignoring rotation channel in target animation");
                SkipSection();
            }
            return true;
        }
        return false;
    });
}

namespace {

// Key keywords of one vector track, with the kind each sets.
struct KeyKeyword {
    const char* name;
    // Must equal the length of the name, as it is passed to Keyword along with it:
    // CONTROL_POS_SAMPLE has 18 characters.
    unsigned int len;
    Animation::KeyType kind;
};

} // namespace

// Appends keys in file order, without sorting them or removing repeated frames. Each of the three
// key keywords is accepted whatever controller opened the block. The track has one type field, so
// the last key read decides it.
void Parser::ParsePositionTrack(Animation& anim) {
    static const KeyKeyword keys[3] = {{"CONTROL_POS_SAMPLE", 18, Animation::KeyType_Track},
                                       {"CONTROL_BEZIER_POS_KEY", 22, Animation::KeyType_Bezier},
                                       {"CONTROL_TCB_POS_KEY", 19, Animation::KeyType_TCB}};
    ScanBlock(3, "*CONTROL_POS_TRACK", [&]() {
        for (const KeyKeyword& k : keys) {
            if (!Keyword(k.name, k.len)) continue;
            anim.mPositionType = k.kind;
            uint32_t frame = 0;
            float v[3];
            // Takes the frame number and three coordinates. Whatever else a Bezier or TCB key line
            // holds is not stored.
            ParseLV4MeshFloatTriple(v, frame);
            anim.mPositionKeys.emplace_back(static_cast<double>(frame), vxVector3D(v[0], v[1], v[2]));
            return true;
        }
        return false;
    });
}

// Same procedure as for positions, with the three numbers as scale factors along x, y and z.
// Nothing after them on the line is stored.
void Parser::ParseScalingTrack(Animation& anim) {
    static const KeyKeyword keys[3] = {{"CONTROL_SCALE_SAMPLE", 20, Animation::KeyType_Track},
                                       {"CONTROL_BEZIER_SCALE_KEY", 24, Animation::KeyType_Bezier},
                                       {"CONTROL_TCB_SCALE_KEY", 21, Animation::KeyType_TCB}};
    ScanBlock(3, "*CONTROL_SCALE_TRACK", [&]() {
        for (const KeyKeyword& k : keys) {
            if (!Keyword(k.name, k.len)) continue;
            anim.mScalingType = k.kind;
            uint32_t frame = 0;
            float v[3];
            ParseLV4MeshFloatTriple(v, frame);
            anim.mScalingKeys.emplace_back(static_cast<double>(frame), vxVector3D(v[0], v[1], v[2]));
            return true;
        }
        return false;
    });
}

// Turns each key from an axis and an angle in radians into a quaternion. The rotations are stored
// as the file gives them and are not combined with the preceding key here.
void Parser::ParseRotationTrack(Animation& anim) {
    static const KeyKeyword keys[3] = {{"CONTROL_ROT_SAMPLE", 18, Animation::KeyType_Track},
                                       {"CONTROL_BEZIER_ROT_KEY", 22, Animation::KeyType_Bezier},
                                       {"CONTROL_TCB_ROT_KEY", 19, Animation::KeyType_TCB}};
    ScanBlock(3, "*CONTROL_ROT_TRACK", [&]() {
        for (const KeyKeyword& k : keys) {
            if (!Keyword(k.name, k.len)) continue;
            anim.mRotationType = k.kind;
            uint32_t frame = 0;
            float v[3];
            float angle = 0.f;
            ParseLV4MeshFloatTriple(v, frame);
            ParseLV4MeshFloat(angle);
            vxQuaternion q;
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // A zero axis is no rotation (dividing by its length would give NaN).
            if (length != 0.f) {
                // Dividing by the length makes the axis a unit vector in the same step. For axis
                // (0, 0, 2) and an angle of pi, the length is 2 and s is 0.5, which gives w close
                // to 0 and z = 1.
                const float s = std::sin(angle * 0.5f) / length;
                q = vxQuaternion(std::cos(angle * 0.5f), v[0] * s, v[1] * s, v[2] * s);
            }
            anim.mRotationKeys.emplace_back(static_cast<double>(frame), q);
            return true;
        }
        return false;
    });
}

// Writes straight into the light, so a setting that does not appear in the block keeps its earlier
// value. Hotspot and falloff are stored as read, with no conversion of units here.
void Parser::ParseLightSettings(Light& light) {
    ScanBlock(2, "LIGHT_SETTINGS", [&]() {
        if (Keyword("LIGHT_COLOR", 11)) {
            float v[3];
            ParseLV4MeshFloatTriple(v);
            light.mColor = vxColor3D(v[0], v[1], v[2]);
            return true;
        }
        if (Keyword("LIGHT_INTENS", 12)) {
            ParseLV4MeshFloat(light.mIntensity);
            return true;
        }
        if (Keyword("LIGHT_HOTSPOT", 13)) {
            ParseLV4MeshFloat(light.mHotspot);
            return true;
        }
        if (Keyword("LIGHT_FALLOFF", 13)) {
            ParseLV4MeshFloat(light.mFalloff);
            return true;
        }
        return false;
    });
}

// Works like the light settings: absent values stay as they were, and the field of view is stored
// in the unit of the file.
void Parser::ParseCameraSettings(Camera& camera) {
    ScanBlock(2, "CAMERA_SETTINGS", [&]() {
        if (Keyword("CAMERA_NEAR", 11)) {
            ParseLV4MeshFloat(camera.mNear);
            return true;
        }
        if (Keyword("CAMERA_FAR", 10)) {
            ParseLV4MeshFloat(camera.mFar);
            return true;
        }
        if (Keyword("CAMERA_FOV", 10)) {
            ParseLV4MeshFloat(camera.mFOV);
            return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Soft-skin block: after an opening brace, per mesh an unquoted name, a vertex
// count and per vertex a weight count and that many ("bone" weight) pairs.

void Parser::ParseSoftSkin() {
    // First mesh of each name, and per mesh its bones by name (first of each).
    std::unordered_map<std::string, size_t> meshesByName;
    // Going backwards lets the lowest index win for a shared name: if meshes 0 and 2 are both
    // called "Box", 2 is entered first and then replaced by 0. The indices stay good because no
    // mesh is added while the block is read.
    for (size_t i = mMeshes.size(); i > 0; --i) meshesByName[mMeshes[i - 1].mName] = i - 1;
    std::unordered_map<size_t, std::unordered_map<std::string, int32_t>> bonesByMesh;

    for (;;) {
        const char c = *mFilePtr;
        if (c == '}') {
            ++mFilePtr;
            return;
        }
        if (c == '\0') return;
        if (c == '{') {
            ++mFilePtr;
            continue;
        }

        // The name ends at the first blank or line end, as it has no quotes. If the pointer
        // already stands on such a character, the name is empty and the code at the end of the
        // loop just moves on.
        const char* start = mFilePtr;
        while (!IsSpaceOrNewLine(*mFilePtr)) ++mFilePtr;
        if (mFilePtr != start) {
            const auto found = meshesByName.find(std::string(start, mFilePtr));
            if (found == meshesByName.end()) {
                LogWarning("Encountered unknown mesh in *MESH_SOFTSKINVERTS section");
                // Pass over the mesh's lines, which start with a number.
                for (;;) {
                    SkipSpacesAndLineEnd(&mFilePtr);
                    const char d = *mFilePtr;
                    if (d == '}') {
                        ++mFilePtr;
                        return;
                    }
                    // The first line that starts with neither a digit nor a sign ends the unknown
                    // mesh. It is left unread, so that the main loop can treat it as the next mesh
                    // name or as the end of the text.
                    if (!IsDigit(d) && d != '+' && d != '-') break;
                    SkipLine(mFilePtr, &mFilePtr);
                }
                continue;
            }

            Mesh& mesh = mMeshes[found->second];
            auto inserted = bonesByMesh.emplace(found->second, std::unordered_map<std::string, int32_t>());
            std::unordered_map<std::string, int32_t>& bones = inserted.first->second;
            // The lookup is filled only when a mesh is met for the first time. If its name comes
            // up again, the map already holds its bones, including those added in between.
            if (inserted.second) {
                for (size_t b = mesh.mBones.size(); b > 0; --b) bones[mesh.mBones[b - 1].mName] = int32_t(b - 1);
            }

            SkipSpacesAndLineEnd(&mFilePtr);
            uint32_t numVertices = 0;
            ParseLV4MeshLong(numVertices);
            // Every vertex takes at least a digit and a separator; a count
            // the text cannot hold gets no room reserved.
            if (ClaimCount(numVertices, 2)) mesh.mBoneVertices.reserve(mesh.mBoneVertices.size() + numVertices);

            bool shortList = false;
            for (uint32_t v = 0; v < numVertices; ++v) {
                SkipSpacesAndLineEnd(&mFilePtr);
                const char* before = mFilePtr;
                uint32_t numWeights = 0;
                ParseLV4MeshLong(numWeights);
                // An unmoved pointer is the sign that no number was there; the value alone would
                // not do, since 0 is a valid weight count.
                if (mFilePtr == before) {
                    // No weight count: the list is shorter than declared.
                    shortList = true;
                    break;
                }
                // A vertex without weights gets an entry as well, because the position in the list
                // is the only thing that ties an entry to its vertex.
                mesh.mBoneVertices.emplace_back();
                BoneVertex& vertex = mesh.mBoneVertices.back();
                for (uint32_t w = 0; w < numWeights; ++w) {
                    std::string boneName;
                    if (!ParseString(boneName, "*MESH_SOFTSKINVERTS.Bone") && IsLineEnd(*mFilePtr)) {
                        // The line holds fewer pairs than declared.
                        break;
                    }
                    // The size before the append is the index the new bone will get. In a mesh
                    // with 3 bones, an unknown name is mapped to 3 and then added as the fourth;
                    // the next time, emplace finds it and returns 3 again without adding a bone.
                    const auto bone = bones.emplace(boneName, static_cast<int32_t>(mesh.mBones.size()));
                    if (bone.second) mesh.mBones.emplace_back(boneName);
                    float weight = 0.f;
                    ParseLV4MeshFloat(weight);
                    vertex.mBoneWeights.emplace_back(bone.first->second, weight);
                }
            }
            // The pointer already stands on the next mesh name or the closing brace. The step
            // below would swallow its first character.
            if (shortList) continue;
        }
        // Steps over the character that ended the last value, but not over the end of the text,
        // which the main loop still has to see.
        if (*mFilePtr != '\0') ++mFilePtr;
        SkipSpacesAndLineEnd(&mFilePtr);
    }
}

} // namespace ASE
} // namespace Vorlix
