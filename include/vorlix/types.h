/** Basic data types of the public interface. */
#pragma once
#ifndef VX_TYPES_H_INC
#define VX_TYPES_H_INC

#include "defs.h"
#include "vector2.h"
#include "vector3.h"
#include "color4.h"
#include "quaternion.h"
#include "matrix3x3.h"
#include "matrix4x4.h"

#ifdef __cplusplus
#include <cstring>
#include <string>
#else
#include <string.h>
#endif

/** Capacity of a vxString's buffer: at most VX_MAXLEN - 1 characters and a NUL. */
#define VX_MAXLEN 1024

#ifdef __cplusplus
/** Plain RGB colour. */
struct vxColor3D {
    vxColor3D() : r(0.f), g(0.f), b(0.f) {}
    vxColor3D(float _r, float _g, float _b) : r(_r), g(_g), b(_b) {}
    explicit vxColor3D(float s) : r(s), g(s), b(s) {}

    bool operator==(const vxColor3D& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const vxColor3D& o) const { return !(*this == o); }
    bool operator<(const vxColor3D& o) const {
        return r != o.r ? r < o.r : (g != o.g ? g < o.g : b < o.b);
    }
    vxColor3D operator+(const vxColor3D& c) const { return vxColor3D(r + c.r, g + c.g, b + c.b); }
    vxColor3D operator-(const vxColor3D& c) const { return vxColor3D(r - c.r, g - c.g, b - c.b); }
    vxColor3D operator*(const vxColor3D& c) const { return vxColor3D(r * c.r, g * c.g, b * c.b); }
    vxColor3D operator*(float f) const { return vxColor3D(r * f, g * f, b * f); }
    float operator[](unsigned int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    float& operator[](unsigned int i) { return i == 0 ? r : (i == 1 ? g : b); }
    /** True when all channels are (nearly) zero. */
    bool IsBlack() const {
        const float eps = 10e-3f;
        return std::fabs(r) < eps && std::fabs(g) < eps && std::fabs(b) < eps;
    }

    float r, g, b;
};

/** Fixed-capacity string: a length and a NUL-terminated buffer of VX_MAXLEN bytes. */
struct vxString {
    vxString() : length(0) { data[0] = '\0'; }
    vxString(const vxString& o) : length(o.length) {
        std::memcpy(data, o.data, length);
        data[length] = '\0';
    }
    /** The text ends at its first NUL; keeps the first VX_MAXLEN - 1 characters of a longer one. */
    explicit vxString(const std::string& s) {
        const size_t len = TextLength(s);
        length = len < VX_MAXLEN - 1 ? len : VX_MAXLEN - 1;
        std::memcpy(data, s.data(), length);
        data[length] = '\0';
    }
    vxString& operator=(const vxString& o) {
        if (this != &o) {
            length = o.length;
            std::memcpy(data, o.data, length);
            data[length] = '\0';
        }
        return *this;
    }
    vxString& operator=(const std::string& s) { Set(s); return *this; }
    vxString& operator=(const char* s) { Set(s); return *this; }

    /** Copies a text of at most VX_MAXLEN - 1 characters, which ends at its first NUL; a longer one
     *  leaves the string unchanged. */
    void Set(const std::string& s) {
        const size_t len = TextLength(s);
        if (len > VX_MAXLEN - 1) return;
        length = len;
        std::memcpy(data, s.data(), length);
        data[length] = '\0';
    }
    void Set(const char* s) {
        const size_t len = std::strlen(s);
        if (len > VX_MAXLEN - 1) return;
        length = len;
        std::memcpy(data, s, len + 1);
    }
    /** Appends when the result fits; otherwise leaves the string unchanged. */
    void Append(const char* app) {
        const size_t len = std::strlen(app);
        if (!len) return;
        if (length + len > VX_MAXLEN - 1) return;
        std::memcpy(&data[length], app, len + 1);
        length += len;
    }
    void Clear() { length = 0; data[0] = '\0'; }

    bool operator==(const vxString& o) const {
        return length == o.length && std::memcmp(data, o.data, length) == 0;
    }
    bool operator!=(const vxString& o) const { return !(*this == o); }

    const char* C_Str() const { return data; }

    size_t length;
    char data[VX_MAXLEN];

private:
    /** The characters of s before its first NUL (all of them without one). */
    static size_t TextLength(const std::string& s) {
        const void* nul = std::memchr(s.data(), '\0', s.length());
        return nul ? static_cast<size_t>(static_cast<const char*>(nul) - s.data()) : s.length();
    }
};

/** Byte counts of the parts of an imported scene. */
struct vxMemoryInfo {
    vxMemoryInfo() : textures(0), materials(0), meshes(0), nodes(0), animations(0), cameras(0), lights(0), total(0) {}
    unsigned int textures;
    unsigned int materials;
    unsigned int meshes;
    unsigned int nodes;
    unsigned int animations;
    unsigned int cameras;
    unsigned int lights;
    unsigned int total;
};

#else
struct vxColor3D { float r, g, b; };
typedef struct vxColor3D vxColor3D;
struct vxString { size_t length; char data[VX_MAXLEN]; };
typedef struct vxString vxString;
struct vxMemoryInfo {
    unsigned int textures, materials, meshes, nodes, animations, cameras, lights, total;
};
typedef struct vxMemoryInfo vxMemoryInfo;
#endif

#endif
