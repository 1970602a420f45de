// MDC scene building: one mesh per surface with geometry from the chosen frame,
// the materials of the shader names, and the node tree.
#include "formats/mdc/MDCImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "common/QuakeNormals.h"

#include <cmath>
#include <memory>

namespace Vorlix {

// Turns the checked buffer into meshes, nodes and materials for the one frame in configFrameID.
// BuildScene walks the chain of surfaces twice, stepping by ofsEnd: the first walk validates and
// counts, the second lets BuildMesh convert each surface that has both vertices and triangles.
// Surfaces without geometry are passed over in both walks, so mesh numbers, node names and the
// counted array size agree. The second walk also gathers one texture name per material, and the
// material loop at the end keeps that order because the meshes already hold indices into it.
void MDCImporter::BuildScene(vxScene* scene) {
    // First walk: check every surface header and count the surfaces with geometry.
    // Their triangle blocks cannot hold more than the file does; surfaces that share
    // one block over and over would otherwise multiply the output.
    unsigned int numMeshes = 0;
    uint64_t triangleBytes = 0;
    uint64_t offset = header.ofsSurfaces;
    for (uint32_t i = 0; i < header.numSurfaces; ++i) {
        const MDC::Surface s = ValidateSurfaceHeader(offset);
        if (s.numVertices && s.numTriangles) {
            ++numMeshes;
            triangleBytes += static_cast<uint64_t>(s.numTriangles) * MDC::kTriangleSize;
            // A file of 1200 bytes may hold 100 triangles over all surfaces together; one more
            // makes 1212 bytes and fails.
            if (triangleBytes > fileSize) {
                throw DeadlyImportError("Invalid MDC file: the surfaces hold more triangles than the file");
            }
        }
        offset += s.ofsEnd;
    }
    if (!numMeshes) throw DeadlyImportError("Invalid MDC file: File contains no valid mesh");

    // The entries start as null, so a throw from BuildMesh leaves no wild pointers behind in an
    // array whose count is already set.
    scene->mMeshes = new vxMesh*[numMeshes]();
    scene->mNumMeshes = numMeshes;

    // Frame 3 with ofsFrames 112 starts at 112 + 3 * 56 = 280. ValidateHeader has made sure that
    // this record lies inside the file.
    const uint64_t frameOffset = header.ofsFrames + static_cast<uint64_t>(configFrameID) * MDC::kFrameSize;
    MDC::Frame frame;
    frame.localOrigin = vxVector3D(Load<float>(frameOffset + 24), Load<float>(frameOffset + 28),
                                   Load<float>(frameOffset + 32));

    std::vector<std::string> textures;
    std::vector<std::string> names;
    const unsigned int none = ~0u;
    // Index of the single material that surfaces without a shader share, created when the first of
    // them turns up.
    unsigned int shared = none;
    unsigned int mesh = 0;
    offset = header.ofsSurfaces;
    for (uint32_t i = 0; i < header.numSurfaces; ++i) {
        // Reading the header again gives the same result as in the first walk, since the buffer
        // does not change in between. That keeps mesh below numMeshes.
        const MDC::Surface s = ValidateSurfaceHeader(offset);
        if (s.numVertices && s.numTriangles) {
            vxMesh* out = BuildMesh(offset, s, frame);
            scene->mMeshes[mesh++] = out;
            if (s.numShaders) {
                // Only the first shader record counts, and of its 68 bytes the first 64 hold the
                // name. Two surfaces with equal names still get a material each.
                const char* name = reinterpret_cast<const char*>(buffer.data() + offset + s.ofsShaders);
                textures.emplace_back(name, strnlen(name, 64));
                out->mMaterialIndex = static_cast<unsigned int>(textures.size() - 1);
            } else {
                if (shared == none) {
                    shared = static_cast<unsigned int>(textures.size());
                    // The empty name tells the material loop to add no texture.
                    textures.emplace_back();
                }
                out->mMaterialIndex = shared;
            }
            names.emplace_back(s.name, strnlen(s.name, 63));
        }
        offset += s.ofsEnd;
    }

    // Node tree.
    if (numMeshes == 1) {
        // A lone mesh hangs on the root itself, which then bears the surface's name; several
        // meshes get one child node each.
        scene->mRootNode = new vxNode(names[0]);
        scene->mRootNode->mNumMeshes = 1;
        scene->mRootNode->mMeshes = new unsigned int[1]{0};
    } else {
        vxNode* root = new vxNode(std::string("<root>"));
        scene->mRootNode = root;
        root->mChildren = new vxNode*[numMeshes];
        for (unsigned int m = 0; m < numMeshes; ++m) {
            vxNode* child = new vxNode(names[m]);
            root->mChildren[root->mNumChildren++] = child;
            child->mParent = root;
            child->mNumMeshes = 1;
            child->mMeshes = new unsigned int[1]{m};
        }
    }

    // Materials.
    scene->mMaterials = new vxMaterial*[textures.size()];
    for (const std::string& name : textures) {
        vxMaterial* material = new vxMaterial();
        scene->mMaterials[scene->mNumMaterials++] = material;
        const int shading = vxShadingMode_Gouraud;
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
        const vxColor3D ambient(0.05f, 0.05f, 0.05f);
        material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
        // Without a texture the colour is a grey of 0.6. White leaves the texture's own colours
        // unchanged where the two are multiplied.
        const float c = name.empty() ? 0.6f : 1.f;
        const vxColor3D color(c, c, c);
        material->AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&color, 1, VX_MATKEY_COLOR_SPECULAR);
        if (!name.empty()) {
            const vxString path(name);
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        }
    }
}

