// Reader of .blend files, plain or gzip-compressed.
#pragma once

#include <vorlix/BaseImporter.h>

#include "common/LogAux.h"
#include "formats/blend/BlenderDNA.h"

#include <memory>
#include <string>

namespace Vorlix {

class BlenderImporter : public BaseImporter, public LogFunctions<BlenderImporter> {
public:
    BlenderImporter();
    ~BlenderImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    const vxImporterDesc* GetInfo() const override;
    void SetupProperties(const Importer* importer) override;

    /** Opens a .blend stream (inflating gzip), reads the header and lists its blocks. Takes the stream. */
    static void OpenBlendFile(IOStream* stream, Blender::FileDatabase& db);

    /** Reads every block behind the 12-byte header into the database. */
    static void ParseBlendFile(Blender::FileDatabase& db, std::shared_ptr<IOStream> stream);

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;
};

template <>
const std::string LogFunctions<BlenderImporter>::log_prefix;

} // namespace Vorlix
