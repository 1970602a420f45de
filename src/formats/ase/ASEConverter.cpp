// ASE conversion: de-indexing, normals, the split of meshes by sub-material,
// and the materials that the output meshes use.
#include "formats/ase/ASEImporter.h"

#include "common/DefaultMaterial.h"
#include "common/NoIndex.h"
#include "common/ObjectNames.h"
#include "common/ProcessHelper.h"

#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

namespace Vorlix {

namespace {

// A weight while its mesh is made: the copy at its corner, its entry in the
// list sorted by bone, and the weight of the bone.
constexpr uint64_t kWeightBytes =
    sizeof(std::pair<int32_t, float>) + sizeof(std::tuple<uint32_t, unsigned int, float>) + sizeof(vxVertexWeight);

// Fills an output mesh from the faces `faceList` of a de-indexed mesh: three
// new vertices per face, texture channels in consecutive slots, and the bones
// whose weights touch these vertices.
void FillMesh(vxMesh& out, const ASE::Mesh& mesh, const std::vector<uint32_t>& faceList, size_t& droppedWeights,
              SkinBudget& skins) {
    // The faces were de-indexed before, so each needs exactly three vertices of its own and the
    // count follows from the face list alone.
    const size_t numFaces = faceList.size();
    const size_t numVertices = numFaces * 3;
    out.mNumFaces = static_cast<unsigned int>(numFaces);
    out.mNumVertices = static_cast<unsigned int>(numVertices);

    out.mVertices = new vxVector3D[numVertices];
    // Normals are used only if there is one for each vertex, as they are read with the same index
    // as the positions.
    const bool hasNormals = mesh.mNormals.size() == mesh.mPositions.size();
    if (hasNormals) out.mNormals = new vxVector3D[numVertices];
    unsigned int channelSlot[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    unsigned int slots = 0;
    for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
        if (mesh.mTexCoords[c].empty()) continue;
        // Maps the output slot back to the source channel, so that slots have no gaps. If only
        // channels 0 and 2 have data, slot 0 reads channel 0 and slot 1 reads channel 2.
        channelSlot[slots] = c;
        out.mTextureCoords[slots] = new vxVector3D[numVertices];
        out.mNumUVComponents[slots] = mesh.mNumUVComponents[c];
        ++slots;
    }
    const bool hasColors = !mesh.mVertexColors.empty();
    if (hasColors) out.mColors[0] = new vxColor4D[numVertices];
    out.mFaces = new vxFace[numFaces];

    // (bone, output vertex, weight) of every weight of the output vertices.
    std::vector<std::tuple<uint32_t, unsigned int, float>> weights;
    const bool hasBones = !mesh.mBones.empty() && !mesh.mBoneVertices.empty();

    for (size_t t = 0; t < numFaces; ++t) {
        const ASE::Face& face = mesh.mFaces[faceList[t]];
        vxFace& f = out.mFaces[t];
        f.mNumIndices = 3;
        f.mIndices = new unsigned int[3];
        for (unsigned int k = 0; k < 3; ++k) {
            const uint32_t v = face.mIndices[k];
            // Output vertices follow the position in the face list, not the old index: corner 1 of
            // the third listed face is 2 * 3 + 1 = 7.
            const unsigned int o = static_cast<unsigned int>(t * 3 + k);
            f.mIndices[k] = o;
            out.mVertices[o] = mesh.mPositions[v];
            if (hasNormals) out.mNormals[o] = mesh.mNormals[v];
            for (unsigned int s = 0; s < slots; ++s) out.mTextureCoords[s][o] = mesh.mTexCoords[channelSlot[s]][v];
            if (hasColors) out.mColors[0][o] = mesh.mVertexColors[v];
            if (hasBones && v < mesh.mBoneVertices.size()) {
                for (const auto& pair : mesh.mBoneVertices[v].mBoneWeights) {
                    // The sign is tested before the cast to an unsigned type. Bad entries are only
                    // counted here; ConvertMeshes reports the sum once for the whole mesh.
                    if (pair.first < 0 || static_cast<size_t>(pair.first) >= mesh.mBones.size()) {
                        ++droppedWeights;
                        continue;
                    }
                    weights.emplace_back(static_cast<uint32_t>(pair.first), o, pair.second);
                }
            }
        }
    }

    // The bone count below starts at 1 and is right only if there is at least one weight.
    if (weights.empty()) return;
    // Bones in bone order, each bone's weights in vertex order.
    std::stable_sort(weights.begin(), weights.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    // Counts the places where the bone changes in the sorted list: bones 0, 0, 2, 2, 5 give 3.
    // Bones without a weight in this mesh do not occur in the list and are left out of the output.
    size_t numBones = 1;
    for (size_t i = 1; i < weights.size(); ++i) {
        if (std::get<0>(weights[i]) != std::get<0>(weights[i - 1])) ++numBones;
    }
    // The bones are charged to the budget before anything is allocated for them; a refusal ends
    // the import with an exception.
    if (!skins.TakeBones(numBones)) {
        ASEImporter::ThrowException("Mesh ", mesh.mName, ": ", skins.Message());
    }
    out.mBones = new vxBone*[numBones];
    for (size_t begin = 0; begin < weights.size();) {
        const uint32_t b = std::get<0>(weights[begin]);
        size_t end = begin;
        while (end < weights.size() && std::get<0>(weights[end]) == b) ++end;
        vxBone* bone = new vxBone();
        // The bone is handed to the mesh before its weights are allocated, and the count grows
        // with each stored pointer, so it never covers a slot that is not filled yet.
        out.mBones[out.mNumBones++] = bone;
        bone->mName.Set(mesh.mBones[b].mName);
        bone->mNumWeights = static_cast<unsigned int>(end - begin);
        bone->mWeights = new vxVertexWeight[bone->mNumWeights];
        for (size_t i = begin; i < end; ++i) {
            bone->mWeights[i - begin] = vxVertexWeight(std::get<1>(weights[i]), std::get<2>(weights[i]));
        }
        begin = end;
    }
    // Bones the list leaves unnamed share one default name; a damaged list may repeat a name.
    if (const unsigned int renamed = NumberRepeatedBoneNames(&out)) {
        ASEImporter::LogWarn("Mesh ", mesh.mName, ": bones that repeat an earlier bone's name are numbered: ", renamed);
    }
}

void AddColor(vxMaterial& material, const vxColor3D& color, const char* key) {
    material.AddProperty(&color, 1, key, 0, 0);
}

void AddFloat(vxMaterial& material, float value, const char* key) {
    material.AddProperty(&value, 1, key, 0, 0);
}

void AddInt(vxMaterial& material, int value, const char* key) {
    material.AddProperty(&value, 1, key, 0, 0);
}

} // namespace

// The order of the steps matters: the default material must exist before meshes look up theirs,
// and the materials come last because ConvertMeshes first has to mark those that are needed.
void ASEImporter::ConvertAllMeshes() {
    GenerateDefaultMaterial();

    std::vector<OutputMesh> outputs;
    outputs.reserve(mParser->mMeshes.size() * 2);
    bool tookNormals = false;
    // One budget for all meshes, so many small skins count together as one large skin would.
    SkinBudget skins(mBuffer.size());
    for (ASE::Mesh& mesh : mParser->mMeshes) {
        // Has to come first: afterwards each corner has its own vertex, which lets a normal belong
        // to one face corner and lets FillMesh read every list with one index.
        BuildUniqueRepresentation(mesh, skins);
        if (GenerateNormals(mesh)) tookNormals = true;
        ConvertMeshes(mesh, outputs, skins);
        // The geometry lives on in the output meshes only.
        mesh.mPositions = std::vector<vxVector3D>();
        // Assigning a new vector gives up the storage, whereas clear() would keep its capacity.
        // This keeps the source and output geometry of all meshes from being in memory together.
        mesh.mFaces = std::vector<ASE::Face>();
        mesh.mNormals = std::vector<vxVector3D>();
        for (auto& channel : mesh.mTexCoords) channel = std::vector<vxVector3D>();
        mesh.mVertexColors = std::vector<vxColor4D>();
        mesh.mBoneVertices = std::vector<ASE::BoneVertex>();
    }
    if (tookNormals) {
        LogDebug("Taking normals from the file. Use the VX_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS setting if you "
                 "experience problems");
    }

    // Output meshes without faces are left out.
    size_t kept = 0;
    for (const OutputMesh& o : outputs) {
        if (o.mesh->mNumFaces) ++kept;
    }
    // One list for each parsed mesh, also for those that end up without output, so it can be
    // indexed like the parser's meshes.
    mMeshesOfSource.assign(mParser->mMeshes.size(), std::vector<unsigned int>());
    if (kept) {
        mScene->mMeshes = new vxMesh*[kept];
        for (OutputMesh& o : outputs) {
            if (!o.mesh->mNumFaces) continue;
            // Read before the count goes up, so it is the final scene index of this mesh. The
            // lists filled below run parallel to the scene's meshes.
            const unsigned int index = mScene->mNumMeshes;
            mScene->mMeshes[mScene->mNumMeshes++] = o.mesh.release();
            mMeshSource.push_back(o.source);
            mMeshTopMaterial.push_back(o.topMaterial);
            // The source index is the distance from the start of the parser's mesh list. This
            // holds only while that list is not resized after the outputs took their pointers into
            // it.
            mMeshesOfSource[static_cast<size_t>(o.source - mParser->mMeshes.data())].push_back(index);
        }
    }
    mMeshMoved.assign(kept, false);

    BuildMaterialIndices();
}

void ASEImporter::GenerateDefaultMaterial() {
    std::vector<ASE::Material>& materials = mParser->mMaterials;
    // The size before the push is the index the default material will get: with 3 materials in the
    // file, meshes without one are given index 3.
    const uint32_t defaultIndex = static_cast<uint32_t>(materials.size());
    bool changed = false;
    for (ASE::Mesh& mesh : mParser->mMeshes) {
        if (mesh.mMaterialIndex != kNoIndex) continue;
        mesh.mMaterialIndex = defaultIndex;
        changed = true;
    }
    // An empty list gets the default material even if no mesh asked for it, so at least one
    // material exists afterwards. ConvertMeshes depends on that when it corrects an index.
    if (!changed && !materials.empty()) return;

    ASE::Material material;
    material.mDiffuse = vxColor3D(kDefaultMaterialGrey, kDefaultMaterialGrey, kDefaultMaterialGrey);
    material.mSpecular = vxColor3D(1.f, 1.f, 1.f);
    material.mAmbient = vxColor3D(0.05f, 0.05f, 0.05f);
    material.mShading = D3DS::ShadeType_Gouraud;
    material.mName = kDefaultMaterialName;
    materials.push_back(material);
}

// Gives each face corner a vertex of its own: positions, coordinates, colours, normals and bone
// weights are copied into lists with three entries per kept face, and the faces are renumbered to
// match.
void ASEImporter::BuildUniqueRepresentation(ASE::Mesh& mesh, SkinBudget& skins) {
    const size_t numPositions = mesh.mPositions.size();
    const size_t numColors = mesh.mVertexColors.size();

    // Faces that name a vertex, coordinate or colour beyond its list are dropped.
    std::vector<uint32_t> kept;
    kept.reserve(mesh.mFaces.size());
    for (size_t i = 0; i < mesh.mFaces.size(); ++i) {
        const ASE::Face& face = mesh.mFaces[i];
        bool valid = true;
        for (unsigned int k = 0; k < 3 && valid; ++k) {
            if (face.mIndices[k] >= numPositions) valid = false;
            // An empty colour list means that the mesh has no colours, so the indices are not
            // tested then. The texture channels below are treated alike.
            if (numColors && face.mColorIndices[k] >= numColors) valid = false;
            for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
                const size_t n = mesh.mTexCoords[c].size();
                if (n && face.mTexCoordIndices[c][k] >= n) valid = false;
            }
        }
        // Keeps the original face number, which is needed again to find the normals of the face.
        if (valid) kept.push_back(static_cast<uint32_t>(i));
    }
    if (kept.size() != mesh.mFaces.size()) {
        LogWarn(Formatter::format() << "Mesh " << mesh.mName << ": " << (mesh.mFaces.size() - kept.size())
                                    << " faces name vertices that do not exist; they are dropped");
    }

