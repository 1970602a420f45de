// MD3 scene building: one mesh and material per surface with geometry, the
// root node and one node per tag of the chosen frame.
#include "formats/md3/MD3Importer.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/CountCheck.h"
#include "common/ObjectBudget.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

// A NUL-terminated name of at most 64 characters.
std::string ReadName(LittleEndianStreamReader& reader) {
    // The extra zero byte ends a name that fills all 64 bytes. The reader still advances by the
    // full field, so the data after the name can be read directly.
    char name[MD3::kNameSize + 1] = {};
    reader.CopyAndAdvance(name, MD3::kNameSize);
    return std::string(name);
}

// Shader blocks by name, case folded; the first block of a name is the one found.
using ShaderBlocks = std::unordered_map<std::string, const Q3Shader::ShaderDataBlock*>;

// The map points into shaders.blocks, so that vector must outlive it and must not grow meanwhile.
// emplace leaves an existing key alone, which is what makes the first block win.
ShaderBlocks BlocksByName(const Q3Shader::ShaderData& shaders) {
    ShaderBlocks blocks;
    blocks.reserve(shaders.blocks.size());
    for (const Q3Shader::ShaderDataBlock& block : shaders.blocks) blocks.emplace(Ascii::ToLower(block.name), &block);
    return blocks;
}

// The block of a texture's name without its extension.
const Q3Shader::ShaderDataBlock* FindShaderBlock(const ShaderBlocks& blocks, const std::string& texture) {
    // "models/a/skin.tga" is looked up as "models/a/skin"; a name without a dot is used whole.
    const std::string::size_type dot = texture.find_last_of('.');
    const std::string key = dot == std::string::npos ? texture : texture.substr(0, dot);
    const auto found = blocks.find(Ascii::ToLower(key));
    if (found != blocks.end()) {
        MD3Importer::LogInfo("Found shader record for ", key);
        return found->second;
    }
    MD3Importer::LogWarn("Unable to find shader record for ", key);
    return nullptr;
}

} // namespace

