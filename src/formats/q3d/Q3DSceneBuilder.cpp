// Quick3D conversion: one output mesh and material per material in use.
#include "formats/q3d/Q3DImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <memory>
#include <string>

namespace Vorlix {

namespace {

// Position of a vertex index already checked by the caller, or of vertex 0.
const vxVector3D& PositionOf(const Q3DImporter::Mesh& mesh, uint32_t index) {
    return mesh.vertices[index < mesh.vertices.size() ? index : 0];
}

// (p1 - p0) x normalise(pn - p0) over the first, second and last corner.
vxVector3D FaceNormal(const Q3DImporter::Mesh& mesh, const Q3DImporter::Face& face) {
    const uint32_t* corners = &mesh.vertexIndices[face.firstCorner];
    const vxVector3D& p0 = PositionOf(mesh, corners[0]);
    const vxVector3D& p1 = PositionOf(mesh, corners[1]);
    const vxVector3D& pn = PositionOf(mesh, corners[face.numCorners - 1]);
    vxVector3D toLast = pn - p0;
    toLast.NormalizeSafe();
    return (p1 - p0) ^ toLast;
}

// A material without a texture of its own takes the embedded texture of its
// own position in the file, when there is one.
vxMaterial* BuildMaterial(const Q3DImporter::Material& source, size_t index, unsigned int numTextures) {
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    material->AddProperty(&source.diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&source.specular, 1, VX_MATKEY_COLOR_SPECULAR);
    material->AddProperty(&source.ambient, 1, VX_MATKEY_COLOR_AMBIENT);
    const float shininess = 16.f;
    material->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);
    const int shading = vxShadingMode_Phong;
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    if (source.name.length) material->AddProperty(&source.name, VX_MATKEY_NAME);

