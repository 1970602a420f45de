/** The C interface: export formats, exporting to files and blobs, and
 *  scene copies. Usable from C and C++. */
#pragma once
#ifndef VX_CEXPORT_H_INC
#define VX_CEXPORT_H_INC

#include "defs.h"
#include "cimport.h"
#include "Exporter.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Number of built-in export formats. */
VX_API size_t vxGetExportFormatCount(void);
/** The built-in format at index, or null; valid while the library is loaded. */
VX_API const VX_C_STRUCT vxExportFormatDesc* vxGetExportFormatDescription(size_t index);

/** *out = a deep copy of in, to be freed with vxFreeScene(). Nothing
 *  happens when either pointer is null. */
VX_API void vxCopyScene(const VX_C_STRUCT vxScene* in, VX_C_STRUCT vxScene** out);
/** Frees a scene; null is ignored. */
VX_API void vxFreeScene(const VX_C_STRUCT vxScene* scene);

/** Writes the scene in the format formatId to fileName; flags are
 *  post-processing steps run on a copy first. */
VX_API VX_C_ENUM vxReturn vxExportScene(const VX_C_STRUCT vxScene* scene, const char* formatId, const char* fileName,
                                        unsigned int flags);
/** Like vxExportScene, writing through the caller's file callbacks (null:
 *  the default file system). The caller closes the files its OpenProc
 *  handed out that are still open when the call returns. */
VX_API VX_C_ENUM vxReturn vxExportSceneEx(const VX_C_STRUCT vxScene* scene, const char* formatId, const char* fileName,
                                          VX_C_STRUCT vxFileIO* io, unsigned int flags);
/** Writes the scene into memory: the master file, then its side files.
 *  Null on failure; free the chain with vxReleaseExportBlob(). */
VX_API const VX_C_STRUCT vxExportDataBlob* vxExportSceneToBlob(const VX_C_STRUCT vxScene* scene, const char* formatId,
                                                               unsigned int flags);
/** Frees a whole blob chain; null is ignored. */
VX_API void vxReleaseExportBlob(const VX_C_STRUCT vxExportDataBlob* blob);

#ifdef __cplusplus
}
#endif

#endif
