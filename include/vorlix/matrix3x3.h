/** Row-major 3x3 matrix: the letter names the row, the digit the column. */
#pragma once
#ifndef VX_MATRIX3X3_H_INC
#define VX_MATRIX3X3_H_INC

#include "vector2.h"
#include "vector3.h"

#ifdef __cplusplus
#include <cmath>
#include <limits>
#include <utility>
#endif

#ifdef __cplusplus

// Does the 3x3 linear algebra for rotations, vector transforms and 2-D homogeneous translations,
// for a chosen scalar type. Subscripting makes a short-lived row object that turns row and column
// into an element number; Member maps that number to a named member, and the comparisons walk the
// same table. Product, transpose and inverse change the matrix in place and return it, while the
// static builders fill an out argument and return that, so calls can be chained. C code gets a
// plain struct of floats instead.
template <typename T> class vxMatrix4x4t;

/** One row of a matrix, so that m[row][column] names an element. The elements are
 *  separate members, not an array, so they are reached through member pointers. */
template <typename Matrix, typename Element, unsigned int Columns>
class vxMatrixRow {
public:
    // Keeps a reference, so the row must not outlive its matrix. Neither index is checked: with
    // three columns, m[0][3] yields element 3, which is b1.
    vxMatrixRow(Matrix& matrix, unsigned int row) : mMatrix(matrix), mRow(row) {}
    Element& operator[](unsigned int column) const { return mMatrix.*Matrix::Member(mRow * Columns + column); }

private:
    Matrix& mMatrix;
    unsigned int mRow;
};

template <typename T>
class vxMatrix3x3t {
public:
    vxMatrix3x3t() : a1(1), a2(0), a3(0), b1(0), b2(1), b3(0), c1(0), c2(0), c3(1) {}
    vxMatrix3x3t(T _a1, T _a2, T _a3, T _b1, T _b2, T _b3, T _c1, T _c2, T _c3)
        : a1(_a1), a2(_a2), a3(_a3), b1(_b1), b2(_b2), b3(_b3), c1(_c1), c2(_c2), c3(_c3) {}
    /** The upper-left 3x3 part of a 4x4 matrix. */
    explicit vxMatrix3x3t(const vxMatrix4x4t<T>& m);

    vxMatrixRow<vxMatrix3x3t, T, 3> operator[](unsigned int row) { return {*this, row}; }
    // Both Matrix and Element are const here, so elements of a const matrix can be read through
    // the row but not assigned.
    vxMatrixRow<const vxMatrix3x3t, const T, 3> operator[](unsigned int row) const { return {*this, row}; }

    bool operator==(const vxMatrix3x3t& m) const {
        for (unsigned int i = 0; i < 9; ++i) if (this->*Member(i) != m.*Member(i)) return false;
        return true;
    }
    bool operator!=(const vxMatrix3x3t& m) const { return !(*this == m); }
    // The tolerance is absolute, per element. Floats near 1000 lie about 6e-5 apart, so there the
    // default accepts only identical values.
    bool Equal(const vxMatrix3x3t& m, T epsilon = T(1e-6)) const {
        for (unsigned int i = 0; i < 9; ++i) if (std::abs(this->*Member(i) - m.*Member(i)) > epsilon) return false;
        return true;
    }

    /** this = this * m. */
    vxMatrix3x3t& operator*=(const vxMatrix3x3t& m) {
        *this = vxMatrix3x3t(
            m.a1 * a1 + m.b1 * a2 + m.c1 * a3, m.a2 * a1 + m.b2 * a2 + m.c2 * a3, m.a3 * a1 + m.b3 * a2 + m.c3 * a3,
            m.a1 * b1 + m.b1 * b2 + m.c1 * b3, m.a2 * b1 + m.b2 * b2 + m.c2 * b3, m.a3 * b1 + m.b3 * b2 + m.c3 * b3,
            m.a1 * c1 + m.b1 * c2 + m.c1 * c3, m.a2 * c1 + m.b2 * c2 + m.c2 * c3, m.a3 * c1 + m.b3 * c2 + m.c3 * c3);
        return *this;
    }
    vxMatrix3x3t operator*(const vxMatrix3x3t& m) const { vxMatrix3x3t r(*this); r *= m; return r; }

