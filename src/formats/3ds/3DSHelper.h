// Intermediate structures of the 3DS reader: meshes, keyframer nodes and the
// parsed scene, plus the 3DS chunk ids. Materials are in common/D3DSMaterial.h.
#pragma once

#include "common/D3DSMaterial.h"
#include "common/RecordTree.h"
#include "common/SmoothingGroups.h"

#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace D3DS {

namespace Intern {
// Counters of the default names of meshes and nodes built without a name.
inline std::atomic<int> gMeshNameCounter{0};
inline std::atomic<int> gNodeNameCounter{0};
} // namespace Intern

/** Default names of one import: "UNNAMED_<n>", counted per type from 0. */
struct DefaultNames {
    int mMaterials = 0;
    int mMeshes = 0;
    int mNodes = 0;

    std::string NextMaterial() { return Intern::UnnamedText(mMaterials++); }
    std::string NextMesh() { return Intern::UnnamedText(mMeshes++); }
    std::string NextNode() { return Intern::UnnamedText(mNodes++); }
};

/** Chunk header and chunk ids of the 3DS format. */
class Discreet3DS {
public:
    struct Chunk {
        uint16_t mId = 0;
        /** Header plus payload in bytes. */
        uint32_t mSize = 0;
    };

    enum {
        // Top level
        CHUNK_MAIN = 0x4D4D,
        CHUNK_PRJ = 0xC23D,

        // Main content
        CHUNK_VERSION = 0x0002,
        CHUNK_OBJMESH = 0x3D3D,
        CHUNK_KEYFRAMER = 0xB000,

        // Colour and percentage sub-chunks
        CHUNK_RGBF = 0x0010,
        CHUNK_RGBB = 0x0011,
        CHUNK_LINRGBB = 0x0012,
        CHUNK_LINRGBF = 0x0013,
        CHUNK_PERCENTW = 0x0030,
        CHUNK_PERCENTF = 0x0031,

        // Editor content
        CHUNK_MASTER_SCALE = 0x0100,
        CHUNK_BIT_MAP = 0x1100,
        CHUNK_BIT_MAP_EXISTS = 0x1101,
        CHUNK_AMBCOLOR = 0x2100,
        CHUNK_OBJBLOCK = 0x4000,
        CHUNK_MAT_MATERIAL = 0xAFFF,

        // Object content
        CHUNK_TRIMESH = 0x4100,
        CHUNK_LIGHT = 0x4600,
        CHUNK_CAMERA = 0x4700,

        // Mesh content
        CHUNK_VERTLIST = 0x4110,
        CHUNK_FACELIST = 0x4120,
        CHUNK_FACEMAT = 0x4130,
        CHUNK_MAPLIST = 0x4140,
        CHUNK_SMOOLIST = 0x4150,
        CHUNK_TRMATRIX = 0x4160,

        // Light and camera content
        CHUNK_DL_SPOTLIGHT = 0x4610,
        CHUNK_DL_ATTENUATE = 0x4625,
        CHUNK_DL_MULTIPLIER = 0x465B,
        CHUNK_CAM_RANGES = 0x4720,

        // Material content
        CHUNK_MAT_MATNAME = 0xA000,
        CHUNK_MAT_AMBIENT = 0xA010,
        CHUNK_MAT_DIFFUSE = 0xA020,
        CHUNK_MAT_SPECULAR = 0xA030,
        CHUNK_MAT_SHININESS = 0xA040,
        CHUNK_MAT_SHININESS_PERCENT = 0xA041,
        CHUNK_MAT_TRANSPARENCY = 0xA050,
        CHUNK_MAT_SELF_ILLUM = 0xA080,
        CHUNK_MAT_TWO_SIDE = 0xA081,
        CHUNK_MAT_SELF_ILPCT = 0xA084,
        CHUNK_MAT_SHADING = 0xA100,
        CHUNK_MAT_TEXTURE = 0xA200,
        CHUNK_MAT_SPECMAP = 0xA204,
        CHUNK_MAT_OPACMAP = 0xA210,
        CHUNK_MAT_REFLMAP = 0xA220,
        CHUNK_MAT_BUMPMAP = 0xA230,
        CHUNK_MAT_SHINMAP = 0xA33C,
        CHUNK_MAT_SELFIMAP = 0xA33D,

