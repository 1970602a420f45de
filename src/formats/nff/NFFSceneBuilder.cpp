// Turns the mesh lists, lights and camera that either NFF grammar filled into the scene.
#include "formats/nff/NFFImporter.h"

#include "formats/nff/NFFParsing.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/DefaultMaterial.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlix {

namespace {

typedef NFFImporter::MeshInfo MeshInfo;

// Copies the per-corner stream, padding a short one so the mesh never reads
// past it (the grammars keep the streams as long as the positions).
template <typename T>
T* CopyStream(std::vector<T>& from, size_t count, const T& pad) {
    // The caller owns the array. The source is released as soon as it is copied, so the import
    // does not hold all geometry twice.
    T* out = new T[count];
    const size_t n = from.size() < count ? from.size() : count;
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
    for (size_t i = n; i < count; ++i) out[i] = pad;
    std::vector<T>().swap(from);
    return out;
}

vxMesh* BuildMesh(MeshInfo& info, unsigned int materialIndex) {
    size_t corners = 0;
    for (const uint32_t size : info.mFaceSizes) corners += size;
    // The faces below number the corners consecutively without looking at the vertex array, so
    // both totals must agree or indices would miss or overrun vertices.
    if (corners != info.mVertices.size()) throw DeadlyImportError("NFF: Corner count mismatch");
    // Checked before the totals are narrowed to unsigned int.
    if (corners > VX_MAX_VERTICES || info.mFaceSizes.size() > VX_MAX_FACES) {
        throw DeadlyImportError("NFF: Mesh too large");
    }

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    const unsigned int numVertices = static_cast<unsigned int>(corners);
    mesh->mNumVertices = numVertices;
    mesh->mVertices = CopyStream(info.mVertices, numVertices, vxVector3D(0.f, 0.f, 0.f));
    // Optional streams are copied only when a grammar filled them.
    if (!info.mColors.empty()) {
        mesh->mColors[0] = CopyStream(info.mColors, numVertices, vxColor4D(1.f, 1.f, 1.f, 1.f));
    }
    if (!info.mNormals.empty()) {
        mesh->mNormals = CopyStream(info.mNormals, numVertices, vxVector3D(0.f, 0.f, 0.f));
    }
    if (!info.mTexCoords.empty()) {
        mesh->mTextureCoords[0] = CopyStream(info.mTexCoords, numVertices, vxVector3D(0.f, 0.f, 0.f));
    }

    mesh->mNumFaces = static_cast<unsigned int>(info.mFaceSizes.size());
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    // Runs on across faces because corners are stored face after face: sizes 3 and 4 give indices
    // 0 to 2 and 3 to 6. No vertex is shared.
    unsigned int next = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = info.mFaceSizes[f];
        face.mIndices = new unsigned int[face.mNumIndices];
        for (unsigned int i = 0; i < face.mNumIndices; ++i) face.mIndices[i] = next++;
    }
    std::vector<uint32_t>().swap(info.mFaceSizes);
    mesh->mMaterialIndex = materialIndex;
    return mesh.release();
}

// Scale by the radius, turn +Y onto the direction, move to the centre.
vxMatrix4x4 ShapeTransform(const MeshInfo& info) {
    vxMatrix3x3 rotation;
    const vxVector3D up(0.f, 1.f, 0.f);
    // Skipped when the shape already points up, which covers everything except tilted cones and
    // cylinders in the classic format. ReadCone supplies a direction of unit length.
    if (info.mDirection != up) vxMatrix3x3::FromToMatrix(up, info.mDirection, rotation);

    vxMatrix4x4 m;
    const vxVector3D& s = info.mRadius;
    const vxVector3D& c = info.mCenter;
    // Scaling the columns of the rotation applies the scale first, along the shape's own axes.
    // With radius (2,3,2), centre (5,0,0) and no rotation, the point (0,1,0) lands on (5,3,0).
    m.a1 = rotation.a1 * s.x; m.a2 = rotation.a2 * s.y; m.a3 = rotation.a3 * s.z; m.a4 = c.x;
    m.b1 = rotation.b1 * s.x; m.b2 = rotation.b2 * s.y; m.b3 = rotation.b3 * s.z; m.b4 = c.y;
    m.c1 = rotation.c1 * s.x; m.c2 = rotation.c2 * s.y; m.c3 = rotation.c3 * s.z; m.c4 = c.z;
    return m;
}

// A texture path a material can hold.
bool HasTexture(const NFFImporter::ShadingInfo& shader) {
    // Strictly less than VX_MAXLEN, which leaves room for the terminating NUL.
    return !shader.mTexturePath.empty() && shader.mTexturePath.size() < VX_MAXLEN;
}