    vxMatrix3x3t& Transpose() {
        // Each off-diagonal pair is swapped once and the diagonal stays. For a pure rotation the
        // result is also the inverse.
        std::swap(a2, b1); std::swap(a3, c1); std::swap(b3, c2);
        return *this;
    }
    T Determinant() const {
        return a1 * b2 * c3 - a1 * b3 * c2 + a2 * b3 * c1 - a2 * b1 * c3 + a3 * b1 * c2 - a3 * b2 * c1;
    }
    /** Inverts in place; a singular matrix becomes all NaN. */
    vxMatrix3x3t& Inverse() {
        const T det = Determinant();
        // Only an exact zero is caught; a tiny non-zero determinant goes on and produces very
        // large elements.
        if (det == T(0)) {
            const T nan = std::numeric_limits<T>::quiet_NaN();
            *this = vxMatrix3x3t(nan, nan, nan, nan, nan, nan, nan, nan, nan);
            return *this;
        }
        const T inv = T(1) / det;
        // Results are collected in r because the later lines still read the old elements.
        vxMatrix3x3t r;
        // Adjugate over determinant: each element is the signed 2x2 minor of its mirrored
        // position, so r.a2 comes from what is left without row b and column 1.
        r.a1 = inv * (b2 * c3 - b3 * c2);
        r.a2 = -inv * (a2 * c3 - a3 * c2);
        r.a3 = inv * (a2 * b3 - a3 * b2);
        r.b1 = -inv * (b1 * c3 - b3 * c1);
        r.b2 = inv * (a1 * c3 - a3 * c1);
        r.b3 = -inv * (a1 * b3 - a3 * b1);
        r.c1 = inv * (b1 * c2 - b2 * c1);
        r.c2 = -inv * (a1 * c2 - a2 * c1);
        r.c3 = inv * (a1 * b2 - a2 * b1);
        *this = r;
        return *this;
    }

    /** Rotation about the z axis. */
    static vxMatrix3x3t& RotationZ(T angle, vxMatrix3x3t& out) {
        out = vxMatrix3x3t();
        out.a1 = out.b2 = std::cos(angle);
        out.b1 = std::sin(angle);
        // A quarter turn gives a1 = 0, b1 = 1 and a2 = -1, which takes (1,0,0) to (0,1,0).
        out.a2 = -out.b1;
        return out;
    }
    /** Rotation by angle about the unit axis. */
    static vxMatrix3x3t& Rotation(T angle, const vxVector3t<T>& axis, vxMatrix3x3t& out) {
        const T c = std::cos(angle), s = std::sin(angle), t = T(1) - c;
        const T x = axis.x, y = axis.y, z = axis.z;
        // All nine elements are assigned, so out needs no reset. The formula needs an axis of
        // length 1; for (0,0,1) it gives the same matrix as RotationZ.
        out.a1 = t * x * x + c;     out.a2 = t * x * y - s * z; out.a3 = t * x * z + s * y;
        out.b1 = t * x * y + s * z; out.b2 = t * y * y + c;     out.b3 = t * y * z - s * x;
        out.c1 = t * x * z - s * y; out.c2 = t * y * z + s * x; out.c3 = t * z * z + c;
        return out;
    }
    /** 2-D translation in homogeneous form. */
    static vxMatrix3x3t& Translation(const vxVector2t<T>& v, vxMatrix3x3t& out) {
        out = vxMatrix3x3t();
        out.a3 = v.x;
        out.b3 = v.y;
        return out;
    }
    /** Rotation that turns the unit vector from into the unit vector to. */
    static vxMatrix3x3t& FromToMatrix(const vxVector3t<T>& from, const vxVector3t<T>& to, vxMatrix3x3t& out);

    T a1, a2, a3;
    T b1, b2, b3;
    T c1, c2, c3;

private:
    template <typename, typename, unsigned int> friend class vxMatrixRow;
    /** The member of element i, row by row. */
    static T vxMatrix3x3t::*Member(unsigned int i) {
        // The order must stay a1 to c3, since operator[] computes positions as row * 3 + column.
        static constexpr T vxMatrix3x3t::*const kMembers[9] = {
            &vxMatrix3x3t::a1, &vxMatrix3x3t::a2, &vxMatrix3x3t::a3, &vxMatrix3x3t::b1, &vxMatrix3x3t::b2,
            &vxMatrix3x3t::b3, &vxMatrix3x3t::c1, &vxMatrix3x3t::c2, &vxMatrix3x3t::c3};
        return kMembers[i];
    }
};

