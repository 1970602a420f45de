// MD2 scene building: the material from the first skin and one mesh of
// unshared vertices from the chosen frame.
#include "formats/md2/MD2Importer.h"

#include "common/DefaultMaterial.h"

#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <cstring>
#include <string>

namespace Vorlix {

// Turns the header and the chosen keyframe into a scene with one root node, one material and one
// mesh. BuildScene creates the objects and calls BuildMaterial, which may move the shared reader
// to the skin names, so the geometry code seeks before each record it reads. Every triangle gets
// three vertices of its own, and its indices simply count upwards. The offsets and counts in
// header must already have been checked against the file, because they are used here as they
// stand.
void MD2Importer::BuildMaterial(vxMaterial* material, LittleEndianStreamReader& reader) {
    const int shading = vxShadingMode_Gouraud;
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);

    // A skin is of use only with texture coordinates; if either count is zero, the material gets
    // the default grey, the default name and a placeholder texture.
    if (header.numTexCoords && header.numSkins) {
        const vxColor3D white(1.f, 1.f, 1.f);
        const vxColor3D ambient(0.05f, 0.05f, 0.05f);
        material->AddProperty(&white, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&white, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);

        // One byte longer than the stored name and zero-filled, so a name that uses all its bytes
        // is still terminated.
        char skin[MD2::kSkinSize + 1] = {};
        reader.SetCurrentPos(header.offsetSkins);
        reader.CopyAndAdvance(skin, MD2::kSkinSize);
        if (skin[0]) {
            const vxString path{std::string(skin)};
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        } else {
            MD2Importer::LogWarn("Texture file name has zero length. It will be skipped.");
        }
    } else {
        const vxColor3D grey(kDefaultMaterialGrey, kDefaultMaterialGrey, kDefaultMaterialGrey);
        const vxColor3D ambient(0.05f, 0.05f, 0.05f);
        material->AddProperty(&grey, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&grey, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);

        const vxString name{std::string(kDefaultMaterialName)};
        material->AddProperty(&name, VX_MATKEY_NAME);
        const vxString path{std::string("$texture_dummy.bmp")};
        material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
}

void MD2Importer::BuildScene(vxScene* scene, LittleEndianStreamReader& reader) {
    scene->mRootNode = new vxNode();
    scene->mRootNode->mNumMeshes = 1;
    scene->mRootNode->mMeshes = new unsigned int[1]{0};

    scene->mMaterials = new vxMaterial*[1]();
    scene->mNumMaterials = 1;
    scene->mMaterials[0] = new vxMaterial();

    scene->mMeshes = new vxMesh*[1]();
    scene->mNumMeshes = 1;
    vxMesh* mesh = scene->mMeshes[0] = new vxMesh();
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = 0;

    // The header checks bound the triangle count by the file size (12 bytes
    // each), so three vertices per triangle fit in 32 bits.
    const unsigned int numVertices = header.numTriangles * 3;
    mesh->mNumFaces = header.numTriangles;
    mesh->mFaces = new vxFace[header.numTriangles];
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    mesh->mNormals = new vxVector3D[numVertices];

    BuildMaterial(scene->mMaterials[0], reader);

    // A divisor stays 1 when the skin size is zero, which leaves the coordinate unscaled and
    // avoids a division by zero.
    float divisorU = 1.f, divisorV = 1.f;
    if (header.numTexCoords) {
        mesh->mTextureCoords[0] = new vxVector3D[numVertices];
        mesh->mNumUVComponents[0] = 2;
        if (header.skinWidth) {
            divisorU = static_cast<float>(header.skinWidth);
        } else {
            MD2Importer::LogError("No valid skin width given");
        }
        if (header.skinHeight) {
            divisorV = static_cast<float>(header.skinHeight);
        } else {
            MD2Importer::LogError("No valid skin height given");
        }
    }

    // A model without triangles keeps its empty mesh and its material; no frame data is read.
    if (!header.numTriangles) return;

    // The chosen frame: scale and translation, then the packed vertices.
    const uint32_t frameStart = header.offsetFrames + configFrameID * header.frameSize;
    reader.SetCurrentPos(frameStart);
    float scale[3], translate[3];
    for (float& s : scale) s = reader.GetF4();
    for (float& t : translate) t = reader.GetF4();
    // Vertex v lies at packedStart + v * kPackedVertexSize, so any vertex can be reached directly,
    // whatever order the triangles name them in.
    const uint32_t packedStart = frameStart + MD2::kFrameHeadSize;

    unsigned int n = 0;
    for (uint32_t t = 0; t < header.numTriangles; ++t) {
        // The vertex and texture reads below move the reader, so each triangle has to seek to its
        // own record again.
        reader.SetCurrentPos(header.offsetTriangles + t * MD2::kTriangleSize);
        uint16_t vertexIndices[3], uvIndices[3];
        for (uint16_t& v : vertexIndices) v = reader.GetU2();
        for (uint16_t& u : uvIndices) u = reader.GetU2();

        vxFace& face = mesh->mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int c = 0; c < 3; ++c, ++n) {
            face.mIndices[c] = n;

            uint32_t v = vertexIndices[c];
            // A bad index is replaced by the last vertex and the import goes on. This needs at
            // least one vertex in the header, as 0 - 1 would wrap around.
            if (v >= header.numVertices) {
                MD2Importer::LogError("Vertex index is outside the allowed range");
                v = header.numVertices - 1;
            }
            reader.SetCurrentPos(packedStart + v * MD2::kPackedVertexSize);
            float p[3];
            // Expands one stored byte per axis: byte 10 with scale 0.5 and translation -3 gives 2.
            for (unsigned int a = 0; a < 3; ++a) p[a] = static_cast<float>(reader.GetU1()) * scale[a] + translate[a];
            // Swaps y and z, so (1, 2, 3) becomes (1, 3, 2). The normal below gets the same swap
            // and must keep matching the position.
            mesh->mVertices[n] = vxVector3D(p[0], p[2], p[1]);

            vxVector3D normal;
            // The normal's index is the byte right after the three coordinates, so it has to be
            // read before the next seek.
            MD2::LookupNormalIndex(reader.GetU1(), normal);
            mesh->mNormals[n] = vxVector3D(normal.x, normal.z, normal.y);

            if (header.numTexCoords) {
                uint32_t u = uvIndices[c];
                if (u >= header.numTexCoords) {
                    MD2Importer::LogError("UV index is outside the allowed range");
                    u = header.numTexCoords - 1;
                }
                reader.SetCurrentPos(header.offsetTexCoords + u * MD2::kTexCoordSize);
                const float s = reader.GetU2();
                const float tc = reader.GetU2();
                // Texel positions become fractions of the skin, with v flipped: s = 64 and t = 64
                // on a 256 by 256 skin give (0.25, 0.75).
                mesh->mTextureCoords[0][n] = vxVector3D(s / divisorU, 1.f - tc / divisorV, 0.f);
            }
        }
    }
}

} // namespace Vorlix
