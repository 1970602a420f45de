// Reader of 3D GameStudio height maps (HMP5, HMP7; HMP4 is recognised and
// refused): one terrain mesh of quads with one material.
#pragma once

#include "formats/mdl/MDLImporter.h"

#include <cstdint>
#include <string>

namespace Vorlix {

class HMPImporter : public MDLImporter, public LogFunctions<HMPImporter> {
public:
    using LogFunctions<HMPImporter>::LogWarn;
    using LogFunctions<HMPImporter>::LogError;
    using LogFunctions<HMPImporter>::LogInfo;
    using LogFunctions<HMPImporter>::LogDebug;
    using LogFunctions<HMPImporter>::ThrowException;

    HMPImporter();
    ~HMPImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

    void ValidateHeader_HMP457();
    [[noreturn]] void InternReadFile_HMP4();
    void InternReadFile_HMP5();
    void InternReadFile_HMP7();
    /** The scene's one material, from the first skin or the default; returns the offset after the skins. */
    uint64_t CreateMaterial(uint64_t data);
    uint64_t ReadFirstSkin(uint32_t skinCount, uint64_t data);
    void GenerateTextureCoords(uint32_t columns, uint32_t rows);
    void CreateOutputFaceList(uint32_t columns, uint32_t rows);

private:
    /** Both variants: the grid entry differs only in its normal. */
    void ReadTerrain(bool hmp7);

    float mSpacingX = 0.f;
    float mSpacingY = 0.f;
    float mVerticesPerRow = 0.f;
    int32_t mNumSkins = 0;
    int32_t mNumVertices = 0;
    int32_t mNumFrames = 0;
};

template <> const std::string LogFunctions<HMPImporter>::log_prefix;

} // namespace Vorlix