// Follows the chain of surfaces and gathers meshes and materials in local owners, which pass to
// the scene at the very end. An exception on the way therefore frees them and leaves the scene's
// arrays unset. The header must have passed ValidateHeaderOffsets, and ConvertPath must have been
// applied to the shader names.
void MD3Importer::BuildMeshes(LittleEndianStreamReader& reader, Q3Shader::SkinData& skins,
                              const Q3Shader::ShaderData& shaders) {
    const uint32_t frame = static_cast<uint32_t>(configFrameID);
    std::vector<std::unique_ptr<vxMesh>> meshes;
    std::vector<std::unique_ptr<vxMaterial>> materials;

    // Every triangle of every surface needs 12 bytes of its own; surfaces that
    // share their data could otherwise multiply the output far beyond the input.
    uint64_t trianglesLeft = fileSize / MD3::kTriangleSize;
    // Surfaces may name one shader of many stages again and again: each copy of a stage becomes
    // properties of one more material, booked in the memory account before they are made.
    ObjectBudget objects(fileSize);
    bool stagesLeftOut = false;

    // The first entry of the skin file for a surface name gives its texture.
    std::unordered_map<std::string, Q3Shader::SkinData::TextureEntry*> skinBySurface;
    skinBySurface.reserve(skins.textures.size());
    // The pointers are not const because a match is recorded in the entry itself; skins.textures
    // must not grow while they are in use.
    for (Q3Shader::SkinData::TextureEntry& entry : skins.textures) skinBySurface.emplace(entry.surfaceName, &entry);
    const ShaderBlocks blocks = BlocksByName(shaders);

    // Signed and 64 bits wide, because offsetEnd can be negative: a sum below zero is then caught
    // at the top of the loop and does not wrap.
    int64_t surfaceStart = header.offsetSurfaces;
    for (uint32_t i = 0; i < header.numSurfaces; ++i) {
        if (surfaceStart < 0 || static_cast<uint64_t>(surfaceStart) + MD3::kSurfaceHeaderSize > fileSize) {
            throw DeadlyImportError("Invalid MD3 surface header: the surface is outside the file");
        }
        const uint32_t s = static_cast<uint32_t>(surfaceStart);
        MD3::Surface surface;
        ReadSurfaceHeader(reader, s, surface);
        ValidateSurfaceHeaderOffsets(surface, s);
        // Moves on before the surface can be skipped below, so an empty one still leads to its
        // successor. The position left by the last surface is not used.
        surfaceStart += surface.offsetEnd;

        // Skips before anything is created, so an empty surface adds neither a mesh nor a
        // material.
        if (!surface.numVertices || !surface.numTriangles) continue;

        // A file of 1200 bytes allows 100 triangles in total: after a surface with 60, one with 50
        // is refused, although each alone would pass.
        if (surface.numTriangles > trianglesLeft) {
            throw DeadlyImportError("Invalid MD3 file: the surfaces hold more triangles than the file");
        }
        trianglesLeft -= surface.numTriangles;
        const uint64_t vertexBlock = static_cast<uint64_t>(s) + surface.offsetVertices;
        const uint64_t frameBytes = static_cast<uint64_t>(surface.numVertices) * MD3::kVertexSize;
        // Frames are stored one after another: for frame 2 and 100 vertices, 3 * 100 * 8 = 2400
        // bytes must follow vertexBlock. The subtraction needs vertexBlock to lie within the file,
        // which is why the surface check comes first.
        if (!CountFits(uint64_t(frame) + 1, frameBytes, fileSize - vertexBlock)) {
            ThrowCountExceedsData(uint64_t(frame) + 1, frameBytes, vertexBlock, fileSize,
                                  std::string("Invalid MD3 surface header: the vertices of the requested frame of ") +
                                      surface.name + " are outside the file");
        }

        // Texture: from the skin file, else from the surface's first shader record.
        std::string texture;
        const auto skinEntry = skinBySurface.find(surface.name);
        Q3Shader::SkinData::TextureEntry* skin = skinEntry == skinBySurface.end() ? nullptr : skinEntry->second;
        if (skin) {
            MD3Importer::LogDebug("Assigning skin texture ", skin->textureName, " to surface ", surface.name);
            // Keeps the entry out of the list of unmatched skins reported after the loop.
            skin->resolved = true;
            ConvertPath(skin->textureName.c_str(), header.name, texture);
        } else if (surface.numShaders) {
            // The name stands at the start of a shader record, so reading it from the first record
            // is enough.
            reader.SetCurrentPos(s + surface.offsetShaders);
            ConvertPath(ReadName(reader).c_str(), header.name, texture);
        }

        // Without any shader blocks the lookup is left out, which also spares a warning for every
        // surface.
        const Q3Shader::ShaderDataBlock* block = blocks.empty() ? nullptr : FindShaderBlock(blocks, texture);

        std::unique_ptr<vxMaterial> material(new vxMaterial());
        const int shading = vxShadingMode_Gouraud;
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
        const vxColor3D ambient(0.05f, 0.05f, 0.05f);
        const vxColor3D white(1.f, 1.f, 1.f);
        material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&white, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&white, 1, VX_MATKEY_COLOR_SPECULAR);
        vxString name;
        name.Set("MD3_[" + configSkinFile + "][" + surface.name + "]");
        material->AddProperty(&name, VX_MATKEY_NAME);
        // stagesLeftOut is tested first, so after one refusal nothing more is booked and every
        // later surface with a shader is treated alike, even if its stages would still fit.
        if (block && (stagesLeftOut ||
                      !objects.TryTake(ObjectBudget::Property, block->maps.size() * Q3Shader::kPropertiesPerStage))) {
            if (!stagesLeftOut) {
                MD3Importer::LogWarn(objects.Message(), "; the materials of further surfaces leave out the stages of ",
                                     "their shaders");
            }
            stagesLeftOut = true;
            mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
            // Carries over just the culling mode, so the material loses its stages but not which
            // side of the faces is drawn.
            Q3Shader::ShaderDataBlock bare;
            bare.cull = block->cull;
            Q3Shader::ConvertShaderToMaterial(material.get(), bare);
        } else if (block) {
            Q3Shader::ConvertShaderToMaterial(material.get(), *block);
        } else {
            // Makes sure that the texture property holds some name, even for a surface with
            // neither a skin entry nor a shader record.
            if (texture.empty()) {
                MD3Importer::LogWarn("Texture file name has zero length. Using default name");
                texture = "dummy_texture.bmp";
            }
            const vxString path(texture);
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
            const int flags = vxTextureFlags_IgnoreAlpha;
            material->AddProperty(&flags, 1, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0));
        }

        std::unique_ptr<vxMesh> mesh(new vxMesh());
        // Taken before the push, so it is the slot this material is about to fill.
        mesh->mMaterialIndex = static_cast<unsigned int>(materials.size());
        materials.push_back(std::move(material));
        mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        // Bounded by the file size (12 bytes a triangle), so this fits in 32 bits.
        const unsigned int numVertices = surface.numTriangles * 3;
        mesh->mNumFaces = surface.numTriangles;
        mesh->mFaces = new vxFace[surface.numTriangles];
        mesh->mNumVertices = numVertices;
        mesh->mVertices = new vxVector3D[numVertices];
        mesh->mNormals = new vxVector3D[numVertices];
        mesh->mTextureCoords[0] = new vxVector3D[numVertices];
        mesh->mNumUVComponents[0] = 2;

        // Swaps the last two indices of each face, turning 0, 1, 2 into 0, 2, 1. The vertices keep
        // their file order, and the winding is reversed only through the indices. A shader with
        // any other culling mode leaves the order as stored.
        const bool flip = !block || block->cull == Q3Shader::CullMode_Front;
        const uint64_t frameFirst = vertexBlock + static_cast<uint64_t>(frame) * frameBytes;
        unsigned int n = 0;
        for (uint32_t t = 0; t < surface.numTriangles; ++t) {
            reader.SetCurrentPos(s + surface.offsetTriangles + t * MD3::kTriangleSize);
            uint32_t indices[3];
            for (uint32_t& index : indices) index = reader.GetU4();

            vxFace& face = mesh->mFaces[t];
            face.mNumIndices = 3;
            face.mIndices = new unsigned int[3]{n, n + 1, n + 2};
            if (flip) std::swap(face.mIndices[1], face.mIndices[2]);

            for (unsigned int c = 0; c < 3; ++c, ++n) {
                const uint32_t v = indices[c];
                // A bad index ends the import here, whereas the MD2 reader substitutes the last
                // vertex. It must be tested before v is used in the two seeks below.
                if (v >= surface.numVertices) {
                    throw DeadlyImportError(std::string("Invalid MD3 file: a triangle of surface ") + surface.name +
                                            " refers to a vertex that does not exist");
                }
                // The narrowing loses nothing: the chosen frame was checked to end within a file
                // whose size itself fits in 32 bits.
                reader.SetCurrentPos(static_cast<uint32_t>(frameFirst + static_cast<uint64_t>(v) * MD3::kVertexSize));
                // Signed 16-bit steps of 1/64: a stored 64 gives 1.0 and -96 gives -1.5. The axes
                // are not swapped here, because the root node's matrix turns the whole model.
                const float x = reader.GetI2() * MD3::kXyzScale;
                const float y = reader.GetI2() * MD3::kXyzScale;
                const float z = reader.GetI2() * MD3::kXyzScale;
                mesh->mVertices[n] = vxVector3D(x, y, z);
                // The packed normal directly follows the position, so it has to be read before the
                // seek to the texture coordinates.
                mesh->mNormals[n] = UnpackLatLongNormal(reader.GetU2());

                // Texture coordinates are stored once per vertex and shared by all frames, hence
                // no frame offset.
                reader.SetCurrentPos(s + surface.offsetTexCoords + v * MD3::kTexCoordSize);
                const float u = reader.GetF4();
                const float tv = reader.GetF4();
                mesh->mTextureCoords[0][n] = vxVector3D(u, 1.f - tv, 0.f);
            }
        }
        meshes.push_back(std::move(mesh));
    }

    // A skin entry without a surface is only reported; the import carries on with the surfaces
    // that were built.
    for (const Q3Shader::SkinData::TextureEntry& entry : skins.textures) {
        if (entry.resolved) continue;
        MD3Importer::LogError("Failed to match skin ", entry.surfaceName, " to surface ", entry.textureName);
    }

    if (meshes.empty()) throw DeadlyImportError("MD3: File contains no valid mesh");

    // The first surface with geometry takes the last slot.
    const unsigned int numMeshes = static_cast<unsigned int>(meshes.size());
    mScene->mMeshes = new vxMesh*[numMeshes]();
    mScene->mNumMeshes = numMeshes;
    // Surfaces A, B, C end up as meshes C, B, A. Each release hands the mesh to the scene, so it
    // is no longer freed here.
    for (unsigned int j = 0; j < numMeshes; ++j) mScene->mMeshes[numMeshes - 1 - j] = meshes[j].release();
    mScene->mMaterials = new vxMaterial*[materials.size()]();
    mScene->mNumMaterials = static_cast<unsigned int>(materials.size());
    // Materials keep their order, unlike the meshes, because mMaterialIndex already refers to
    // these positions.
    for (size_t j = 0; j < materials.size(); ++j) mScene->mMaterials[j] = materials[j].release();
}

