// LightWave surfaces as materials, and the choice of the vertex maps that
// become a mesh's texture-coordinate and colour sets.
#include "formats/lwo/LWOImporter.h"

#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/ObjectBudget.h"

#include <cstring>
#include <memory>

namespace Vorlix {

using namespace LWO;
using IFF::MakeId;

namespace {

// Turns the surfaces of a parsed object into scene materials, and picks which vertex maps of a
// layer fill a mesh's UV and colour sets. The two halves meet in the textures: FindUVChannels
// writes the chosen set number into the textures it matches, and HandleTextures later drops a UV
// texture that never got one, so the choice of maps has to run before BuildMaterials.
// BuildMaterials then swaps the surface number in each mesh for a material number. The map scans
// share mMapScanBudget, and LWO2 clips are looked up through mClipByIndex, which must be filled
// beforehand.
int TextureOp(uint32_t blend) {
    switch (blend) {
    case BlendMode_Normal:
    case BlendMode_Multiply: return vxTextureOp_Multiply;
    case BlendMode_Subtractive:
    case BlendMode_Difference: return vxTextureOp_Subtract;
    case BlendMode_Divide: return vxTextureOp_Divide;
    case BlendMode_Additive: return vxTextureOp_Add;
    default:
        LWOImporter::LogWarn("LWO2: Unsupported texture blend mode: alpha or displacement");
        return vxTextureOp_Multiply;
    }
}

// Modes without a counterpart take the nearest one: reset clamps with a warning, and a value
// outside the listed ones repeats the texture silently.
int MapMode(uint32_t wrap) {
    switch (wrap) {
    case WrapMode_Mirror: return vxTextureMapMode_Mirror;
    case WrapMode_Edge: return vxTextureMapMode_Clamp;
    case WrapMode_Reset:
        LWOImporter::LogWarn("LWO2: Unsupported texture map mode: RESET");
        return vxTextureMapMode_Clamp;
    default: return vxTextureMapMode_Wrap;
    }
}

// Whether a corner of the faces has an assigned value in the map other than `unused`.
// Each corner looked at is charged to `budget`; with it spent, maps count as unused.
bool MapUsed(const VMapEntry& map, const std::vector<uint32_t>& faces, const Layer& layer, const float* unused,
             uint64_t& budget) {
    const uint32_t dim = map.mDimension;
    for (uint32_t f : faces) {
        const Face& face = layer.mFaces[f];
        // The budget is checked for a whole face before its corners are read, which also keeps the
        // unsigned subtraction below from wrapping: with 2 left and a face of 4 corners, the scan
        // ends and the 2 are given up. Once the budget is 0, later calls stop at their first face
        // that has corners, without another warning.
        if (budget < face.mNumIndices) {
            if (budget) LWOImporter::LogWarn("LWO: Too many vertex maps to look through, skipping the rest");
            budget = 0;
            return false;
        }
        budget -= face.mNumIndices;
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            const uint32_t p = face.mIndices[i];
            // A map may cover fewer points than the layer has, and a point it covers may still
            // have no value assigned; neither counts as use.
            if (p >= map.PointCount() || !map.mAssigned[p]) continue;
            // One differing corner settles the question, so a map in use usually costs little of
            // the budget, while an unused one is charged for every corner. The comparison is by
            // bytes, so -0.0 differs from 0.0.
            if (std::memcmp(&map.mValues[size_t(p) * dim], unused, dim * sizeof(float)) != 0) return true;
        }
    }
    return false;
}

} // namespace

