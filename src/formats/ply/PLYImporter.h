// Reader of Stanford PLY files (ASCII and binary): builds the scene from a PLY::DOM.
#pragma once

#include "common/LogAux.h"
#include "common/NoIndex.h"
#include "formats/ply/PlyParser.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/types.h>

#include <cstdint>
#include <vector>

namespace Vorlix {

namespace PLY {

/** The faces of one import, flat: face k holds mSizes[k] indices, taken in
 *  order from mIndices. mMaterials holds one material index per face; when it
 *  is empty every face has mUniformMaterial. */
struct FaceList {
    static constexpr uint32_t kNoMaterial = kNoIndex;

    std::vector<uint32_t> mIndices;
    std::vector<uint32_t> mSizes;
    std::vector<uint32_t> mMaterials;
    uint32_t mUniformMaterial = kNoMaterial;

    size_t NumFaces() const { return mSizes.size(); }
    uint32_t MaterialOf(size_t face) const { return mMaterials.empty() ? mUniformMaterial : mMaterials[face]; }
};

} // namespace PLY

class PLYImporter : public BaseImporter, public LogFunctions<PLYImporter> {
public:
    PLYImporter();
    ~PLYImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSig) const override;
    const vxImporterDesc* GetInfo() const override;

    /** A colour channel value scaled to [0, 1] by its data type. */
    static float NormalizeColorValue(PLY::PropertyInstance::ValueUnion value, PLY::EDataType type);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    void LoadVertices(std::vector<vxVector3D>* out, bool normals);
    void LoadVertexColor(std::vector<vxColor4D>* out);
    void LoadTextureCoordinates(std::vector<vxVector2D>* out);
    /** Faces with an index not below numVertices, and faces without indices,
     *  are left out with a warning. False when the file has no faces at all. */
    bool LoadFaces(PLY::FaceList* out, size_t numVertices);
    /** Builds the document from the text after the format line; throws with
     *  the parser's reason and the line or byte it blames. */
    void ParseDocument(const char* body, const char* end, bool binary, bool bigEndian, PLY::DOM* dom);
    void LoadMaterial(std::vector<vxMaterial*>* out);
    void ReplaceDefaultMaterial(PLY::FaceList* faces, std::vector<vxMaterial*>* materials);
    void ConvertMeshes(const PLY::FaceList& faces, const std::vector<vxVector3D>& positions,
                       const std::vector<vxVector3D>& normals, const std::vector<vxColor4D>& colors,
                       const std::vector<vxVector2D>& uvs, size_t numMaterials, std::vector<vxMesh*>* out);

    const char* mBuffer = nullptr;
    PLY::DOM* mDOM = nullptr;
};

template <> const std::string LogFunctions<PLYImporter>::log_prefix;

} // namespace Vorlix
