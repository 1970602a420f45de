// X reader front and the conversion of the X model into a scene: nodes,
// meshes split by material, bones, materials and animations.
#include "formats/x/XFileImporter.h"

#include "formats/x/XFileParser.h"

#include "common/LeftHanded.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/anim.h>
#include <vorlix/importerdesc.h>
#include <vorlix/material.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/mesh.h>
#include <vorlix/quaternion.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Vorlix {

template <>
const std::string LogFunctions<XFileImporter>::log_prefix = "X: ";

namespace {

const vxImporterDesc kDescription = {
    "Direct3D XFile Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_SupportBinaryFlavour |
        vxImporterFlags_SupportCompressedFlavour,
    1,
    3,
    1,
    5,
    "x"};

// The texture kind guessed from the words in the file name (its folders left out).
vxTextureType TextureKind(const XFile::TexEntry& entry) {
    // Only the part from the last separator on is searched, in lower case. The first test that
    // fits decides, so bump_spec.png is a height map, and a height word even beats mIsNormalMap.
    // The words may stand anywhere in the name.
    std::string name = entry.mName;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const size_t separator = name.find_last_of("/\\");
    const size_t from = separator == std::string::npos ? 0 : separator;
    const auto has = [&](const char* word) { return name.find(word, from) != std::string::npos; };

    if (has("bump") || has("height")) return vxTextureType_Height;
    if (entry.mIsNormalMap || has("normal") || has("nm")) return vxTextureType_Normals;
    if (has("spec") || has("glanz")) return vxTextureType_Specular;
    if (has("ambi") || has("env")) return vxTextureType_Ambient;
    if (has("emissive") || has("self")) return vxTextureType_Emissive;
    return vxTextureType_Diffuse;
}

// A name that fits a vxString, else empty; a binary name ends at a NUL it holds.
vxString FittingName(const std::string& name) {
    vxString result;
    result.Set(TextBeforeNul(name));
    return result;
}

// The time of the latest key; keys need not come in order.
template <typename Key>
double LatestTime(const std::vector<Key>& keys, double from) {
    // The result is never below from, so calls can be chained over several key lists to get the
    // latest time of them all; an empty list gives from back.
    for (const Key& key : keys) from = std::max(from, static_cast<double>(key.mTime));
    return from;
}

bool HasKeys(const XFile::AnimBone& bone) {
    return !bone.mPosKeys.empty() || !bone.mRotKeys.empty() || !bone.mScaleKeys.empty() ||
           !bone.mMatrixKeys.empty();
}

// CreateAnimations both counts and skips by this test; the array it allocates is exactly filled
// because the two agree.
bool HasKeyedBone(const XFile::Animation& animation) {
    return std::any_of(animation.mBones.begin(), animation.mBones.end(),
                       [](const std::unique_ptr<XFile::AnimBone>& b) { return HasKeys(*b); });
}

template <typename T>
T* CopyArray(const std::vector<T>& values) {
    if (values.empty()) return nullptr;
    T* out = new T[values.size()];
    std::copy(values.begin(), values.end(), out);
    return out;
}

} // namespace

XFileImporter::XFileImporter() = default;
XFileImporter::~XFileImporter() = default;

// The extension x is accepted without opening the file. The content is consulted when there is no
// extension or the caller asks for it; another extension is otherwise refused unread.
bool XFileImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "x") return true;
    if (extension.empty() || checkSignature) {
        // "xof " read as a big-endian number; the check also takes it byte-swapped.
        static const uint32_t token = 0x786F6620u;
        return CheckMagicToken(io, file, &token, 1, 0, 4);
    }
    return false;
}

const vxImporterDesc* XFileImporter::GetInfo() const {
    return &kDescription;
}

void XFileImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open file " + file + ".");

    const size_t size = stream->FileSize();
    // The header alone, such as xof 0302txt 0032, has 16 characters.
    if (size < 16) throw DeadlyImportError("XFile is too small.");

    std::vector<char> buffer(size + 1, '\0');
    stream->Read(buffer.data(), 1, size);
    buffer[size] = '\0';
    stream.reset();

    ConvertToUTF8(buffer);
    // The parser wants one zero byte behind the data.
    if (buffer.empty() || buffer.back() != '\0') buffer.push_back('\0');

    XFileParser parser(buffer);
    // Frees the text before the scene is built, so that a large file is not held next to both its
    // model and its scene. The parser's model must therefore not point into the buffer.
    std::vector<char>().swap(buffer);
    CreateDataRepresentationFromImport(scene, parser.GetImportedData());

    // The root is missing when the model has neither a frame nor a mesh outside frames.
    if (!scene->mRootNode) throw DeadlyImportError("XFile is ill-formatted - no content imported.");
}

