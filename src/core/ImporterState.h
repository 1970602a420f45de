// Private state of an Importer.
#pragma once

#include <vorlix/Importer.h>
#include <vorlix/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct vxScene;

namespace Vorlix {

class BaseImporter;
class BaseProcess;
class IOSystem;
class ProgressHandler;
class SharedPostProcessInfo;

class ImporterState {
public:
    typedef std::map<uint32_t, int> IntPropertyMap;
    typedef std::map<uint32_t, float> FloatPropertyMap;
    typedef std::map<uint32_t, std::string> StringPropertyMap;
    typedef std::map<uint32_t, vxMatrix4x4> MatrixPropertyMap;

    IOSystem* mIOHandler = nullptr;
    bool mIsDefaultHandler = true;
    ProgressHandler* mProgressHandler = nullptr;
    bool mIsDefaultProgressHandler = true;
    std::vector<BaseImporter*> mImporter;
    std::vector<BaseProcess*> mPostProcessingSteps;
    vxScene* mScene = nullptr;
    std::string mErrorString;
    IntPropertyMap mIntProperties;
    FloatPropertyMap mFloatProperties;
    StringPropertyMap mStringProperties;
    MatrixPropertyMap mMatrixProperties;
    bool bExtraVerbose = false;
    SharedPostProcessInfo* mPPShared = nullptr;
};

} // namespace Vorlix
