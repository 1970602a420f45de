/** Row-major 4x4 matrix: the letter names the row, the digit the column.
 *  Column vectors are transformed; the translation is (a4, b4, c4). */
#pragma once
#ifndef VX_MATRIX4X4_H_INC
#define VX_MATRIX4X4_H_INC

#include "quaternion.h"

#ifdef __cplusplus

/* Does the 4x4 algebra for placing objects in space: it composes, inverts and splits transforms
   made of scaling, rotation and translation. Rotations about a free axis or between two vectors
   are computed by the 3x3 type and then widened, and quaternions pass through a 3x3 matrix in both
   directions. Static builders overwrite the whole out argument, whereas FromEulerAnglesXYZ changes
   only the rotation part of an existing matrix. In a product a * b applied to a vector, b acts
   first. The type also completes two things the 3x3 and vector types only declare: the 3x3
   constructor from a 4x4 matrix and the vector's in-place transform. */
template <typename T>
class vxMatrix4x4t {
public:
    vxMatrix4x4t()
        : a1(1), a2(0), a3(0), a4(0), b1(0), b2(1), b3(0), b4(0),
          c1(0), c2(0), c3(1), c4(0), d1(0), d2(0), d3(0), d4(1) {}
    vxMatrix4x4t(T _a1, T _a2, T _a3, T _a4, T _b1, T _b2, T _b3, T _b4,
                 T _c1, T _c2, T _c3, T _c4, T _d1, T _d2, T _d3, T _d4)
        : a1(_a1), a2(_a2), a3(_a3), a4(_a4), b1(_b1), b2(_b2), b3(_b3), b4(_b4),
          c1(_c1), c2(_c2), c3(_c3), c4(_c4), d1(_d1), d2(_d2), d3(_d3), d4(_d4) {}
    /** The 3x3 rotation in the upper-left part, no translation. */
    explicit vxMatrix4x4t(const vxMatrix3x3t<T>& m)
        : a1(m.a1), a2(m.a2), a3(m.a3), a4(0), b1(m.b1), b2(m.b2), b3(m.b3), b4(0),
          c1(m.c1), c2(m.c2), c3(m.c3), c4(0), d1(0), d2(0), d3(0), d4(1) {}
    /** Translation * rotation * scaling. */
    vxMatrix4x4t(const vxVector3t<T>& scaling, const vxQuaterniont<T>& rotation, const vxVector3t<T>& position) {
        /* Each scaling factor multiplies a whole column of the rotation, so a vector is scaled
           along its own axes before it is turned. Decompose relies on this and reads the factors
           back as column lengths. */
        const vxMatrix3x3t<T> m = rotation.GetMatrix();
        a1 = m.a1 * scaling.x; a2 = m.a2 * scaling.y; a3 = m.a3 * scaling.z; a4 = position.x;
        b1 = m.b1 * scaling.x; b2 = m.b2 * scaling.y; b3 = m.b3 * scaling.z; b4 = position.y;
        c1 = m.c1 * scaling.x; c2 = m.c2 * scaling.y; c3 = m.c3 * scaling.z; c4 = position.z;
        d1 = 0; d2 = 0; d3 = 0; d4 = 1;
    }
    /** Element-wise conversion between scalar types. */
    template <typename U>
    explicit operator vxMatrix4x4t<U>() const {
        /* Being explicit, the conversion must be written out by the caller, as going from double
           to float loses precision. */
        return vxMatrix4x4t<U>(U(a1), U(a2), U(a3), U(a4), U(b1), U(b2), U(b3), U(b4),
                               U(c1), U(c2), U(c3), U(c4), U(d1), U(d2), U(d3), U(d4));
    }

    /* Elements are numbered row * 4 + column, so m[1][2] is element 6, which is b3. The returned
       row refers to this matrix and must not outlive it. */
    vxMatrixRow<vxMatrix4x4t, T, 4> operator[](unsigned int row) { return {*this, row}; }
    vxMatrixRow<const vxMatrix4x4t, const T, 4> operator[](unsigned int row) const { return {*this, row}; }

    bool operator==(const vxMatrix4x4t& m) const {
        /* The comparison is exact. A NaN differs even from itself, so the result of inverting a
           singular matrix is not equal to itself. */
        for (unsigned int i = 0; i < 16; ++i) if (this->*Member(i) != m.*Member(i)) return false;
        return true;
    }
    bool operator!=(const vxMatrix4x4t& m) const { return !(*this == m); }
    /* One absolute tolerance covers rotation and translation alike, so matrices with large
       translations may need a larger epsilon than the default. */
    bool Equal(const vxMatrix4x4t& m, T epsilon = T(1e-6)) const {
        for (unsigned int i = 0; i < 16; ++i) if (std::abs(this->*Member(i) - m.*Member(i)) > epsilon) return false;
        return true;
    }