    if (source.textureIndex < numTextures || index < numTextures) {
        const size_t texture = source.textureIndex < numTextures ? source.textureIndex : index;
        const vxString file("*" + std::to_string(texture));
        material->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
    return material.release();
}

struct FaceRef {
    uint32_t mesh;
    uint32_t face;
};

// Faces grouped by material, in mesh and face order within each group:
// group m is refs[start[m]] .. refs[start[m + 1]]. Material indices out of
// range become 0.
struct FaceGroups {
    std::vector<size_t> start;
    std::vector<FaceRef> refs;
    unsigned int numUsed = 0;
};

FaceGroups GroupFacesByMaterial(Q3DImporter::Model& model) {
    const size_t numMaterials = model.materials.size();
    FaceGroups groups;
    groups.start.assign(numMaterials + 1, 0);
    for (Q3DImporter::Mesh& mesh : model.meshes) {
        for (Q3DImporter::Face& face : mesh.faces) {
            if (face.materialIndex >= numMaterials) {
                Q3DImporter::LogWarn("Material index overflow");
                face.materialIndex = 0;
            }
            ++groups.start[face.materialIndex + 1];
        }
    }
    for (size_t m = 0; m < numMaterials; ++m) {
        if (groups.start[m + 1]) ++groups.numUsed;
        groups.start[m + 1] += groups.start[m];
    }
    groups.refs.resize(groups.start[numMaterials]);
    std::vector<size_t> fill(groups.start.begin(), groups.start.end() - 1);
    for (uint32_t i = 0; i < model.meshes.size(); ++i) {
        const std::vector<Q3DImporter::Face>& faces = model.meshes[i].faces;
        for (uint32_t j = 0; j < faces.size(); ++j) groups.refs[fill[faces[j].materialIndex]++] = FaceRef{i, j};
    }
    return groups;
}

// Writes the corners of one face from vertex `vertex` on. Indices out of
// range become 0 with a warning.
void CopyFace(Q3DImporter::Mesh& mesh, const Q3DImporter::Face& face, vxMesh* out, vxVector3D* uvs, unsigned int vertex,
              vxFace& outFace) {
    // Texture coordinates by vertex index only when all corners share one index.
    const bool uvByCorner = mesh.commonUVIndex == Q3DImporter::kNoIndex || mesh.uvs.size() < mesh.vertices.size();
    outFace.mNumIndices = face.numCorners;
    outFace.mIndices = new unsigned int[face.numCorners];

    bool haveFaceNormal = false;
    vxVector3D faceNormal;
    for (uint32_t k = 0; k < face.numCorners; ++k, ++vertex) {
        outFace.mIndices[k] = vertex;

        uint32_t& corner = mesh.vertexIndices[face.firstCorner + k];
        if (corner >= mesh.vertices.size()) {
            Q3DImporter::LogWarn("Vertex index overflow");
            corner = 0;
        }
        const uint32_t i = corner;
        out->mVertices[vertex] = mesh.vertices[i];

        if (i < mesh.normals.size()) {
            out->mNormals[vertex] = mesh.normals[i];
        } else if (face.numCorners >= 3) {
            if (!haveFaceNormal) {
                faceNormal = FaceNormal(mesh, face);
                haveFaceNormal = true;
            }
            out->mNormals[vertex] = faceNormal;
        }
        // Points and lines without stored normals keep (0, 0, 0).

        if (uvs && !mesh.uvs.empty()) {
            uint32_t j = i;
            if (uvByCorner) {
                uint32_t& uvIndex = mesh.uvIndices[face.firstCorner + k];
                if (uvIndex >= mesh.uvs.size()) {
                    Q3DImporter::LogWarn("Texture coordinate index overflow");
                    uvIndex = 0;
                }
                j = uvIndex;
            }
            const vxVector3D& uv = mesh.uvs[j];
            uvs[vertex].Set(uv.x, 1.f - uv.y, 0.f);
        }
    }
}

// One output mesh of the faces refs[begin] .. refs[end], every corner with a
// vertex of its own; texture coordinates when a mesh of those faces has any.
vxMesh* BuildGroupMesh(Q3DImporter::Model& model, const std::vector<FaceRef>& refs, size_t begin, size_t end,
                       unsigned int materialIndex) {
    uint64_t numVertices = 0;
    bool withUVs = false;
    for (size_t r = begin; r < end; ++r) {
        const Q3DImporter::Mesh& mesh = model.meshes[refs[r].mesh];
        numVertices += mesh.faces[refs[r].face].numCorners;
        withUVs = withUVs || !mesh.uvs.empty();
    }
    if (numVertices > VX_MAX_VERTICES) throw DeadlyImportError("Quick3D: Too many vertices");

    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mMaterialIndex = materialIndex;
    out->mNumFaces = static_cast<unsigned int>(end - begin);
    out->mFaces = new vxFace[end - begin];
    out->mNumVertices = static_cast<unsigned int>(numVertices);
    out->mVertices = new vxVector3D[numVertices];
    out->mNormals = new vxVector3D[numVertices];
    vxVector3D* uvs = nullptr;
    if (withUVs) {
        uvs = out->mTextureCoords[0] = new vxVector3D[numVertices];
        out->mNumUVComponents[0] = 2;
    }
    unsigned int vertex = 0;
    for (size_t r = begin; r < end; ++r) {
        Q3DImporter::Mesh& mesh = model.meshes[refs[r].mesh];
        const Q3DImporter::Face& face = mesh.faces[refs[r].face];
        CopyFace(mesh, face, out.get(), uvs, vertex, out->mFaces[r - begin]);
        vertex += face.numCorners;
    }
    return out.release();
}

// The root references every mesh; a file with a scene chunk gets a light
// and a camera node below it that undo the root's transformation.
void BuildNodes(const Q3DImporter::Model& model, vxScene* scene) {
    vxNode* root = scene->mRootNode;
    root->mNumMeshes = scene->mNumMeshes;
    root->mMeshes = new unsigned int[scene->mNumMeshes];
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m) root->mMeshes[m] = m;

    if (model.hasScene) {
        vxMatrix4x4 inverse = root->mTransformation;
        inverse.Inverse();
        root->mChildren = new vxNode*[2]();
        const char* names[2] = {"Q3DLight", "Q3DCamera"};
        for (const char* name : names) {
            vxNode* child = new vxNode(name);
            child->mParent = root;
            child->mTransformation = inverse;
            root->mChildren[root->mNumChildren++] = child;
        }
    }
}

} // namespace

void Q3DImporter::BuildScene(Model& model, vxScene* scene) {
    if (model.meshes.empty()) throw DeadlyImportError("Quick3D: No meshes loaded");

    if (model.materials.empty()) {
        Q3DImporter::LogInfo("No material found, generating one");
        model.materials.emplace_back();
        if (model.hasScene) model.materials.back().diffuse = model.sceneColor;
    }
    const size_t numMaterials = model.materials.size();
    const FaceGroups groups = GroupFacesByMaterial(model);

    const unsigned int numTextures = scene->mNumTextures;
    scene->mMeshes = new vxMesh*[groups.numUsed]();
    scene->mMaterials = new vxMaterial*[groups.numUsed]();

    for (size_t source = 0; source < numMaterials; ++source) {
        const size_t begin = groups.start[source];
        const size_t end = groups.start[source + 1];
        if (begin == end) continue;
        const unsigned int index = scene->mNumMeshes;

        scene->mMaterials[index] = BuildMaterial(model.materials[source], source, numTextures);
        ++scene->mNumMaterials;

        scene->mMeshes[index] = BuildGroupMesh(model, groups.refs, begin, end, index);
        ++scene->mNumMeshes;
    }

    BuildNodes(model, scene);
}

} // namespace Vorlix