// The order matters. Global materials come first, because meshes may refer to them by name and the
// search runs over the materials already in the scene. Nodes come next, because global meshes hang
// on the root they make. The conversion follows once meshes, nodes and animations are in place,
// and a default material is added only if nothing else brought one.
void XFileImporter::CreateDataRepresentationFromImport(vxScene* scene, XFile::Scene* data) {
    ConvertMaterials(scene, data->mGlobalMaterials);
    CreateNodes(scene, nullptr, data->mRootNode.get());
    CreateAnimations(scene, data);

    if (!data->mGlobalMeshes.empty()) {
        // Without a frame there is no root to hold the meshes, so one is made; otherwise they join
        // the meshes of the frame root.
        if (!scene->mRootNode) scene->mRootNode = new vxNode("$dummy_node");
        CreateMeshes(scene, scene->mRootNode, data->mGlobalMeshes);
    }

    if (!scene->mNumMeshes) {
        LogWarn("No meshes loaded, setting VX_SCENE_FLAGS_INCOMPLETE");
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }
    if (data->mIncomplete) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    // From the file's left-handed, clockwise convention into ours.
    LeftHanded::ConvertScene(scene);

    // Meshes without a material were given index 0, which has to name something; this material
    // fills that place.
    if (scene->mNumMaterials == 0) {
        std::unique_ptr<vxMaterial> material(new vxMaterial());
        const int shading = vxShadingMode_Gouraud;
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
        const vxColor3D black(0.f, 0.f, 0.f);
        material->AddProperty(&black, 1, VX_MATKEY_COLOR_EMISSIVE);
        material->AddProperty(&black, 1, VX_MATKEY_COLOR_SPECULAR);
        const vxColor3D grey(0.5f, 0.5f, 0.5f);
        material->AddProperty(&grey, 1, VX_MATKEY_COLOR_DIFFUSE);
        const int shininess = 1;
        material->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);

        delete[] scene->mMaterials;
        scene->mMaterials = new vxMaterial*[1];
        scene->mMaterials[0] = material.release();
        scene->mNumMaterials = 1;
    }
}

// Makes the top node and leaves its subtree to CreateChildNodes. A null node, as with a model
// without frames, leaves the scene without a root.
vxNode* XFileImporter::CreateNodes(vxScene* scene, vxNode* parent, const XFile::Node* node) {
    if (!node) return nullptr;
    // Names too long for a vxString are cut.
    vxNode* result = new vxNode(TextBeforeNul(node->mName));
    result->mParent = parent;
    if (!parent) scene->mRootNode = result;
    CreateChildNodes(scene, result, node);
    return result;
}

// Fills a node that is already linked in, then calls itself for each child, so the call depth
// follows the nesting of the frames. The matrix is taken over as it is; the handedness is
// converted later for the whole scene.
void XFileImporter::CreateChildNodes(vxScene* scene, vxNode* target, const XFile::Node* node) {
    target->mTransformation = node->mTransformation;
    CreateMeshes(scene, target, node->mMeshes);
    if (node->mChildren.empty()) return;

    // Each child is linked into the tree before its subtree is built, so
    // everything made so far belongs to the scene whatever happens.
    target->mChildren = new vxNode*[node->mChildren.size()];
    for (const std::unique_ptr<XFile::Node>& child : node->mChildren) {
        vxNode* made = new vxNode(TextBeforeNul(child->mName));
        made->mParent = target;
        target->mChildren[target->mNumChildren++] = made;
        CreateChildNodes(scene, made, child.get());
    }
}