    /** this = this * m. */
    vxMatrix4x4t& operator*=(const vxMatrix4x4t& m) {
        *this = vxMatrix4x4t(
            a1 * m.a1 + a2 * m.b1 + a3 * m.c1 + a4 * m.d1, a1 * m.a2 + a2 * m.b2 + a3 * m.c2 + a4 * m.d2,
            a1 * m.a3 + a2 * m.b3 + a3 * m.c3 + a4 * m.d3, a1 * m.a4 + a2 * m.b4 + a3 * m.c4 + a4 * m.d4,
            b1 * m.a1 + b2 * m.b1 + b3 * m.c1 + b4 * m.d1, b1 * m.a2 + b2 * m.b2 + b3 * m.c2 + b4 * m.d2,
            b1 * m.a3 + b2 * m.b3 + b3 * m.c3 + b4 * m.d3, b1 * m.a4 + b2 * m.b4 + b3 * m.c4 + b4 * m.d4,
            c1 * m.a1 + c2 * m.b1 + c3 * m.c1 + c4 * m.d1, c1 * m.a2 + c2 * m.b2 + c3 * m.c2 + c4 * m.d2,
            c1 * m.a3 + c2 * m.b3 + c3 * m.c3 + c4 * m.d3, c1 * m.a4 + c2 * m.b4 + c3 * m.c4 + c4 * m.d4,
            d1 * m.a1 + d2 * m.b1 + d3 * m.c1 + d4 * m.d1, d1 * m.a2 + d2 * m.b2 + d3 * m.c2 + d4 * m.d2,
            d1 * m.a3 + d2 * m.b3 + d3 * m.c3 + d4 * m.d3, d1 * m.a4 + d2 * m.b4 + d3 * m.c4 + d4 * m.d4);
        return *this;
    }
    /* Works on a copy, leaving both operands unchanged. The order matters: translation * rotation
       turns a point first and then moves it. */
    vxMatrix4x4t operator*(const vxMatrix4x4t& m) const { vxMatrix4x4t r(*this); r *= m; return r; }

    vxMatrix4x4t& Transpose() {
        /* Six swaps cover the elements off the diagonal. The translation ends up in row d, where
           the point transform does not read it. */
        std::swap(a2, b1); std::swap(a3, c1); std::swap(a4, d1);
        std::swap(b3, c2); std::swap(b4, d2); std::swap(c4, d3);
        return *this;
    }
    T Determinant() const {
        /* Sum of 24 signed products, each taking one element from every row and every column. When
           row d is (0, 0, 0, 1), only the six terms with d4 remain, and they are the determinant
           of the upper-left 3x3 part. */
        return a1 * b2 * c3 * d4 - a1 * b2 * c4 * d3 + a1 * b3 * c4 * d2 - a1 * b3 * c2 * d4
             + a1 * b4 * c2 * d3 - a1 * b4 * c3 * d2 - a2 * b3 * c4 * d1 + a2 * b3 * c1 * d4
             - a2 * b4 * c1 * d3 + a2 * b4 * c3 * d1 - a2 * b1 * c3 * d4 + a2 * b1 * c4 * d3
             + a3 * b4 * c1 * d2 - a3 * b4 * c2 * d1 + a3 * b1 * c2 * d4 - a3 * b1 * c4 * d2
             + a3 * b2 * c4 * d1 - a3 * b2 * c1 * d4 - a4 * b1 * c2 * d3 + a4 * b1 * c3 * d2
             - a4 * b2 * c3 * d1 + a4 * b2 * c1 * d3 - a4 * b3 * c1 * d2 + a4 * b3 * c2 * d1;
    }
    /** Inverts in place; a singular matrix becomes all NaN. */
    vxMatrix4x4t& Inverse();

    /** True when the matrix is the identity within 0.01 per element. */
    bool IsIdentity() const {
        /* 10e-3 is 0.01, not 0.001. */
        const T eps = T(10e-3);
        /* Each element is tested against both bounds, inclusively. A NaN fails every such test, so
           a matrix holding one is never reported as the identity. */
        return a2 <= eps && a2 >= -eps && a3 <= eps && a3 >= -eps && a4 <= eps && a4 >= -eps &&
               b1 <= eps && b1 >= -eps && b3 <= eps && b3 >= -eps && b4 <= eps && b4 >= -eps &&
               c1 <= eps && c1 >= -eps && c2 <= eps && c2 >= -eps && c4 <= eps && c4 >= -eps &&
               d1 <= eps && d1 >= -eps && d2 <= eps && d2 >= -eps && d3 <= eps && d3 >= -eps &&
               a1 <= T(1) + eps && a1 >= T(1) - eps && b2 <= T(1) + eps && b2 >= T(1) - eps &&
               c3 <= T(1) + eps && c3 >= T(1) - eps && d4 <= T(1) + eps && d4 >= T(1) - eps;
    }