// Writes three fresh vertices per triangle instead of sharing them, so each corner holds its own
// position, normal and texture coordinate. The caller owns the returned mesh. BuildScene calls
// this only for surfaces with at least one vertex and one triangle.
vxMesh* MDCImporter::BuildMesh(uint64_t offset, const MDC::Surface& s, const MDC::Frame& frame) const {
    const uint64_t frameEntry = static_cast<uint64_t>(configFrameID) * MDC::kFrameTableEntrySize;

    // The chosen frame's entries of both tables (frames 0 to the chosen one) and
    // its vertices (base or compressed frames 0 to the one named) must lie inside the file.
    CheckSurfaceData(uint64_t(configFrameID) + 1, MDC::kFrameTableEntrySize, offset + s.ofsFrameBaseFrames);
    const int16_t baseFrame = Load<int16_t>(offset + s.ofsFrameBaseFrames + frameEntry);
    // A negative entry names no base frame, and without one there is nothing to build from.
    if (baseFrame < 0) ThrowBehindFile();
    // One entry here is a whole frame of vertices: base frame 2 with 100 vertices needs 3 * 800 =
    // 2400 bytes.
    CheckSurfaceData(uint64_t(baseFrame) + 1, uint64_t(s.numVertices) * MDC::kBaseVertexSize,
                     offset + s.ofsBaseVerts);
    // -1 means that the base vertices are used alone. It stays so for frame 0, for surfaces
    // without compressed frames and for frames whose table entry is negative.
    int16_t compFrame = -1;
    if (configFrameID && s.numCompFrames) {
        CheckSurfaceData(uint64_t(configFrameID) + 1, MDC::kFrameTableEntrySize, offset + s.ofsFrameCompFrames);
        compFrame = Load<int16_t>(offset + s.ofsFrameCompFrames + frameEntry);
        if (compFrame >= 0) {
            CheckSurfaceData(uint64_t(compFrame) + 1, uint64_t(s.numVertices) * MDC::kCompressedVertexSize,
                             offset + s.ofsCompVerts);
        }
    }
    const uint64_t baseVerts =
        offset + s.ofsBaseVerts + static_cast<uint64_t>(baseFrame) * s.numVertices * MDC::kBaseVertexSize;
    const uint64_t compVerts = compFrame >= 0 ? offset + s.ofsCompVerts + static_cast<uint64_t>(compFrame) *
                                                                              s.numVertices * MDC::kCompressedVertexSize
                                              : 0;
    const uint64_t triangles = offset + s.ofsTriangles;
    const uint64_t texCoords = offset + s.ofsTexCoords;

    // Load can throw inside the loop, and the pointer then frees the half-built mesh.
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumFaces = s.numTriangles;
    // Cannot overflow: BuildScene has limited twelve bytes per triangle to the file size, which
    // fits in 32 bits.
    mesh->mNumVertices = s.numTriangles * 3;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    mesh->mFaces = new vxFace[mesh->mNumFaces];

    const float scale = 0.015625f;
    unsigned int n = 0;
    for (uint32_t t = 0; t < s.numTriangles; ++t) {
        for (unsigned int c = 0; c < 3; ++c, ++n) {
            uint32_t i = Load<uint32_t>(triangles + static_cast<uint64_t>(t) * MDC::kTriangleSize + 4 * c);
            if (i >= s.numVertices) {
                MDCImporter::LogError("Vertex index is out of range");
                // A bad index is moved to the last vertex, so the face keeps three corners.
                // numVertices is not zero here, so the subtraction cannot wrap.
                i = s.numVertices - 1;
            }
            const uint64_t b = baseVerts + static_cast<uint64_t>(i) * MDC::kBaseVertexSize;
            const MDC::BaseVertex base{Load<int16_t>(b), Load<int16_t>(b + 2), Load<int16_t>(b + 4),
                                       Load<uint16_t>(b + 6)};
            if (compFrame >= 0) {
                const uint64_t v = compVerts + static_cast<uint64_t>(i) * MDC::kCompressedVertexSize;
                const MDC::CompressedVertex comp{Load<uint8_t>(v), Load<uint8_t>(v + 1), Load<uint8_t>(v + 2),
                                                 Load<uint8_t>(v + 3)};
                // The table normal replaces the base normal. A byte of 127 leaves the coordinate
                // alone, while 131 adds 4 * 4 / 64 = 0.25.
                MDC::BuildVertex(frame, base, comp, mesh->mVertices[n], mesh->mNormals[n]);
            } else {
                mesh->mVertices[n] = vxVector3D(static_cast<float>(base.x) * scale + frame.localOrigin.x,
                                                static_cast<float>(base.y) * scale + frame.localOrigin.y,
                                                static_cast<float>(base.z) * scale + frame.localOrigin.z);
                mesh->mNormals[n] = UnpackLatLongNormal(base.normal);
            }
            const uint64_t uv = texCoords + static_cast<uint64_t>(i) * MDC::kTexCoordSize;
            // The vertical coordinate is flipped, so 0.25 in the file becomes 0.75.
            mesh->mTextureCoords[0][n] = vxVector3D(Load<float>(uv), 1.f - Load<float>(uv + 4), 0.f);
        }
        vxFace& face = mesh->mFaces[t];
        face.mNumIndices = 3;
        // n has already moved past the three corners, so the first face gets 2, 1, 0. This
        // reverses the winding of the file.
        face.mIndices = new unsigned int[3]{n - 1, n - 2, n - 3};
    }
    return mesh.release();
}

} // namespace Vorlix
