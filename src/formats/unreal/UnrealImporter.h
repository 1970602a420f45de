// Reader of Unreal vertex-animated "3d" models: a data file (_d.3d) of
// triangles, an animation file (_a.3d) of packed vertex frames and an optional
// script (.uc) that names textures and a scale. One frame becomes one mesh and
// one material per (surface type, texture number) pair.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/scene.h>

#include <cstdint>
#include <string>

#include "common/LogAux.h"

namespace Vorlix {

namespace Unreal {

/** Surface types of the data file's triangles. */
enum MeshFlags : int8_t {
    MF_NORMAL_OS = 0,
    MF_NORMAL_TS = 1,
    MF_NORMAL_TRANS_TS = 2,
    MF_NORMAL_MASKED_TS = 3,
    MF_NORMAL_MOD_TS = 4,
    MF_WEAPON_PLACEHOLDER = 8,
};

struct DataTriangle {
    uint16_t mVertex[3] = {0, 0, 0};
    int8_t mType = 0;
    uint8_t mTex[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    uint8_t mTextureIndex = 0;
    uint32_t mMaterial = 0;
};

/** A group of triangles that share one surface type and texture number. */
struct TempMat {
    int32_t mType = 0;
    uint32_t mTextureIndex = 0;
    uint32_t mNumFaces = 0;

    bool operator==(const TempMat& o) const { return mType == o.mType && mTextureIndex == o.mTextureIndex; }
};

/** x, y, z of a packed vertex word: 11, 11 and 10 signed bits from the lowest up. */
void DecompressVertex(uint32_t word, int32_t& x, int32_t& y, int32_t& z);

} // namespace Unreal

class UnrealImporter : public BaseImporter, public LogFunctions<UnrealImporter> {
public:
    UnrealImporter();
    ~UnrealImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    uint32_t mFrameIndex;
    bool mHandleFlags;
};

template <>
const std::string LogFunctions<UnrealImporter>::log_prefix;

} // namespace Vorlix
