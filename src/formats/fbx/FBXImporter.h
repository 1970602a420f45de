// Reader of FBX files, text and binary.
#pragma once

#include "formats/fbx/FBXImportSettings.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/BaseImporter.h>

namespace Vorlix {

// Keeps the settings between SetupProperties and InternReadFile. They stay in force for later
// reads until SetupProperties runs again.
class FBXImporter : public BaseImporter, public LogFunctions<FBXImporter> {
public:
    FBXImporter();
    ~FBXImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSig) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    // A reference into the importer, so it shows the values of the latest SetupProperties call.
    const FBX::ImportSettings& Settings() const { return mSettings; }

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    FBX::ImportSettings mSettings;
};

} // namespace Vorlix
