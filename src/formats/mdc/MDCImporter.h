// Reader of MDC models: one frame of the file, one mesh per surface with
// geometry, one material per shader name.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>

#include "common/LogAux.h"
#include "formats/mdc/MDCFileData.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vorlix {

class MDCImporter : public BaseImporter, public LogFunctions<MDCImporter> {
public:
    MDCImporter();
    ~MDCImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    void ValidateHeader();
    /** Reads the surface header at `offset` and checks its blocks against the file. */
    MDC::Surface ValidateSurfaceHeader(uint64_t offset) const;

    // Scene building (MDCSceneBuilder.cpp).
    void BuildScene(vxScene* scene);
    vxMesh* BuildMesh(uint64_t offset, const MDC::Surface& surface, const MDC::Frame& frame) const;

    /** A little-endian value at `offset`; the bytes must lie inside the file. */
    template <typename T>
    T Load(uint64_t offset) const {
        if (offset + sizeof(T) > fileSize) ThrowBehindFile();
        T value;
        std::memcpy(&value, buffer.data() + offset, sizeof(T));
        return value;
    }
    [[noreturn]] static void ThrowBehindFile();
    /** Fails as a surface header that points behind the file unless `count`
     *  entries of `entrySize` bytes from `offset` lie inside it. */
    void CheckSurfaceData(uint64_t count, uint64_t entrySize, uint64_t offset) const;

    uint32_t configFrameID;
    MDC::Header header;
    std::vector<uint8_t> buffer;
    uint32_t fileSize;
};

template <> const std::string LogFunctions<MDCImporter>::log_prefix;

} // namespace Vorlix