// Expects mMaterialIndex of each mesh to be an index into mSurfaces and leaves it as an index into
// the scene's materials. It must therefore run once, after all meshes are built and after the
// default surface, if one was needed, has been appended.
void LWOImporter::BuildMaterials(const std::vector<vxMesh*>& meshes, uint64_t fileSize) {
    // A surface of a few bytes makes a material of some kilobytes. Past the object budget,
    // the surfaces that meshes use share one default material, the last, and the others
    // make none.
    ObjectBudget objects(fileSize);
    std::vector<bool> used(mSurfaces.size(), false);
    for (const vxMesh* mesh : meshes) used[mesh->mMaterialIndex] = true;
    // Entries left at kNone belong to surfaces that got no material; a surface used by a mesh gets
    // either its own or the shared one, so the remapping below never reads kNone.
    std::vector<uint32_t> materialOf(mSurfaces.size(), kNone);
    std::vector<std::unique_ptr<vxMaterial>> materials;
    uint32_t fallback = kNone;
    for (size_t i = 0; i < mSurfaces.size(); ++i) {
        if (!objects.Exhausted()) {
            std::unique_ptr<vxMaterial> material(new vxMaterial());
            ConvertMaterial(mSurfaces[i], material.get());
            // The material is converted before it is charged, since the budget takes the finished
            // object. A refused one is freed at the end of this block, and the surface goes on to
            // the shared fallback.
            if (objects.TryTake(*material)) {
                materialOf[i] = static_cast<uint32_t>(materials.size());
                materials.push_back(std::move(material));
                continue;
            }
            if (objects.FirstRefusal()) {
                LogWarn("LWO: ", objects.Message(), "; the meshes of further surfaces share a default material");
            }
        }
        if (!used[i]) continue;
        // The fallback is made on first need and not charged to the budget, so meshes have a valid
        // material even when the budget is spent. Example: surfaces 0 and 1 fit, 2 to 4 do not,
        // and meshes use 2 and 4: both get material 2, and surface 3 gets none.
        if (fallback == kNone) {
            fallback = static_cast<uint32_t>(materials.size());
            materials.emplace_back(std::make_unique<vxMaterial>());
            ConvertMaterial(DefaultSurface(), materials.back().get());
        }
        materialOf[i] = fallback;
    }
    for (vxMesh* mesh : meshes) mesh->mMaterialIndex = materialOf[mesh->mMaterialIndex];

    // The array is zeroed and mNumMaterials grows with each pointer handed over, so the count
    // covers exactly the materials the scene owns.
    mScene->mMaterials = new vxMaterial*[materials.size()]();
    for (std::unique_ptr<vxMaterial>& material : materials) {
        mScene->mMaterials[mScene->mNumMaterials++] = material.release();
    }
    if (objects.Exhausted()) mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
}

