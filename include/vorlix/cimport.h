/** The C interface: importing, import properties, log streams, C file
 *  callbacks and the matrix helpers. Usable from C and C++. */
#pragma once
#ifndef VX_CIMPORT_H_INC
#define VX_CIMPORT_H_INC

#include "defs.h"

#ifndef __cplusplus
/* File-scope tags, so that the material getters' prototypes name the same
 * structures as the scene does. */
struct vxMaterial;
struct vxMaterialProperty;
#endif

#include "types.h"
#include "scene.h"
#include "postprocess.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * C file callbacks. A caller who needs state of its own embeds vxFile or
 * vxFileIO as the first member of a larger structure and casts back.
 * ---------------------------------------------------------------------- */

struct vxFile;
struct vxFileIO;

typedef size_t (*vxFileReadProc)(VX_C_STRUCT vxFile* file, char* buffer, size_t size, size_t count);
typedef size_t (*vxFileWriteProc)(VX_C_STRUCT vxFile* file, const char* buffer, size_t size, size_t count);
typedef size_t (*vxFileTellProc)(VX_C_STRUCT vxFile* file);
typedef void (*vxFileFlushProc)(VX_C_STRUCT vxFile* file);
typedef VX_C_ENUM vxReturn (*vxFileSeekProc)(VX_C_STRUCT vxFile* file, size_t offset, VX_C_ENUM vxOrigin origin);

/** Returns null when the file cannot be opened. */
typedef VX_C_STRUCT vxFile* (*vxFileOpenProc)(VX_C_STRUCT vxFileIO* io, const char* path, const char* mode);
typedef void (*vxFileCloseProc)(VX_C_STRUCT vxFileIO* io, VX_C_STRUCT vxFile* file);

/** An open file: read, write, tell, size, seek and flush. A missing
 *  function makes that operation fail (or do nothing). */
struct vxFile {
    vxFileReadProc ReadProc;
    vxFileWriteProc WriteProc;
    vxFileTellProc TellProc;
    vxFileTellProc FileSizeProc;
    vxFileSeekProc SeekProc;
    vxFileFlushProc FlushProc;
};

/** A file system: opens and closes files. Every file OpenProc hands out to
 *  a reader or writer is given back to CloseProc once. */
struct vxFileIO {
    vxFileOpenProc OpenProc;
    vxFileCloseProc CloseProc;
};

typedef struct vxFile vxFile;
typedef struct vxFileIO vxFileIO;

/* ------------------------------------------------------------------------
 * Log streams
 * ---------------------------------------------------------------------- */

typedef void (*vxLogStreamCallback)(const char* message, char* user);

/** A C log stream: callback(message, user) for every finished log line.
 *  Two streams are the same only when both fields are equal. */
struct vxLogStream {
    vxLogStreamCallback callback;
    char* user;
};
typedef struct vxLogStream vxLogStream;

/** Opaque store of import properties. */
struct vxPropertyStore;
typedef struct vxPropertyStore vxPropertyStore;

/* ------------------------------------------------------------------------
 * Import
 * ---------------------------------------------------------------------- */

/** Imports a file; null on failure, see vxGetErrorString(). Release the
 *  scene with vxReleaseImport(). */
VX_API const VX_C_STRUCT vxScene* vxImportFile(const char* path, unsigned int flags);
/** Like vxImportFile, reading through the caller's file callbacks (null: the default file system). */
VX_API const VX_C_STRUCT vxScene* vxImportFileEx(const char* path, unsigned int flags, VX_C_STRUCT vxFileIO* io);
/** Like vxImportFileEx, with import properties (may be null). */
VX_API const VX_C_STRUCT vxScene* vxImportFileExWithProperties(const char* path, unsigned int flags,
                                                               VX_C_STRUCT vxFileIO* io,
                                                               const VX_C_STRUCT vxPropertyStore* props);
/** Imports from a buffer; hint is the file extension that picks the reader. */
VX_API const VX_C_STRUCT vxScene* vxImportFileFromMemory(const char* buffer, unsigned int length, unsigned int flags,
                                                         const char* hint);
VX_API const VX_C_STRUCT vxScene* vxImportFileFromMemoryWithProperties(const char* buffer, unsigned int length,
                                                                       unsigned int flags, const char* hint,
                                                                       const VX_C_STRUCT vxPropertyStore* props);

/** Runs further post-processing steps on a scene from a C import. On
 *  failure the scene is gone (do not release it) and null is returned. */
VX_API const VX_C_STRUCT vxScene* vxApplyPostProcessing(const VX_C_STRUCT vxScene* scene, unsigned int flags);

/** Frees a scene and everything that came with it; null is ignored. */
VX_API void vxReleaseImport(const VX_C_STRUCT vxScene* scene);