    // Every corner copies the weights of its vertex: vertices that many corners share, each with
    // many weights, multiply them. Without bones they are never used.
    const bool withWeights = !mesh.mBones.empty() && !mesh.mBoneVertices.empty();
    if (withWeights) {
        uint64_t copies = 0;
        for (const uint32_t i : kept) {
            for (const uint32_t v : mesh.mFaces[i].mIndices) {
                // Counted in 64 bits before any copy is made: a vertex with 4 weights that 6
                // corners use costs 24.
                if (v < mesh.mBoneVertices.size()) copies += mesh.mBoneVertices[v].mBoneWeights.size();
            }
        }
        if (!skins.TakeWeights(copies, kWeightBytes)) {
            ThrowException("Mesh ", mesh.mName, ": ", skins.Message());
        }
    }

    const size_t n = kept.size() * 3;
    std::vector<vxVector3D> positions(n);
    std::vector<vxVector3D> texCoords[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
        if (!mesh.mTexCoords[c].empty()) texCoords[c].resize(n);
    }
    std::vector<vxColor4D> colors(numColors ? n : 0);
    std::vector<vxVector3D> normals(mesh.mNormals.empty() ? 0 : n);
    std::vector<ASE::BoneVertex> boneVertices(withWeights ? n : 0);
    std::vector<ASE::Face> faces;
    faces.reserve(kept.size());

