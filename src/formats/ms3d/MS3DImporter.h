// Reader of Milkshape 3D models (binary, little-endian ".ms3d" files).
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/color4.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include "common/InputLimits.h"
#include "common/LogAux.h"
#include "common/StreamReader.h"

#include <cstdint>
#include <string>
#include <vector>

struct vxNode;

namespace Vorlix {

class MS3DImporter : public BaseImporter, public LogFunctions<MS3DImporter> {
public:
    MS3DImporter();
    ~MS3DImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    // Records of one file, discarded at the end of the import.
    struct TempVertex {
        vxVector3D pos;
        int32_t bone_id[4] = {-1, -1, -1, -1};
        int32_t ref_cnt = 0;
        float weights[4] = {1.f, 0.f, 0.f, 0.f};
    };

    struct TempTriangle {
        uint32_t indices[3] = {0, 0, 0};
        vxVector3D normals[3];
        vxVector2D uv[3];
        int32_t sg = 0;
        int32_t group = 0;
    };

    struct TempGroup {
        char name[33] = {};
        std::vector<uint32_t> triangles;
        uint32_t mat = 0xffffffffu;
        std::string comment;
    };

    struct TempMaterial {
        char name[33] = {};
        char texture[129] = {};
        char alphamap[129] = {};
        vxColor4D diffuse, ambient, specular, emissive;
        float shininess = 0.f;
        float transparency = 0.f;
        std::string comment;
    };

    struct TempKeyFrame {
        float time = 0.f;
        vxVector3D value;
    };

    struct TempJoint {
        char name[33] = {};
        char parentName[33] = {};
        vxVector3D rotation, position;
        std::vector<TempKeyFrame> rotFrames;
        std::vector<TempKeyFrame> posFrames;
        std::string comment;
    };

    // Deepest joint chain accepted below the joint root.
    static constexpr unsigned int kMaxJointDepth = Limits::kMaxJointDepth;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // One file's records (MS3DParser.cpp).
    struct Model {
        std::vector<TempVertex> vertices;
        std::vector<TempTriangle> triangles;
        std::vector<TempGroup> groups;
        std::vector<TempMaterial> materials;
        std::vector<TempJoint> joints;
        float animfps = 0.f;
        bool needDefaultMaterial = false;
        uint64_t fileBytes = 0;
    };

    void ReadModel(LittleEndianStreamReader& stream, const std::string& file, Model& model);
    void ReadTrailer(LittleEndianStreamReader& stream, Model& model);

    template <typename T>
    void ReadComments(LittleEndianStreamReader& stream, std::vector<T>& records);

    // Scene building (MS3DSceneBuilder.cpp).
    void BuildMaterials(Model& model);
    /** Numbers each joint that repeats an earlier joint's name, so that its
     *  node, bones and channel share a name no other joint has. */
    static void NumberRepeatedJointNames(Model& model);
    void BuildMeshes(const Model& model);
    void BuildSkeleton(const Model& model);
    void BuildAnimation(const Model& model);

    struct JointTree;
    void CollectChildJoints(const std::vector<TempJoint>& joints, vxNode* node);
    void CollectChildJoints(JointTree& tree, vxNode* node, const vxMatrix4x4& absTrafo, unsigned int depth);

    vxScene* mScene;  // scene of the current import, not owned
};

template <> const std::string LogFunctions<MS3DImporter>::log_prefix;

} // namespace Vorlix
