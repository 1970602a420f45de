// 3DS conversion: mesh repair, the default material, materials and meshes.
#include "formats/3ds/Discreet3DSImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/DefaultMaterial.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace Vorlix {

namespace {

// Replaces out with a fresh vxString before Set, so nothing of its former content can outlive the
// call.
void SetString(vxString& out, const std::string& text) {
    out = vxString();
    out.Set(text);
}

// A material qualifies when its name contains "default" in any letter case, its diffuse colour is
// an exact grey and the maps tested below name no file. "Default 01" with (0.5, 0.5, 0.5) passes,
// while (0.5, 0.5, 0.6) does not.
bool IsReusableDefault(const D3DS::Material& material) {
    const std::string name = Ascii::ToLower(material.mName);
    if (name.find("default") == std::string::npos) return false;
    const vxColor3D& d = material.mDiffuse;
    if (!(d.r == d.g && d.r == d.b)) return false;
    return material.mDiffuseMap.mFileName.empty() && material.mBumpMap.mFileName.empty() &&
           material.mOpacityMap.mFileName.empty() && material.mEmissiveMap.mFileName.empty() &&
           material.mSpecularMap.mFileName.empty() && material.mShininessMap.mFileName.empty();
}

} // namespace

// Forces every face index into range, because MakeUnique and ConvertMeshes subscript the vertex
// arrays without checks. One index serves both positions and texture coordinates, so it has to fit
// the shorter array. With 8 positions and 6 texture coordinates, index 9 first becomes 7 and then
// 5.
void Discreet3DSImporter::CheckIndices(D3DS::Mesh& mesh) {
    if (mesh.mPositions.empty()) {
        if (!mesh.mFaces.empty()) {
            // No position to clamp to: the faces cannot be kept.
            LogWarn("Mesh has faces but no vertices; its faces are dropped");
            // Faces and face materials are parallel arrays, so they are emptied together.
            mesh.mFaces.clear();
            mesh.mFaceMaterials.clear();
        }
        return;
    }
    const uint32_t positions = static_cast<uint32_t>(mesh.mPositions.size());
    const uint32_t texCoords = static_cast<uint32_t>(mesh.mTexCoords.size());
    for (D3DS::Face& face : mesh.mFaces) {
        for (uint32_t& index : face.mIndices) {
            if (index >= positions) {
                LogWarn("Vertex index overflow)");
                index = positions - 1;
            }
            // The test for zero keeps meshes without texture coordinates out; for them texCoords -
            // 1 would wrap to the largest uint32_t.
            if (texCoords && index >= texCoords) {
                LogWarn("Texture coordinate index overflow)");
                index = texCoords - 1;
            }
        }
    }
}

// Gives every face corner a vertex of its own, numbered in face order: face 0 gets 0, 1, 2 and
// face 1 gets 3, 4, 5. Positions that no face uses disappear, and shared ones are duplicated. The
// indices must already be in range for both arrays, which CheckIndices ensures.
void Discreet3DSImporter::MakeUnique(D3DS::Mesh& mesh) {
    const bool hasTexCoords = !mesh.mTexCoords.empty();
    std::vector<vxVector3D> positions(mesh.mFaces.size() * 3);
    std::vector<vxVector3D> texCoords(hasTexCoords ? mesh.mFaces.size() * 3 : 0);
    uint32_t next = 0;
    for (D3DS::Face& face : mesh.mFaces) {
        for (uint32_t& index : face.mIndices) {
            positions[next] = mesh.mPositions[index];
            if (hasTexCoords) texCoords[next] = mesh.mTexCoords[index];
            // The index is a reference into the face, so its old value must be used for both
            // copies above before it is overwritten here.
            index = next++;
        }
    }
    mesh.mPositions.swap(positions);
    // Without texture coordinates both vectors are empty, so the mesh keeps the empty array by
    // which ConvertMeshes recognises that case.
    mesh.mTexCoords.swap(texCoords);
}

