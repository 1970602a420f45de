/** Base class of every post-processing step. */
#pragma once
#ifndef VX_BASEPROCESS_H_INC
#define VX_BASEPROCESS_H_INC

#include "DeadlyImportError.h"
#include "scene.h"

namespace Vorlix {

class Importer;
class ProgressHandler;
class SharedPostProcessInfo;

class VX_API BaseProcess {
public:
    BaseProcess();
    virtual ~BaseProcess();
    BaseProcess(const BaseProcess&) = delete;
    BaseProcess& operator=(const BaseProcess&) = delete;

    /** Whether the step runs for this flag mask. */
    virtual bool IsActive(unsigned int flags) const = 0;
    virtual bool RequireVerboseFormat() const;
    /** Reads the step's configuration before it runs in the pipeline; by default nothing. */
    virtual void SetupProperties(const Importer* importer);
    /** Changes the scene in place; throws a std::exception on failure. */
    virtual void Execute(vxScene* scene) = 0;

    /** Runs the step on the importer's scene; a failure deletes the scene and sets the error text. */
    void ExecuteOnScene(Importer* importer);

    void SetSharedData(SharedPostProcessInfo* sd) { mSharedData = sd; }
    SharedPostProcessInfo* GetSharedData() const { return mSharedData; }

protected:
    SharedPostProcessInfo* mSharedData;
    ProgressHandler* mProgressHandler;
};

} // namespace Vorlix

#endif
