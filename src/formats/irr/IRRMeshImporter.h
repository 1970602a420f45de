// Reader of Irrlicht static meshes (.irrmesh): mesh buffers, each with one
// material, vertex lines and an index list. Every buffer becomes one triangle
// mesh with unshared vertices under the root node "<IRRMesh>".
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/LogAux.h"
#include "formats/irr/IrrlichtBase.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

class IRRMeshImporter : public BaseImporter, public IrrlichtBase, public LogFunctions<IRRMeshImporter> {
public:
    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    enum class Layout { Standard, TwoTexCoords, Tangents };
    enum class TextMeaning { None, Vertices, Indices };

    /** What one file builds while it is read. */
    struct State {
        std::vector<std::unique_ptr<vxMesh>> meshes;
        std::vector<std::unique_ptr<vxMaterial>> materials;

        std::unique_ptr<vxMaterial> material;
        unsigned int materialFlags = 0;
        std::unique_ptr<vxMesh> mesh;

        std::vector<vxVector3D> positions, normals, tangents, bitangents;
        std::vector<vxColor4D> colors;
        std::vector<vxVector3D> uv1, uv2;

        TextMeaning next = TextMeaning::None;
        Layout layout = Layout::Standard;
        bool colorsDiffer = false;
        // Bytes of the document, the bound of every count it gives.
        size_t documentSize = 0;
        // The index count the current <indices> element claims.
        unsigned int claimedIndices = 0;
    };

    void StartVertices(State& s);
    void StartIndices(State& s);
    void ReadVertexLines(State& s, const char* text);
    /** One vertex line; returns the start of the next one. */
    const char* ReadVertexLine(State& s, const char* c);
    /** Sizes the current mesh for the indices of the text, at most the count claimed. */
    void AllocateCorners(State& s, const char* text);
    void ReadIndices(State& s, const char* text);
    void FinishBuffer(State& s);
};

template <>
const std::string LogFunctions<IRRMeshImporter>::log_prefix;

} // namespace Vorlix