void LWOImporter::ConvertMaterial(const Surface& surf, vxMaterial* mat) {
    vxString name;
    // A name longer than 1023 bytes is dropped rather than cut, and the property is then written
    // with an empty name.
    if (surf.mName.size() <= 1023) name.Set(surf.mName);
    mat->AddProperty(&name, VX_MATKEY_NAME);

    const int twoSided = surf.mDoubleSided ? 1 : 0;
    mat->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    mat->AddProperty(&surf.mRefractionIndex, 1, VX_MATKEY_REFRACTI);
    mat->AddProperty(&surf.mBumpStrength, 1, VX_MATKEY_BUMPSCALING);

    int shading;
    if (surf.mSpecular != 0.f && surf.mGlossiness != 0.f) {
        float shininess;
        if (mReadingLWO2) {
            // LWO2 glossiness goes through a square: 0.4 gives 0.4 * 10 + 2 = 6 and a shininess of
            // 36. The other form is sorted into four steps instead, so 64 gives 20 and 65 gives
            // 50.
            const float sum = surf.mGlossiness * 10.f + 2.f;
            shininess = static_cast<float>(double(sum) * double(sum));
        } else if (surf.mGlossiness <= 16.f) {
            shininess = 6.f;
        } else if (surf.mGlossiness <= 64.f) {
            shininess = 20.f;
        } else if (surf.mGlossiness <= 256.f) {
            shininess = 50.f;
        } else {
            shininess = 80.f;
        }
        mat->AddProperty(&surf.mSpecular, 1, VX_MATKEY_SHININESS_STRENGTH);
        mat->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);
        shading = vxShadingMode_Phong;
    } else {
        shading = vxShadingMode_Gouraud;
    }

    const float tint = surf.mHighlightTint;
    // Blends from white to the base colour by the tint, per channel: a base of 0.2 with tint 0.5
    // gives 1 + (0.2 - 1) * 0.5 = 0.6. Tint 0 leaves the highlight white, tint 1 gives it the base
    // colour.
    const vxColor3D specular(1.f + (surf.mBaseColor.r - 1.f) * tint, 1.f + (surf.mBaseColor.g - 1.f) * tint,
                             1.f + (surf.mBaseColor.b - 1.f) * tint);
    mat->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
    mat->AddProperty(&surf.mSpecular, 1, VX_MATKEY_SHININESS_STRENGTH);
    const vxColor3D emissive(0.8f * surf.mLuminosity);
    mat->AddProperty(&emissive, 1, VX_MATKEY_COLOR_EMISSIVE);

    // Additive blending takes precedence: its strength becomes the opacity, and the surface's
    // transparency is then not used.
    if (surf.mAdditiveBlend != 0.f) {
        const int blend = vxBlendMode_Additive;
        mat->AddProperty(&surf.mAdditiveBlend, 1, VX_MATKEY_OPACITY);
        mat->AddProperty(&blend, 1, VX_MATKEY_BLEND_FUNC);
    } else {
        const float opacity = 1.f - surf.mTransparency;
        const int blend = vxBlendMode_Default;
        mat->AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
        mat->AddProperty(&blend, 1, VX_MATKEY_BLEND_FUNC);
    }

    // Colour and diffuse textures share the diffuse slot of the material. The diffuse list is
    // tried only when the colour list reports nothing handled, as both would number their
    // properties from index 0.
    if (!HandleTextures(mat, surf.mColorTextures, vxTextureType_Diffuse)) {
        HandleTextures(mat, surf.mDiffuseTextures, vxTextureType_Diffuse);
    }
    HandleTextures(mat, surf.mSpecularTextures, vxTextureType_Specular);
    HandleTextures(mat, surf.mGlossinessTextures, vxTextureType_Shininess);
    HandleTextures(mat, surf.mBumpTextures, vxTextureType_Height);
    HandleTextures(mat, surf.mOpacityTextures, vxTextureType_Opacity);
    HandleTextures(mat, surf.mReflectionTextures, vxTextureType_Reflection);

    // The first recognised shader decides the shading model and ends the search; unknown ones
    // before it only cause a warning.
    for (const Shader& shader : surf.mShaders) {
        if (shader.mFunction == "LW_SuperCelShader" || shader.mFunction == "AH_CelShader") {
            LogInfo("LWO2: Mapping LW_SuperCelShader/AH_CelShader to vxShadingMode_Toon");
            shading = vxShadingMode_Toon;
            break;
        }
        if (shader.mFunction == "LW_RealFresnel" || shader.mFunction == "LW_FastFresnel") {
            LogInfo("LWO2: Mapping LW_RealFresnel/LW_FastFresnel to vxShadingMode_Fresnel");
            shading = vxShadingMode_Fresnel;
            break;
        }
        LogWarn("LWO2: Unknown surface shader: ", shader.mFunction);
    }
    // Comes after the shader loop so that a surface without smoothing is flat whatever its shaders
    // asked for. The negated test also sends a NaN angle here.
    if (!(surf.mSmoothingAngle > 0.f)) shading = vxShadingMode_Flat;
    mat->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);

    const vxColor3D diffuse(surf.mBaseColor.r * surf.mDiffuse, surf.mBaseColor.g * surf.mDiffuse,
                            surf.mBaseColor.b * surf.mDiffuse);
    mat->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
}