    /** Splits into scaling, rotation and translation. */
    void Decompose(vxVector3t<T>& scaling, vxQuaterniont<T>& rotation, vxVector3t<T>& position) const;
    /** Like Decompose, for a matrix known to hold no scaling. */
    void DecomposeNoScaling(vxQuaterniont<T>& rotation, vxVector3t<T>& position) const {
        position = vxVector3t<T>(a4, b4, c4);
        /* The 3x3 part goes to the quaternion as it is, without normalising its columns; that is
           why the matrix must not hold scaling. Row d is ignored. */
        rotation = vxQuaterniont<T>(vxMatrix3x3t<T>(*this));
    }

    /** Writes the rotation of the Euler angles into the upper-left 3x3 part. */
    vxMatrix4x4t& FromEulerAnglesXYZ(const vxVector3t<T>& angles) {
        /* The angles are in radians. Sines and cosines are taken once, as each is used in several
           elements. */
        const T cx = std::cos(angles.x), sx = std::sin(angles.x);
        const T cy = std::cos(angles.y), sy = std::sin(angles.y);
        const T cz = std::cos(angles.z), sz = std::sin(angles.z);
        a1 = cz * cy;
        a2 = sz * cy;
        a3 = -sy;
        b1 = cz * sx * sy - cx * sz;
        b2 = sz * sx * sy + cx * cz;
        b3 = sx * cy;
        c1 = cz * cx * sy + sx * sz;
        c2 = sz * cx * sy - sx * cz;
        c3 = cy * cx;
        /* Only nine elements were assigned, so the translation in column 4 and row d keep their
           earlier values. Start from a default matrix if a pure rotation is wanted. */
        return *this;
    }
    vxMatrix4x4t& FromEulerAnglesXYZ(T x, T y, T z) { return FromEulerAnglesXYZ(vxVector3t<T>(x, y, z)); }

    static vxMatrix4x4t& RotationX(T a, vxMatrix4x4t& out) {
        out = vxMatrix4x4t();
        /* A quarter turn gives c2 = 1 and b3 = -1, which takes the y axis to the z axis. */
        out.b2 = out.c3 = std::cos(a);
        out.c2 = std::sin(a);
        out.b3 = -out.c2;
        return out;
    }
    static vxMatrix4x4t& RotationY(T a, vxMatrix4x4t& out) {
        out = vxMatrix4x4t();
        out.a1 = out.c3 = std::cos(a);
        /* The positive sine sits above the diagonal here, unlike in the x and z rotations: a
           quarter turn takes the z axis to the x axis, so (0,0,1) becomes (1,0,0). */
        out.a3 = std::sin(a);
        out.c1 = -out.a3;
        return out;
    }
    static vxMatrix4x4t& RotationZ(T a, vxMatrix4x4t& out) {
        out = vxMatrix4x4t();
        out.a1 = out.b2 = std::cos(a);
        out.b1 = std::sin(a);
        /* Copies the negated sine from b1, so b1 must be set first. */
        out.a2 = -out.b1;
        return out;
    }
    /** Rotation by angle about the unit axis. */
    static vxMatrix4x4t& Rotation(T angle, const vxVector3t<T>& axis, vxMatrix4x4t& out) {
        vxMatrix3x3t<T> m;
        vxMatrix3x3t<T>::Rotation(angle, axis, m);
        /* Replaces all of out, so a translation it held before is lost. */
        out = vxMatrix4x4t(m);
        return out;
    }
    static vxMatrix4x4t& Translation(const vxVector3t<T>& v, vxMatrix4x4t& out) {
        out = vxMatrix4x4t();
        out.a4 = v.x;
        out.b4 = v.y;
        out.c4 = v.z;
        return out;
    }
    /* A zero factor makes the determinant zero, and Inverse then yields NaN for the result. */
    static vxMatrix4x4t& Scaling(const vxVector3t<T>& v, vxMatrix4x4t& out) {
        out = vxMatrix4x4t();
        out.a1 = v.x;
        out.b2 = v.y;
        out.c3 = v.z;
        return out;
    }
    /** Rotation that turns the unit vector from into the unit vector to. */
    static vxMatrix4x4t& FromToMatrix(const vxVector3t<T>& from, const vxVector3t<T>& to, vxMatrix4x4t& out) {
        vxMatrix3x3t<T> m;
        vxMatrix3x3t<T>::FromToMatrix(from, to, m);
        out = vxMatrix4x4t(m);
        return out;
    }

