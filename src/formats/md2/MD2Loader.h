// Reader of Quake II MD2 models: one keyframe of the file as one mesh.
#pragma once

#include <vorlix/BaseImporter.h>

#include "common/StreamReader.h"
#include "formats/md2/MD2FileData.h"

#include <cstdint>
#include <string>

// Configuration keys read by this reader.
#ifndef VX_CONFIG_IMPORT_GLOBAL_KEYFRAME
/** integer: keyframe of animated formats whose own key is -1 (default 0). */
#define VX_CONFIG_IMPORT_GLOBAL_KEYFRAME "IMPORT_GLOBAL_KEYFRAME"
#endif
#ifndef VX_CONFIG_IMPORT_MD2_KEYFRAME
/** integer: keyframe of MD2 models; -1 (default) uses VX_CONFIG_IMPORT_GLOBAL_KEYFRAME. */
#define VX_CONFIG_IMPORT_MD2_KEYFRAME "IMPORT_MD2_KEYFRAME"
#endif

namespace Vorlix {

class MD2Importer : public BaseImporter {
public:
    MD2Importer();
    ~MD2Importer() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    void ReadHeader(LittleEndianStreamReader& reader);
    void ValidateHeader();

    // Scene building (MD2SceneBuilder.cpp).
    void BuildScene(vxScene* scene, LittleEndianStreamReader& reader);
    void BuildMaterial(vxMaterial* material, LittleEndianStreamReader& reader);

    uint32_t configFrameID;
    MD2::Header header;
    uint32_t fileSize;
};

} // namespace Vorlix
