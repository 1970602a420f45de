// Settings of one FBX import, set from the importer's configuration.
#pragma once

namespace Vorlix {
namespace FBX {

struct ImportSettings {
    bool strictMode = true;
    bool readAllLayers = true;
    bool readAllMaterials = false;
    bool readMaterials = true;
    bool readCameras = true;
    bool readLights = true;
    bool readAnimations = true;
    bool readWeights = true;
    bool preservePivots = true;
    bool optimizeEmptyAnimationCurves = true;
};

} // namespace FBX
} // namespace Vorlix
