// Reader of Nendo models (big-endian ".ndo" files of winged-edge meshes).
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/vector3.h>

#include "common/LogAux.h"
#include "common/StreamReader.h"

#include <cstdint>
#include <string>
#include <vector>

struct vxMesh;

namespace Vorlix {

class NDOImporter : public BaseImporter, public LogFunctions<NDOImporter> {
public:
    NDOImporter();
    ~NDOImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    struct Edge {
        // 0, 1: vertices; 2, 3: faces; 4, 5: next edge around face 2 and face 3; 6, 7: unused
        uint32_t edgeLinks[8] = {};
        uint32_t hardFlag = 0;
        uint8_t edgeColor[8] = {};
    };

    struct Face {
        uint32_t element = 0;
    };

    struct Vertex {
        uint32_t vertexNumber = 0;
        vxVector3D position;
    };

    struct Object {
        std::string objectName;
        std::vector<Edge> edges;
        std::vector<Face> faces;
        std::vector<Vertex> vertices;
    };

    /** Reads every object slot of the file (NDOParser.cpp); empty slots stay empty objects. */
    static std::vector<Object> ReadObjects(BigEndianStreamReader& reader);

    /** The polygons of one object, walked along its edges; null when it yields no vertex (NDOSceneBuilder.cpp). */
    static vxMesh* BuildMesh(const Object& object);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;
};

template <> const std::string LogFunctions<NDOImporter>::log_prefix;

} // namespace Vorlix
