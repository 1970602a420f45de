// Reader of DirectX X files (text, binary and compressed): parses the file
// into the X model and converts that into a scene.
#pragma once

#include "formats/x/XFileHelper.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/scene.h>

#include <memory>
#include <string>
#include <vector>

#include "common/LogAux.h"

namespace Vorlix {

class XFileImporter : public BaseImporter, public LogFunctions<XFileImporter> {
public:
    XFileImporter();
    ~XFileImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

    void CreateDataRepresentationFromImport(vxScene* scene, XFile::Scene* data);
    /** Builds the node tree below `node`; without a parent the result becomes the scene's root. */
    vxNode* CreateNodes(vxScene* scene, vxNode* parent, const XFile::Node* node);
    /** Converts the meshes, split by material, and appends them to the node's meshes. */
    void CreateMeshes(vxScene* scene, vxNode* node, const std::vector<std::unique_ptr<XFile::Mesh>>& meshes);
    /** Adds the materials that are not references and resolves the references by name. */
    void ConvertMaterials(vxScene* scene, std::vector<XFile::Material>& materials);
    void CreateAnimations(vxScene* scene, const XFile::Scene* data);

private:
    void CreateChildNodes(vxScene* scene, vxNode* target, const XFile::Node* node);
};

template <>
const std::string LogFunctions<XFileImporter>::log_prefix;

} // namespace Vorlix