    /* Columns 1 to 3 are the images of the x, y and z axes. Row d is (0, 0, 0, 1) in every matrix
       made by the static builders. */
    T a1, a2, a3, a4;
    T b1, b2, b3, b4;
    T c1, c2, c3, c4;
    T d1, d2, d3, d4;

private:
    template <typename, typename, unsigned int> friend class vxMatrixRow;
    /** The member of element i, row by row. */
    static T vxMatrix4x4t::*Member(unsigned int i) {
        /* The order must follow the rows, four to each, because operator[] and both comparisons go
           through this table. */
        static constexpr T vxMatrix4x4t::*const kMembers[16] = {
            &vxMatrix4x4t::a1, &vxMatrix4x4t::a2, &vxMatrix4x4t::a3, &vxMatrix4x4t::a4,
            &vxMatrix4x4t::b1, &vxMatrix4x4t::b2, &vxMatrix4x4t::b3, &vxMatrix4x4t::b4,
            &vxMatrix4x4t::c1, &vxMatrix4x4t::c2, &vxMatrix4x4t::c3, &vxMatrix4x4t::c4,
            &vxMatrix4x4t::d1, &vxMatrix4x4t::d2, &vxMatrix4x4t::d3, &vxMatrix4x4t::d4};
        /* There is no range check; i must be below 16. A column of 4 slips into the next row:
           m[1][4] is element 8, which is c1. */
        return kMembers[i];
    }
};

template <typename T>
vxMatrix4x4t<T>& vxMatrix4x4t<T>::Inverse() {
    const T det = Determinant();
    /* Exact test: a nearly singular matrix is still inverted, with large and imprecise elements.
       Callers can detect the singular case by looking for NaN. */
    if (det == T(0)) {
        const T nan = std::numeric_limits<T>::quiet_NaN();
        *this = vxMatrix4x4t(nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan);
        return *this;
    }
    const T inv = T(1) / det;
    /* A separate result is needed because each line below reads elements of the original matrix. */
    vxMatrix4x4t r;
    /* Each element is a signed 3x3 minor of the transposed position, divided by the determinant.
       The brackets hold the 2x2 minors, and r.a1 leaves out row a and column 1. */
    r.a1 = inv * (b2 * (c3 * d4 - c4 * d3) + b3 * (c4 * d2 - c2 * d4) + b4 * (c2 * d3 - c3 * d2));
    r.a2 = -inv * (a2 * (c3 * d4 - c4 * d3) + a3 * (c4 * d2 - c2 * d4) + a4 * (c2 * d3 - c3 * d2));
    r.a3 = inv * (a2 * (b3 * d4 - b4 * d3) + a3 * (b4 * d2 - b2 * d4) + a4 * (b2 * d3 - b3 * d2));
    /* Built from rows a, b and c without column 1. For a pure translation with a4 = 5 the sum is 5
       * (1 * 1 - 0) and the determinant is 1, so r.a4 becomes -5. */
    r.a4 = -inv * (a2 * (b3 * c4 - b4 * c3) + a3 * (b4 * c2 - b2 * c4) + a4 * (b2 * c3 - b3 * c2));
    r.b1 = -inv * (b1 * (c3 * d4 - c4 * d3) + b3 * (c4 * d1 - c1 * d4) + b4 * (c1 * d3 - c3 * d1));
    r.b2 = inv * (a1 * (c3 * d4 - c4 * d3) + a3 * (c4 * d1 - c1 * d4) + a4 * (c1 * d3 - c3 * d1));
    r.b3 = -inv * (a1 * (b3 * d4 - b4 * d3) + a3 * (b4 * d1 - b1 * d4) + a4 * (b1 * d3 - b3 * d1));
    r.b4 = inv * (a1 * (b3 * c4 - b4 * c3) + a3 * (b4 * c1 - b1 * c4) + a4 * (b1 * c3 - b3 * c1));
    r.c1 = inv * (b1 * (c2 * d4 - c4 * d2) + b2 * (c4 * d1 - c1 * d4) + b4 * (c1 * d2 - c2 * d1));
    r.c2 = -inv * (a1 * (c2 * d4 - c4 * d2) + a2 * (c4 * d1 - c1 * d4) + a4 * (c1 * d2 - c2 * d1));
    r.c3 = inv * (a1 * (b2 * d4 - b4 * d2) + a2 * (b4 * d1 - b1 * d4) + a4 * (b1 * d2 - b2 * d1));
    r.c4 = -inv * (a1 * (b2 * c4 - b4 * c2) + a2 * (b4 * c1 - b1 * c4) + a4 * (b1 * c2 - b2 * c1));
    r.d1 = -inv * (b1 * (c2 * d3 - c3 * d2) + b2 * (c3 * d1 - c1 * d3) + b3 * (c1 * d2 - c2 * d1));
    r.d2 = inv * (a1 * (c2 * d3 - c3 * d2) + a2 * (c3 * d1 - c1 * d3) + a3 * (c1 * d2 - c2 * d1));
    r.d3 = -inv * (a1 * (b2 * d3 - b3 * d2) + a2 * (b3 * d1 - b1 * d3) + a3 * (b1 * d2 - b2 * d1));
    r.d4 = inv * (a1 * (b2 * c3 - b3 * c2) + a2 * (b3 * c1 - b1 * c3) + a3 * (b1 * c2 - b2 * c1));
    *this = r;
    return *this;
}