// A vxMesh has a single material index, so each source mesh is split into one submesh per
// material. Each face corner becomes a vertex of its own, because normals are given per corner
// while the other data goes by position. The submeshes gather in made and reach the scene together
// at the end, so an exception before that leaves the mesh lists of scene and node as they were.
void XFileImporter::CreateMeshes(vxScene* scene, vxNode* node,
                                 const std::vector<std::unique_ptr<XFile::Mesh>>& meshes) {
    if (meshes.empty()) return;

    std::vector<std::unique_ptr<vxMesh>> made;
    // Reused across submeshes: face order by submesh, the position each new
    // vertex came from, one bone's weights per position, one bone's pairs.
    std::vector<size_t> subStart;
    std::vector<unsigned int> subFaces;
    std::vector<unsigned int> sourcePosition;
    std::vector<float> weightOfPosition;
    std::vector<vxVertexWeight> pairs;

    for (const std::unique_ptr<XFile::Mesh>& sourcePtr : meshes) {
        XFile::Mesh& source = *sourcePtr;
        // This sets mSceneIndex of the mesh's materials, which the submeshes need below.
        ConvertMaterials(scene, source.mMaterials);

        const size_t numFaces = source.mFaces.size();
        // There is at least one submesh, so that a mesh without materials is not lost.
        const size_t numSubmeshes = std::max<size_t>(1, source.mMaterials.size());
        const bool byMaterial = !source.mFaceMaterials.empty();

        // Faces grouped by submesh, in file order within each; a face whose
        // material is out of range belongs to none.
        subStart.assign(numSubmeshes + 1, 0);
        // This is a counting sort. Each face is counted one slot behind its submesh, so that
        // summing up turns counts into starts. Face materials 1, 0, 1 with two materials count to
        // 0, 1, 2 and sum to 0, 1, 3; subFaces then becomes 1, 0, 2: face 1 for material 0, faces
        // 0 and 2 for material 1.
        for (size_t f = 0; f < numFaces; ++f) {
            // A face behind the end of the material list gets numSubmeshes, which is out of range
            // and so belongs to none. The second loop must use the same rule, or subFaces would
            // not have the right size.
            const size_t b = byMaterial ? (f < source.mFaceMaterials.size() ? source.mFaceMaterials[f] : numSubmeshes) : 0;
            if (b < numSubmeshes) ++subStart[b + 1];
        }
        for (size_t b = 0; b < numSubmeshes; ++b) subStart[b + 1] += subStart[b];
        subFaces.resize(subStart[numSubmeshes]);
        {
            std::vector<size_t> fill(subStart.begin(), subStart.end() - 1);
            for (size_t f = 0; f < numFaces; ++f) {
                const size_t b = byMaterial ? (f < source.mFaceMaterials.size() ? source.mFaceMaterials[f] : numSubmeshes) : 0;
                if (b < numSubmeshes) subFaces[fill[b]++] = static_cast<unsigned int>(f);
            }
        }

        // Holds the weights of one bone at a time and must be all 0 between bones; without bones
        // it stays empty.
        weightOfPosition.assign(source.mBones.empty() ? 0 : source.mPositions.size(), 0.f);

        for (size_t b = 0; b < numSubmeshes; ++b) {
            const unsigned int* faces = subFaces.data() + subStart[b];
            const size_t numSubFaces = subStart[b + 1] - subStart[b];

            size_t numVertices = 0;
            for (size_t i = 0; i < numSubFaces; ++i) numVertices += source.mFaces[faces[i]].mIndices.size();
            // A material that no face uses gives no mesh.
            if (numVertices == 0) continue;
            // The scene counts with unsigned int, so larger numbers would be cut by the casts
            // below.
            if (numVertices > std::numeric_limits<unsigned int>::max() ||
                numSubFaces > std::numeric_limits<unsigned int>::max()) {
                ThrowException("Mesh is too large.");
            }

            std::unique_ptr<vxMesh> mesh(new vxMesh());
            mesh->mNumVertices = static_cast<unsigned int>(numVertices);
            mesh->mVertices = new vxVector3D[numVertices];
            mesh->mNumFaces = static_cast<unsigned int>(numSubFaces);
            mesh->mFaces = new vxFace[numSubFaces];
            // A mesh may list face materials but no materials; its one submesh then falls back to
            // index 0.
            if (byMaterial && b < source.mMaterials.size()) {
                mesh->mMaterialIndex = static_cast<unsigned int>(source.mMaterials[b].mSceneIndex);
            } else {
                mesh->mMaterialIndex = 0;
            }
            const bool hasNormals = !source.mNormals.empty();
            if (hasNormals) mesh->mNormals = new vxVector3D[numVertices];
            // Arrays are made only for the sets that hold data; the corner loop tests these
            // pointers instead of the source. Set k keeps its number even when a lower one is
            // empty.
            for (unsigned int k = 0; k < XFile::kMaxTexCoordSets; ++k) {
                if (!source.mTexCoords[k].empty()) mesh->mTextureCoords[k] = new vxVector3D[numVertices];
            }
            for (unsigned int k = 0; k < XFile::kMaxColorSets; ++k) {
                if (!source.mColors[k].empty()) mesh->mColors[k] = new vxColor4D[numVertices];
            }

            // One vertex per face corner; the parser checked every index.
            sourcePosition.resize(numVertices);
            // v runs on across faces, so vertex numbers follow the corner order: a triangle and
            // then a quad use 0 to 2 and 3 to 6.
            unsigned int v = 0;
            for (size_t i = 0; i < numSubFaces; ++i) {
                const unsigned int f = faces[i];
                const std::vector<unsigned int>& indices = source.mFaces[f].mIndices;
                vxFace& face = mesh->mFaces[i];
                face.mIndices = new unsigned int[indices.size()];
                face.mNumIndices = static_cast<unsigned int>(indices.size());
                for (size_t c = 0; c < indices.size(); ++c, ++v) {
                    const unsigned int p = indices[c];
                    face.mIndices[c] = v;
                    mesh->mVertices[v] = source.mPositions[p];
                    // Normals have index lists of their own, matched by face and corner rather
                    // than by position, so a face's normal list must be as long as its corner
                    // list.
                    if (hasNormals) mesh->mNormals[v] = source.mNormals[source.mNormalFaces[f].mIndices[c]];
                    for (unsigned int k = 0; k < XFile::kMaxTexCoordSets; ++k) {
                        if (!mesh->mTextureCoords[k]) continue;
                        const vxVector2D& uv = source.mTexCoords[k][p];
                        mesh->mTextureCoords[k][v] = vxVector3D(uv.x, 1.f - uv.y, 0.f);
                    }
                    for (unsigned int k = 0; k < XFile::kMaxColorSets; ++k) {
                        if (mesh->mColors[k]) mesh->mColors[k][v] = source.mColors[k][p];
                    }
                    sourcePosition[v] = p;
                }
            }

            // Bones that weigh at least one vertex of this submesh.
            std::vector<std::unique_ptr<vxBone>> bones;
            // Each bone's weights are spread over the positions, then gathered by the new
            // vertices. If position 5 became the vertices 2 and 7, a weight of 0.5 on it gives the
            // pairs (2, 0.5) and (7, 0.5). If a bone names a position twice, the later weight
            // counts.
            for (const XFile::Bone& sourceBone : source.mBones) {
                for (const XFile::BoneWeight& w : sourceBone.mWeights) weightOfPosition[w.mVertex] = w.mWeight;
                pairs.clear();
                for (unsigned int vertex = 0; vertex < numVertices; ++vertex) {
                    const float weight = weightOfPosition[sourcePosition[vertex]];
                    // Positions the bone does not touch hold 0 and drop out here, as do weights
                    // that are 0 or negative.
                    if (weight > 0.f) pairs.push_back(vxVertexWeight(vertex, weight));
                }
                // Clears only the entries this bone wrote. Left standing, they would pass on to
                // the next bone; clearing the whole array would cost a pass over all positions per
                // bone.
                for (const XFile::BoneWeight& w : sourceBone.mWeights) weightOfPosition[w.mVertex] = 0.f;
                if (pairs.empty()) continue;

                std::unique_ptr<vxBone> bone(new vxBone());
                bone->mName = FittingName(sourceBone.mName);
                bone->mOffsetMatrix = sourceBone.mOffsetMatrix;
                bone->mNumWeights = static_cast<unsigned int>(pairs.size());
                bone->mWeights = CopyArray(pairs);
                bones.push_back(std::move(bone));
            }
            if (!bones.empty()) {
                mesh->mBones = new vxBone*[bones.size()];
                for (std::unique_ptr<vxBone>& bone : bones) mesh->mBones[mesh->mNumBones++] = bone.release();
            }

            made.push_back(std::move(mesh));
        }
    }

    if (made.empty()) return;

    // Grow the scene's mesh array once, then the node's index list.
    vxMesh** sceneMeshes = new vxMesh*[scene->mNumMeshes + made.size()];
    std::copy(scene->mMeshes, scene->mMeshes + scene->mNumMeshes, sceneMeshes);
    delete[] scene->mMeshes;
    scene->mMeshes = sceneMeshes;

    // The node can already have meshes, as the frame root may when global meshes are added to it,
    // so the list is extended, not replaced.
    unsigned int* nodeMeshes = new unsigned int[node->mNumMeshes + made.size()];
    std::copy(node->mMeshes, node->mMeshes + node->mNumMeshes, nodeMeshes);
    delete[] node->mMeshes;
    node->mMeshes = nodeMeshes;

    for (std::unique_ptr<vxMesh>& mesh : made) {
        // The index is noted before the mesh is added: with 3 meshes in the scene, two new ones
        // become 3 and 4.
        node->mMeshes[node->mNumMeshes++] = scene->mNumMeshes;
        scene->mMeshes[scene->mNumMeshes++] = mesh.release();
    }
}