// Writes the textures of one list as properties numbered by index, which advances only for a
// texture that is kept. The numbers of a type therefore have no gaps, whatever was skipped between
// two kept textures.
bool LWOImporter::HandleTextures(vxMaterial* mat, const std::vector<Texture>& textures, vxTextureType type) {
    bool handled = false;
    unsigned int index = 0;
    // A projection without a mapping of its own takes the one before it.
    int lastMapping = vxTextureMapping_UV;
    for (const Texture& tex : textures) {
        if (!tex.mEnabled || !tex.mUsable) continue;
        handled = true;
        int mapping;
        switch (tex.mProjection) {
        case Projection_Planar: mapping = vxTextureMapping_Plane; break;
        case Projection_Cylindrical: mapping = vxTextureMapping_Cylinder; break;
        case Projection_Spherical: mapping = vxTextureMapping_Sphere; break;
        case Projection_Cubic: mapping = vxTextureMapping_Box; break;
        case Projection_Front:
            LogError("LWO2: Unsupported texture mapping: FrontProjection");
            mapping = vxTextureMapping_Other;
            break;
        case Projection_UV: mapping = vxTextureMapping_UV; break;
        default: mapping = lastMapping; break;
        }
        // The set number comes from FindUVChannels, which ran while the meshes were built. Without
        // one, no mesh has coordinates for this texture, so it is left out.
        if (mapping == vxTextureMapping_UV && tex.mUVSet == kNone) continue;

        // Whether the texture is kept decides before any property of its index is written.
        std::string path;
        int flags = 0;
        bool haveFlags = false;
        if (mReadingLWO2) {
            // ResolveClips has already replaced clip references by the path and kind of their
            // targets, so just the missing and the unsupported case remain. A missing clip keeps
            // the texture under a placeholder path, an unsupported one drops it.
            const auto found = mClipByIndex.find(tex.mClipIndex);
            const Clip* clip = found == mClipByIndex.end() ? nullptr : found->second;
            if (!clip) {
                LogError("LWO2: Clip index is out of bounds");
                path = "$texture.png";
            } else if (clip->mKind == Clip::Unsupported) {
                LogError("LWO2: Clip type is not supported");
                continue;
            } else {
                path = clip->mPath;
                AdjustTexturePath(path);
                flags = clip->mNegate ? vxTextureFlags_Invert : 0;
                haveFlags = true;
            }
        } else {
            path = tex.mImagePath;
            if (path.empty()) {
                LogError("LWOB: Empty file name");
                continue;
            }
            AdjustTexturePath(path);
        }
        if (mapping != vxTextureMapping_UV) {
            // An axis value other than 0 or 1 is taken as Z.
            const vxVector3D axis = tex.mAxis == 0 ? vxVector3D(1.f, 0.f, 0.f)
                                    : tex.mAxis == 1 ? vxVector3D(0.f, 1.f, 0.f)
                                                     : vxVector3D(0.f, 0.f, 1.f);
            mat->AddProperty(&axis, 1, VX_MATKEY_TEXMAP_AXIS(type, index));
            if (mapping == vxTextureMapping_Cylinder || mapping == vxTextureMapping_Sphere) {
                vxUVTransform trafo;
                // The wrap amounts are how often the image goes round the shape, so they become
                // the UV scale: a width amount of 2 repeats it twice.
                trafo.mScaling.x = tex.mWrapAmountWidth;
                trafo.mScaling.y = tex.mWrapAmountHeight;
                mat->AddProperty(&trafo, 1, VX_MATKEY_UVTRANSFORM(type, index));
            }
            LogDebug("LWO2: Setting up non-UV mapping");
        }

        if (haveFlags) {
            mat->AddProperty(&flags, 1, VX_MATKEY_TEXFLAGS(type, index));
        }
        if (mapping == vxTextureMapping_UV) {
            const int set = static_cast<int>(tex.mUVSet);
            mat->AddProperty(&set, 1, VX_MATKEY_UVWSRC(type, index));
        }
        // Set only once the texture is certain to be kept, so a skipped one does not pass its
        // mapping on to the next.
        lastMapping = mapping;

        vxString file;
        file.Set(path);
        mat->AddProperty(&file, VX_MATKEY_TEXTURE(type, index));
        mat->AddProperty(&tex.mBlendFactor, 1, VX_MATKEY_TEXBLEND(type, index));
        const int op = TextureOp(tex.mBlendMode);
        mat->AddProperty(&op, 1, VX_MATKEY_TEXOP(type, index));
        mat->AddProperty(&mapping, 1, VX_MATKEY_MAPPING(type, index));
        const int modeU = MapMode(tex.mWrapModeWidth), modeV = MapMode(tex.mWrapModeHeight);
        mat->AddProperty(&modeU, 1, VX_MATKEY_MAPPINGMODE_U(type, index));
        mat->AddProperty(&modeV, 1, VX_MATKEY_MAPPINGMODE_V(type, index));
        ++index;
    }
    return handled;
}

void LWOImporter::AdjustTexturePath(std::string& path) {
    if (!mReadingLWO2 && path.find("(sequence)") != std::string::npos) {
        LogInfo("LWOB: Sequence of animated texture found. It will be ignored");
        // Cuts the ten characters of "(sequence)" from the end of the path, which relies on the
        // marker standing last: "anim(sequence)" becomes "anim000", the first frame.
        path = path.substr(0, path.size() - 10) + "000";
    }
    // "Images:wood.tga" names a folder of the content directory; "C:\\tex.png" has its separator.
    const std::string::size_type colon = path.find(':');
    if (colon == std::string::npos) return;
    const char after = colon + 1 < path.size() ? path[colon + 1] : '\0';
    // "Images:wood.tga" becomes "Images:/wood.tga". A path that ends in the colon also gets the
    // slash, as the missing next character is read as NUL.
    if (after != '/' && after != '\\') path.insert(colon + 1, "/");
}

