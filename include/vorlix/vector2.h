/** Two-component vector. */
#pragma once
#ifndef VX_VECTOR2_H_INC
#define VX_VECTOR2_H_INC

#include "defs.h"

#ifdef __cplusplus
#include <cmath>

/* Provides a pair of numbers with the usual vector arithmetic for any component type. Member
   operators change the vector in place, while the free functions after the class return new ones.
   Multiplying two vectors gives their dot product, a single number, so the component-wise product
   has its own method, SymMul. */
template <typename T>
class vxVector2t {
public:
    vxVector2t() : x(), y() {}
    vxVector2t(T _x, T _y) : x(_x), y(_y) {}
    explicit vxVector2t(T s) : x(s), y(s) {}

    void Set(T px, T py) { x = px; y = py; }
    T SquareLength() const { return x * x + y * y; }
    T Length() const { return std::sqrt(SquareLength()); }
    /* Needs a non-zero length, as that is the divisor: (3, 4) has length 5 and becomes (0.6, 0.8). */
    vxVector2t& Normalize() { *this /= Length(); return *this; }

    /* The compound operators return a const reference, so a result can be read or copied but not
       changed further in the same expression. */
    const vxVector2t& operator+=(const vxVector2t& o) { x += o.x; y += o.y; return *this; }
    const vxVector2t& operator-=(const vxVector2t& o) { x -= o.x; y -= o.y; return *this; }
    const vxVector2t& operator*=(T f) { x *= f; y *= f; return *this; }
    const vxVector2t& operator/=(T f) { x /= f; y /= f; return *this; }

    /* There is no range check: every index other than 0 selects y. */
    T operator[](unsigned int i) const { return i == 0 ? x : y; }
    T& operator[](unsigned int i) { return i == 0 ? x : y; }

    bool operator==(const vxVector2t& o) const { return x == o.x && y == o.y; }
    bool operator!=(const vxVector2t& o) const { return !(*this == o); }
    /* The tolerance applies to each component separately and includes its bound; it is not a limit
       on the distance between the points. */
    bool Equal(const vxVector2t& o, T epsilon = T(1e-6)) const {
        return std::abs(x - o.x) <= epsilon && std::abs(y - o.y) <= epsilon;
    }
    /** Component-wise product. */
    vxVector2t SymMul(const vxVector2t& o) const { return vxVector2t(x * o.x, y * o.y); }

    /* Explicit because it can lose precision: from float to int, (1.9, -1.9) becomes (1, -1). */
    template <typename U>
    explicit operator vxVector2t<U>() const { return vxVector2t<U>(U(x), U(y)); }

    T x, y;
};

template <typename T> inline vxVector2t<T> operator+(const vxVector2t<T>& a, const vxVector2t<T>& b) { return vxVector2t<T>(a.x + b.x, a.y + b.y); }
template <typename T> inline vxVector2t<T> operator-(const vxVector2t<T>& a, const vxVector2t<T>& b) { return vxVector2t<T>(a.x - b.x, a.y - b.y); }
template <typename T> inline vxVector2t<T> operator-(const vxVector2t<T>& a) { return vxVector2t<T>(-a.x, -a.y); }
/** Dot product. */
template <typename T> inline T operator*(const vxVector2t<T>& a, const vxVector2t<T>& b) { return a.x * b.x + a.y * b.y; }
template <typename T> inline vxVector2t<T> operator*(T f, const vxVector2t<T>& v) { return vxVector2t<T>(f * v.x, f * v.y); }
template <typename T> inline vxVector2t<T> operator*(const vxVector2t<T>& v, T f) { return vxVector2t<T>(f * v.x, f * v.y); }
template <typename T> inline vxVector2t<T> operator/(const vxVector2t<T>& v, T f) { return vxVector2t<T>(v.x / f, v.y / f); }

/* These two names differ only in the case of the last letter: D is float, d is double. */
typedef vxVector2t<float> vxVector2D;
typedef vxVector2t<double> vxVector2d;

#else
struct vxVector2D { float x, y; };
typedef struct vxVector2D vxVector2D;
#endif

#endif
