// Everything a mesh stores for one vertex, as one flat value that can be
// compared, summed and scaled as a whole.
#pragma once

#include <vorlix/color4.h>
#include <vorlix/mesh.h>
#include <vorlix/vector3.h>

namespace Vorlix {

namespace Intern {

/** a + b for any member type. */
struct plus {
    template <typename T>
    T operator()(const T& a, const T& b) const { return a + b; }
};

/** a * f for any member type. */
struct multiplies {
    template <typename T>
    T operator()(const T& a, float f) const { return a * f; }
};

} // namespace Intern

class Vertex {
public:
    /** All zero. */
    Vertex() = default;

    /** Reads vertex index of mesh; streams the mesh lacks stay zero, and
     *  texture-coordinate and colour sets after the first absent one are not read. */
    Vertex(const vxMesh* mesh, unsigned int index) {
        if (mesh->mVertices) position = mesh->mVertices[index];
        if (mesh->HasNormals()) normal = mesh->mNormals[index];
        if (mesh->HasTangentsAndBitangents()) {
            tangent = mesh->mTangents[index];
            bitangent = mesh->mBitangents[index];
        }
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(i); ++i) {
            texcoords[i] = mesh->mTextureCoords[i][index];
        }
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS && mesh->HasVertexColors(i); ++i) {
            colors[i] = mesh->mColors[i][index];
        }
    }

    /** Writes this vertex into slot index of every stream the mesh has;
     *  members for missing streams are dropped. */
    void WriteTo(vxMesh* mesh, unsigned int index) const {
        if (mesh->mVertices) mesh->mVertices[index] = position;
        if (mesh->mNormals) mesh->mNormals[index] = normal;
        if (mesh->mTangents) mesh->mTangents[index] = tangent;
        if (mesh->mBitangents) mesh->mBitangents[index] = bitangent;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[i]; ++i) {
            mesh->mTextureCoords[i][index] = texcoords[i];
        }
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS && mesh->mColors[i]; ++i) {
            mesh->mColors[i][index] = colors[i];
        }
    }

    Vertex& operator+=(const Vertex& other) {
        position += other.position;
        normal += other.normal;
        tangent += other.tangent;
        bitangent += other.bitangent;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) texcoords[i] += other.texcoords[i];
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) colors[i] += other.colors[i];
        return *this;
    }

    Vertex& operator*=(float f) {
        position *= f;
        normal *= f;
        tangent *= f;
        bitangent *= f;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) texcoords[i] *= f;
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) colors[i] *= f;
        return *this;
    }

    friend Vertex operator+(const Vertex& a, const Vertex& b) { return BinaryOp(a, b, Intern::plus()); }
    friend Vertex operator*(const Vertex& v, float f) { return BinaryOp(v, f, Intern::multiplies()); }

    vxVector3D position;
    vxVector3D normal;
    vxVector3D tangent;
    vxVector3D bitangent;
    vxVector3D texcoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    vxColor4D colors[VX_MAX_NUMBER_OF_COLOR_SETS];

private:
    /** Applies op to each pair of matching members of a and b. */
    template <typename Op>
    static Vertex BinaryOp(const Vertex& a, const Vertex& b, Op op) {
        Vertex res;
        res.position = op(a.position, b.position);
        res.normal = op(a.normal, b.normal);
        res.tangent = op(a.tangent, b.tangent);
        res.bitangent = op(a.bitangent, b.bitangent);
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) res.texcoords[i] = op(a.texcoords[i], b.texcoords[i]);
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) res.colors[i] = op(a.colors[i], b.colors[i]);
        return res;
    }

    /** Applies op to every member of a and the scalar f. */
    template <typename Op>
    static Vertex BinaryOp(const Vertex& a, float f, Op op) {
        Vertex res;
        res.position = op(a.position, f);
        res.normal = op(a.normal, f);
        res.tangent = op(a.tangent, f);
        res.bitangent = op(a.bitangent, f);
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) res.texcoords[i] = op(a.texcoords[i], f);
        for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) res.colors[i] = op(a.colors[i], f);
        return res;
    }
};

} // namespace Vorlix