    for (size_t t = 0; t < kept.size(); ++t) {
        const uint32_t i = kept[t];
        // A copy, because mIndices is rewritten while the old lists are still being read. Its
        // coordinate and colour indices keep their old values and no longer fit the new lists.
        ASE::Face face = mesh.mFaces[i];
        for (unsigned int k = 0; k < 3; ++k) {
            const size_t o = t * 3 + k;
            const uint32_t v = face.mIndices[k];
            positions[o] = mesh.mPositions[v];
            for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
                if (!texCoords[c].empty()) texCoords[c][o] = mesh.mTexCoords[c][face.mTexCoordIndices[c][k]];
            }
            if (numColors) colors[o] = mesh.mVertexColors[face.mColorIndices[k]];
            if (!normals.empty()) {
                // File normals are stored per corner of the original faces, so the old number i
                // counts, not t: corner 2 of face 5 is at 17. Using t would shift the normals
                // after a dropped face.
                const size_t corner = size_t(i) * 3 + k;
                if (corner < mesh.mNormals.size()) {
                    vxVector3D normal = mesh.mNormals[corner];
                    const float length = normal.Length();
                    // A corner without normal keeps the zero vector instead of NaN.
                    if (length != 0.f) normal /= length;
                    normals[o] = normal;
                }
            }
            if (!boneVertices.empty() && v < mesh.mBoneVertices.size()) boneVertices[o] = mesh.mBoneVertices[v];
            face.mIndices[k] = static_cast<uint32_t>(o);
        }
        faces.push_back(face);
    }