// Puts all meshes on the root and adds each tag as a child. The names and transformations of these
// children matter to ReadMultipartFile, which finds tag_torso and tag_head among them and attaches
// the next part there.
void MD3Importer::BuildNodes(LittleEndianStreamReader& reader) {
    vxNode* root = mScene->mRootNode = new vxNode("<MD3Root>");
    root->mTransformation = MD3::AxisRotation();
    root->mNumMeshes = mScene->mNumMeshes;
    root->mMeshes = new unsigned int[mScene->mNumMeshes];
    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) root->mMeshes[i] = i;

    if (!header.numTags) return;
    root->mChildren = new vxNode*[header.numTags]();
    // Tags are grouped by frame: with 3 tags and frame 2, the first one lies 2 * 3 * 112 = 672
    // bytes after offsetTags. Widening first keeps the product from wrapping.
    const uint64_t first = header.offsetTags + static_cast<uint64_t>(static_cast<uint32_t>(configFrameID)) *
                                                   header.numTags * MD3::kTagSize;
    for (uint32_t k = 0; k < header.numTags; ++k) {
        reader.SetCurrentPos(static_cast<uint32_t>(first + static_cast<uint64_t>(k) * MD3::kTagSize));
        vxNode* node = new vxNode(ReadName(reader));
        node->mParent = root;
        // The node joins the tree and is counted before its matrix is read, so an exception in
        // those reads leaves it owned by the root, with no unset child counted.
        root->mChildren[root->mNumChildren++] = node;

        vxMatrix4x4& m = node->mTransformation;
        // Continues right after the name read by ReadName: three floats of position for the last
        // column, then nine for the axes.
        m.a4 = reader.GetF4();
        m.b4 = reader.GetF4();
        m.c4 = reader.GetF4();
        // Each axis is one column of the rotation.
        for (unsigned int axis = 0; axis < 3; ++axis) {
            m[0][axis] = reader.GetF4();
            m[1][axis] = reader.GetF4();
            m[2][axis] = reader.GetF4();
        }
    }
}

} // namespace Vorlix
