// Reader of CharacterStudio motion-capture marker files: "$" sections give the
// frame range, the rate, the marker names and one position per marker and
// frame. The markers become nodes under a dummy root and one position-only
// animation.
#pragma once

#include <vorlix/BaseImporter.h>
#include <vorlix/config.h>
#include <vorlix/anim.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/LogAux.h"

namespace Vorlix {

class CSMImporter : public BaseImporter, public LogFunctions<CSMImporter> {
public:
    /** One marker: its name and its position keys in file order. */
    struct Marker {
        std::string mName;
        std::vector<vxVectorKey> mKeys;
    };

    /** What one file says. */
    struct Motion {
        std::vector<Marker> mMarkers;
        double mTicksPerSecond = 0.0;
        int32_t mFirstFrame = 0;
        /** 0xFFFFFF until a "lastframe" keyword or a sample record gives it. */
        int32_t mLastFrame = 0xFFFFFF;
        bool mHaveLastFrame = false;
    };

    CSMImporter();
    ~CSMImporter() override;

    bool CanRead(const std::string& file, IOSystem* io, bool checkSignature) const override;
    void SetupProperties(const Importer* importer) override;
    const vxImporterDesc* GetInfo() const override;

protected:
    void InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) override;

private:
    /** Reads the text (length bytes and a terminating NUL) into the motion;
     *  throws on fatal problems. */
    static void ParseMotion(const char* text, size_t length, Motion& motion);
    /** Builds the nodes, the animation and (unless disabled) the marker mesh
     *  of the markers that fit the object budget of a file of inputBytes. */
    void BuildScene(Motion& motion, uint64_t inputBytes, vxScene* scene) const;

    bool mSkipSkeletonMesh;
};

template <>
const std::string LogFunctions<CSMImporter>::log_prefix;

} // namespace Vorlix
