// Reader of Terragen height-map terrains (binary, little-endian ".ter" files).
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>

#include "common/LogAux.h"

#include <cstdint>
#include <string>

struct vxMesh;

namespace Vorlix {

class TerragenImporter : public BaseImporter, public LogFunctions<TerragenImporter> {
public:
    TerragenImporter();
    ~TerragenImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    /** The height samples of one ALTW chunk, row by row, as stored in the file. */
    struct HeightField {
        const int8_t* samples = nullptr; // x * y little-endian 16-bit values, not owned
        uint32_t x = 0;
        uint32_t y = 0;
        float scale = 1.f;
        float base = 0.f;
    };

    /** One quad per grid cell with four vertices of its own (TerragenMesh.cpp). */
    static vxMesh* BuildTerrainMesh(const HeightField& field, bool makeUVs);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    bool mMakeUVs;
};

template <> const std::string LogFunctions<TerragenImporter>::log_prefix;

} // namespace Vorlix
