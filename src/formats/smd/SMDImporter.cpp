/*
 * Turns the faces, bones and texture names gathered by the text parser into a scene.
 * InternReadFile loads the text, resets the state left by an earlier file, runs ParseFile and then
 * builds the output from the shared member lists. One texture index ties everything together:
 * mesh, material and texture name with the same number belong to each other. Meshes must be built
 * before materials and nodes, because that step may add a texture entry and sets the mesh count
 * the root node copies. A file with bones but no faces is flagged incomplete and takes another
 * path, through SkeletonMeshBuilder.
 */
#include "formats/smd/SMDImporter.h"

#include "common/LineNumber.h"
#include "common/ScopedStream.h"
#include "common/SkeletonMeshBuilder.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<SMDImporter>::log_prefix = "SMD: ";

namespace {

// CanRead lists the same two extensions as separate literals, so a change has to be made in both
// places.
const vxImporterDesc kDesc = {"Valve SMD Importer", "", "", "", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0,
                              "smd vta"};

// Links summing to less than this leave the rest to the parent bone.
constexpr float kMinWeightSum = 0.975f;

/** Lines of a NUL-terminated text; CR LF, LF and CR each end one. */
uint32_t CountLines(const char* text) {
    // The last line needs no line end, hence the added one: "a\nb" has one line end and two lines.
    // Widening to 64 bits first keeps the addition from wrapping before the clamp.
    const uint64_t lines = static_cast<uint64_t>(CountLineEnds(text, text + std::strlen(text))) + 1;
    return lines > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(lines);
}

} // namespace

SMDImporter::SMDImporter()
    : mText(nullptr), mLineNumber(1), mFrameId(0), mSmallestTime(INT_MAX), mHasUVs(true), mNumLines(0),
      mScene(nullptr), mFileSize(0), mAnimLength(0.) {}

SMDImporter::~SMDImporter() = default;

bool SMDImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    return SimpleExtensionCheck(file, "smd", "vta");
}

void SMDImporter::SetupProperties(const Importer* importer) {
    // The SMD setting wins over the global one. Since -1 stands for "not set", an explicit -1 also
    // falls through to the global value, and without either the frame is 0.
    mFrameId = importer->GetPropertyInteger(VX_CONFIG_IMPORT_SMD_KEYFRAME, -1);
    if (mFrameId == -1) mFrameId = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
}

const vxImporterDesc* SMDImporter::GetInfo() const {
    return &kDesc;
}

void SMDImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open SMD/VTA file " + file + ".");

    const size_t size = stream->FileSize();
    mFileSize = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    mScene = scene;
    std::vector<char> text;
    TextFileToBuffer(stream.get(), text);
    // Points into the local buffer, so it is valid only while that buffer lives. It is cleared
    // once ParseFile returns.
    mText = text.data();

    // The same importer object can read several files, so everything the parser accumulates is
    // reset here. mFrameId is left alone because it comes from SetupProperties.
    mSmallestTime = INT_MAX;
    mHasUVs = true;
    mLineNumber = 1;
    mAnimLength = 0.;
    mTextures.clear();
    mTextureIndex.clear();
    mFaces.clear();
    mBones.clear();
    mTextures.reserve(10);
    mFaces.reserve(1000);
    mBones.reserve(20);
    // Has to be set before ParseFile, which uses it to bound the bone indices.
    mNumLines = CountLines(mText);

    ParseFile();
    mText = nullptr;

    // Bones alone are accepted and only mark the scene as incomplete; a file with neither faces
    // nor bones is rejected.
    if (mFaces.empty()) {
        if (mBones.empty()) {
            throw DeadlyImportError(
                "SMD: No triangles and no bones have been found in the file. This file seems to be invalid.");
        }
        mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }

    if (!mBones.empty()) {
        for (const SMD::Bone& bone : mBones) {
            // A gap in the numbering of the nodes section leaves unnamed bones behind. One warning
            // is enough, so the loop stops at the first.
            if (bone.mName.empty()) {
                LogWarn("Not all bones have been initialized");
                break;
            }
        }
        FixTimeValues();
    }

    const bool incomplete = (mScene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) != 0;
    if (!incomplete) {
        CreateOutputMeshes();
        CreateOutputMaterials();
    }
    CreateOutputNodes();
    if (incomplete) {
        // Nothing is called on the builder afterwards; constructing it is the whole step. It is
        // handed the scene, so CreateOutputNodes has to set the root node first.
        SkeletonMeshBuilder builder(mScene, nullptr, false);
    }
}

// Shifts all keys by the smallest time seen. Keys at 5, 10 and 15 become 0, 5 and 10, and the
// animation length is then 10.
void SMDImporter::FixTimeValues() {
    // Keys before any "time" line stand at 0.
    const double base = mSmallestTime == INT_MAX ? 0. : static_cast<double>(mSmallestTime);
    double longest = 0.;
    for (SMD::Bone& bone : mBones) {
        for (SMD::Bone::Animation::MatrixKey& key : bone.mAnimation.mKeys) {
            key.mTime -= base;
            if (key.mTime > longest) longest = key.mTime;
        }
    }
    mAnimLength = longest;
}

