// 3D GameStudio MDL3, MDL4 and MDL5: the Quake 1 layout with 16-bit indices,
// a separate texture-coordinate list and optional 16-bit frame vertices.
#include "formats/mdl/MDLImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/scene.h>

#include <memory>

namespace Vorlix {

// Turns a loaded MDL3, MDL4 or MDL5 file into a scene with one root node, one material and one
// triangle mesh taken from the first frame. A cursor walks the skins, whose sizes come from the
// texture readers, and so finds the coordinates, triangles and frame behind them.
// mGameStudioVersion, set by the caller, picks the skin reader, the vertex width and the
// coordinate units. MDL5 coordinates stay as read until the mesh is in the scene, then the size of
// the first texture scales them.
void MDLImporter::InternReadFile_3DGS_MDL345() {
    const MDL::Header header = ReadHeader_Quake1();
    ValidateHeader_Quake1(header);

    // As unsigned values, negative counts become at least 2147483648; even at 4 bytes a record
    // that is 8 GB, more than LoadFile accepts, so the size checks reject them.
    const uint32_t numSkins = static_cast<uint32_t>(header.numSkins);
    const uint64_t numVertices = static_cast<uint32_t>(header.numVertices);
    const uint64_t numTriangles = static_cast<uint32_t>(header.numTriangles);
    const uint64_t numTexCoords = static_cast<uint32_t>(header.numTexCoords);

    // Skins: only the first becomes a texture; the others are measured and stepped over.
    uint64_t cursor = MDL::kHeaderSize;
    for (uint32_t i = 0; i < numSkins; ++i) {
        const uint32_t type = ReadU32(cursor);
        // The returned size leaves out the 4-byte type word and is needed for every skin, since
        // the next record starts where this one ends.
        const uint64_t size = mGameStudioVersion == 5 ? CreateTexture_3DGS_MDL5(cursor + 4, type, i == 0)
                                                      : CreateTexture_3DGS_MDL4(cursor + 4, type, i == 0, header);
        cursor += 4 + size;
        SizeCheck(cursor);
    }

    const uint64_t texCoords = cursor;
    const uint64_t triangles = texCoords + numTexCoords * MDL::kTexCoordSize_MDL3;
    const uint64_t frame = triangles + numTriangles * MDL::kTriangleSize_MDL3;
    // Must pass before the arrays are allocated: at 12 bytes per triangle the file size bounds the
    // count, and numTriangles * 3 fits an unsigned int.
    SizeCheck(frame);

    // Needs the first skin's texture and may delete it if it has a single colour;
    // CalculateUVCoordinates_MDL5 then returns without scaling.
    SetupMaterialProperties_3DGS_MDL5_Quake1(header);

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumFaces = static_cast<unsigned int>(numTriangles);
    mesh->mNumVertices = static_cast<unsigned int>(numTriangles * 3);
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    if (numTexCoords) {
        mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
        mesh->mNumUVComponents[0] = 2;
    }

    vxNode* root = new vxNode();
    mScene->mRootNode = root;
    root->mNumMeshes = 1;
    root->mMeshes = new unsigned int[1]{0};

    // MDL3 frames, and simple frames of the others, hold 8-bit vertices.
    const bool wide = mGameStudioVersion != 3 && ReadI32(frame) != 0;
    const uint64_t vertices = frame + (wide ? MDL::kFrameHead16 : MDL::kSimpleFrameHead);
    const uint64_t vertexSize = wide ? MDL::kVertexSize16 : MDL::kVertexSize;
    // Covers the whole vertex list, so an index clamped to numVertices - 1 stays inside it.
    SizeCheck(vertices + numVertices * vertexSize);

    unsigned int out = 0;
    for (uint64_t t = 0; t < numTriangles; ++t) {
        const uint64_t triangle = triangles + t * MDL::kTriangleSize_MDL3;
        vxFace& face = mesh->mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        // Corners are not shared between triangles: corner j of triangle t becomes vertex 3 * t +
        // j, so t = 2, j = 1 writes vertex 7.
        for (unsigned int j = 0; j < 3; ++j, ++out) {
            uint32_t index = ReadU16(triangle + 2 * j);
            if (index >= numVertices) {
                MDLImporter::LogWarn("Index overflow in MDLn vertex list");
                index = static_cast<uint32_t>(numVertices - 1);
            }
            const uint64_t vertex = vertices + index * vertexSize;
            vxVector3D& position = mesh->mVertices[out];
            uint8_t normal;
            if (wide) {
                position.x = header.scale.x * ReadU16(vertex) + header.translate.x;
                position.y = header.scale.y * ReadU16(vertex + 2) + header.translate.y;
                position.z = header.scale.z * ReadU16(vertex + 4) + header.translate.z;
                normal = ReadU8(vertex + 6);
            } else {
                position.x = header.scale.x * ReadU8(vertex) + header.translate.x;
                position.y = header.scale.y * ReadU8(vertex + 1) + header.translate.y;
                position.z = header.scale.z * ReadU8(vertex + 2) + header.translate.z;
                normal = ReadU8(vertex + 3);
            }
            MD2::LookupNormalIndex(normal, mesh->mNormals[out]);

            if (numTexCoords) {
                ImportUVCoordinate_3DGS_MDL345(mesh->mTextureCoords[0][out], header, texCoords,
                                               ReadU16(triangle + 6 + 2 * j));
            }
        }
        // out is already past the triangle, so the first one gets 2, 1, 0, the file's corner order
        // reversed.
        face.mIndices[0] = out - 1;
        face.mIndices[1] = out - 2;
        face.mIndices[2] = out - 3;
    }

    mScene->mMeshes = new vxMesh*[1];
    mScene->mMeshes[0] = mesh.release();
    mScene->mNumMeshes = 1;

    if (mGameStudioVersion == 5) CalculateUVCoordinates_MDL5(header);
}

// Needs at least one coordinate in the file, because a bad index is clamped to count - 1; the
// caller tests numTexCoords first. MDL3 and MDL4 texels become relative values at texel centres
// with v flipped: in a 256 x 128 skin, (127, 31) gives u = 127.5 / 256 = 0.498 and v = 1 - 31.5 /
// 128 = 0.754. MDL5 values pass unchanged.
void MDLImporter::ImportUVCoordinate_3DGS_MDL345(vxVector3D& out, const MDL::Header& header, uint64_t coords,
                                                 uint32_t index) {
    const uint32_t count = static_cast<uint32_t>(header.numTexCoords);
    if (index >= count) {
        MDLImporter::LogWarn("Index overflow in MDLn UV coord list");
        index = count - 1;
    }
    const uint64_t coord = coords + static_cast<uint64_t>(index) * MDL::kTexCoordSize_MDL3;
    float u = ReadI16(coord);
    float v = ReadI16(coord + 2);
    if (mGameStudioVersion != 5) {
        // Texel units; a zero skin size keeps them.
        const float width = header.skinWidth ? static_cast<float>(header.skinWidth) : 1.f;
        const float height = header.skinHeight ? static_cast<float>(header.skinHeight) : 1.f;
        u = (u + 0.5f) / width;
        v = 1.f - (v + 0.5f) / height;
    }
    out = vxVector3D(u, v, 0.f);
}

// Second step for MDL5, run once the mesh is in the scene because it rewrites mMeshes[0] in place.
// Without a texture the coordinates stay as they were read.
void MDLImporter::CalculateUVCoordinates_MDL5(const MDL::Header& header) {
    if (!header.numSkins || !mScene->mNumTextures) return;
    const vxTexture* texture = mScene->mTextures[0];
    unsigned int width;
    unsigned int height;
    if (texture->mHeight) {
        width = texture->mWidth;
        height = texture->mHeight;
    } else {
        // A DDS file: its header gives the size.
        width = height = 0;
        // For compressed data mWidth is the byte count; 20 bytes are needed because the DDS width
        // field ends there.
        if (texture->mWidth >= 20) {
            const uint8_t* dds = reinterpret_cast<const uint8_t*>(texture->pcData);
            height = static_cast<uint32_t>(dds[12]) | (static_cast<uint32_t>(dds[13]) << 8) |
                     (static_cast<uint32_t>(dds[14]) << 16) | (static_cast<uint32_t>(dds[15]) << 24);
            width = static_cast<uint32_t>(dds[16]) | (static_cast<uint32_t>(dds[17]) << 8) |
                    (static_cast<uint32_t>(dds[18]) << 16) | (static_cast<uint32_t>(dds[19]) << 24);
        }
        if (!width || !height) {
            MDLImporter::LogWarn("Either the width or the height of the embedded DDS texture is zero. Unable to compute final "
                "texture coordinates. The texture coordinates remain in their original 0-x/0-y (x,y = texture "
                "size) range.");
            return;
        }
    }
    if (width == 1 && height == 1) return;

    vxMesh* mesh = mScene->mMeshes[0];
    if (!mesh->mTextureCoords[0]) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Unlike MDL3 and MDL4 there is no half-texel shift: with a 128 x 64 texture, (32, 16) becomes
    // (0.25, 0.75).
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        vxVector3D& uv = mesh->mTextureCoords[0][i];
        uv.x /= w;
        uv.y = 1.f - uv.y / h;
    }
}

} // namespace Vorlix
