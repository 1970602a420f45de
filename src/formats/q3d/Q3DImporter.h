// Reader of Quick3D object and scene files (binary, little-endian ".q3o" and ".q3s").
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/color4.h>
#include <vorlix/types.h>
#include <vorlix/vector3.h>

#include "common/LogAux.h"
#include "common/NoIndex.h"
#include "common/StreamReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

class Q3DImporter : public BaseImporter, public LogFunctions<Q3DImporter> {
public:
    Q3DImporter();
    ~Q3DImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    static constexpr uint32_t kNoIndex = Vorlix::kNoIndex;

    struct Material {
        vxString name;
        vxColor3D ambient{0.f, 0.f, 0.f};
        vxColor3D diffuse{0.6f, 0.6f, 0.6f};
        vxColor3D specular{0.f, 0.f, 0.f};
        float transparency = 0.f;
        uint32_t textureIndex = kNoIndex;
    };

    // A face's corners are the range [firstCorner, firstCorner + numCorners) of its
    // mesh's vertexIndices and uvIndices.
    struct Face {
        uint32_t firstCorner = 0;
        uint32_t numCorners = 0;
        uint32_t materialIndex = 0;
    };

    struct Mesh {
        std::vector<vxVector3D> vertices;
        std::vector<vxVector3D> normals;   // by vertex index
        std::vector<vxVector3D> uvs;       // z = 0
        std::vector<Face> faces;
        std::vector<uint32_t> vertexIndices;
        std::vector<uint32_t> uvIndices;   // zero until read
        uint32_t commonUVIndex = 0;        // the one UV index of every corner, or kNoIndex
    };

    /** What the chunks of one file hold. */
    struct Model {
        std::vector<Mesh> meshes;
        std::vector<Material> materials;
        uint32_t numMeshes = 0;
        uint32_t numMaterials = 0;
        uint32_t numTextures = 0;
        char versionMajor = 0;
        char versionMinor = 0;
        bool hasScene = false;
        vxColor3D sceneColor{0.6f, 0.6f, 0.6f};
    };

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    // Chunks (Q3DParser.cpp); textures, camera and light go into the scene at once.
    static void ReadMeshes(LittleEndianStreamReader& reader, Model& model);
    static void ReadMaterials(LittleEndianStreamReader& reader, Model& model);
    static void ReadTextures(LittleEndianStreamReader& reader, const Model& model, vxScene* scene);
    static void ReadScene(LittleEndianStreamReader& reader, Model& model, vxScene* scene);

    // Conversion (Q3DSceneBuilder.cpp).
    static void BuildScene(Model& model, vxScene* scene);
};

template <> const std::string LogFunctions<Q3DImporter>::log_prefix;

} // namespace Vorlix