// Appends the defined materials to the scene and resolves those that are mere references, writing
// the scene index into each source entry. As the search covers what the scene holds at that
// moment, a reference can find a material of an earlier mesh or one further up in the same list,
// but not a later one.
void XFileImporter::ConvertMaterials(vxScene* scene, std::vector<XFile::Material>& materials) {
    if (materials.empty()) return;

    const size_t numNew = static_cast<size_t>(
        std::count_if(materials.begin(), materials.end(), [](const XFile::Material& m) { return !m.mIsReference; }));
    if (numNew) {
        vxMaterial** grown = new vxMaterial*[scene->mNumMaterials + numNew];
        std::copy(scene->mMaterials, scene->mMaterials + scene->mNumMaterials, grown);
        delete[] scene->mMaterials;
        scene->mMaterials = grown;
    }

    for (XFile::Material& source : materials) {
        if (source.mIsReference) {
            // An unresolved reference keeps index 0 and the import goes on.
            source.mSceneIndex = 0;
            bool found = false;
            for (unsigned int i = 0; i < scene->mNumMaterials && !found; ++i) {
                vxString name;
                if (vxGetMaterialString(scene->mMaterials[i], VX_MATKEY_NAME, &name) == vxReturn_SUCCESS &&
                    std::string(name.data, name.length) == source.mName) {
                    source.mSceneIndex = i;
                    found = true;
                }
            }
            if (!found) {
                DefaultLogger::get()->warn("Could not resolve global material reference \"" + source.mName + "\"");
            }
            continue;
        }

        std::unique_ptr<vxMaterial> material(new vxMaterial());
        const vxString name = FittingName(source.mName);
        material->AddProperty(&name, VX_MATKEY_NAME);
        // Phong when the exponent, cut to an integer, is not 0.
        const int shading = std::fabs(source.mSpecularExponent) >= 1.f ? vxShadingMode_Phong : vxShadingMode_Gouraud;
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
        material->AddProperty(&source.mEmissive, 1, VX_MATKEY_COLOR_EMISSIVE);
        material->AddProperty(&source.mDiffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&source.mSpecular, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&source.mSpecularExponent, 1, VX_MATKEY_SHININESS);

        // A lone texture is not judged by its name: height.png is a diffuse map here unless it is
        // marked as a normal map.
        if (source.mTextures.size() == 1) {
            const XFile::TexEntry& entry = source.mTextures.front();
            if (!entry.mName.empty()) {
                const vxString file(entry.mName);
                material->AddProperty(&file, VX_MATKEY_TEXTURE(entry.mIsNormalMap ? vxTextureType_Normals
                                                                                  : vxTextureType_Diffuse, 0));
            }
        } else {
            // Several textures: the kind from the file name, numbered per kind.
            unsigned int numOfKind[vxTextureType_Unknown + 1] = {};
            for (const XFile::TexEntry& entry : source.mTextures) {
                if (entry.mName.empty()) continue;
                const vxTextureType kind = TextureKind(entry);
                const vxString file(entry.mName);
                // Each kind counts its own slots: a.png, b.png and a_nm.png become diffuse 0,
                // diffuse 1 and normals 0.
                material->AddProperty(&file, VX_MATKEY_TEXTURE(kind, numOfKind[kind]++));
            }
        }

        source.mSceneIndex = scene->mNumMaterials;
        scene->mMaterials[scene->mNumMaterials++] = material.release();
    }
}