        // Texture content
        CHUNK_MAT_MAP_FILE = 0xA300,
        CHUNK_MAT_MAP_TILING = 0xA351,
        CHUNK_MAT_MAP_USCALE = 0xA354,
        CHUNK_MAT_MAP_VSCALE = 0xA356,
        CHUNK_MAT_MAP_UOFFSET = 0xA358,
        CHUNK_MAT_MAP_VOFFSET = 0xA35A,
        CHUNK_MAT_MAP_ANG = 0xA35C,

        // Keyframer content
        CHUNK_TRACKINFO = 0xB002,
        CHUNK_TRACKCAMERA = 0xB003,
        CHUNK_TRACKCAMTGT = 0xB004,
        CHUNK_TRACKLIGHT = 0xB005,
        CHUNK_TRACKLIGTGT = 0xB006,
        CHUNK_TRACKSPOTL = 0xB007,

        // Node content
        CHUNK_TRACKOBJNAME = 0xB010,
        CHUNK_TRACKDUMMYOBJNAME = 0xB011,
        CHUNK_TRACKPIVOT = 0xB013,
        CHUNK_TRACKPOS = 0xB020,
        CHUNK_TRACKROTATE = 0xB021,
        CHUNK_TRACKSCALE = 0xB022,
        CHUNK_TRACKFOV = 0xB023,
        CHUNK_TRACKROLL = 0xB024,
    };
};

/** A 3DS face: always a triangle. */
struct Face : public SmoothingGroupFace {};

/** Face material entry of a face that no group assigned. */
static const uint32_t NoMaterial = 0xcdcdcdcd;

struct Mesh : public MeshWithSmoothingGroups<Face> {
    Mesh() : Mesh(Intern::NextUnnamed(Intern::gMeshNameCounter)) {}
    explicit Mesh(std::string name) : mName(std::move(name)) {}

    /** Name of the object that holds the mesh. */
    std::string mName;
    /** One per position, z always 0; empty when the file gives none. */
    std::vector<vxVector3D> mTexCoords;
    /** One per face into Scene::mMaterials; NoMaterial when unassigned. */
    std::vector<uint32_t> mFaceMaterials;
    /** Local coordinate system: columns are the X, Y, Z axes and the origin. */
    vxMatrix4x4 mMeshMatrix;
};

/** Key of a float track. */
struct vxFloatKey {
    vxFloatKey() : mTime(0.0), mValue(0.f) {}
    vxFloatKey(double time, float value) : mTime(time), mValue(value) {}

    bool operator<(const vxFloatKey& o) const { return mTime < o.mTime; }

    /** Frame number as read. */
    double mTime;
    float mValue;
};

/** A node of the keyframer hierarchy; owns its children. */
struct Node {
    Node() : Node(Intern::NextUnnamed(Intern::gNodeNameCounter)) {}
    explicit Node(std::string name)
        : mParent(nullptr), mName(std::move(name)), mInstanceNumber(1),
          mHierarchyLevel(0), mPivot(), mInstanceCount(1) {
        mRotationKeys.reserve(20);
        mPositionKeys.reserve(20);
        mScalingKeys.reserve(20);
    }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    ~Node() { DeleteRecordsBelow(this, &Node::mChildren, &Node::mParent); }

    /** Appends a child and takes ownership of it, also when the list cannot grow. */
    void push_back(Node* child) {
        std::unique_ptr<Node> owned(child);
        mChildren.push_back(child);
        owned.release();
        child->mParent = this;
    }

    Node* mParent;
    std::vector<Node*> mChildren;
    std::string mName;
    /** 1-based number among the nodes of the same name. */
    int32_t mInstanceNumber;
    /** Hierarchy value from the file plus one; -1 for the root. */
    int16_t mHierarchyLevel;
    std::vector<vxQuatKey> mRotationKeys;
    std::vector<vxVectorKey> mPositionKeys;
    std::vector<vxVectorKey> mScalingKeys;
    /** Position track of a camera's or spot light's target. */
    std::vector<vxVectorKey> mTargetPositionKeys;
    /** Camera roll, degrees. */
    std::vector<vxFloatKey> mRollKeys;
    vxVector3D mPivot;
    /** Nodes carrying this name; kept up to date on the first of them only. */
    int32_t mInstanceCount;
};

/** A whole parsed file. Owns materials and meshes; the lights and cameras
 *  are handed over to the output scene and never freed here. */
struct Scene {
    std::vector<Material> mMaterials;
    std::vector<Mesh> mMeshes;
    std::vector<vxCamera*> mCameras;
    std::vector<vxLight*> mLights;
};

} // namespace D3DS
} // namespace Vorlix