// Points faces with no material or an out-of-range one at a default material, so that afterwards
// every face entry is a valid index into the material list. An existing material is reused if
// IsReusableDefault accepts one; otherwise a grey one is appended.
void Discreet3DSImporter::ReplaceDefaultMaterial() {
    std::vector<D3DS::Material>& materials = mScene->mMaterials;
    const uint32_t count = static_cast<uint32_t>(materials.size());

    // The value count means "none found" and is also the index an appended material will get. With
    // 3 materials and no match, faces are set to 3 and the new material lands in slot 3.
    uint32_t chosen = count;
    for (uint32_t i = 0; i < count; ++i) {
        // There is no break, so the last matching material wins.
        if (IsReusableDefault(materials[i])) chosen = i;
    }

    size_t changed = 0;
    for (D3DS::Mesh& mesh : mScene->mMeshes) {
        for (uint32_t& index : mesh.mFaceMaterials) {
            // Tested before the range check, so that faces which simply have no material are
            // redirected without the overflow warning.
            if (index == D3DS::NoMaterial) {
                index = chosen;
                ++changed;
            } else if (index >= count) {
                index = chosen;
                ++changed;
                LogWarn("Material index overflow in 3DS file. Using default material");
            }
        }
    }

    // The material is added only if some face was redirected to it; a file whose faces all have
    // valid materials gains no extra one.
    if (changed && chosen == count) {
        materials.emplace_back(mNames.NextMaterial());
        D3DS::Material& fallback = materials.back();
        fallback.mName = "%%%DEFAULT";
        fallback.mDiffuse = vxColor3D(0.3f, 0.3f, 0.3f);
        LogInfo("Generating default material");
    }
}

// Materials are converted before meshes, because a refused material lowers the face material
// indices that ConvertMeshes then groups by and copies. Lights and cameras are moved over last.
void Discreet3DSImporter::ConvertScene(vxScene* scene) {
    const size_t materialCount = mScene->mMaterials.size();
    if (materialCount) {
        scene->mMaterials = new vxMaterial*[materialCount]();
        for (size_t i = 0; i < materialCount; ++i) {
            vxMaterial* material = new vxMaterial();
            scene->mMaterials[i] = material;
            // The count grows with each stored material, so it never covers a slot that has not
            // been filled, even if ConvertMaterial throws.
            scene->mNumMaterials = static_cast<unsigned int>(i + 1);
            ConvertMaterial(mScene->mMaterials[i], *material);
            if (mObjects.TryTake(*material)) continue;

            // This material and the rest give way to one default material.
            delete material;
            scene->mMaterials[i] = NewDefaultMaterial(false);
            LogWarn(mObjects.Message(), "; the ", materialCount - i, " materials from \"", mScene->mMaterials[i].mName,
                    "\" on are replaced by a default one");
            // Indices below i keep their converted material and all others fall on the default in
            // slot i. If the third of 5 materials is refused, i is 2: faces using 3 or 4 now use
            // 2, and the scene ends with 3 materials.
            for (D3DS::Mesh& mesh : mScene->mMeshes) {
                for (uint32_t& index : mesh.mFaceMaterials) index = std::min<uint32_t>(index, static_cast<uint32_t>(i));
            }
            scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
            break;
        }
    }

    ConvertMeshes(scene);

    // The scene owns the lights and cameras from here on.
    if (!mScene->mLights.empty()) {
        scene->mNumLights = static_cast<unsigned int>(mScene->mLights.size());
        scene->mLights = new vxLight*[scene->mNumLights];
        std::copy(mScene->mLights.begin(), mScene->mLights.end(), scene->mLights);
        // Clearing discards only the pointers, not the lights, so the scene's array is left as the
        // one list holding them.
        mScene->mLights.clear();
    }
    if (!mScene->mCameras.empty()) {
        scene->mNumCameras = static_cast<unsigned int>(mScene->mCameras.size());
        scene->mCameras = new vxCamera*[scene->mNumCameras];
        std::copy(mScene->mCameras.begin(), mScene->mCameras.end(), scene->mCameras);
        mScene->mCameras.clear();
    }
}