// Keep MaterialProperties in step.
vxMaterial* BuildMaterial(const NFFImporter::ShadingInfo& shader) {
    std::unique_ptr<vxMaterial> material(new vxMaterial());

    const vxString defaultName{std::string(kDefaultMaterialName)};
    material->AddProperty(&defaultName, VX_MATKEY_NAME);

    // A diffuse factor of 0 falls back to the plain colour instead of black. Colour (1, 0.5, 0)
    // gives (0.8, 0.4, 0) with factor 0.8 and stays unchanged with factor 0. Testing red is enough
    // for the classic format, which writes the same factor to all channels.
    const vxColor3D diffuse = shader.mDiffuse.r != 0.f ? shader.mColor * shader.mDiffuse : shader.mColor;
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    // No fallback here: a specular factor of 0 gives black, that is, no highlight.
    const vxColor3D specular = shader.mColor * shader.mSpecular;
    material->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
    material->AddProperty(&shader.mAmbient, 1, VX_MATKEY_COLOR_AMBIENT);
    material->AddProperty(&shader.mEmissive, 1, VX_MATKEY_COLOR_EMISSIVE);
    material->AddProperty(&shader.mOpacity, 1, VX_MATKEY_OPACITY);

    if (!shader.mTexturePath.empty()) {
        if (!HasTexture(shader)) {
            NFFImporter::LogWarn("Texture path too long, ignored: ", std::string_view(shader.mTexturePath).substr(0, 64),
                                 "...");
        } else {
            const vxString path(shader.mTexturePath);
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
            // Generated shapes carry no texture coordinates, so the material says how to project
            // the texture onto them. Polygons keep UV mapping and need neither property.
            if (shader.mMapping != vxTextureMapping_UV) {
                const vxVector3D axis(0.f, -1.f, 0.f);
                material->AddProperty(&axis, 1, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Diffuse, 0));
                const int mapping = static_cast<int>(shader.mMapping);
                material->AddProperty(&mapping, 1, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0));
            }
        }
    }

    if (!shader.mName.empty()) {
        const vxString name(shader.mName);
        material->AddProperty(&name, VX_MATKEY_NAME);
    }
    if (shader.mTwoSided) {
        const int one = 1;
        material->AddProperty(&one, 1, VX_MATKEY_TWOSIDED);
    }

    int shading = shader.mShaded ? vxShadingMode_Gouraud : vxShadingMode_NoShading;
    if (shader.mShininess != 0.f) {
        material->AddProperty(&shader.mShininess, 1, VX_MATKEY_SHININESS);
        // A shininess other than 0 selects Phong even for a surface marked as unshaded.
        shading = vxShadingMode_Phong;
    }
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    return material.release();
}

vxNode* AddChild(vxNode* root, unsigned int& next, const std::string& name) {
    vxNode* node = new vxNode(name);
    node->mParent = root;
    // The caller must have sized mChildren for every child it is going to add; `next` is shared by
    // camera, lights and meshes.
    root->mChildren[next++] = node;
    return node;
}

} // namespace

unsigned int NFFImporter::MaterialProperties(const ShadingInfo& surface) {
    // Name, four colours, opacity and shading model; the texture with its axis and mapping.
    unsigned int count = 7;
    // A textured sphere counts three here, for path, axis and mapping, so it comes to 10; a
    // polygon with the same texture comes to 8. A path that is too long adds nothing, as in
    // BuildMaterial.
    if (HasTexture(surface)) count += surface.mMapping != vxTextureMapping_UV ? 3 : 1;
    if (!surface.mName.empty()) ++count;
    if (surface.mTwoSided) ++count;
    if (surface.mShininess != 0.f) ++count;
    return count;
}

bool NFFImporter::ImportState::TakeMesh(const ShadingInfo& surface, bool named) {
    // The chain stops at the first kind that no longer fits. An unnamed mesh asks for 0 nodes
    // because the root refers to it directly.
    if (objects.TryTake(ObjectBudget::Mesh) && objects.TryTake(ObjectBudget::Material) &&
        objects.TryTake(ObjectBudget::Property, MaterialProperties(surface)) &&
        objects.TryTake(ObjectBudget::Node, named ? 1 : 0)) {
        return true;
    }
    return LeaveOut();
}

bool NFFImporter::ImportState::TakeShape(const ShadingInfo& surface, uint64_t corners) {
    // A failed TakeMesh has already gone through LeaveOut, so the second call covers only corners
    // that do not fit. Either way the result is false.
    return TakeMesh(surface, true) && (geometry.Reserve(corners) || LeaveOut());
}

bool NFFImporter::ImportState::LeaveOut() {
    if (!cut) NFFImporter::LogWarn(objects.Message(), "; the shapes and polygons of further surfaces are left out");
    // Silences later warnings and makes BuildScene mark the scene as incomplete.
    cut = true;
    return false;
}