void SMDImporter::CreateOutputMeshes() {
    // Each face gets three vertices of its own, so the limit of 1431655765 faces keeps the vertex
    // count within 32 bits.
    if (mFaces.size() > UINT32_MAX / 3) throw DeadlyImportError("SMD: Too many triangles");
    // Faces from a vertex animation name no texture and keep index 0. The empty entry gives them a
    // mesh and a material, and it also keeps the division below from dividing by zero.
    if (mTextures.empty()) mTextures.emplace_back();
    const size_t numMeshes = mTextures.size();

    // Faces per texture, in file order.
    std::vector<std::vector<uint32_t>> faceLists(numMeshes);
    const size_t share = mFaces.size() / numMeshes;
    // Half as much again as an even share is reserved, to save reallocations when textures are
    // used unevenly. With 300 faces and 3 textures that is 150 per list.
    for (std::vector<uint32_t>& list : faceLists) list.reserve(share + share / 2);
    for (size_t f = 0; f < mFaces.size(); ++f) {
        // Texture indices come from GetTextureIndex or are 0, so they are in range.
        faceLists[mFaces[f].mTexture].push_back(static_cast<uint32_t>(f));
    }

    mScene->mNumMeshes = static_cast<unsigned int>(numMeshes);
    mScene->mMeshes = new vxMesh*[numMeshes]();
    const uint32_t numBones = static_cast<uint32_t>(mBones.size());

    for (size_t m = 0; m < numMeshes; ++m) {
        const std::vector<uint32_t>& faces = faceLists[m];
        vxMesh* mesh = mScene->mMeshes[m] = new vxMesh();
        mesh->mMaterialIndex = static_cast<unsigned int>(m);
        mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        mesh->mNumFaces = static_cast<unsigned int>(faces.size());
        mesh->mNumVertices = mesh->mNumFaces * 3;
        mesh->mFaces = new vxFace[mesh->mNumFaces];
        mesh->mVertices = new vxVector3D[mesh->mNumVertices];
        mesh->mNormals = new vxVector3D[mesh->mNumVertices];
        if (mHasUVs) {
            mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
            mesh->mNumUVComponents[0] = 2;
        }

        // Runs on across the faces of one mesh, so face k uses the vertices 3k to 3k + 2 and no
        // vertex is shared.
        unsigned int next = 0;
        for (size_t k = 0; k < faces.size(); ++k) {
            const SMD::Face& source = mFaces[faces[k]];
            vxFace& face = mesh->mFaces[k];
            face.mNumIndices = 3;
            face.mIndices = new unsigned int[3];
            for (unsigned int c = 0; c < 3; ++c, ++next) {
                const SMD::Vertex& vertex = source.mVertices[c];
                face.mIndices[c] = next;
                mesh->mVertices[next] = vertex.mPosition;
                mesh->mNormals[next] = vertex.mNormal;
                if (mHasUVs) mesh->mTextureCoords[0][next] = vxVector3D(vertex.mUV.x, vertex.mUV.y, 0.f);

                // The links do not reach the mesh; they are only checked.
                float sum = 0.f;
                for (const auto& link : vertex.mBoneLinks) {
                    if (link.first >= numBones || link.first == vertex.mParentBone) {
                        LogError("[SMD/VTA] Bone index overflow. The bone index will be ignored, "
                                 "the weight will be assigned to the vertex' parent node");
                    } else {
                        sum += link.second;
                    }
                }
                // The parent bone matters only when the links leave weight over. Links of 0.5 and
                // 0.3 sum to 0.8, so the parent index is checked; links summing to 1 skip the
                // check. A parent of -1 means none and is not reported.
                if (sum < kMinWeightSum && vertex.mParentBone != SMD::kNoBone && vertex.mParentBone >= numBones) {
                    LogError("[SMD/VTA] Bone index overflow. The index of the vertex parent bone "
                             "is invalid. The remaining weights will be normalized to 1.0");
                }
            }
        }
    }
}

void SMDImporter::CreateOutputMaterials() {
    const size_t count = mTextures.size();
    mScene->mNumMaterials = static_cast<unsigned int>(count);
    mScene->mMaterials = new vxMaterial*[count]();
    for (size_t i = 0; i < count; ++i) {
        vxMaterial* material = mScene->mMaterials[i] = new vxMaterial();
        char name[32];
        std::snprintf(name, sizeof name, "Texture_%i", static_cast<int>(i));
        const vxString materialName{std::string(name)};
        material->AddProperty(&materialName, VX_MATKEY_NAME);
        // The empty entry added for untextured faces gets a named material but no texture
        // property.
        if (!mTextures[i].empty()) {
            const vxString file(mTextures[i]);
            material->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        }
    }
}

void SMDImporter::CreateOutputNodes() {
    vxNode* root = mScene->mRootNode = new vxNode("<SMD_root>");
    // Without faces there are no meshes to refer to, so the root stays bare for the skeleton
    // builder.
    if (mScene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) return;
    root->mNumMeshes = mScene->mNumMeshes;
    root->mMeshes = new unsigned int[root->mNumMeshes];
    for (unsigned int i = 0; i < root->mNumMeshes; ++i) root->mMeshes[i] = i;
}

} // namespace Vorlix
