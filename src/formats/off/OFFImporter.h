// Reader of OFF polygon meshes (text): vertex positions, then polygons indexing them.
#pragma once

#include <vorlix/BaseImporter.h>

#include "common/LogAux.h"

#include <string>

namespace Vorlix {

class OFFImporter : public BaseImporter, public LogFunctions<OFFImporter> {
public:
    OFFImporter();
    ~OFFImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;
};

template <> const std::string LogFunctions<OFFImporter>::log_prefix;

} // namespace Vorlix