void NFFImporter::BuildScene(ImportState& state, vxScene* scene) {
    // Plain polygons (and Sense8 objects), shapes, normal patches, textured patches.
    std::vector<MeshInfo*> output;
    unsigned int named = 0;
    for (std::vector<MeshInfo>* list :
         {&state.meshes, &state.meshesLocked, &state.meshesWithNormals, &state.meshesWithUVCoords}) {
        for (MeshInfo& info : *list) {
            // Leaves out surfaces that only had polygons without corners and shapes without a
            // surface. The counts below rely on this filtered list.
            if (info.mFaceSizes.empty()) continue;
            output.push_back(&info);
            if (info.mName[0]) ++named;
        }
    }
    if (output.empty()) throw DeadlyImportError("NFF: No meshes loaded");
    if (state.cut) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    if (output.size() > VX_MAX_FACES) throw DeadlyImportError("NFF: Too many meshes");
    const unsigned int numMeshes = static_cast<unsigned int>(output.size());

    vxNode* root = new vxNode(std::string("<NFF_Root>"));
    // Attached at once, so the scene already owns the root if a later step throws.
    scene->mRootNode = root;
    // Must equal the number of AddChild calls below: a camera, two lights and three shapes need 6
    // slots.
    const size_t numChildren = (state.hasCamera ? 1 : 0) + state.lights.size() + named;
    if (numChildren) {
        // The empty parentheses zero the array, so slots not yet filled hold null if building
        // stops early. The light, mesh and material arrays do the same.
        root->mChildren = new vxNode*[numChildren]();
        root->mNumChildren = static_cast<unsigned int>(numChildren);
    }
    // Unnamed meshes belong to the root itself; each named one gets a child node instead.
    if (numMeshes - named) {
        root->mMeshes = new unsigned int[numMeshes - named];
        root->mNumMeshes = numMeshes - named;
    }
    unsigned int nextChild = 0;

    if (state.hasCamera) {
        AddChild(root, nextChild, "<NFF_Camera>");
        scene->mCameras = new vxCamera*[1]{new vxCamera()};
        vxCamera* camera = scene->mCameras[0];
        scene->mNumCameras = 1;
        // Camera and node carry the same name, which ties the one to the other; the lights below
        // follow the same pattern.
        camera->mName.Set("<NFF_Camera>");
        camera->mPosition = state.camPos;
        camera->mUp = state.camUp;
        // Turns the target point into a direction relative to the position: from (0,0,5) towards
        // the origin gives (0,0,-5). It is not normalised.
        camera->mLookAt = state.camLookAt - state.camPos;
        // Degrees to radians: the default of 45 becomes about 0.785.
        camera->mHorizontalFOV = state.angle * 0.017453292f;
        // A resolution of 640 by 480 gives about 1.33. Without a height the ratio is 0, which also
        // avoids dividing by zero.
        camera->mAspect = state.resolutionY != 0.f ? state.resolutionX / state.resolutionY : 0.f;
    }

    if (!state.lights.empty()) {
        scene->mLights = new vxLight*[state.lights.size()]();
        scene->mNumLights = static_cast<unsigned int>(state.lights.size());
        for (unsigned int i = 0; i < scene->mNumLights; ++i) {
            const Light& in = state.lights[i];
            const std::string name = "<NFF_Light" + std::to_string(i) + ">";
            AddChild(root, nextChild, name);
            vxLight* light = new vxLight();
            scene->mLights[i] = light;
            light->mName.Set(name);
            light->mType = vxLightSource_POINT;
            light->mPosition = in.mPosition;
            // Intensity has no field of its own here, so it is multiplied into both colours.
            light->mColorDiffuse = light->mColorSpecular = in.mColor * in.mIntensity;
        }
    }

    scene->mMeshes = new vxMesh*[numMeshes]();
    scene->mNumMeshes = numMeshes;
    // One material per mesh at the same index, which is why BuildMesh receives i as its material
    // index.
    scene->mMaterials = new vxMaterial*[numMeshes]();
    scene->mNumMaterials = numMeshes;
    unsigned int nextRootMesh = 0;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        MeshInfo& info = *output[i];
        // Empties the streams of the mesh info, so a state can be turned into a scene only once.
        scene->mMeshes[i] = BuildMesh(info, i);
        scene->mMaterials[i] = BuildMaterial(info.mShader);

        // The same test that counted `named`, so the root's mesh array is filled exactly.
        if (!info.mName[0]) {
            root->mMeshes[nextRootMesh++] = i;
            continue;
        }
        vxNode* node = AddChild(root, nextChild, info.mName);
        node->mMeshes = new unsigned int[1];
        node->mMeshes[0] = i;
        node->mNumMeshes = 1;
        // A named mesh that kept the default centre, radius and direction gets the identity here.
        node->mTransformation = ShapeTransform(info);
    }
}

} // namespace Vorlix
