// Reader of Quake III BSP levels inside pk3 archives: faces grouped by their
// texture and lightmap become one mesh each, with the archive's texture
// images and the map's lightmaps embedded.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/scene.h>

#include "formats/q3bsp/Q3BSPFileData.h"

#include <map>
#include <string>
#include <vector>

#include "common/LogAux.h"

namespace Vorlix {

namespace Q3BSP {
class Q3BSPZipArchive;
}

class Q3BSPFileImporter : public BaseImporter, public LogFunctions<Q3BSPFileImporter> {
public:
    Q3BSPFileImporter();
    ~Q3BSPFileImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    using FaceList = std::vector<const Q3BSP::sQ3BSPFace*>;

    void CreateDataFromImport(const Q3BSP::Q3BSPModel& model, vxScene* scene, Q3BSP::Q3BSPZipArchive& archive);
    void createMaterialMap(const Q3BSP::Q3BSPModel& model);
    void CreateNodes(const Q3BSP::Q3BSPModel& model, vxScene* scene, vxNode* root);
    /** The triangle mesh of one face group, or null when it holds no complete triangle. */
    vxMesh* CreateTopology(const Q3BSP::Q3BSPModel& model, unsigned int materialIndex, const FaceList& faces);
    void createMaterials(const Q3BSP::Q3BSPModel& model, vxScene* scene, Q3BSP::Q3BSPZipArchive& archive);
    bool importTextureFromArchive(const Q3BSP::Q3BSPModel& model, Q3BSP::Q3BSPZipArchive& archive,
                                  vxMaterial* material, int textureIndex);
    bool importLightmap(const Q3BSP::Q3BSPModel& model, vxMaterial* material, int lightmapIndex);

    /** Faces by "texture.lightmap" key, keys in byte order. */
    std::map<std::string, FaceList> mFaceGroups;
    std::vector<vxTexture*> mTextureList;
    /** Texture images the materials name whose archive entries are left out, and the first. */
    size_t mLeftOutImages = 0;
    std::string mFirstLeftOut;
};

template <>
const std::string LogFunctions<Q3BSPFileImporter>::log_prefix;

} // namespace Vorlix