// Binds the textures that name this map to the given set and tells whether there were any. A
// texture keeps the first set it was given: a surface shared by several meshes has one set number
// per texture, so a later mesh that orders its maps differently only gets the warning.
bool LWOImporter::FindUVChannels(std::vector<Texture>& textures, const UVChannel& map, uint32_t set) {
    bool used = false;
    for (Texture& tex : textures) {
        if (!tex.mEnabled || !tex.mUsable || tex.mProjection != Projection_UV || tex.mUVMapName != map.mName) continue;
        if (tex.mUVSet == kNone || tex.mUVSet == set) {
            tex.mUVSet = set;
        } else {
            LogWarn("LWO: Channel mismatch, would need to duplicate surface [design bug]");
        }
        used = true;
    }
    return used;
}

// Fills out with indices into layer.mUVMaps, ended by kNone unless every slot is taken. Maps that
// a texture names come first, in layer order, and the other used maps follow. The faces must still
// hold point numbers, as MapUsed looks up map values by them.
void LWOImporter::FindUVChannels(Surface& surf, const std::vector<uint32_t>& faces, const Layer& layer,
                                 uint32_t out[VX_MAX_NUMBER_OF_TEXTURECOORDS]) {
    static const float kZero[2] = {0.f, 0.f};
    unsigned int chosen = 0, textured = 0;
    for (size_t i = 0; i < layer.mUVMaps.size(); ++i) {
        const UVChannel& map = layer.mUVMaps[i];
        if (!MapUsed(map, faces, layer, kZero, mMapScanBudget)) continue;
        if (chosen == VX_MAX_NUMBER_OF_TEXTURECOORDS) {
            LogError("LWO: Maximum number of UV channels for this mesh reached. Skipping channel '", map.mName, "'");
            continue;
        }
        bool hit = false;
        for (std::vector<Texture>* list :
             {&surf.mColorTextures, &surf.mDiffuseTextures, &surf.mSpecularTextures, &surf.mGlossinessTextures,
              &surf.mOpacityTextures, &surf.mBumpTextures, &surf.mReflectionTextures}) {
            // The call stands before the || so that every list is bound; the other way round, the
            // first match would keep later lists from getting their set.
            hit = FindUVChannels(*list, map, textured) || hit;
        }
        if (hit) {
            // Moves the untextured maps up one slot to open one behind the textured ones. With A
            // untextured and B and C textured, out goes from A to B A to B C A. Sets already
            // written into textures stay right, because an insertion never moves a textured map.
            for (unsigned int k = chosen; k > textured; --k) out[k] = out[k - 1];
            out[textured++] = static_cast<uint32_t>(i);
        } else {
            out[chosen] = static_cast<uint32_t>(i);
        }
        ++chosen;
    }
    if (chosen < VX_MAX_NUMBER_OF_TEXTURECOORDS) out[chosen] = kNone;
}

// Works like the choice of UV maps, but the map the surface names goes to the front and is taken
// without a scan, so it holds set 0 even if no corner of these faces has a value in it.
void LWOImporter::FindVCChannels(const Surface& surf, const std::vector<uint32_t>& faces, const Layer& layer,
                                 uint32_t out[VX_MAX_NUMBER_OF_COLOR_SETS]) {
    // Opaque black counts as unused, and corners without a value are filled with the same colour
    // when the mesh is built.
    static const float kBlack[4] = {0.f, 0.f, 0.f, 1.f};
    unsigned int chosen = 0;
    for (size_t i = 0; i < layer.mColorMaps.size(); ++i) {
        const VColorChannel& map = layer.mColorMaps[i];
        if (map.mName == surf.mVertexColorMap) {
            // With all slots taken, the shift lets the last entry fall off, so the named map finds
            // room even if it comes late in the layer.
            const unsigned int last = chosen < VX_MAX_NUMBER_OF_COLOR_SETS ? chosen : VX_MAX_NUMBER_OF_COLOR_SETS - 1;
            for (unsigned int k = last; k > 0; --k) out[k] = out[k - 1];
            out[0] = static_cast<uint32_t>(i);
            if (chosen < VX_MAX_NUMBER_OF_COLOR_SETS) ++chosen;
            continue;
        }
        if (!MapUsed(map, faces, layer, kBlack, mMapScanBudget)) continue;
        if (chosen < VX_MAX_NUMBER_OF_COLOR_SETS) {
            out[chosen++] = static_cast<uint32_t>(i);
        } else {
            LogError("LWO: Maximum number of vertex color channels for this mesh reached. Skipping channel '",
                     map.mName, "'");
        }
    }
    if (chosen < VX_MAX_NUMBER_OF_COLOR_SETS) out[chosen] = kNone;
}

} // namespace Vorlix
