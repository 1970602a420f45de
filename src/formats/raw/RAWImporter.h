// Reader of RAW triangle lists: one triangle per line (nine numbers, or twelve
// with a colour first) with an optional texture name, and group name lines.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/color4.h>
#include <vorlix/vector3.h>

#include "common/LogAux.h"

#include <string>
#include <vector>

namespace Vorlix {

class RAWImporter : public BaseImporter, public LogFunctions<RAWImporter> {
public:
    RAWImporter();
    ~RAWImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

    // The triangles of one group with one texture name.
    struct MeshInformation {
        explicit MeshInformation(const std::string& name) : mName(name) {}

        std::string mName;                 // texture name, "%default%" or empty
        std::vector<vxVector3D> mVertices; // three per triangle
        std::vector<vxColor4D> mColors;    // empty, or one per vertex
    };

    struct GroupInformation {
        explicit GroupInformation(const std::string& name) : mName(name) {}

        std::string mName;
        std::vector<MeshInformation> mMeshes; // in order of first use
    };

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;
};

template <> const std::string LogFunctions<RAWImporter>::log_prefix;

} // namespace Vorlix
