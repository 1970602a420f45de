// Reader of Ogre meshes: binary ".mesh" and XML ".mesh.xml" files, with the
// skeleton they link to and the material scripts beside them.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/material.h>

#include "common/LogAux.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

namespace Ogre {
class Mesh;
class MeshXml;
} // namespace Ogre

class OgreImporter : public BaseImporter, public LogFunctions<OgreImporter> {
public:
    OgreImporter();
    ~OgreImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    /** Reads the materials the submeshes name and gives each submesh its material index. */
    void ReadMaterials(const std::string& file, IOSystem* io, vxScene* scene, Ogre::Mesh* mesh);
    void ReadMaterials(const std::string& file, IOSystem* io, vxScene* scene, Ogre::MeshXml* mesh);
    void AssignMaterials(vxScene* scene, std::vector<vxMaterial*>& materials);
    /** The material `name` from the first script found for it; null when none was found. */
    vxMaterial* ReadMaterial(const std::string& file, IOSystem* io, const std::string& name);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    struct MaterialSearch;
    template <typename MeshT>
    void ReadMaterialsOf(const std::string& file, IOSystem* io, vxScene* scene, MeshT* mesh);
    vxMaterial* ReadMaterial(const std::string& file, IOSystem* io, const std::string& name, MaterialSearch& search);
    /** Each takes the rest of its header line, which may end in the block's "{". */
    bool ReadTechnique(std::string name, std::stringstream& ss, vxMaterial* material);
    bool ReadPass(std::string name, std::stringstream& ss, vxMaterial* material);
    bool ReadTextureUnit(std::string name, std::stringstream& ss, vxMaterial* material);

    std::string materialLibraryFile;
    bool textureTypeFromFileName = false;
    std::map<vxTextureType, unsigned int> textureTypeCounts;
};

template <> const std::string LogFunctions<OgreImporter>::log_prefix;

} // namespace Vorlix
