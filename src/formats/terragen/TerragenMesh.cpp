// The quad mesh of a Terragen height grid.
#include "formats/terragen/TerragenImporter.h"

#include <vorlix/mesh.h>

#include <cstring>
#include <memory>

namespace Vorlix {

namespace {

// Column c of row r lies 2 * (r * x + c) bytes into the row-major samples. memcpy is used because
// the bytes need not be aligned for an int16_t, and the cast does the product in size_t rather
// than in 32 bits. c must be below x and r below the number of rows.
inline float Height(const TerragenImporter::HeightField& field, uint32_t c, uint32_t r) {
    int16_t sample;
    std::memcpy(&sample, field.samples + 2 * (static_cast<size_t>(r) * field.x + c), sizeof sample);
    return static_cast<float>(sample) * field.scale + field.base;
}

} // namespace

// Each grid cell becomes one quad with four vertices of its own, so a 3 x 3 grid gives 4 faces and
// 16 vertices. x and y must not be 0, as the cell counts would wrap. The caller owns the returned
// mesh.
vxMesh* TerragenImporter::BuildTerrainMesh(const HeightField& field, bool makeUVs) {
    const uint32_t cellsX = field.x - 1;
    const uint32_t cellsY = field.y - 1;
    const unsigned int numFaces = cellsX * cellsY;

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumFaces = numFaces;
    mesh->mFaces = new vxFace[numFaces];
    mesh->mNumVertices = 4 * numFaces;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    vxVector3D* uv = nullptr;
    if (makeUVs) {
        uv = mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    }

    // Coordinates are divided by the number of samples, not of cells: with x = 5 the last column
    // ends at 4 / 5 = 0.8.
    const float invX = 1.f / static_cast<float>(field.x);
    const float invY = 1.f / static_cast<float>(field.y);

    vxVector3D* pos = mesh->mVertices;
    vxFace* face = mesh->mFaces;
    unsigned int index = 0;
    for (uint32_t r = 0; r < cellsY; ++r) {
        const float fr = static_cast<float>(r);
        for (uint32_t c = 0; c < cellsX; ++c) {
            const float fc = static_cast<float>(c);
            pos[0].Set(fc, fr, Height(field, c, r));
            pos[1].Set(fc, fr + 1.f, Height(field, c, r + 1));
            pos[2].Set(fc + 1.f, fr + 1.f, Height(field, c + 1, r + 1));
            pos[3].Set(fc + 1.f, fr, Height(field, c + 1, r));
            pos += 4;

            if (uv) {
                const float u0 = fc * invX, u1 = (fc + 1.f) * invX;
                const float v0 = fr * invY, v1 = (fr + 1.f) * invY;
                uv[0].Set(u0, v0, 0.f);
                uv[1].Set(u0, v1, 0.f);
                uv[2].Set(u1, v1, 0.f);
                uv[3].Set(u1, v0, 0.f);
                uv += 4;
            }

            face->mNumIndices = 4;
            face->mIndices = new unsigned int[4]{index, index + 1, index + 2, index + 3};
            index += 4;
            ++face;
        }
    }
    return mesh.release();
}

} // namespace Vorlix