    // Swapped only now because the loop reads the old lists to the end; the old contents are freed
    // with the local vectors.
    mesh.mPositions.swap(positions);
    for (unsigned int c = 0; c < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++c) mesh.mTexCoords[c].swap(texCoords[c]);
    mesh.mVertexColors.swap(colors);
    mesh.mNormals.swap(normals);
    mesh.mBoneVertices.swap(boneVertices);
    mesh.mFaces.swap(faces);
}

// Returns true if the normals from the file are kept, which takes a single component that is not
// zero in the whole mesh. If all are zero, or the reconstruct setting is on, they are computed
// from the smoothing groups and the result is false.
bool ASEImporter::GenerateNormals(ASE::Mesh& mesh) {
    if (!mesh.mNormals.empty() && !mReconstructNormals) {
        for (const vxVector3D& n : mesh.mNormals) {
            if (!(n.x == 0.f) || !(n.y == 0.f) || !(n.z == 0.f)) return true;
        }
    }
    ComputeNormalsWithSmoothingsGroups<ASE::Face>(mesh);
    ZeroNonFiniteNormals(mesh.mNormals);
    return false;
}

// Turns one source mesh into one output mesh, or into one for each sub-material its faces use.
// Until BuildMaterialIndices runs, mMaterialIndex of an output mesh is not a scene index but a
// sub-material number or kNoIndex.
void ASEImporter::ConvertMeshes(ASE::Mesh& mesh, std::vector<OutputMesh>& out, SkinBudget& skins) {
    std::vector<ASE::Material>& materials = mParser->mMaterials;
    if (mesh.mMaterialIndex >= materials.size()) {
        // Falls back to the last material. GenerateDefaultMaterial has made sure that there is
        // one, otherwise the subtraction would wrap around.
        mesh.mMaterialIndex = static_cast<uint32_t>(materials.size()) - 1;
        LogWarn("Material index is out of range");
    }
    ASE::Material& material = materials[mesh.mMaterialIndex];
    size_t droppedWeights = 0;

    auto newMesh = [&](uint32_t materialIndex) -> vxMesh& {
        out.push_back(OutputMesh{std::unique_ptr<vxMesh>(new vxMesh()), &mesh, mesh.mMaterialIndex});
        // Refers to the mesh on the heap, not to the list entry, so it stays valid when a later
        // push makes the list grow.
        vxMesh& m = *out.back().mesh;
        m.mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        m.mMaterialIndex = materialIndex;
        return m;
    };

    if (material.mSubMaterials.empty()) {
        // kNoIndex tells BuildMaterialIndices that the top material itself is meant, not one of
        // its sub-materials.
        vxMesh& m = newMesh(kNoIndex);
        material.mNeeded = true;
        // A mesh without geometry stays without faces, and ConvertAllMeshes leaves it out of the
        // scene.
        if (!mesh.mFaces.empty() && !mesh.mPositions.empty()) {
            std::vector<uint32_t> all(mesh.mFaces.size());
            for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
            FillMesh(m, mesh, all, droppedWeights, skins);
        }
    } else {
        const uint32_t numSub = static_cast<uint32_t>(material.mSubMaterials.size());
        // Faces grouped by sub-material, in face order within each group.
        std::vector<uint32_t> groupOf(mesh.mFaces.size());
        // A counting sort. Each count is stored one place further on, so that the running sum
        // gives the start of each group. Faces in groups 1, 0, 1 count as 0, 1, 2 and sum up to 0,
        // 1, 3: group 0 is the range from 0 to 1, group 1 that from 1 to 3.
        std::vector<uint32_t> start(size_t(numSub) + 1, 0);
        for (size_t i = 0; i < mesh.mFaces.size(); ++i) {
            uint32_t group = mesh.mFaces[i].mMaterial;
            if (group >= numSub) {
                LogWarn("Submaterial index is out of range");
                group = numSub - 1;
            }
            groupOf[i] = group;
            ++start[group + 1];
        }
        for (uint32_t p = 0; p < numSub; ++p) start[p + 1] += start[p];
        std::vector<uint32_t> ordered(mesh.mFaces.size());
        // A separate copy to advance while placing faces, because start is needed unchanged below.
        // In the example above the face order becomes 1, 0, 2.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < mesh.mFaces.size(); ++i) ordered[fill[groupOf[i]]++] = static_cast<uint32_t>(i);

        // The object paid for one mesh; past the object budget the faces of further
        // sub-materials join the mesh before them.
        ObjectBudget& objects = mParser->mObjects;
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> groups;
        for (uint32_t p = 0; p < numSub; ++p) {
            // A sub-material without faces takes no mesh and nothing from the budget.
            if (start[p] == start[p + 1]) continue;
            // The first group does not ask the budget, so there is a group for later faces to
            // join. If sub-materials 0, 2 and 3 have faces and the budget refuses 2 and 3, one
            // mesh with sub-material 0 holds them all.
            if (groups.empty() || objects.TryTake(ObjectBudget::Mesh)) {
                groups.emplace_back(p, std::vector<uint32_t>());
            } else if (objects.FirstRefusal()) {
                LogWarn(objects.Message(), "; the faces of further sub-materials join the mesh before them");
            }
            groups.back().second.insert(groups.back().second.end(), ordered.begin() + start[p],
                                        ordered.begin() + start[p + 1]);
        }
        for (const auto& group : groups) {
            vxMesh& m = newMesh(group.first);
            // Only the sub-material that names the group is marked. One whose faces joined another
            // mesh is not needed on account of this mesh.
            material.mSubMaterials[group.first].mNeeded = true;
            FillMesh(m, mesh, group.second, droppedWeights, skins);
        }
    }

    if (droppedWeights) {
        LogWarn(Formatter::format() << "Mesh " << mesh.mName << ": " << droppedWeights
                                    << " bone weights name a bone that does not exist; they are ignored");
    }
}

