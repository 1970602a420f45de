/** Three-component vector. */
#pragma once
#ifndef VX_VECTOR3_H_INC
#define VX_VECTOR3_H_INC

#include "defs.h"

#ifdef __cplusplus
#include <cmath>

/* Supplies a three-component vector template with in-place arithmetic, comparison and free
   operators that return new values. Length builds on SquareLength, and both normalizing methods
   divide through operator/=, so a change to either reaches them. Between two vectors, * is the dot
   product and ^ the cross product, while SymMul multiplies component by component. The matrix
   products are only declared here, which is why forward declarations of the matrix templates are
   enough. C code gets a plain struct of three floats instead. */
template <typename T> class vxMatrix3x3t;
template <typename T> class vxMatrix4x4t;

template <typename T>
class vxVector3t {
public:
    vxVector3t() : x(), y(), z() {}
    vxVector3t(T _x, T _y, T _z) : x(_x), y(_y), z(_z) {}
    explicit vxVector3t(T s) : x(s), y(s), z(s) {}

    void Set(T px, T py, T pz) { x = px; y = py; z = pz; }
    T SquareLength() const { return x * x + y * y + z * z; }
    /* For (3, 4, 0) the squares sum to 25 and the length is 5. The squares can overflow to
       infinity for floating-point components whose true length would still fit. */
    T Length() const { return std::sqrt(SquareLength()); }
    /** Divides by the length; a zero vector becomes NaN. */
    vxVector3t& Normalize() { *this /= Length(); return *this; }
    /** Like Normalize, but leaves a zero vector unchanged. */
    vxVector3t& NormalizeSafe() {
        /* A NaN length fails the test below as well, so such a vector also stays as it is. */
        const T len = Length();
        if (len > T(0)) *this /= len;
        return *this;
    }

    const vxVector3t& operator+=(const vxVector3t& o) { x += o.x; y += o.y; z += o.z; return *this; }
    const vxVector3t& operator-=(const vxVector3t& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    /* The factor is taken by value, so passing one of the vector's own components works: x changes
       first, but f keeps the old value. */
    const vxVector3t& operator*=(T f) { x *= f; y *= f; z *= f; return *this; }
    const vxVector3t& operator/=(T f) { x /= f; y /= f; z /= f; return *this; }

    /** v = m * v. */
    vxVector3t& operator*=(const vxMatrix3x3t<T>& m);
    /** v = m * v, as a point (translation applied). */
    vxVector3t& operator*=(const vxMatrix4x4t<T>& m);

    /* Index 0 gives x, 1 gives y, and every other value gives z. */
    T operator[](unsigned int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    T& operator[](unsigned int i) { return i == 0 ? x : (i == 1 ? y : z); }

    /* Exact comparison: a vector with a NaN component is unequal even to itself. Use Equal for a
       tolerance. */
    bool operator==(const vxVector3t& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const vxVector3t& o) const { return !(*this == o); }
    /** Lexicographic order, for sorted containers. */
    bool operator<(const vxVector3t& o) const {
        /* A later component counts only when the earlier ones are equal: (1, 5, 9) comes before
           (1, 7, 0) because of y. Sorted containers need components that are not NaN, since NaN
           breaks the ordering. */
        return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z);
    }
    bool Equal(const vxVector3t& o, T epsilon = T(1e-6)) const {
        /* The tolerance is absolute and holds per component, not for the distance. For floats near
           100, neighbouring values lie about 7.6e-6 apart, so the default accepts only identical
           ones there. */
        return std::abs(x - o.x) <= epsilon && std::abs(y - o.y) <= epsilon && std::abs(z - o.z) <= epsilon;
    }
    /** Component-wise product. */
    vxVector3t SymMul(const vxVector3t& o) const { return vxVector3t(x * o.x, y * o.y, z * o.z); }

    template <typename U>
    explicit operator vxVector3t<U>() const { return vxVector3t<U>(U(x), U(y), U(z)); }

    T x, y, z;
};

template <typename T> inline vxVector3t<T> operator+(const vxVector3t<T>& a, const vxVector3t<T>& b) { return vxVector3t<T>(a.x + b.x, a.y + b.y, a.z + b.z); }
template <typename T> inline vxVector3t<T> operator-(const vxVector3t<T>& a, const vxVector3t<T>& b) { return vxVector3t<T>(a.x - b.x, a.y - b.y, a.z - b.z); }
template <typename T> inline vxVector3t<T> operator-(const vxVector3t<T>& a) { return vxVector3t<T>(-a.x, -a.y, -a.z); }
/** Dot product. */
template <typename T> inline T operator*(const vxVector3t<T>& a, const vxVector3t<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename T> inline vxVector3t<T> operator*(T f, const vxVector3t<T>& v) { return vxVector3t<T>(f * v.x, f * v.y, f * v.z); }
template <typename T> inline vxVector3t<T> operator*(const vxVector3t<T>& v, T f) { return vxVector3t<T>(f * v.x, f * v.y, f * v.z); }
template <typename T> inline vxVector3t<T> operator/(const vxVector3t<T>& v, T f) { return vxVector3t<T>(v.x / f, v.y / f, v.z / f); }
/* Divides component by component; each component of b needs to be nonzero for a finite result. */
template <typename T> inline vxVector3t<T> operator/(const vxVector3t<T>& a, const vxVector3t<T>& b) { return vxVector3t<T>(a.x / b.x, a.y / b.y, a.z / b.z); }
/** Cross product. */
template <typename T> inline vxVector3t<T> operator^(const vxVector3t<T>& a, const vxVector3t<T>& b) {
    /* (1, 0, 0) ^ (0, 1, 0) gives (0, 0, 1), and swapping the operands flips the sign. In C++ ^
       binds more loosely than +, * and ==, so put the product in parentheses inside larger
       expressions. */
    return vxVector3t<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

typedef vxVector3t<float> vxVector3D;
typedef vxVector3t<double> vxVector3d;

#else
/* Keeps the three floats in the order of the C++ template's members, so both languages see the
   same layout. */
struct vxVector3D { float x, y, z; };
typedef struct vxVector3D vxVector3D;
#endif

#endif
