// Reader of NFF scene files: the classic text format (polygons, patches,
// generated shapes, lights, a viewpoint) and the Sense8 dialect (objects with
// vertex and polygon lists and ".mat" material libraries).
#pragma once

#include "common/GeometryBudget.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/material.h>
#include <vorlix/types.h>

#include "common/InputLimits.h"
#include "common/LogAux.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

class NFFLineReader;

class NFFImporter : public BaseImporter, public LogFunctions<NFFImporter> {
public:
    NFFImporter();
    ~NFFImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    /** Surface of polygons and shapes. */
    struct ShadingInfo {
        vxColor3D mColor{0.6f, 0.6f, 0.6f};
        vxColor3D mDiffuse{1.f, 1.f, 1.f};
        vxColor3D mSpecular{1.f, 1.f, 1.f};
        vxColor3D mAmbient{0.f, 0.f, 0.f};
        vxColor3D mEmissive{0.f, 0.f, 0.f};
        float mRefractionIndex = 1.f;
        std::string mTexturePath;
        bool mTwoSided = false;
        bool mShaded = true;
        float mOpacity = 1.f;
        float mShininess = 0.f;
        std::string mName;
        vxTextureMapping mMapping = vxTextureMapping_UV;

        /** Colours, refraction index, texture and the two flags; emissive,
         *  opacity, shininess, name and mapping take no part. */
        bool operator==(const ShadingInfo& o) const;
        bool operator!=(const ShadingInfo& o) const { return !(*this == o); }
    };

    /** Hash consistent with ShadingInfo::operator== (0 and -0 hash alike). */
    struct ShadingInfoHash {
        size_t operator()(const ShadingInfo& s) const;
    };

    enum PatchType { PatchType_Plain = 0, PatchType_WithNormals = 1, PatchType_WithTexCoords = 2 };

    /** One mesh under construction; corners are stored unindexed, face after face. */
    struct MeshInfo {
        explicit MeshInfo(PatchType type, bool locked = false) : mPatchType(type), mLocked(locked) { mName[0] = '\0'; }

        ShadingInfo mShader;
        PatchType mPatchType;
        bool mLocked;
        vxVector3D mCenter{0.f, 0.f, 0.f};
        vxVector3D mRadius{1.f, 1.f, 1.f};
        vxVector3D mDirection{0.f, 1.f, 0.f};
        char mName[128];
        std::vector<vxVector3D> mVertices;
        std::vector<vxVector3D> mNormals;
        std::vector<vxVector3D> mTexCoords;
        std::vector<uint32_t> mFaceSizes;
        std::vector<vxColor4D> mColors;
        uint32_t mMaterialIndex = 0;

        /** Copies the name, cut to 127 characters. */
        void SetName(const std::string& name);
    };

    struct Light {
        vxVector3D mPosition{0.f, 0.f, 0.f};
        float mIntensity = 1.f;
        vxColor3D mColor{1.f, 1.f, 1.f};
    };

    /** Appends the entries of the ".mat" library at path; problems go to the log. */
    static void LoadNFF2MaterialTable(std::vector<ShadingInfo>& library, const std::string& path, IOSystem* io);

    /** Highest "tess" level used; 20 * 4^7 triangles per sphere. */
    static constexpr unsigned int kMaxTessellation = Limits::kMaxTessellation;
    /** Most entries LoadNFF2MaterialTable lets a library reach. */
    static constexpr size_t kMaxLibraryEntries = Limits::kMaxLibraryEntries;

    struct ImportState;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Classic grammar (NFFParser.cpp).
    static void ReadClassic(NFFLineReader& reader, ImportState& state);
    /** Builds the pending shapes at the finest tessellation the state's budget affords. */
    static void GenerateShapes(ImportState& state);
    // Sense8 grammar (NFFSense8Parser.cpp).
    static void ReadSense8(NFFLineReader& reader, const std::string& file, IOSystem* io, ImportState& state);
    // Scene building (NFFSceneBuilder.cpp).
    static void BuildScene(ImportState& state, vxScene* scene);
    /** The properties the material of a surface gets. */
    static unsigned int MaterialProperties(const ShadingInfo& surface);

    uint64_t mCornersPerByte = GeometryBudget::kDefaultCornersPerByte;
};

template <> const std::string LogFunctions<NFFImporter>::log_prefix;

} // namespace Vorlix