/** The error text of the last failed import on the calling thread; kept until
 *  that thread's next failure. */
VX_API const char* vxGetErrorString(void);

/** Whether a reader handles the extension ("obj", ".obj" or "*.obj"). */
VX_API vxBool vxIsExtensionSupported(const char* extension);
/** All supported extensions: "*.3ds;*.obj;...". */
VX_API void vxGetExtensionList(VX_C_STRUCT vxString* out);

/** Estimated memory use of a scene from a C import. */
VX_API void vxGetMemoryRequirements(const VX_C_STRUCT vxScene* scene, VX_C_STRUCT vxMemoryInfo* out);

/* ------------------------------------------------------------------------
 * Import properties
 * ---------------------------------------------------------------------- */

VX_API VX_C_STRUCT vxPropertyStore* vxCreatePropertyStore(void);
/** Null is ignored. */
VX_API void vxReleasePropertyStore(VX_C_STRUCT vxPropertyStore* store);
VX_API void vxSetImportPropertyInteger(VX_C_STRUCT vxPropertyStore* store, const char* name, int value);
VX_API void vxSetImportPropertyFloat(VX_C_STRUCT vxPropertyStore* store, const char* name, float value);
VX_API void vxSetImportPropertyString(VX_C_STRUCT vxPropertyStore* store, const char* name,
                                      const VX_C_STRUCT vxString* value);
VX_API void vxSetImportPropertyMatrix(VX_C_STRUCT vxPropertyStore* store, const char* name,
                                      const VX_C_STRUCT vxMatrix4x4* value);

/* ------------------------------------------------------------------------
 * Logging
 * ---------------------------------------------------------------------- */

/** One of the library's own streams (stdout, stderr, a file named file),
 *  ready to attach. Its callback is null when the build lacks the kind. */
VX_API VX_C_STRUCT vxLogStream vxGetPredefinedLogStream(VX_C_ENUM vxDefaultLogStream kind, const char* file);
/** Starts delivering log lines to the stream; creates the logger if none exists. */
VX_API void vxAttachLogStream(const VX_C_STRUCT vxLogStream* stream);
/** Stops delivering to the stream; the logger dies with the last C stream. */
VX_API VX_C_ENUM vxReturn vxDetachLogStream(const VX_C_STRUCT vxLogStream* stream);
/** Detaches every C stream and kills the logger. */
VX_API void vxDetachAllLogStreams(void);
/** Whether debug messages are logged, now and by a logger created later. */
VX_API void vxEnableVerboseLogging(vxBool enable);
/** The callback of the predefined streams: writes message to the stream user points to. */
VX_API void CallbackToLogRedirector(const char* message, char* user);

/* ------------------------------------------------------------------------
 * Matrices and quaternions
 * ---------------------------------------------------------------------- */

VX_API void vxCreateQuaternionFromMatrix(VX_C_STRUCT vxQuaternion* quat, const VX_C_STRUCT vxMatrix3x3* mat);
/** mat = the rotation that turns the unit vector from into the unit vector to. */
VX_API void vxFromToMatrix(const VX_C_STRUCT vxVector3D* from, const VX_C_STRUCT vxVector3D* to,
                           VX_C_STRUCT vxMatrix3x3* mat);
VX_API void vxDecomposeMatrix(const VX_C_STRUCT vxMatrix4x4* mat, VX_C_STRUCT vxVector3D* scaling,
                              VX_C_STRUCT vxQuaternion* rotation, VX_C_STRUCT vxVector3D* position);
VX_API void vxTransposeMatrix3(VX_C_STRUCT vxMatrix3x3* mat);
VX_API void vxTransposeMatrix4(VX_C_STRUCT vxMatrix4x4* mat);
/** vec = mat * vec. */
VX_API void vxTransformVecByMatrix3(VX_C_STRUCT vxVector3D* vec, const VX_C_STRUCT vxMatrix3x3* mat);
/** vec = mat * (vec, 1); the fourth row is ignored. */
VX_API void vxTransformVecByMatrix4(VX_C_STRUCT vxVector3D* vec, const VX_C_STRUCT vxMatrix4x4* mat);
/** dst = dst * src. */
VX_API void vxMultiplyMatrix4(VX_C_STRUCT vxMatrix4x4* dst, const VX_C_STRUCT vxMatrix4x4* src);
VX_API void vxMultiplyMatrix3(VX_C_STRUCT vxMatrix3x3* dst, const VX_C_STRUCT vxMatrix3x3* src);
VX_API void vxIdentityMatrix3(VX_C_STRUCT vxMatrix3x3* mat);
VX_API void vxIdentityMatrix4(VX_C_STRUCT vxMatrix4x4* mat);

#ifdef __cplusplus
}
#endif

#endif