// Builds the scene material and leaves it in mInstance as a raw pointer, which the caller must
// store or delete. It also changes its input, so it should run once per material; a second run
// would add the global ambient colour again.
void ASEImporter::ConvertMaterial(ASE::Material& material) {
    std::unique_ptr<vxMaterial> out(new vxMaterial());

    const vxColor3D& ambient = mParser->mAmbientColor;
    // A red component that is NaN means that there is no global ambient colour to add; the other
    // two are not tested.
    if (!is_qnan(ambient.r)) {
        material.mAmbient.r += ambient.r;
        material.mAmbient.g += ambient.g;
        material.mAmbient.b += ambient.b;
    }

    vxString name;
    name.Set(material.mName);
    out->AddProperty(&name, VX_MATKEY_NAME);

    AddColor(*out, material.mAmbient, "$clr.ambient");
    AddColor(*out, material.mDiffuse, "$clr.diffuse");
    AddColor(*out, material.mSpecular, "$clr.specular");
    AddColor(*out, material.mEmissive, "$clr.emissive");

    // Both values must be non-zero to be written. If either is zero, a shading mode with
    // highlights is lowered to Gouraud, and this must happen before AddShadingKeys reads the mode.
    if (!(material.mShininess == 0.f) && !(material.mShininessStrength == 0.f)) {
        AddFloat(*out, material.mShininess, "$mat.shininess");
        AddFloat(*out, material.mShininessStrength, "$mat.shinpercent");
    } else if (material.mShading == D3DS::ShadeType_Phong || material.mShading == D3DS::ShadeType_Metal ||
               material.mShading == D3DS::ShadeType_Blinn) {
        material.mShading = D3DS::ShadeType_Gouraud;
    }
    AddFloat(*out, material.mOpacity, "$mat.opacity");
    if (material.mTwoSided) AddInt(*out, 1, "$mat.twosided");

    D3DS::AddShadingKeys(*out, material.mShading);

    const struct {
        D3DS::Texture* texture;
        vxTextureType type;
    } maps[] = {
        {&material.mDiffuseMap, vxTextureType_Diffuse},   {&material.mSpecularMap, vxTextureType_Specular},
        {&material.mAmbientMap, vxTextureType_Ambient},   {&material.mOpacityMap, vxTextureType_Opacity},
        {&material.mEmissiveMap, vxTextureType_Emissive}, {&material.mBumpMap, vxTextureType_Height},
        {&material.mShininessMap, vxTextureType_Shininess},
    };
    for (const auto& map : maps) {
        // An empty file name marks a map that the material does not use, so no texture key is
        // written for it.
        if (!map.texture->mFileName.empty()) CopyASETexture(*out, *map.texture, map.type);
    }

    material.mInstance = out.release();
}

