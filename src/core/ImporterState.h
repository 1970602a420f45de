// Private state of an Importer.
#pragma once

#include <vorlix/Importer.h>
#include <vorlix/types.h>

#include <algorithm>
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
    // The readers and steps of the two lists above that a caller registered.
    std::vector<const BaseImporter*> mCallerReaders;
    std::vector<const BaseProcess*> mCallerSteps;
    vxScene* mScene = nullptr;
    std::string mErrorString;
    IntPropertyMap mIntProperties;
    FloatPropertyMap mFloatProperties;
    StringPropertyMap mStringProperties;
    MatrixPropertyMap mMatrixProperties;
    bool bExtraVerbose = false;
    SharedPostProcessInfo* mPPShared = nullptr;
};

/** Whether a reader or step is one a caller registered. */
template <typename T>
bool IsCallers(const std::vector<const T*>& registered, const T* part) {
    return std::find(registered.begin(), registered.end(), part) != registered.end();
}

/** out = first + second; never throws: when the text cannot be built, a short
 *  fixed one that fits any string's own buffer stands in. */
inline void AssignErrorText(std::string& out, const char* first, const char* second = "") noexcept {
    try {
        out = std::string(first) + second;
    } catch (...) {
        try {
            out.assign("Import failed");
        } catch (...) {
        }
    }
}

} // namespace Vorlix
