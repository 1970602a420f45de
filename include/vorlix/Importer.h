/** The front end of every import. */
#pragma once
#ifndef VX_IMPORTER_H_INC
#define VX_IMPORTER_H_INC

#include "defs.h"
#include "types.h"
#include "config.h"
#include "postprocess.h"
#include "importerdesc.h"

#include <string>

struct vxScene;

namespace Vorlix {

class BaseImporter;
class BaseProcess;
class IOSystem;
class ProgressHandler;
class ImporterState;

/** Reads files and memory buffers into scenes, holds configuration and runs post-processing. */
class VX_API Importer {
public:
    Importer();
    /** A fresh importer with the properties of other; nothing else is copied. */
    Importer(const Importer& other);
    Importer& operator=(const Importer&) = delete;
    ~Importer();

    /** Appends a reader, asked after all others; the importer owns it. */
    vxReturn RegisterLoader(BaseImporter* reader);
    /** Removes a reader without deleting it; the caller owns it again. */
    vxReturn UnregisterLoader(BaseImporter* reader);
    /** Appends a step, run after all built-in steps; the importer owns it. */
    vxReturn RegisterPPStep(BaseProcess* step);
    /** Removes a step without deleting it. */
    vxReturn UnregisterPPStep(BaseProcess* step);

    void SetPropertyInteger(const char* name, int value, bool* existing = nullptr);
    void SetPropertyFloat(const char* name, float value, bool* existing = nullptr);
    void SetPropertyString(const char* name, const std::string& value, bool* existing = nullptr);
    void SetPropertyMatrix(const char* name, const vxMatrix4x4& value, bool* existing = nullptr);
    int GetPropertyInteger(const char* name, int fallback = 0xffffffff) const;
    float GetPropertyFloat(const char* name, float fallback = 10e10f) const;
    std::string GetPropertyString(const char* name, const std::string& fallback = std::string()) const;
    vxMatrix4x4 GetPropertyMatrix(const char* name, const vxMatrix4x4& fallback = vxMatrix4x4()) const;

    /** Installs a file system the importer owns; null installs a new default one and gives the old one back. */
    void SetIOHandler(IOSystem* io);
    IOSystem* GetIOHandler() const;
    bool IsDefaultIOHandler() const;
    /** Installs a progress handler the importer owns; null installs a new default one. */
    void SetProgressHandler(ProgressHandler* handler);
    ProgressHandler* GetProgressHandler() const;
    bool IsDefaultProgressHandler() const;

    /** Whether the flag combination is supported by the steps of this importer. */
    bool ValidateFlags(unsigned int flags) const;

    /** Imports a file; the importer keeps the scene. Null on failure, see GetErrorString(). */
    const vxScene* ReadFile(const char* file, unsigned int flags);
    const vxScene* ReadFile(const std::string& file, unsigned int flags) { return ReadFile(file.c_str(), flags); }
    /** Imports a buffer; hint is the file extension that picks the reader. */
    const vxScene* ReadFileFromMemory(const void* buffer, size_t length, unsigned int flags, const char* hint = "");
    /** Runs further steps on the current scene. */
    const vxScene* ApplyPostProcessing(unsigned int flags);

    const char* GetErrorString() const;
    const vxScene* GetScene() const;
    /** Hands the scene to the caller, who deletes it. */
    vxScene* GetOrphanedScene();
    void FreeScene();

    bool IsExtensionSupported(const char* extension) const;
    bool IsExtensionSupported(const std::string& extension) const { return IsExtensionSupported(extension.c_str()); }
    /** "*.3ds;*.obj;..." appended to out. */
    void GetExtensionList(vxString& out) const;

    size_t GetImporterCount() const;
    const vxImporterDesc* GetImporterInfo(size_t index) const;
    BaseImporter* GetImporter(size_t index) const;
    BaseImporter* GetImporter(const char* extension) const;
    /** Index of the first reader declaring the extension ("obj", ".obj" or "*.obj"); SIZE_MAX if none. */
    size_t GetImporterIndex(const char* extension) const;

    /** Estimated memory of the current scene. */
    void GetMemoryRequirements(vxMemoryInfo& info) const;
    void SetExtraVerbose(bool verbose);

    /** Internal state, for the library's own frames. */
    ImporterState* Pimpl() { return pimpl; }
    const ImporterState* Pimpl() const { return pimpl; }

private:
    ImporterState* pimpl;
};

} // namespace Vorlix

#endif
