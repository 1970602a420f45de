// Scene building of the OBJ reader: nodes, de-indexed meshes and materials.
#include "formats/obj/ObjFileImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/PageAdvice.h"

#include <cstdint>
#include <memory>

namespace Vorlix {

using ObjFile::Corner;
using ObjFile::kNoIndex;

namespace {

// Writes the data of one face corner into output vertex `out`.
struct VertexWriter {
    const ObjFile::Model& model;
    vxMesh& mesh;

    // Copies one corner's position, and its normal and texture coordinate where it has them, into
    // slot `out` of the mesh arrays, which createVertexArray must have allocated first. Bad
    // indices surface here and not in the parser: the exception ends the whole scene build.
    void operator()(const Corner& corner, size_t out) const {
        // Also catches kBadIndex, since CreateDataFromImport made sure the pools are smaller than
        // that. With 3 vertices read, "f -5" resolves to 3 - 5 = -2, which the parser stores as
        // kBadIndex, and the build ends here.
        if (corner.mVertex >= model.mVertices.size()) {
            throw DeadlyImportError("OBJ: vertex index out of range");
        }
        mesh.mVertices[out] = model.mVertices[corner.mVertex];
        // An empty pool turns the index into a no-op, so "f 1//1" in a text without normals still
        // imports. Once the pool has entries, a bad index is an error.
        if (corner.mNormal != kNoIndex && !model.mNormals.empty()) {
            if (corner.mNormal >= model.mNormals.size()) {
                throw DeadlyImportError("OBJ: vertex normal index out of range");
            }
            if (mesh.mNormals) mesh.mNormals[out] = model.mNormals[corner.mNormal];
        }
        if (corner.mTexCoord != kNoIndex && !model.mTextureCoords.empty()) {
            if (corner.mTexCoord >= model.mTextureCoords.size()) {
                throw DeadlyImportError("OBJ: texture coordinate index out of range");
            }
            if (mesh.mTextureCoords[0]) mesh.mTextureCoords[0][out] = model.mTextureCoords[corner.mTexCoord];
        }
    }
};

// Allocates the index array but leaves its values unset; the caller fills them in. The old pointer
// is overwritten without being freed, so call this once per face.
void SetFace(vxFace& face, unsigned int numIndices) {
    face.mNumIndices = numIndices;
    face.mIndices = new unsigned int[numIndices];
}

} // namespace

// Builds nodes and meshes object by object, then moves the meshes into the scene and adds the
// materials. The mesh and material counts of the scene are used as running write positions, so it
// must come in with both at zero. A null model leaves the scene untouched.
void ObjFileImporter::CreateDataFromImport(const ObjFile::Model* model, vxScene* scene) {
    if (!model) return;

    // Indices are 32-bit; kBadIndex must stay out of range of every pool.
    if (model->mVertices.size() >= ObjFile::kBadIndex || model->mNormals.size() >= ObjFile::kBadIndex ||
        model->mTextureCoords.size() >= ObjFile::kBadIndex) {
        throw DeadlyImportError("OBJ: too many vertices, normals or texture coordinates");
    }

    // Attached to the scene before anything below can throw, so a partly built node tree stays
    // reachable from it.
    vxNode* root = new vxNode();
    scene->mRootNode = root;
    if (!model->mModelName.empty()) root->mName.Set(model->mModelName);

    // Every object becomes a child of the root: allocate the list once.
    if (!model->mObjects.empty()) {
        // Only the room is allocated here; createNodes writes each entry and raises mNumChildren.
        // One call per object keeps it within the array.
        root->mChildren = new vxNode*[model->mObjects.size()];
    }

    // Owns the meshes until the build is through, so an exception from a bad index frees them. A
    // mesh's position in this list is its final scene index, which the nodes already store; don't
    // reorder or remove entries.
    std::vector<std::unique_ptr<vxMesh>> meshes;
    for (const std::unique_ptr<ObjFile::Object>& object : model->mObjects) {
        createNodes(model, object.get(), root, scene, meshes);
    }

    if (!meshes.empty()) {
        scene->mMeshes = new vxMesh*[meshes.size()];
        for (std::unique_ptr<vxMesh>& mesh : meshes) {
            scene->mMeshes[scene->mNumMeshes++] = mesh.release();
        }
    } else {
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        ObjFileImporter::LogWarn("the file holds no geometry");
    }

    createMaterials(model, scene);
    if (model->mBudget.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
}

// Hangs a node for the object under parent, whose mChildren must have a free entry, and appends
// the object's non-empty meshes to the shared list. The returned node already belongs to parent.
vxNode* ObjFileImporter::createNodes(const ObjFile::Model* model, const ObjFile::Object* object,
                                     vxNode* parent, vxScene* /*scene*/,
                                     std::vector<std::unique_ptr<vxMesh>>& meshes) {
    vxNode* node = new vxNode();
    node->mName.Set(object->mObjName);
    node->mParent = parent;
    parent->mChildren[parent->mNumChildren++] = node;

    // Scene mesh indices, which differ from the model's once an empty mesh was dropped. If the
    // object lists model meshes 4 and 5, 4 is empty and three meshes are in the list so far, mesh
    // 5 is kept as 3.
    std::vector<unsigned int> kept;
    for (const uint32_t meshIndex : object->mMeshes) {
        std::unique_ptr<vxMesh> mesh(new vxMesh());
        createTopology(model, object, meshIndex, mesh.get());
        // Each run is read once: its pages go back while the scene grows.
        const ObjFile::Mesh& source = *model->mMeshes[meshIndex];
        // The parser never returns to a mesh after starting another, so its corners and faces each
        // form one unbroken run. After the release their contents can't be relied on: a second
        // scene can't be built from the same model.
        const ObjFile::Corner* corners = model->mCorners.data() + source.mFirstCorner;
        PageAdvice::Release(corners, corners + source.mNumIndices);
        const ObjFile::Face* faces = model->mFaces.data() + source.mFirstFace;
        PageAdvice::Release(faces, faces + source.mNumFaces);
        if (mesh->mNumVertices > 0) {
            kept.push_back(static_cast<unsigned int>(meshes.size()));
            meshes.push_back(std::move(mesh));
        }
    }
    if (!kept.empty()) {
        node->mMeshes = new unsigned int[kept.size()];
        for (unsigned int i = 0; i < kept.size(); ++i) node->mMeshes[i] = kept[i];
        node->mNumMeshes = static_cast<unsigned int>(kept.size());
    }
    return node;
}

// First pass of two: counts what the faces will produce, so that the arrays can be allocated at
// their exact size. The cases must agree with those in createVertexArray, which writes without
// checking against these counts.
void ObjFileImporter::createTopology(const ObjFile::Model* model, const ObjFile::Object* object,
                                     unsigned int meshIndex, vxMesh* mesh) {
    const ObjFile::Mesh& source = *model->mMeshes[meshIndex];
    const ObjFile::Face* faces = model->mFaces.data() + source.mFirstFace;

    // Output faces, vertices and primitive kinds.
    size_t numFaces = 0, numVertices = 0;
    unsigned int types = 0;
    for (size_t f = 0; f < source.mNumFaces; ++f) {
        const size_t n = faces[f].mNumCorners;
        switch (faces[f].mPrimitiveType) {
        case vxPrimitiveType_LINE:
            // A polyline of n corners becomes n - 1 separate segments with two vertices each: 4
            // corners give 3 faces and 6 vertices. A single corner yields nothing.
            if (n >= 2) {
                numFaces += n - 1;
                numVertices += 2 * (n - 1);
                types |= vxPrimitiveType_LINE;
            }
            break;
        case vxPrimitiveType_POINT:
            numFaces += n;
            numVertices += n;
            types |= vxPrimitiveType_POINT;
            break;
        default:
            numFaces += 1;
            numVertices += n;
            types |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(n);
            break;
        }
    }
    // The mesh stays without vertices, which is how createNodes knows to drop it.
    if (numFaces == 0) return;
    // Checked while the counts are still size_t, ahead of the allocations and the casts to
    // unsigned int.
    if (numFaces > VX_MAX_FACES || numVertices > VX_MAX_VERTICES) {
        throw DeadlyImportError("OBJ: too many faces or vertices in one mesh");
    }

    mesh->mPrimitiveTypes = types;
    mesh->mFaces = new vxFace[numFaces];
    mesh->mNumFaces = static_cast<unsigned int>(numFaces);
    // Faces read before a usemtl statement leave vxMesh's own default in place; the parser treats
    // such meshes as using material 0, its default material.
    if (source.mMaterialIndex != kNoIndex) mesh->mMaterialIndex = source.mMaterialIndex;

    createVertexArray(model, object, meshIndex, mesh, numVertices);
}

// Second pass: fills the vertex arrays and the faces that createTopology allocated. Vertices are
// not shared, so a position used by two faces is written twice.
void ObjFileImporter::createVertexArray(const ObjFile::Model* model, const ObjFile::Object* /*object*/,
                                        unsigned int meshIndex, vxMesh* mesh, size_t numVertices) {
    const ObjFile::Mesh& source = *model->mMeshes[meshIndex];
    if (source.mNumIndices == 0) return;

    mesh->mNumVertices = static_cast<unsigned int>(numVertices);
    mesh->mVertices = new vxVector3D[numVertices];
    // One corner with a normal is enough to allocate the array for the whole mesh; the writer
    // skips the slots of corners without one.
    if (!model->mNormals.empty() && source.mHasNormals) {
        mesh->mNormals = new vxVector3D[numVertices];
    }
    if (!model->mTextureCoords.empty() && source.mUVCoordinates[0] != 0) {
        mesh->mTextureCoords[0] = new vxVector3D[numVertices];
        mesh->mNumUVComponents[0] = 2;
    }

    const VertexWriter write{*model, *mesh};
    const ObjFile::Face* faces = model->mFaces.data() + source.mFirstFace;
    // Faces store only their corner count, not an offset, so this pointer has to move in step with
    // the loop over them.
    const Corner* corner = model->mCorners.data() + source.mFirstCorner;
    vxFace* out = mesh->mFaces;
    unsigned int vertex = 0;

    for (size_t f = 0; f < source.mNumFaces; ++f) {
        const unsigned int n = faces[f].mNumCorners;
        switch (faces[f].mPrimitiveType) {
        case vxPrimitiveType_LINE: {
            // Leaves the switch only: the lone corner is still stepped over at the end of the loop
            // body.
            if (n < 2) break;
            // The first and last positions once, every inner one twice: the
            // first copy begins the segment after it, the second ends the one before.
            const unsigned int base = vertex;
            write(corner[0], base);
            for (unsigned int k = 1; k + 1 < n; ++k) {
                write(corner[k], base + 2 * k - 1);
                write(corner[k], base + 2 * k);
            }
            write(corner[n - 1], base + 2 * n - 3);
            // With base 0 and n = 4, the corners were written to slots 0, 1 and 2, 3 and 4, and 5.
            // The segments then are (0, 2), (1, 4) and (3, 5); the first and last need their own
            // cases because the end corners have one copy.
            for (unsigned int j = 0; j + 1 < n; ++j) {
                SetFace(*out, 2);
                out->mIndices[0] = j == 0 ? base : base + 2 * j - 1;
                out->mIndices[1] = j + 2 == n ? base + 2 * n - 3 : base + 2 * (j + 1);
                ++out;
            }
            vertex += 2 * (n - 1);
            break;
        }
        case vxPrimitiveType_POINT:
            for (unsigned int k = 0; k < n; ++k) {
                write(corner[k], vertex);
                SetFace(*out, 1);
                out->mIndices[0] = vertex++;
                ++out;
            }
            break;
        // A polygon stays one face whatever its corner count, with consecutive indices: nothing is
        // triangulated here.
        default:
            SetFace(*out, n);
            for (unsigned int k = 0; k < n; ++k) {
                write(corner[k], vertex);
                out->mIndices[k] = vertex++;
            }
            ++out;
            break;
        }
        // Needed for skipped lines too, or the following faces would read the wrong corners.
        corner += n;
    }
}

// Meshes carry material indices taken straight from the model, so the materials must come out in
// the order of mMaterialLib, where the default material is first.
void ObjFileImporter::createMaterials(const ObjFile::Model* model, vxScene* scene) {
    const size_t count = model->mMaterialLib.size();
    if (count == 0) return;
    scene->mMaterials = new vxMaterial*[count];

    for (const std::string& name : model->mMaterialLib) {
        const auto it = model->mMaterialMap.find(name);
        if (it == model->mMaterialMap.end()) continue; // not reached: both lists grow together
        const ObjFile::Material& source = *it->second;

        vxMaterial* material = new vxMaterial();
        // Stored before its properties are added, so the scene already holds it if one of those
        // calls throws.
        scene->mMaterials[scene->mNumMaterials++] = material;

        material->AddProperty(&source.mMaterialName, VX_MATKEY_NAME);

        int shading;
        switch (source.mIlluminationModel) {
        case 0:
            shading = vxShadingMode_NoShading;
            break;
        case 1:
            shading = vxShadingMode_Gouraud;
            break;
        case 2:
            shading = vxShadingMode_Phong;
            break;
        default:
            // Other models, such as 3, don't fail the import: the material is shaded as for 1 and
            // an error is logged.
            shading = vxShadingMode_Gouraud;
            ObjFileImporter::LogError("unexpected illumination model (0-2 recognized)");
            break;
        }
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);

        material->AddProperty(&source.mAmbient, 1, VX_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&source.mDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&source.mSpecular, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&source.mEmissive, 1, VX_MATKEY_COLOR_EMISSIVE);
        // A value of 25 in the model reaches the scene as 100.
        const float shininess = source.mShininess * 4.f;
        material->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);
        material->AddProperty(&source.mAlpha, 1, VX_MATKEY_OPACITY);
        material->AddProperty(&source.mIor, 1, VX_MATKEY_REFRACTI);

        struct Texture {
            const vxString& name;
            vxTextureType type;
            bool clamp;
        };
        // Pairs each texture name with its scene type and its own clamp flag. The names are
        // references into source, so the table must not outlive it.
        const Texture textures[] = {
            {source.mTexture, vxTextureType_Diffuse, source.mClamp[ObjFile::Material::TextureDiffuse]},
            {source.mTextureAmbient, vxTextureType_Ambient, source.mClamp[ObjFile::Material::TextureAmbient]},
            {source.mTextureEmissive, vxTextureType_Emissive, source.mClamp[ObjFile::Material::TextureEmissive]},
            {source.mTextureSpecular, vxTextureType_Specular, source.mClamp[ObjFile::Material::TextureSpecular]},
            {source.mTextureBump, vxTextureType_Height, source.mClamp[ObjFile::Material::TextureBump]},
            {source.mTextureNormal, vxTextureType_Normals, source.mClamp[ObjFile::Material::TextureNormal]},
            {source.mTextureDisp, vxTextureType_Displacement, source.mClamp[ObjFile::Material::TextureDisp]},
            {source.mTextureOpacity, vxTextureType_Opacity, source.mClamp[ObjFile::Material::TextureOpacity]},
            {source.mTextureSpecularity, vxTextureType_Shininess,
             source.mClamp[ObjFile::Material::TextureSpecularity]},
        };
        for (const Texture& texture : textures) {
            // An empty name means the material has no such map.
            if (texture.name.length == 0) continue;
            material->AddProperty(&texture.name, VX_MATKEY_TEXTURE(texture.type, 0));
            // Without clamping no mapping mode is written at all, which leaves the choice to the
            // reader of the material.
            if (texture.clamp) addTextureMappingModeProperty(material, texture.type, vxTextureMapMode_Clamp);
        }
    }
}

// Sets the same mode for both axes, on texture index 0 to match the index under which the name was
// stored.
void ObjFileImporter::addTextureMappingModeProperty(vxMaterial* material, vxTextureType type, int mode) {
    material->AddProperty(&mode, 1, VX_MATKEY_MAPPINGMODE_U(type, 0));
    material->AddProperty(&mode, 1, VX_MATKEY_MAPPINGMODE_V(type, 0));
}

} // namespace Vorlix
