// Reader of IFC building models (STEP text, plain or zipped).
#pragma once

#include <vorlix/BaseImporter.h>

#include "common/LogAux.h"

#include <string>

namespace Vorlix {

class IFCImporter : public BaseImporter, public LogFunctions<IFCImporter> {
public:
    struct Settings {
        /** IfcSpace products and everything below them are left out. */
        bool skipSpaceRepresentations = false;
        /** When false, openings are cut in the order of their distance. */
        bool useCustomTriangulation = false;
        /** IfcAnnotation products are left out. */
        bool skipAnnotations = false;
        /** Angular step in degrees when circles and ellipses are sampled. */
        float conicSamplingAngle = 10.0f;
    };

    IFCImporter();
    ~IFCImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

    const Settings& GetSettings() const { return settings; }

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    Settings settings;
};

template <> const std::string LogFunctions<IFCImporter>::log_prefix;

} // namespace Vorlix
