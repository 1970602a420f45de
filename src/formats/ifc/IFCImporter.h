// Reader of IFC building models (STEP text, plain or zipped).
#pragma once

#include <vorlix/BaseImporter.h>

#include "formats/ifc/IfcUtil.h"

#include "common/LogAux.h"

#include <string>

namespace Vorlix {

// Reads an IFC2x3 model, plain or zipped, into a scene built from its spatial structure;
// SetupProperties fills the settings that InternReadFile hands to the conversion, so it must run
// first for the importer's properties to take effect.
class IFCImporter : public BaseImporter, public LogFunctions<IFCImporter> {
public:
    using Settings = IFC::Settings;

    IFCImporter();
    ~IFCImporter() override;

    // An ifc or ifczip extension is accepted without opening the file.
    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    const Settings& GetSettings() const { return settings; }

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    Settings settings;
};

// The specialisation must be declared before any use that would instantiate the primary template's
// member.
template <> const std::string LogFunctions<IFCImporter>::log_prefix;

} // namespace Vorlix