template <typename T>
vxMatrix3x3t<T>& vxMatrix3x3t<T>::FromToMatrix(const vxVector3t<T>& from, const vxVector3t<T>& to, vxMatrix3x3t<T>& mtx) {
    const T e = from * to;
    // The general formula further down divides by 1 + e, which approaches zero for opposite
    // vectors, so they must be handled here.
    if (std::abs(e) > T(0.99999)) {
        // Nearly parallel or opposite: reflect through the axis least aligned with from.
        const T ax = std::abs(from.x), ay = std::abs(from.y), az = std::abs(from.z);
        vxVector3t<T> p;
        // Ties move on to a later axis: from = (1,0,0) picks z, and from = (0,0,1) picks y.
        if (ax < ay) {
            if (ax < az) p = vxVector3t<T>(1, 0, 0); else p = vxVector3t<T>(0, 0, 1);
        } else {
            if (ay < az) p = vxVector3t<T>(0, 1, 0); else p = vxVector3t<T>(0, 0, 1);
        }
        const vxVector3t<T> u = p - from, v = p - to;
        // The smallest component of a unit vector is at most about 0.577, so p stays well away
        // from both from and to, and neither divisor comes near zero.
        const T k1 = T(2) / (u * u);
        const T k2 = T(2) / (v * v);
        const T k3 = k1 * k2 * (u * v);
        for (unsigned int i = 0; i < 3; ++i) {
            for (unsigned int j = 0; j < 3; ++j) {
                // Product of two reflections, from onto p and then p onto to, which together form
                // a rotation. For from = (1,0,0) and to = (-1,0,0), p is the z axis, k1 = k2 = 1
                // and k3 = 0, giving the diagonal (-1, 1, -1), a half turn about y.
                mtx[i][j] = -k1 * u[i] * u[j] - k2 * v[i] * v[j] + k3 * v[i] * u[j];
            }
            // The identity term has to follow the inner loop, which overwrites the whole row.
            mtx[i][i] += T(1);
        }
        return mtx;
    }
    const vxVector3t<T> v = from ^ to;
    // With e as the cosine and v as long as the sine, h equals (1 - e) / (v * v). For x turned
    // onto y, e = 0, v = (0,0,1) and h = 1, so a2 = -1, b1 = 1 and c3 = 1.
    const T h = T(1) / (T(1) + e);
    const T hvx = h * v.x, hvz = h * v.z, hvxy = hvx * v.y, hvxz = hvx * v.z, hvyz = hvz * v.y;
    mtx.a1 = e + hvx * v.x; mtx.a2 = hvxy - v.z;         mtx.a3 = hvxz + v.y;
    mtx.b1 = hvxy + v.z;    mtx.b2 = e + h * v.y * v.y;  mtx.b3 = hvyz - v.x;
    mtx.c1 = hvxz - v.y;    mtx.c2 = hvyz + v.x;         mtx.c3 = e + hvz * v.z;
    return mtx;
}

template <typename T>
inline vxVector3t<T> operator*(const vxMatrix3x3t<T>& m, const vxVector3t<T>& v) {
    return vxVector3t<T>(m.a1 * v.x + m.a2 * v.y + m.a3 * v.z,
                         m.b1 * v.x + m.b2 * v.y + m.b3 * v.z,
                         m.c1 * v.x + m.c2 * v.y + m.c3 * v.z);
}

// A member of vxVector3t, defined here because its body needs the complete matrix type.
template <typename T>
inline vxVector3t<T>& vxVector3t<T>::operator*=(const vxMatrix3x3t<T>& m) {
    *this = m * *this;
    return *this;
}

typedef vxMatrix3x3t<float> vxMatrix3x3;
typedef vxMatrix3x3t<double> vxMatrix3x3d;

#else
// Keeps the member order of the C++ float matrix, so both languages see the same layout; change
// the two together.
struct vxMatrix3x3 {
    float a1, a2, a3;
    float b1, b2, b3;
    float c1, c2, c3;
};
typedef struct vxMatrix3x3 vxMatrix3x3;
#endif

#endif