void ASEImporter::CopyASETexture(vxMaterial& material, D3DS::Texture& texture, unsigned int type) {
    vxString file;
    file.Set(texture.mFileName);
    material.AddProperty(&file, VX_MATKEY_TEXTURE(type, 0));
    // A blend factor of NaN counts as not set, and its key is left out.
    if (!is_qnan(texture.mBlendFactor)) material.AddProperty(&texture.mBlendFactor, 1, VX_MATKEY_TEXBLEND(type, 0));
    vxUVTransform transform;
    transform.mTranslation = vxVector2D(texture.mOffsetU, texture.mOffsetV);
    transform.mScaling = vxVector2D(texture.mScaleU, texture.mScaleV);
    transform.mRotation = texture.mRotation;
    material.AddBinaryProperty(&transform, sizeof transform, VX_MATKEY_UVTRANSFORM(type, 0), vxPropertyTypeInfo_Float);
}

// Moves the needed materials into the scene and then replaces the provisional material numbers of
// the meshes. It relies on the mNeeded marks and on mMeshTopMaterial, so it has to run after all
// meshes are converted and placed.
void ASEImporter::BuildMaterialIndices() {
    std::vector<ASE::Material>& materials = mParser->mMaterials;
    unsigned int needed = 0;
    for (const ASE::Material& m : materials) {
        if (m.mNeeded) ++needed;
        for (const ASE::Material& sub : m.mSubMaterials) {
            if (sub.mNeeded) ++needed;
        }
    }
    // Each output mesh marks a material or sub-material, so without marks there is no mesh to
    // renumber either.
    if (!needed) return;

    // Scene index of each needed material and sub-material. Past the object budget the meshes
    // of further materials share one default material.
    std::vector<uint32_t> topIndex(materials.size(), kNoIndex);
    std::vector<std::vector<uint32_t>> subIndex(materials.size());
    // Has room for every needed material and the shared default one, so store can append without
    // growing the array.
    mScene->mMaterials = new vxMaterial*[needed + 1];
    ObjectBudget& objects = mParser->mObjects;
    uint32_t fallback = kNoIndex;
    auto store = [&](ASE::Material& m) {
        if (!objects.Exhausted()) {
            ConvertMaterial(m);
            // The budget judges the finished material, so it has to be built before asking. If it
            // is refused, it is deleted and the pointer cleared so that it does not dangle.
            if (objects.TryTake(*m.mInstance)) {
                mScene->mMaterials[mScene->mNumMaterials] = m.mInstance;
                return mScene->mNumMaterials++;
            }
            delete m.mInstance;
            m.mInstance = nullptr;
            if (objects.FirstRefusal()) {
                LogWarn(objects.Message(), "; the meshes of further materials share a default material");
            }
        }
        // The default material is made at the first refusal and reused from then on, so it takes
        // one scene slot no matter how many materials are turned away.
        if (fallback == kNoIndex) {
            fallback = mScene->mNumMaterials;
            mScene->mMaterials[mScene->mNumMaterials++] = NewDefaultMaterial(false);
        }
        return fallback;
    };
    for (size_t j = 0; j < materials.size(); ++j) {
        ASE::Material& m = materials[j];
        if (m.mNeeded) topIndex[j] = store(m);
        if (m.mSubMaterials.empty()) continue;
        // Sub-materials that no mesh needs keep kNoIndex. The list still has full length because
        // meshes look it up by the original sub-material number.
        subIndex[j].assign(m.mSubMaterials.size(), kNoIndex);
        for (size_t k = 0; k < m.mSubMaterials.size(); ++k) {
            ASE::Material& sub = m.mSubMaterials[k];
            if (sub.mNeeded) subIndex[j][k] = store(sub);
        }
    }

    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) {
        vxMesh* mesh = mScene->mMeshes[i];
        const uint32_t top = mMeshTopMaterial[i];
        // A mesh with top material 1 and sub-material 2 gets subIndex[1][2]; one with kNoIndex and
        // top material 1 gets topIndex[1]. The value is overwritten in place, so this loop may run
        // only once.
        mesh->mMaterialIndex = mesh->mMaterialIndex == kNoIndex ? topIndex[top] : subIndex[top][mesh->mMaterialIndex];
    }
    mMeshTopMaterial.clear();
}

} // namespace Vorlix
