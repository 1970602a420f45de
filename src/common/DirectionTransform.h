// Turning the directions of a mesh with the matrix that moves its positions: normals by the
// inverse transpose of the matrix's upper 3x3 part, tangents and bitangents by that part itself,
// both normalised. Normals go through the cofactor matrix (the inverse transpose times the
// determinant) with the determinant's sign, so a mirror turns them as it turns the surface and a
// singular matrix still gives the normal of the flattened surface, without a division by zero.
// With no rotation or scale the directions stay exactly as stored.
#pragma once

#include <vorlix/matrix4x4.h>
#include <vorlix/vector3.h>

#include <cmath>

namespace Vorlix {

class DirectionTransform {
public:
    enum Kind { Normals, Tangents };

    DirectionTransform(const vxMatrix4x4& m, Kind kind) {
        mKeep = m.a1 == 1.f && m.a2 == 0.f && m.a3 == 0.f && m.b1 == 0.f && m.b2 == 1.f && m.b3 == 0.f &&
                m.c1 == 0.f && m.c2 == 0.f && m.c3 == 1.f;
        const double a1 = m.a1, a2 = m.a2, a3 = m.a3, b1 = m.b1, b2 = m.b2, b3 = m.b3, c1 = m.c1, c2 = m.c2,
                     c3 = m.c3;
        if (kind == Tangents) {
            const double plain[9] = {a1, a2, a3, b1, b2, b3, c1, c2, c3};
            for (int i = 0; i < 9; ++i) mMatrix[i] = plain[i];
            return;
        }
        const double c[9] = {b2 * c3 - b3 * c2, b3 * c1 - b1 * c3, b1 * c2 - b2 * c1,
                             a3 * c2 - a2 * c3, a1 * c3 - a3 * c1, a2 * c1 - a1 * c2,
                             a2 * b3 - a3 * b2, a3 * b1 - a1 * b3, a1 * b2 - a2 * b1};
        const double det = a1 * c[0] + a2 * c[1] + a3 * c[2];
        const double sign = det < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 9; ++i) mMatrix[i] = sign * c[i];
    }

    /** The turned direction, unit length; a direction the matrix flattens to zero stays zero. */
    vxVector3D operator()(const vxVector3D& v) const {
        if (mKeep) return v;
        // In double precision, so that a unit vector comes out as close to unit length as a
        // float can be.
        const double* c = mMatrix;
        const double x = v.x, y = v.y, z = v.z;
        const double tx = c[0] * x + c[1] * y + c[2] * z, ty = c[3] * x + c[4] * y + c[5] * z,
                     tz = c[6] * x + c[7] * y + c[8] * z;
        const double length = std::sqrt(tx * tx + ty * ty + tz * tz);
        if (!(length > 0.0) || !std::isfinite(length)) {
            return vxVector3D(static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz));
        }
        return vxVector3D(static_cast<float>(tx / length), static_cast<float>(ty / length),
                          static_cast<float>(tz / length));
    }

    /** out[i] = (*this)(in[i]) for n directions; in and out may be the same. */
    void Apply(const vxVector3D* in, vxVector3D* out, unsigned int n) const {
        for (unsigned int i = 0; i < n; ++i) out[i] = (*this)(in[i]);
    }

private:
    bool mKeep;
    double mMatrix[9];
};

} // namespace Vorlix
