/** RGBA colour. */
#pragma once
#ifndef VX_COLOR4_H_INC
#define VX_COLOR4_H_INC

#include "defs.h"

#ifdef __cplusplus
#include <cmath>

/* Holds four colour components of a type T and does arithmetic on them component by component,
   with alpha treated like the other three. The compound operators change the object in place,
   while the free operators build a new colour. C++ code gets the float version as vxColor4D, and C
   code gets a plain structure of the same name with the same four floats in the same order. */
template <typename T>
class vxColor4t {
public:
    vxColor4t() : r(), g(), b(), a() {}
    vxColor4t(T _r, T _g, T _b, T _a) : r(_r), g(_g), b(_b), a(_a) {}
    /* Sets alpha to s as well. Being explicit, it keeps a bare number from silently turning into a
       colour. */
    explicit vxColor4t(T s) : r(s), g(s), b(s), a(s) {}

    const vxColor4t& operator+=(const vxColor4t& o) { r += o.r; g += o.g; b += o.b; a += o.a; return *this; }
    const vxColor4t& operator-=(const vxColor4t& o) { r -= o.r; g -= o.g; b -= o.b; a -= o.a; return *this; }
    const vxColor4t& operator*=(T f) { r *= f; g *= f; b *= f; a *= f; return *this; }
    const vxColor4t& operator/=(T f) { r /= f; g /= f; b /= f; a /= f; return *this; }

    /* Index 0 is r, 1 is g, 2 is b; any higher index yields a. */
    T operator[](unsigned int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    T& operator[](unsigned int i) { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }

    bool operator==(const vxColor4t& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const vxColor4t& o) const { return !(*this == o); }
    /* Orders by the first component that differs, so (1, 2, 9, 9) comes before (1, 3, 0, 0). */
    bool operator<(const vxColor4t& o) const {
        return r != o.r ? r < o.r : (g != o.g ? g < o.g : (b != o.b ? b < o.b : a < o.a));
    }
    /** True when r, g and b are all (nearly) zero. */
    bool IsBlack() const {
        /* 10e-3 is 0.01, so a float colour of (0.005, 0, 0) counts as black; alpha is not looked
           at. */
        const T eps = T(10e-3);
        return std::abs(r) < eps && std::abs(g) < eps && std::abs(b) < eps;
    }

    T r, g, b, a;
};

template <typename T> inline vxColor4t<T> operator+(const vxColor4t<T>& x, const vxColor4t<T>& y) { return vxColor4t<T>(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
template <typename T> inline vxColor4t<T> operator-(const vxColor4t<T>& x, const vxColor4t<T>& y) { return vxColor4t<T>(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
template <typename T> inline vxColor4t<T> operator*(const vxColor4t<T>& x, const vxColor4t<T>& y) { return vxColor4t<T>(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
template <typename T> inline vxColor4t<T> operator*(const vxColor4t<T>& v, T f) { return vxColor4t<T>(v.r * f, v.g * f, v.b * f, v.a * f); }
template <typename T> inline vxColor4t<T> operator*(T f, const vxColor4t<T>& v) { return vxColor4t<T>(v.r * f, v.g * f, v.b * f, v.a * f); }
template <typename T> inline vxColor4t<T> operator/(const vxColor4t<T>& v, T f) { return vxColor4t<T>(v.r / f, v.g / f, v.b / f, v.a / f); }

typedef vxColor4t<float> vxColor4D;

#else
struct vxColor4D { float r, g, b, a; };
typedef struct vxColor4D vxColor4D;
#endif

#endif
