// Reader of AC3D text files: MATERIAL lines and a tree of OBJECT sections
// with vertices, surfaces (polygons and lines), textures, lights and
// subdivision requests. ACParser.cpp reads the text into the model below,
// ACSceneBuilder.cpp turns the model into nodes, meshes and materials.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/LogAux.h"
#include "common/ObjectNames.h"

struct vxMesh;
struct vxNode;

namespace Vorlix {

class GeometryBudget;

class AC3DImporter : public BaseImporter, public LogFunctions<AC3DImporter> {
public:
    AC3DImporter();
    ~AC3DImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    /** One MATERIAL line. */
    struct Material {
        vxColor3D mDiffuse{0.6f, 0.6f, 0.6f};
        vxColor3D mAmbient{0.f, 0.f, 0.f};
        vxColor3D mEmissive{0.f, 0.f, 0.f};
        vxColor3D mSpecular{1.f, 1.f, 1.f};
        float mShininess = 0.f;
        float mTransparency = 0.f;
        std::string mName;
    };

    /** One corner of a surface: a vertex of its object and a texture coordinate. */
    struct Reference {
        uint32_t mVertex = 0;
        vxVector2D mUV;
    };

    /** One surface block. */
    struct Surface {
        enum Kind { Polygon = 0x0, ClosedLine = 0x1, OpenLine = 0x2, KindMask = 0xf };
        /** The flag bit of a surface drawn from both sides (no back-face culling). */
        static constexpr uint32_t kTwoSided = 0x20;

        uint32_t mMaterialIndex = 0;
        /** The SURF value; the low four bits are the kind. */
        uint32_t mFlags = 0;
        std::vector<Reference> mReferences;
    };

    /** One OBJECT section. */
    struct Object {
        enum Kind { World = 0, Poly = 1, Group = 2, Light = 4 };

        Kind mKind = World;
        std::string mName;
        /** Indices of the child sections in the reader's object list. */
        std::vector<size_t> mChildren;
        std::string mTextureName;
        vxVector2D mTextureRepeat{1.f, 1.f};
        vxVector2D mTextureOffset{0.f, 0.f};
        vxMatrix3x3 mRotation;
        vxVector3D mLocation;
        std::vector<vxVector3D> mVertices;
        std::vector<Surface> mSurfaces;
        /** Sum of the counts on all "refs" lines (saturating). */
        uint32_t mReferenceCount = 0;
        uint32_t mSubdivisionLevels = 0;
        /** Crease angle in degrees; read, not used. */
        static constexpr float kDefaultCrease = 61.f;
        float mCrease = kDefaultCrease;
        /** Index of the light a Light section made, else -1. */
        long mLightIndex = -1;
    };

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    typedef std::vector<std::unique_ptr<vxMesh>> MeshList;
    typedef std::vector<std::unique_ptr<vxMaterial>> MaterialList;

    // Line stepping (ACParser.cpp).
    /** Steps to the next line; false at the end of the text or on a blank line. */
    bool GetNextLine();
    /** Gives the current line back: the next GetNextLine yields it again.
     *  Only a line that was stepped to is held. */
    void HoldLine();

    // Grammar (ACParser.cpp).
    void ReadMaterialLine();
    /** Reads the OBJECT section on the held line with everything nested in
     *  it and appends its index to list; nothing when the line is no OBJECT line. */
    void LoadObjectSection(std::vector<size_t>& list);
    /** Starts the object of the held OBJECT line; npos for any other line. */
    size_t StartObject();
    /** The lines of one object up to its "kids" line; returns the child count. */
    uint32_t ReadObjectBody(size_t object);
    void ReadVertices(Object& object);
    void ReadSurfaces(Object& object);
    void ReadReferences(Object& object, Surface& surface);

    // Values (ACParser.cpp).
    void ReadFloats(float* out, unsigned int count);
    std::string ReadString();
    uint32_t ReadUnsigned();
    size_t RemainingBytes() const;

    // Scene building (ACSceneBuilder.cpp).
    /** The meshes of one object and the subdivision levels it asks for. */
    struct SubdivisionRequest {
        size_t firstMesh, count;
        unsigned int levels;
    };
    typedef std::vector<SubdivisionRequest> SubdivisionList;
    /** The objects that ask for subdivision go into requests. */
    vxNode* ConvertObjectTree(size_t root, MeshList& meshes, MaterialList& materials, SubdivisionList& requests);
    vxNode* ConvertObjectSection(Object& object, MeshList& meshes, MaterialList& materials, vxNode* parent,
                                 SubdivisionList& requests);
    void BuildSurfaceMeshes(Object& object, MeshList& meshes, MaterialList& materials,
                            std::vector<unsigned int>& nodeMeshes);
    /** Refines the meshes of the requests at the finest levels budget affords, one cap for all. */
    void SubdivideSurfaces(MeshList& meshes, const SubdivisionList& requests, GeometryBudget& budget);
    void ConvertMaterial(const Object& object, const Material& material, vxMaterial& out) const;

    // Settings.
    bool mSeparateBackFaceCulling;
    bool mEvaluateSubdivision;
    uint64_t mCornersPerByte;

    // State of one import.
    const char* mCursor;
    const char* mEnd;
    /** Start of the line the last step reached, and whether it was a line. */
    const char* mLineStart;
    bool mLineOk;
    /** The line at mLineStart is given back. */
    bool mHeld;
    /** OBJECT sections read, at every depth. */
    size_t mNumObjects;
    std::vector<Material> mMaterials;
    /** Every section of the file; children refer to them by index. */
    std::vector<Object> mObjects;
    std::vector<std::unique_ptr<vxLight>> mLights;
    /** The lights with the nodes they are paired with. */
    std::vector<NamedObject> mLightNodes;
    unsigned int mWorldCounter;
    unsigned int mPolyCounter;
    unsigned int mGroupCounter;
    unsigned int mLightCounter;
};

template <>
const std::string LogFunctions<AC3DImporter>::log_prefix;

} // namespace Vorlix