// Animations without a keyed bone are left out, as are single bones without keys. Each animation
// and channel is linked in before it is filled, so the scene already holds it if a later step
// throws.
void XFileImporter::CreateAnimations(vxScene* scene, const XFile::Scene* data) {
    const size_t numAnimations = static_cast<size_t>(std::count_if(
        data->mAnimations.begin(), data->mAnimations.end(),
        [](const std::unique_ptr<XFile::Animation>& a) { return HasKeyedBone(*a); }));
    if (numAnimations == 0) return;

    scene->mAnimations = new vxAnimation*[numAnimations];
    for (const std::unique_ptr<XFile::Animation>& source : data->mAnimations) {
        if (!HasKeyedBone(*source)) continue;

        vxAnimation* animation = new vxAnimation();
        scene->mAnimations[scene->mNumAnimations++] = animation;
        animation->mName = FittingName(source->mName);
        animation->mDuration = 0.0;
        animation->mTicksPerSecond = static_cast<double>(data->mAnimTicksPerSecond);
        // The array has room for all bones; those without keys leave its tail unused, and
        // mNumChannels counts the filled entries.
        animation->mChannels = new vxNodeAnim*[source->mBones.size()];

        for (const std::unique_ptr<XFile::AnimBone>& bone : source->mBones) {
            if (!HasKeys(*bone)) {
                LogWarn("Skipping the animation of bone ", bone->mBoneName, ", which has no keys");
                continue;
            }
            vxNodeAnim* channel = new vxNodeAnim();
            animation->mChannels[animation->mNumChannels++] = channel;
            channel->mNodeName = FittingName(bone->mBoneName);

            // Matrix keys take precedence: if a bone has them, its separate position, rotation and
            // scaling keys are ignored.
            if (bone->mMatrixKeys.empty()) {
                channel->mNumPositionKeys = static_cast<unsigned int>(bone->mPosKeys.size());
                channel->mPositionKeys = CopyArray(bone->mPosKeys);

                channel->mNumRotationKeys = static_cast<unsigned int>(bone->mRotKeys.size());
                if (!bone->mRotKeys.empty()) {
                    channel->mRotationKeys = new vxQuatKey[bone->mRotKeys.size()];
                    for (size_t i = 0; i < bone->mRotKeys.size(); ++i) {
                        const vxQuatKey& key = bone->mRotKeys[i];
                        vxQuaternion rotation(key.mValue.GetMatrix());
                        // For a unit quaternion, negating w gives the inverse rotation. The
                        // rotations taken from matrix keys below are not turned in this way.
                        rotation.w = -rotation.w;
                        channel->mRotationKeys[i] = vxQuatKey(key.mTime, rotation);
                    }
                }

                channel->mNumScalingKeys = static_cast<unsigned int>(bone->mScaleKeys.size());
                channel->mScalingKeys = CopyArray(bone->mScaleKeys);

                animation->mDuration = LatestTime(bone->mPosKeys, animation->mDuration);
                animation->mDuration = LatestTime(bone->mRotKeys, animation->mDuration);
                animation->mDuration = LatestTime(bone->mScaleKeys, animation->mDuration);
            } else {
                const size_t numKeys = bone->mMatrixKeys.size();
                channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys =
                    static_cast<unsigned int>(numKeys);
                channel->mPositionKeys = new vxVectorKey[numKeys];
                channel->mRotationKeys = new vxQuatKey[numKeys];
                channel->mScalingKeys = new vxVectorKey[numKeys];

                for (size_t i = 0; i < numKeys; ++i) {
                    const XFile::MatrixKey& key = bone->mMatrixKeys[i];
                    const vxMatrix4x4& m = key.mMatrix;
                    channel->mPositionKeys[i] = vxVectorKey(key.mTime, vxVector3D(m.a4, m.b4, m.c4));

                    // The scale of an axis is the length of its column, so it is never negative; a
                    // mirroring stays in the rotation part. A column (0, 3, 4) has length 5 and
                    // becomes (0, 0.6, 0.8) below.
                    const vxVector3D scaling(std::sqrt(m.a1 * m.a1 + m.b1 * m.b1 + m.c1 * m.c1),
                                             std::sqrt(m.a2 * m.a2 + m.b2 * m.b2 + m.c2 * m.c2),
                                             std::sqrt(m.a3 * m.a3 + m.b3 * m.b3 + m.c3 * m.c3));
                    channel->mScalingKeys[i] = vxVectorKey(key.mTime, scaling);

                    // A column of length 0 is left as it is rather than divided by 0.
                    const float sx = scaling.x != 0.f ? scaling.x : 1.f;
                    const float sy = scaling.y != 0.f ? scaling.y : 1.f;
                    const float sz = scaling.z != 0.f ? scaling.z : 1.f;
                    const vxMatrix3x3 rotation(m.a1 / sx, m.a2 / sy, m.a3 / sz,
                                               m.b1 / sx, m.b2 / sy, m.b3 / sz,
                                               m.c1 / sx, m.c2 / sy, m.c3 / sz);
                    channel->mRotationKeys[i] = vxQuatKey(key.mTime, vxQuaternion(rotation));
                }
                animation->mDuration = LatestTime(bone->mMatrixKeys, animation->mDuration);
            }
        }
    }
}

} // namespace Vorlix
