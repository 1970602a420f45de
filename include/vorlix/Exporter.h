/** Writing scenes to files or to memory blobs. */
#pragma once
#ifndef VX_EXPORTER_H_INC
#define VX_EXPORTER_H_INC

#include "defs.h"
#include "types.h"

#include <stddef.h>

/** One export format: identifier, readable name and file extension (without dot).
 *  The texts are not owned. */
struct vxExportFormatDesc {
    const char* id;
    const char* description;
    const char* fileExtension;
};

/** One file of a blob export. The chain owns itself: deleting the head frees
 *  every blob behind it together with its data. */
struct vxExportDataBlob {
#ifdef __cplusplus
    vxExportDataBlob() : size(0), data(nullptr), next(nullptr) {}
    vxExportDataBlob(const vxExportDataBlob&) = delete;
    vxExportDataBlob& operator=(const vxExportDataBlob&) = delete;
    /** Frees the data and the rest of the chain without recursion. */
    ~vxExportDataBlob() {
        delete[] static_cast<unsigned char*>(data);
        vxExportDataBlob* n = next;
        next = nullptr;
        while (n) {
            vxExportDataBlob* following = n->next;
            n->next = nullptr;
            delete n;
            n = following;
        }
    }
#endif
    /** Number of bytes in data. */
    size_t size;
    /** The file's content (array allocation), or null when empty. */
    void* data;
    /** Empty for the master file; for a side file its name after the first '.'. */
    struct vxString name;
    struct vxExportDataBlob* next;
};

#ifndef __cplusplus
typedef struct vxExportFormatDesc vxExportFormatDesc;
typedef struct vxExportDataBlob vxExportDataBlob;
#endif

#ifdef __cplusplus

struct vxMesh;
struct vxScene;

namespace Vorlix {

class IOSystem;
class ExporterState;

/** Writes scenes in one of its registered formats. The caller's scene is
 *  never changed: the exporter works on a deep copy. */
class VX_API Exporter {
public:
    /** Writes the scene to path (and any side files) through io; throws a
     *  std::exception (normally DeadlyImportError) on failure. */
    typedef void (*fpExportFunc)(const char* path, IOSystem* io, const vxScene* scene);

    /** One registered format; copied by value. The description comes first,
     *  so a pointer to an entry is also a pointer to its description. */
    struct ExportFormatEntry {
        vxExportFormatDesc mDescription;
        fpExportFunc mExportFunction;
        /** Post-processing flags the format always needs. */
        unsigned int mEnforcePP;

        ExportFormatEntry() : mExportFunction(nullptr), mEnforcePP(0) {
            mDescription.id = nullptr;
            mDescription.description = nullptr;
            mDescription.fileExtension = nullptr;
        }
        ExportFormatEntry(const char* id, const char* description, const char* extension, fpExportFunc function,
                          unsigned int enforcePP = 0)
            : mExportFunction(function), mEnforcePP(enforcePP) {
            mDescription.id = id;
            mDescription.description = description;
            mDescription.fileExtension = extension;
        }
    };

    /** The built-in formats, a new default file system and one instance of every built-in step. */
    Exporter();
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    /** Installs a file system the exporter owns from now on; null installs a new default one. */
    void SetIOHandler(IOSystem* io);
    IOSystem* GetIOHandler() const;
    bool IsDefaultIOHandler() const;

    /** Appends a format; fails when its id is taken. */
    vxReturn RegisterExporter(const ExportFormatEntry& desc);
    /** Removes the first format with the id; an unknown id changes nothing. */
    void UnregisterExporter(const char* id);
    size_t GetExportFormatCount() const;
    /** Null when index is out of range; valid until the exporter changes or dies. */
    const vxExportFormatDesc* GetExportFormatDescription(size_t index) const;

    /** Writes the scene in the format through the exporter's file system;
     *  flags are post-processing steps to run on the copy first. */
    vxReturn Export(const vxScene* scene, const char* formatId, const char* path, unsigned int flags = 0);
    /** Writes the scene into memory: the master file first, then the side
     *  files. Owned by the exporter; null on failure, see GetErrorString(). */
    const vxExportDataBlob* ExportToBlob(const vxScene* scene, const char* formatId, unsigned int flags = 0);

    /** The error text of the last export, "" after success. */
    const char* GetErrorString() const;
    const vxExportDataBlob* GetBlob() const;
    /** Hands the last blob chain to the caller, who deletes it. */
    const vxExportDataBlob* GetOrphanedBlob();
    /** Deletes the blob chain and empties the error text. */
    void FreeBlob();

private:
    ExporterState* pimpl;
};

/** Whether no vertex of the mesh is used by more than one face index. */
VX_API bool IsVerboseFormat(const vxMesh* mesh);
/** Whether every mesh of the scene is in verbose format. */
VX_API bool IsVerboseFormat(const vxScene* scene);

} // namespace Vorlix

#endif

#endif
