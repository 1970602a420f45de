// Reader of Quake II MD2 models: one keyframe of the file as one mesh.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>

#include "common/LogAux.h"
#include "common/StreamReader.h"
#include "formats/md2/MD2FileData.h"

#include <cstdint>
#include <string>

namespace Vorlix {

// Builds a scene from one keyframe of an MD2 file. BuildScene and BuildMaterial take every count
// and offset from header, so it has to be filled and checked before either runs.
class MD2Importer : public BaseImporter, public LogFunctions<MD2Importer> {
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

    // Counts from 0; BuildScene multiplies it by header.frameSize to find the frame's bytes.
    uint32_t configFrameID;
    MD2::Header header;
    uint32_t fileSize;
};

// Declared here so that files including this header don't instantiate the template's general
// definition.
template <> const std::string LogFunctions<MD2Importer>::log_prefix;

} // namespace Vorlix
