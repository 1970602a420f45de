/** Version, build options and legal notice of the library. Usable from C and C++. */
#pragma once
#ifndef VX_VERSION_H_INC
#define VX_VERSION_H_INC

#include "defs.h"

/** Built as a shared library. */
#define VX_CFLAGS_SHARED 0x1
/** Uses its own small utility templates instead of an external template library. */
#define VX_CFLAGS_NOBOOST 0x8
/** No locking anywhere. */
#define VX_CFLAGS_SINGLETHREADED 0x10

#ifdef __cplusplus
extern "C" {
#endif

/** The legal notice: names, purpose, rights, licence and web address. */
VX_API const char* vxGetLegalString(void);
VX_API unsigned int vxGetVersionMajor(void);
VX_API unsigned int vxGetVersionMinor(void);
VX_API unsigned int vxGetVersionRevision(void);
/** The VX_CFLAGS_* bits of this build. */
VX_API unsigned int vxGetCompileFlags(void);

#ifdef __cplusplus
}
#endif

#endif