template <typename T>
void vxMatrix4x4t<T>::Decompose(vxVector3t<T>& scaling, vxQuaterniont<T>& rotation, vxVector3t<T>& position) const {
    position = vxVector3t<T>(a4, b4, c4);
    /* Columns, not rows, are collected, since scaling was multiplied into the columns. Sheared
       input cannot be expressed by the three outputs, as its columns stay non-perpendicular after
       the division. */
    vxVector3t<T> col[3] = {vxVector3t<T>(a1, b1, c1), vxVector3t<T>(a2, b2, c2), vxVector3t<T>(a3, b3, c3)};
    scaling = vxVector3t<T>(col[0].Length(), col[1].Length(), col[2].Length());
    /* Lengths are never negative, so a mirrored matrix shows only in the determinant. Negating all
       three factors makes the remaining matrix a proper rotation. The diagonal (-1, 1, 1) yields
       scaling (-1, -1, -1) and a half turn about x, not the factors it may have been built from,
       but their product is the same matrix. */
    if (Determinant() < T(0)) {
        scaling = -scaling;
    }
    for (unsigned int i = 0; i < 3; ++i) {
        /* A column of length zero is left as zeros to avoid dividing by zero; the 3x3 matrix is
           then not a true rotation. */
        if (scaling[i] != T(0)) col[i] /= scaling[i];
    }
    /* The constructor takes its values row by row, so the x components of the three columns come
       first. */
    const vxMatrix3x3t<T> m(col[0].x, col[1].x, col[2].x,
                            col[0].y, col[1].y, col[2].y,
                            col[0].z, col[1].z, col[2].z);
    rotation = vxQuaterniont<T>(m);
}

/* Drops column 4 and row d. It is defined here because it needs the members of the complete 4x4
   type. */
template <typename T>
vxMatrix3x3t<T>::vxMatrix3x3t(const vxMatrix4x4t<T>& m)
    : a1(m.a1), a2(m.a2), a3(m.a3), b1(m.b1), b2(m.b2), b3(m.b3), c1(m.c1), c2(m.c2), c3(m.c3) {}

/** Point transform: x' = a1 x + a2 y + a3 z + a4, likewise for rows b and c. */
template <typename T>
inline vxVector3t<T> operator*(const vxMatrix4x4t<T>& m, const vxVector3t<T>& v) {
    /* The vector counts as a point with a fourth component of 1, so the translation is added. Row
       d is not used and there is no perspective divide. For a direction, multiply by the 3x3 part
       instead. */
    return vxVector3t<T>(m.a1 * v.x + m.a2 * v.y + m.a3 * v.z + m.a4,
                         m.b1 * v.x + m.b2 * v.y + m.b3 * v.z + m.b4,
                         m.c1 * v.x + m.c2 * v.y + m.c3 * v.z + m.c4);
}

template <typename T>
inline vxVector3t<T>& vxVector3t<T>::operator*=(const vxMatrix4x4t<T>& m) {
    *this = m * *this;
    return *this;
}

typedef vxMatrix4x4t<float> vxMatrix4x4;
typedef vxMatrix4x4t<double> vxMatrix4x4d;

#else
/* The sixteen floats must stay in the same order as in the C++ class, so that C and C++ code can
   share matrices. */
struct vxMatrix4x4 {
    float a1, a2, a3, a4;
    float b1, b2, b3, b4;
    float c1, c2, c3, c4;
    float d1, d2, d3, d4;
};
typedef struct vxMatrix4x4 vxMatrix4x4;
#endif

#endif
