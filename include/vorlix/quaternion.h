/** Rotation quaternion, stored w, x, y, z. */
#pragma once
#ifndef VX_QUATERNION_H_INC
#define VX_QUATERNION_H_INC

#include "matrix3x3.h"

#ifdef __cplusplus

// Holds a rotation as four numbers and converts it from matrices, Euler angles or an axis with an
// angle, and back to a matrix. The product joins two rotations, Rotate applies one to a vector and
// Interpolate blends two. GetMatrix and Rotate assume length 1 without checking it, so a
// quaternion set from raw components, or one that has drifted through many products, needs
// Normalize first.
template <typename T>
class vxQuaterniont {
public:
    vxQuaterniont() : w(1), x(0), y(0), z(0) {}
    vxQuaterniont(T _w, T _x, T _y, T _z) : w(_w), x(_x), y(_y), z(_z) {}
    /** From a rotation matrix. */
    explicit vxQuaterniont(const vxMatrix3x3t<T>& m);
    /** From Euler angles: rotation about x, then y, then z (radians). */
    vxQuaterniont(T rotx, T roty, T rotz);
    /** From a unit axis and an angle in radians. */
    vxQuaterniont(vxVector3t<T> axis, T angle);

    // Compares components, not rotations: q and -q turn vectors alike but are unequal here and in
    // Equal.
    bool operator==(const vxQuaterniont& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
    bool operator!=(const vxQuaterniont& o) const { return !(*this == o); }
    bool Equal(const vxQuaterniont& o, T epsilon = T(1e-6)) const {
        return std::abs(w - o.w) <= epsilon && std::abs(x - o.x) <= epsilon &&
               std::abs(y - o.y) <= epsilon && std::abs(z - o.z) <= epsilon;
    }

    /** The rotation matrix of a unit quaternion. */
    vxMatrix3x3t<T> GetMatrix() const {
        return vxMatrix3x3t<T>(
            T(1) - T(2) * (y * y + z * z), T(2) * (x * y - z * w), T(2) * (x * z + y * w),
            T(2) * (x * y + z * w), T(1) - T(2) * (x * x + z * z), T(2) * (y * z - x * w),
            T(2) * (x * z - y * w), T(2) * (y * z + x * w), T(1) - T(2) * (x * x + y * y));
    }
    /** Divides by the length; a quaternion of length 0 stays unchanged. */
    vxQuaterniont& Normalize() {
        const T mag = std::sqrt(w * w + x * x + y * y + z * z);
        if (mag) {
            const T inv = T(1) / mag;
            w *= inv; x *= inv; y *= inv; z *= inv;
        }
        return *this;
    }
    // Works in place. For a unit quaternion the result is the inverse rotation, which Rotate
    // relies on.
    vxQuaterniont& Conjugate() { x = -x; y = -y; z = -z; return *this; }
    /** Hamilton product, this first. */
    vxQuaterniont operator*(const vxQuaterniont& t) const {
        // With Rotate, a * b turns a vector by b first and then by a, so the operands cannot be
        // swapped freely.
        return vxQuaterniont(w * t.w - x * t.x - y * t.y - z * t.z,
                             w * t.x + x * t.w + y * t.z - z * t.y,
                             w * t.y + y * t.w + z * t.x - x * t.z,
                             w * t.z + z * t.w + x * t.y - y * t.x);
    }
    /** Rotates a vector by this unit quaternion. */
    vxVector3t<T> Rotate(const vxVector3t<T>& v) const {
        vxQuaterniont q2(0, v.x, v.y, v.z), q = *this, qinv = q;
        qinv.Conjugate();
        // A quarter turn about z (w = z = 0.7071) takes (1, 0, 0) to (0, 1, 0). For a length L
        // other than 1 the result would also be scaled by L * L.
        q = q * q2 * qinv;
        return vxVector3t<T>(q.x, q.y, q.z);
    }
    /** Spherical linear interpolation from start to end by factor (0..1). */
    static void Interpolate(vxQuaterniont& out, const vxQuaterniont& start, const vxQuaterniont& end, T factor);

    T w, x, y, z;
};

template <typename T>
vxQuaterniont<T>::vxQuaterniont(const vxMatrix3x3t<T>& m) {
    const T t = m.a1 + m.b2 + m.c3;
    // For a rotation matrix the trace is 4w² - 1, so a positive one means |w| > 0.5 and s = 4|w|
    // is a sound divisor. Otherwise the largest diagonal element picks the component to divide by,
    // which keeps s away from zero.
    if (t > T(0)) {
        const T s = std::sqrt(T(1) + t) * T(2);
        w = T(0.25) * s;
        x = (m.c2 - m.b3) / s;
        y = (m.a3 - m.c1) / s;
        z = (m.b1 - m.a2) / s;
    } else if (m.a1 > m.b2 && m.a1 > m.c3) {
        // A half turn about x has the diagonal 1, -1, -1: the trace is -1, s is 4 and x becomes 1.
        const T s = std::sqrt(T(1) + m.a1 - m.b2 - m.c3) * T(2);
        x = T(0.25) * s;
        y = (m.b1 + m.a2) / s;
        z = (m.a3 + m.c1) / s;
        w = (m.c2 - m.b3) / s;
    } else if (m.b2 > m.c3) {
        const T s = std::sqrt(T(1) + m.b2 - m.a1 - m.c3) * T(2);
        x = (m.b1 + m.a2) / s;
        y = T(0.25) * s;
        z = (m.c2 + m.b3) / s;
        w = (m.a3 - m.c1) / s;
    } else {
        // Ties end here too: a diagonal of three zeros gives s = 2 and z = 0.5.
        const T s = std::sqrt(T(1) + m.c3 - m.a1 - m.b2) * T(2);
        x = (m.a3 + m.c1) / s;
        y = (m.c2 + m.b3) / s;
        z = T(0.25) * s;
        w = (m.b1 - m.a2) / s;
    }
}

template <typename T>
vxQuaterniont<T>::vxQuaterniont(T rotx, T roty, T rotz) {
    // q = qz * qy * qx: x is applied first.
    const T cx = std::cos(rotx * T(0.5)), sx = std::sin(rotx * T(0.5));
    const T cy = std::cos(roty * T(0.5)), sy = std::sin(roty * T(0.5));
    const T cz = std::cos(rotz * T(0.5)), sz = std::sin(rotz * T(0.5));
    // Half angles are used throughout: rotx = pi alone gives cx = 0 and sx = 1, hence w = 0 and x
    // = 1.
    w = cz * cy * cx + sz * sy * sx;
    x = cz * cy * sx - sz * sy * cx;
    y = cz * sy * cx + sz * cy * sx;
    z = sz * cy * cx - cz * sy * sx;
}

template <typename T>
vxQuaterniont<T>::vxQuaterniont(vxVector3t<T> axis, T angle) {
    // The axis was passed by value, so the caller's vector keeps its length.
    axis.Normalize();
    const T s = std::sin(angle / T(2));
    w = std::cos(angle / T(2));
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
}

template <typename T>
void vxQuaterniont<T>::Interpolate(vxQuaterniont& out, const vxQuaterniont& start, const vxQuaterniont& end, T factor) {
    T cosom = start.x * end.x + start.y * end.y + start.z * end.z + start.w * end.w;
    vxQuaterniont e = end;
    if (cosom < T(0)) {
        // Take the shorter way round.
        cosom = -cosom;
        e = vxQuaterniont(-e.w, -e.x, -e.y, -e.z);
    }
    T k0, k1;
    // This test also keeps a cosine rounded slightly above 1 away from acos, and sinom away from
    // zero.
    if (T(1) - cosom > T(1e-6)) {
        const T omega = std::acos(cosom);
        const T sinom = std::sin(omega);
        k0 = std::sin((T(1) - factor) * omega) / sinom;
        k1 = std::sin(factor * omega) / sinom;
    } else {
        // Nearly equal: linear interpolation is exact enough.
        k0 = T(1) - factor;
        k1 = factor;
    }
    // The end was copied and each component reads only its own counterpart, so out may be the same
    // object as start or end.
    out.x = k0 * start.x + k1 * e.x;
    out.y = k0 * start.y + k1 * e.y;
    out.z = k0 * start.z + k1 * e.z;
    out.w = k0 * start.w + k1 * e.w;
}

typedef vxQuaterniont<float> vxQuaternion;
typedef vxQuaterniont<double> vxQuaterniond;

#else
struct vxQuaternion { float w, x, y, z; };
typedef struct vxQuaternion vxQuaternion;
#endif

#endif
