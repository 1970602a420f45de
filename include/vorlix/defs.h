/** Basic definitions shared by all public headers. */
#pragma once
#ifndef VX_DEFS_H_INC
#define VX_DEFS_H_INC

#include <stddef.h>
#include <stdint.h>

#if defined(VORLIX_STATIC)
#  define VX_API
#elif defined(_WIN32)
#  if defined(VORLIX_BUILDING_LIBRARY)
#    define VX_API __declspec(dllexport)
#  else
#    define VX_API __declspec(dllimport)
#  endif
#else
#  define VX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define VX_EXTERN_C extern "C"
#else
#  define VX_EXTERN_C
#endif

/* Tags for structure names in declarations shared by C and C++. */
#ifdef __cplusplus
#  define VX_C_STRUCT
#  define VX_C_ENUM
#else
#  define VX_C_STRUCT struct
#  define VX_C_ENUM enum
#endif

/** Boolean of the C interface. */
typedef int vxBool;
#define VX_FALSE 0
#define VX_TRUE 1

#define VX_MATH_PI 3.141592653589793238462643383279
#define VX_MATH_TWO_PI (VX_MATH_PI * 2.0)
#define VX_MATH_HALF_PI (VX_MATH_PI * 0.5)
#define VX_MATH_PI_F 3.1415926538f
#define VX_MATH_TWO_PI_F (VX_MATH_PI_F * 2.0f)
#define VX_MATH_HALF_PI_F (VX_MATH_PI_F * 0.5f)

#define VX_DEG_TO_RAD(x) ((x) * 0.0174532925f)
#define VX_RAD_TO_DEG(x) ((x) * 57.2957795f)

/** Result codes of the library's functions. */
typedef enum vxReturn {
    vxReturn_SUCCESS = 0x0,
    vxReturn_FAILURE = -0x1,
    vxReturn_OUTOFMEMORY = -0x3,
    _VX_ENFORCE_ENUM_SIZE_vxReturn = 0x7fffffff
} vxReturn;

/** Seek origins; equal to the C library's SEEK_SET, SEEK_CUR and SEEK_END. */
typedef enum vxOrigin {
    vxOrigin_SET = 0x0,
    vxOrigin_CUR = 0x1,
    vxOrigin_END = 0x2,
    _VX_ENFORCE_ENUM_SIZE_vxOrigin = 0x7fffffff
} vxOrigin;

/** Predefined log streams; bits that can be combined for DefaultLogger::create. */
typedef enum vxDefaultLogStream {
    vxDefaultLogStream_FILE = 0x1,
    vxDefaultLogStream_STDOUT = 0x2,
    vxDefaultLogStream_STDERR = 0x4,
    vxDefaultLogStream_DEBUGGER = 0x8,
    _VX_ENFORCE_ENUM_SIZE_vxDefaultLogStream = 0x7fffffff
} vxDefaultLogStream;

#endif
