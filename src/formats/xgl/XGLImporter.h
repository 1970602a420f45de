// Reader of XGL scenes and of ZGL, their deflate-compressed form: a world of
// nested objects with transforms, meshes of id-numbered points, normals and
// texture coordinates, materials and one directional light.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/light.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "common/ObjectBudget.h"
#include "common/XmlReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vorlix {

class XGLImporter : public BaseImporter, public LogFunctions<XGLImporter> {
public:
    /** Ids are 32-bit; this one means "no id". */
    static constexpr uint32_t kNoId = 0xFFFFFFFFu;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** What one import has read so far; owns the meshes, materials and light until the scene takes them. */
    struct TempScope {
        TempScope() = default;
        TempScope(const TempScope&) = delete;
        TempScope& operator=(const TempScope&) = delete;
        ~TempScope();

        // Positions in meshList and materialList, by the id of the element that made them.
        std::multimap<uint32_t, unsigned int> meshesById;
        std::map<uint32_t, unsigned int> materialsById;
        std::vector<vxMesh*> meshList;
        std::vector<vxMaterial*> materialList;
        vxLight* light = nullptr;
        // The objects, each of which becomes a node: the file's own (compressed) size pays for them.
        ObjectBudget objects{0};
    };

    /** The points, normals and texture coordinates of one mesh element. */
    struct TempMesh {
        std::map<uint32_t, vxVector3D> positionsById;
        std::map<uint32_t, vxVector3D> normalsById;
        std::map<uint32_t, vxVector2D> uvsById;
    };

    /** One face corner. */
    struct TempFace {
        vxVector3D position;
        vxVector3D normal;
        vxVector2D uv;
        bool hasUV = false;
        bool hasNormal = false;
    };

    /** The faces of one mesh element that share material and layout. */
    struct TempMaterialMesh {
        std::vector<vxVector3D> positions;
        std::vector<vxVector3D> normals;
        std::vector<vxVector2D> uvs;
        std::vector<uint32_t> faceSizes;
        uint32_t primitiveTypes = 0;
        uint32_t materialIndex = 0;
    };

    // Walking the elements.
    bool ReadElement();
    bool ReadElementUpToClosing(const char* closing);
    bool SkipToText();
    /** Passes over the current element and everything in it. */
    void SkipElement();
    std::string GetElementName() const;
    uint32_t ReadIDAttr() const;

    // Values from the next text node.
    float ReadFloat();
    uint32_t ReadIndexFromText();
    vxVector2D ReadVec2();
    vxVector3D ReadVec3();
    vxColor3D ReadCol3();
    /** parse(), with a number parser's error turned into one that says where the number stood. */
    template <class Parse>
    static auto ParseNumber(const std::string& place, Parse parse) -> decltype(parse()) {
        try {
            return parse();
        } catch (const std::invalid_argument& e) {
            ThrowException(place, ": ", e.what());
        } catch (const std::overflow_error& e) {
            ThrowException(place, ": ", e.what());
        }
    }
    /** Reads count comma-separated numbers into out; what stays unread is 0. */
    void ReadNumbers(float* out, unsigned int count, const char* what);

    // The document.
    vxNode* ReadWorld(TempScope& scope);
    vxNode* ReadObject(TempScope& scope, bool dispatchCurrentFirst, const char* closing, unsigned int depth);
    /** Books mesh references an object is about to take; past the memory allowance the import fails. */
    void BookMeshReferences(uint64_t count);
    vxMatrix4x4 ReadTrafo();
    void ReadLighting(TempScope& scope);
    vxLight* ReadDirectionalLight();

    // Geometry and materials.
    bool ReadMesh(TempScope& scope);
    void ReadFace(TempScope& scope, const TempMesh& mesh, std::map<uint32_t, TempMaterialMesh>& groups,
                  unsigned int corners);
    void ReadFaceVertex(const TempMesh& mesh, TempFace& out);
    void ReadMaterial(TempScope& scope);
    uint32_t ResolveMaterialRef(TempScope& scope);
    static vxMesh* ToOutputMesh(const TempMaterialMesh& group);

    std::unique_ptr<XmlReader> m_reader;
    vxScene* m_scene = nullptr;
};

template <>
const std::string LogFunctions<XGLImporter>::log_prefix;

} // namespace Vorlix