// Writes one parsed material as properties of out. It also changes the parsed material (ambient
// colour, shading, mirrored texture transforms), so it must run only once for each: a second run
// would add the ambient colour again and double mirrored scales again.
void Discreet3DSImporter::ConvertMaterial(D3DS::Material& material, vxMaterial& out) {
    if (!mBackgroundImage.empty() && mHasBackground) {
        vxString background;
        SetString(background, mBackgroundImage);
        out.AddProperty(&background, VX_MATKEY_GLOBAL_BACKGROUND_IMAGE);
        // Only the first material carries it.
        mBackgroundImage.clear();
    }

    material.mAmbient = material.mAmbient + mAmbientColor;

    vxString name;
    SetString(name, material.mName);
    out.AddProperty(&name, VX_MATKEY_NAME);
    out.AddProperty(&material.mAmbient, 1, VX_MATKEY_COLOR_AMBIENT);
    out.AddProperty(&material.mDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    out.AddProperty(&material.mSpecular, 1, VX_MATKEY_COLOR_SPECULAR);
    out.AddProperty(&material.mEmissive, 1, VX_MATKEY_COLOR_EMISSIVE);

    if (material.mShading == D3DS::ShadeType_Phong || material.mShading == D3DS::ShadeType_Metal) {
        // Phong or metal shading without shininess or strength falls back to Gouraud and gets no
        // shininess keys. This has to come before AddShadingKeys, which is passed the corrected
        // mode.
        if (material.mShininess == 0.f || material.mShininessStrength == 0.f) {
            material.mShading = D3DS::ShadeType_Gouraud;
        } else {
            out.AddProperty(&material.mShininess, 1, VX_MATKEY_SHININESS);
            out.AddProperty(&material.mShininessStrength, 1, VX_MATKEY_SHININESS_STRENGTH);
        }
    }

    out.AddProperty(&material.mOpacity, 1, VX_MATKEY_OPACITY);
    out.AddProperty(&material.mBumpHeight, 1, VX_MATKEY_BUMPSCALING);
    if (material.mTwoSided) {
        const int one = 1;
        out.AddProperty(&one, 1, VX_MATKEY_TWOSIDED);
    }

    D3DS::AddShadingKeys(out, material.mShading);

    // Pointers to members pair each texture slot with its output type, so one loop handles them
    // all. A further map needs only another row.
    const struct {
        D3DS::Texture D3DS::Material::*slot;
        vxTextureType type;
    } slots[] = {
        {&D3DS::Material::mDiffuseMap, vxTextureType_Diffuse},
        {&D3DS::Material::mSpecularMap, vxTextureType_Specular},
        {&D3DS::Material::mOpacityMap, vxTextureType_Opacity},
        {&D3DS::Material::mEmissiveMap, vxTextureType_Emissive},
        {&D3DS::Material::mBumpMap, vxTextureType_Height},
        {&D3DS::Material::mShininessMap, vxTextureType_Shininess},
        {&D3DS::Material::mReflectionMap, vxTextureType_Reflection},
    };
    for (const auto& s : slots) {
        D3DS::Texture& texture = material.*(s.slot);
        if (!texture.mFileName.empty()) CopyTexture(out, texture, s.type);
    }
}

// Writes the keys of one texture, always at index 0 of its type. The caller passes only textures
// that have a file name.
void Discreet3DSImporter::CopyTexture(vxMaterial& out, D3DS::Texture& texture, unsigned int type) {
    vxString file;
    SetString(file, texture.mFileName);
    out.AddProperty(&file, VX_MATKEY_TEXTURE(type, 0));

    // A quiet NaN marks a blend factor that was not set; the key is then left out instead of
    // storing NaN.
    if (!is_qnan(texture.mBlendFactor)) {
        out.AddProperty(&texture.mBlendFactor, 1, VX_MATKEY_TEXBLEND(type, 0));
    }

    const int mode = static_cast<int>(texture.mMapMode);
    out.AddProperty(&mode, 1, VX_MATKEY_MAPPINGMODE_U(type, 0));
    out.AddProperty(&mode, 1, VX_MATKEY_MAPPINGMODE_V(type, 0));

    // Mirroring doubles the scale and halves the offset: scale 1 with offset 0.5 becomes 2 and
    // 0.25. It must happen before the transform below is filled in.
    if (texture.mMapMode == vxTextureMapMode_Mirror) {
        texture.mScaleU *= 2.f;
        texture.mScaleV *= 2.f;
        texture.mOffsetU /= 2.f;
        texture.mOffsetV /= 2.f;
    }

    vxUVTransform transform;
    transform.mTranslation = vxVector2D(texture.mOffsetU, texture.mOffsetV);
    transform.mScaling = vxVector2D(texture.mScaleU, texture.mScaleV);
    transform.mRotation = texture.mRotation;
    out.AddProperty(&transform, 1, VX_MATKEY_UVTRANSFORM(type, 0));
}

// Splits each parsed mesh into one output mesh per material it uses, with three unshared vertices
// per face. It relies on one material entry per face and on positions, normals and any texture
// coordinates all being reachable through the same face index.
void Discreet3DSImporter::ConvertMeshes(vxScene* scene) {
    std::vector<vxMesh*> meshes;
    struct Guard {
        std::vector<vxMesh*>& meshes;
        // Deletes the finished meshes if a later step throws. After a successful handover the list
        // is empty and this does nothing.
        ~Guard() {
            for (vxMesh* m : meshes) delete m;
        }
    } guard{meshes};

    // These tables are rebuilt in step with the output meshes: for each one the number of its
    // parsed mesh and a moved flag, and for each parsed name the output indices made from it.
    mMeshSource.clear();
    mMeshMoved.clear();
    mMeshesByName.clear();

    std::vector<uint32_t> order;
    size_t totalFaces = 0;
    for (size_t number = 0; number < mScene->mMeshes.size(); ++number) {
        const D3DS::Mesh& parsed = mScene->mMeshes[number];
        const size_t faceCount = parsed.mFaces.size();

        // Faces grouped by material, in face order within a group.
        order.resize(faceCount);
        for (size_t i = 0; i < faceCount; ++i) order[i] = static_cast<uint32_t>(i);
        // The sort works on face numbers and leaves the parsed faces in place. Face materials 2,
        // 0, 2, 0 give the order 1, 3, 0, 2, hence two output meshes. Stability is what keeps file
        // order inside a group.
        std::stable_sort(order.begin(), order.end(), [&parsed](uint32_t a, uint32_t b) {
            return parsed.mFaceMaterials[a] < parsed.mFaceMaterials[b];
        });

        const std::string name = std::to_string(number);
        const bool hasTexCoords = !parsed.mTexCoords.empty();
        // Each pass consumes one run of equal materials. The run holds at least the face at begin,
        // so the loop advances; a mesh without faces produces no output.
        for (size_t begin = 0; begin < faceCount;) {
            const uint32_t material = parsed.mFaceMaterials[order[begin]];
            size_t end = begin;
            while (end < faceCount && parsed.mFaceMaterials[order[end]] == material) ++end;

            std::unique_ptr<vxMesh> ownedMesh(new vxMesh());
            vxMesh* mesh = ownedMesh.get();
            // The pointer is released only after the list has accepted it, so the mesh has an
            // owner even if push_back throws.
            meshes.push_back(mesh);
            ownedMesh.release();
            mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
            mesh->mMaterialIndex = material;
            // All parts of one parsed mesh share its number as their name; the parsed name is kept
            // only as the key in mMeshesByName.
            SetString(mesh->mName, name);
            mesh->mNumFaces = static_cast<unsigned int>(end - begin);
            mesh->mNumVertices = mesh->mNumFaces * 3;
            mesh->mFaces = new vxFace[mesh->mNumFaces];
            mesh->mVertices = new vxVector3D[mesh->mNumVertices];
            mesh->mNormals = new vxVector3D[mesh->mNumVertices];
            if (hasTexCoords) mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];

            unsigned int vertex = 0;
            for (size_t k = begin; k < end; ++k) {
                const D3DS::Face& source = parsed.mFaces[order[k]];
                vxFace& face = mesh->mFaces[k - begin];
                face.mNumIndices = 3;
                face.mIndices = new unsigned int[3];
                for (unsigned int c = 0; c < 3; ++c, ++vertex) {
                    const uint32_t index = source.mIndices[c];
                    face.mIndices[c] = vertex;
                    mesh->mVertices[vertex] = parsed.mPositions[index];
                    mesh->mNormals[vertex] = parsed.mNormals[index];
                    if (hasTexCoords) {
                        const vxVector3D& uv = parsed.mTexCoords[index];
                        mesh->mTextureCoords[0][vertex] = vxVector3D(uv.x, uv.y, 0.f);
                    }
                }
            }
            totalFaces += mesh->mNumFaces;

            // The size of mMeshSource before the next push is the index of this output mesh, so
            // this line must stay ahead of it.
            mMeshesByName[parsed.mName].push_back(static_cast<unsigned int>(mMeshSource.size()));
            mMeshSource.push_back(static_cast<unsigned int>(number));
            mMeshMoved.push_back(false);
            begin = end;
        }
    }

    if (!totalFaces) {
        throw DeadlyImportError("No faces loaded. The mesh is empty");
    }

    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
    scene->mMeshes = new vxMesh*[scene->mNumMeshes];
    std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
    // Must follow the copy: until here the guard owns the meshes, and leaving them listed would
    // delete meshes the scene now holds.
    meshes.clear();
}

} // namespace Vorlix
