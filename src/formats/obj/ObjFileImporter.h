// Reader of Wavefront OBJ files with their MTL material libraries.
#pragma once

#include "formats/obj/ObjFileData.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/material.h>

#include "common/LogAux.h"

#include <memory>
#include <string>
#include <vector>

struct vxMesh;
struct vxNode;

namespace Vorlix {

class ObjFileImporter : public BaseImporter, public LogFunctions<ObjFileImporter> {
public:
    ObjFileImporter();
    ~ObjFileImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Scene building from the parsed model (ObjFileSceneBuilder.cpp); the
    // model's faces and corners are used up (their pages handed back).
    void CreateDataFromImport(const ObjFile::Model* model, vxScene* scene);
    vxNode* createNodes(const ObjFile::Model* model, const ObjFile::Object* object, vxNode* parent,
                        vxScene* scene, std::vector<std::unique_ptr<vxMesh>>& meshes);
    void createTopology(const ObjFile::Model* model, const ObjFile::Object* object, unsigned int meshIndex,
                        vxMesh* mesh);
    void createVertexArray(const ObjFile::Model* model, const ObjFile::Object* object, unsigned int meshIndex,
                           vxMesh* mesh, size_t numVertices);
    void createMaterials(const ObjFile::Model* model, vxScene* scene);
    void addTextureMappingModeProperty(vxMaterial* material, vxTextureType type, int mode);

    std::vector<char> mBuffer;
};

template <> const std::string LogFunctions<ObjFileImporter>::log_prefix;

} // namespace Vorlix
