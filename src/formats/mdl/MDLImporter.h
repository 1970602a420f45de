// Reader of the MDL family: Quake 1 (IDPO), 3D GameStudio MDL2 to MDL5 and
// MDL7; Source-engine models are recognised and refused.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/texture.h>

#include "common/LogAux.h"
#include "formats/mdl/MDL7Data.h"
#include "formats/mdl/MDLFileData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class MDLImporter : public BaseImporter, public LogFunctions<MDLImporter> {
public:
    MDLImporter();
    ~MDLImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

    // Bounds and little-endian values of the file buffer. Offsets count from the
    // start of the file; every read checks that its bytes lie inside the file.
    /** Throws the size error when `end` lies beyond the end of the file. */
    void SizeCheck(uint64_t end) const;
    uint8_t ReadU8(uint64_t offset) const;
    int8_t ReadI8(uint64_t offset) const { return static_cast<int8_t>(ReadU8(offset)); }
    uint16_t ReadU16(uint64_t offset) const;
    int16_t ReadI16(uint64_t offset) const { return static_cast<int16_t>(ReadU16(offset)); }
    uint32_t ReadU32(uint64_t offset) const;
    int32_t ReadI32(uint64_t offset) const { return static_cast<int32_t>(ReadU32(offset)); }
    float ReadF32(uint64_t offset) const;
    vxVector3D ReadVector(uint64_t offset) const;

    /** Reads the file into mFileData and mFileSize; the buffer lives until ReleaseFile. */
    void LoadFile(IOStream* stream);
    void ReleaseFile();

    // Quake 1 and MDL2 (MDLImporter.cpp).
    MDL::Header ReadHeader_Quake1() const;
    void ValidateHeader_Quake1(const MDL::Header& header);
    void InternReadFile_Quake1();
    void SetupMaterialProperties_3DGS_MDL5_Quake1(const MDL::Header& header);
    [[noreturn]] void InternReadFile_Studio(uint32_t magic);

    // MDL3, MDL4 and MDL5 (MDLGameStudio.cpp).
    void InternReadFile_3DGS_MDL345();
    void ImportUVCoordinate_3DGS_MDL345(vxVector3D& out, const MDL::Header& header, uint64_t coords,
                                        uint32_t index);
    void CalculateUVCoordinates_MDL5(const MDL::Header& header);

    // MDL7 structure and geometry (MDLImporterMDL7.cpp).
    void InternReadFile_3DGS_MDL7();
    void ReadHeader_MDL7();
    void ValidateHeader_3DGS_MDL7(const MDL::Header_MDL7& header);
    void ReadFaces_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, MDL::IntGroupData_MDL7& data,
                             const MDL::IntSharedData_MDL7& shared);
    void SortByMaterials_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, MDL::IntGroupData_MDL7& data,
                                   MDL::IntSplitGroupData_MDL7& split);
    void GenerateOutputMeshes_3DGS_MDL7(MDL::IntGroupData_MDL7& data, MDL::IntSplitGroupData_MDL7& split);

    // MDL7 bones and animation (MDL7Bones.cpp).
    void LoadBones_3DGS_MDL7(MDL::IntSharedData_MDL7& shared);
    void CalcAbsBoneMatrices_3DGS_MDL7(MDL::IntSharedData_MDL7& shared);
    bool ProcessFrames_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, MDL::IntGroupData_MDL7& data,
                                 MDL::IntSharedData_MDL7& shared, uint64_t frames, uint64_t* next);
    void ParseBoneTrafoKeys_3DGS_MDL7(const MDL::IntGroupInfo_MDL7& info, const MDL::IntFrameInfo_MDL7& frame,
                                      MDL::IntSharedData_MDL7& shared);
    void AddAnimationBoneTrafoKey_3DGS_MDL7(uint32_t frameIndex, uint64_t transform, MDL::IntSharedData_MDL7& shared);
    void AddBoneWeights_3DGS_MDL7(const MDL::IntGroupData_MDL7& data, const std::vector<uint32_t>& corners,
                                  const MDL::IntSharedData_MDL7& shared, vxMesh* mesh);
    void AddBonesToNodeGraph_3DGS_MDL7(const MDL::IntSharedData_MDL7& shared, vxNode* node);
    void BuildOutputAnims_3DGS_MDL7(const MDL::IntSharedData_MDL7& shared);

    // Palettes and skins (MDLImporterMaterials.cpp).
    /** The palette file of mPalettePath when it holds 768 bytes, else the built-in one. */
    const uint8_t* SearchPalette(std::vector<uint8_t>& storage);
    static vxColor4D ReplaceTextureWithColor(const vxTexture* texture);
    /** The properties of the grey material used when a model has no skin. */
    static void SetDefaultMaterial(vxMaterial* material);
    /** Decodes (or, with `decode` false, only measures) texels of `type` into the texture's
     *  width × height; returns the bytes the texels occupy, or false for a type it does not know. */
    bool ParseTextureColorData(uint64_t data, uint32_t type, uint64_t* size, vxTexture* texture, bool decode);
    void CreateTextureARGB8_3DGS_MDL3(uint64_t data, const MDL::Header& header);
    uint64_t CreateTexture_3DGS_MDL4(uint64_t data, uint32_t type, bool decode, const MDL::Header& header);
    uint64_t CreateTexture_3DGS_MDL5(uint64_t data, uint32_t type, bool decode);
    /** One MDL7 skin record with its lump; appends its material. Returns the offset after it. */
    uint64_t ParseSkinLump_3DGS_MDL7(uint64_t record, std::vector<vxMaterial*>& materials);
    /** One MDL7 skin lump read into `material`. Returns the offset after it. */
    uint64_t ParseSkinLump_3DGS_MDL7(uint64_t data, vxMaterial* material, uint32_t type, uint32_t width,
                                     uint32_t height);
    /** The offset after one MDL7 skin lump, nothing built. */
    uint64_t SkipSkinLump_3DGS_MDL7(uint64_t data, uint32_t type, uint32_t width, uint32_t height);
    void CopyMaterials_3DGS_MDL7(MDL::IntSharedData_MDL7& shared);
    void HandleMaterialReferences_3DGS_MDL7();
    static void JoinSkins_3DGS_MDL7(const vxMaterial* first, const vxMaterial* second, vxMaterial* out);
    /** Appends the texture to the scene, which owns it afterwards. */
    void AddTextureToScene(std::unique_ptr<vxTexture> texture);
    /** The offset after the NUL-terminated text at `offset`, and the text. */
    uint64_t ReadTerminatedString(uint64_t offset, std::string& text) const;
    [[noreturn]] void ThrowUnknownSkinType(uint32_t type) const;

    uint32_t mConfigKeyframe;
    std::string mPalettePath;
    const uint8_t* mFileData;
    uint32_t mGameStudioVersion;
    IOSystem* mIOSystem;
    vxScene* mScene;
    uint32_t mFileSize;

private:
    std::vector<uint8_t> mBuffer;
    MDL::Header_MDL7 mHeader7;
    /** Slots of the scene's texture list, which AddTextureToScene fills. */
    unsigned int mTextureRoom = 0;
};

template <> const std::string LogFunctions<MDLImporter>::log_prefix;

} // namespace Vorlix
