/*
 * Turns one BSP map inside a pk3 archive into a scene of triangle meshes, materials and embedded
 * images. InternReadFile picks the map entry, lets the parser build the model, and passes it to
 * CreateDataFromImport, which groups the faces, then builds meshes and nodes, then materials. The
 * steps share mFaceGroups, whose iteration order ties a mesh's material index to its material, so
 * the map must not change between them. mTextureList owns the embedded images until
 * createMaterials hands them to the scene. Counts and offsets come from the map file, so they are
 * range-checked and booked against budgets before memory is allocated.
 */
#include "formats/q3bsp/Q3BSPFileImporter.h"

#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "common/ObjectBudget.h"

#include "formats/q3bsp/Q3BSPFileParser.h"
#include "formats/q3bsp/Q3BSPZipArchive.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/texture.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Vorlix {

template <>
const std::string LogFunctions<Q3BSPFileImporter>::log_prefix = "Q3BSP: ";

using namespace Q3BSP;

namespace {

const vxImporterDesc kDesc = {"Quake III BSP Importer", "", "", "", vxImporterFlags_SupportBinaryFlavour, 0, 0, 0, 0,
                              "pk3"};

// Patch and Billboard faces give no geometry here, and neither does a face whose index count is
// zero or negative. Both passes of CreateTopology and the reference count in CreateNodes rely on
// this same test.
bool IsUsable(const sQ3BSPFace& face) {
    return (face.mType == Polygon || face.mType == TriangleMesh) && face.mNumMeshVertices > 0;
}

/** The part [lo, hi) of a face's index range that lies inside the index lump. */
void IndexRange(const Q3BSPModel& model, const sQ3BSPFace& face, int64_t& lo, int64_t& hi) {
    // The sum is taken in 64 bits because two large int32 values from the file could overflow.
    // With 10 indices, first 8 and count 6 give [8, 10), and first -2 and count 6 give [0, 4).
    const int64_t first = face.mFirstMeshVertex;
    const int64_t end = first + face.mNumMeshVertices;
    const int64_t size = static_cast<int64_t>(model.mIndices.size());
    lo = first < 0 ? 0 : first;
    hi = end > size ? size : end;
    // A range wholly past the end becomes empty instead of negative: with 10 indices, first 20 and
    // count 3 give lo 20 and hi 10, and hi is raised to 20. EntriesInRange needs this, since it
    // casts the difference to unsigned.
    if (hi < lo) hi = lo;
}

uint64_t EntriesInRange(const Q3BSPModel& model, const sQ3BSPFace& face) {
    int64_t lo, hi;
    IndexRange(model, face, lo, hi);
    return static_cast<uint64_t>(hi - lo);
}

/** Calls f with each vertex the face's index entries name; entries naming none are passed over. */
template <typename F>
void ForEachVertex(const Q3BSPModel& model, const sQ3BSPFace& face, F f) {
    int64_t lo, hi;
    IndexRange(model, face, lo, hi);
    const int64_t count = static_cast<int64_t>(model.mVertices.size());
    for (int64_t entry = lo; entry < hi; ++entry) {
        // Index entries are relative to the face's first vertex. Both parts are signed values from
        // the file, so the sum is widened and then checked at both ends.
        const int64_t vertex = static_cast<int64_t>(face.mFirstVertex) + model.mIndices[static_cast<size_t>(entry)];
        if (vertex >= 0 && vertex < count) f(model.mVertices[static_cast<size_t>(vertex)]);
    }
}

// What a vertex takes in a mesh (a position, a normal, two texture coordinates), and a
// triangle with its own index block.
constexpr uint64_t kBytesPerVertex = 4 * sizeof(vxVector3D);
constexpr uint64_t kBytesPerFace = sizeof(vxFace) + 3 * sizeof(unsigned int) + 16;

// Gives "*0", "*1" and so on, the number being a position in mTextureList. createMaterials copies
// that list to the scene in the same order, so the number is also the index into the scene's
// textures.
std::string TextureReference(size_t index) {
    char text[32];
    std::snprintf(text, sizeof text, "*%u", static_cast<unsigned int>(index));
    return text;
}

} // namespace

Q3BSPFileImporter::Q3BSPFileImporter() = default;

Q3BSPFileImporter::~Q3BSPFileImporter() = default;

bool Q3BSPFileImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool checkSignature) const {
    // Recognition goes by the file extension alone; a request to check the signature is declined.
    if (checkSignature) return false;
    return SimpleExtensionCheck(file, "pk3");
}

const vxImporterDesc* Q3BSPFileImporter::GetInfo() const {
    return &kDesc;
}

void Q3BSPFileImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mFaceGroups.clear();
    mTextureList.clear();
    mLeftOutImages = 0;
    mFirstLeftOut.clear();

    // "archive.pk3,maps/name.bsp" names the map entry.
    std::string archiveName = file;
    std::string mapName;
    const std::string::size_type comma = file.find_last_of(',');
    if (comma != std::string::npos) {
        archiveName = file.substr(0, comma);
        mapName = file.substr(comma + 1);
    }

    Q3BSPZipArchive archive(io, archiveName);
    if (!archive.isOpen()) throw DeadlyImportError("Failed to open file " + file + ".");

    // Without a map name, the first listed entry whose name contains both "maps/" and ".bsp" is
    // taken, so the archive's listing order decides between several maps.
    if (mapName.empty()) {
        std::vector<std::string> names;
        archive.getFileList(names);
        for (const std::string& name : names) {
            if (name.find("maps/") != std::string::npos && name.find(".bsp") != std::string::npos) {
                mapName = name;
                break;
            }
        }
        if (mapName.empty()) ThrowException("no map found in ", archiveName);
    }
    if (!archive.Exists(mapName.c_str())) ThrowException("no map ", mapName, " found in ", archiveName);

    // The parser owns the model, and mFaceGroups will hold pointers into its faces. The parser
    // must therefore outlive CreateDataFromImport, and the groups are cleared before this method
    // ends.
    Q3BSPFileParser parser(mapName, &archive);
    const Q3BSPModel* model = parser.getModel();
    if (!model) ThrowException("the map ", mapName, " in ", archiveName, " is not a readable BSP map");

    try {
        CreateDataFromImport(*model, scene, archive);
    } catch (...) {
        // Images still in the list have not reached the scene, so they are freed here. After the
        // handover the list is empty, and nothing is deleted twice.
        for (vxTexture* texture : mTextureList) delete texture;
        mTextureList.clear();
        mFaceGroups.clear();
        throw;
    }
    mFaceGroups.clear();
    if (mLeftOutImages) {
        LogWarn(mLeftOutImages, " texture images the materials name are left out, their archive entries (", mFirstLeftOut,
                " the first) claim more than their data can hold or than the archive may inflate to");
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }
}

void Q3BSPFileImporter::CreateDataFromImport(const Q3BSPModel& model, vxScene* scene, Q3BSPZipArchive& archive) {
    vxNode* root = scene->mRootNode = new vxNode();
    if (model.mModelName.size() < VX_MAXLEN) root->mName = vxString(model.mModelName);

    // Grouping comes first because both later steps walk mFaceGroups.
    createMaterialMap(model);
    CreateNodes(model, scene, root);
    createMaterials(model, scene, archive);
}

// Files each face under its texture and lightmap pair, for example "3.-1" for texture 3 without a
// lightmap. Unusable faces are grouped too, so a group may yield a material but no mesh. Keys sort
// as text, which puts "10.0" before "2.0"; that order numbers the materials.
void Q3BSPFileImporter::createMaterialMap(const Q3BSPModel& model) {
    for (const sQ3BSPFace& face : model.mFaces) {
        char key[32];
        std::snprintf(key, sizeof key, "%d.%d", face.mTextureIndex, face.mLightmapIndex);
        mFaceGroups[key].push_back(&face);
    }
}

void Q3BSPFileImporter::CreateNodes(const Q3BSPModel& model, vxScene* scene, vxNode* root) {
    // Faces may share index ranges, and each reference becomes a vertex of its own, so a small
    // file could ask for a huge mesh. The total is held to the larger of a multiple of the index
    // count and a fixed floor.
    uint64_t references = 0;
    for (const sQ3BSPFace& face : model.mFaces) {
        if (IsUsable(face)) references += EntriesInRange(model, face);
    }
    if (references > std::max<uint64_t>(model.mIndices.size() * Limits::kMaxBSPIndexReuse, Limits::kMaxBSPIndexReferences)) {
        ThrowException("The faces refer to the mesh vertex indices more often than a map can");
    }
    // A mesh, its node and its material per face group.
    ObjectBudget objects(0);
    // One node per group plus the root. This is an upper bound, as groups without a complete
    // triangle get no mesh or node.
    objects.Take(ObjectBudget::Node, mFaceGroups.size() + 1, log_prefix);
    objects.Take(ObjectBudget::Mesh, mFaceGroups.size(), log_prefix);
    objects.Take(ObjectBudget::Material, mFaceGroups.size(), log_prefix);

    std::vector<vxMesh*> meshes;
    try {
        unsigned int materialIndex = 0;
        for (const auto& group : mFaceGroups) {
            if (vxMesh* mesh = CreateTopology(model, materialIndex, group.second)) meshes.push_back(mesh);
            // The index advances even when a group gives no mesh, to stay in step with
            // createMaterials. If the second of three groups holds only patches, the two meshes
            // use materials 0 and 2.
            ++materialIndex;
        }
    } catch (...) {
        // Until the scene's array is filled, only this local vector holds the meshes.
        for (vxMesh* mesh : meshes) delete mesh;
        throw;
    }
    if (meshes.empty()) {
        LogWarn("No meshes loaded, setting VX_SCENE_FLAGS_INCOMPLETE");
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        // The root stays without children, but the materials are still created afterwards.
        return;
    }

    const unsigned int count = static_cast<unsigned int>(meshes.size());
    scene->mNumMeshes = count;
    scene->mMeshes = new vxMesh*[count];
    root->mNumChildren = count;
    root->mChildren = new vxNode*[count];
    for (unsigned int i = 0; i < count; ++i) {
        scene->mMeshes[i] = meshes[i];
        vxNode* node = root->mChildren[i] = new vxNode();
        node->mParent = root;
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned int[1];
        node->mMeshes[0] = i;
    }
}

// Works in two passes over the same faces with the same filters: the first counts vertices and
// triangles, the second fills arrays of exactly that size. Changing the filter in one pass alone
// would write past the arrays or leave a gap.
vxMesh* Q3BSPFileImporter::CreateTopology(const Q3BSPModel& model, unsigned int materialIndex,
                                          const FaceList& faces) {
    // Room for the index entries that name a vertex: faces sharing index ranges make a
    // vertex of each, booked before they are made. Only complete triangles become faces.
    uint64_t numVertices = 0, numFaces = 0;
    for (const sQ3BSPFace* face : faces) {
        if (!IsUsable(*face)) continue;
        uint64_t valid = 0;
        ForEachVertex(model, *face, [&](const sQ3BSPVertex&) { ++valid; });
        numVertices += valid;
        // Divided per face, since triangles never span faces: faces with 4 and 5 valid vertices
        // give 1 + 1 = 2 triangles, not 9 / 3 = 3.
        numFaces += valid / 3;
    }
    // Vertex numbers are 32-bit in the mesh, so a larger group is dropped instead of wrapping
    // around.
    if (!numFaces || numVertices > 0xffffffffu) return nullptr;
    MemoryAccount* account = MemoryAccount::Current();
    if (account) {
        account->Take(numVertices * kBytesPerVertex + numFaces * kBytesPerFace, "The vertices of the map's faces",
                      log_prefix);
    }

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = materialIndex;
    const size_t capacity = static_cast<size_t>(numVertices);
    mesh->mVertices = new vxVector3D[capacity];
    mesh->mNormals = new vxVector3D[capacity];
    mesh->mTextureCoords[0] = new vxVector3D[capacity];
    mesh->mTextureCoords[1] = new vxVector3D[capacity];
    mesh->mNumUVComponents[0] = mesh->mNumUVComponents[1] = 2;
    mesh->mFaces = new vxFace[static_cast<size_t>(numFaces)];

    unsigned int next = 0;
    for (const sQ3BSPFace* face : faces) {
        if (!IsUsable(*face)) continue;
        unsigned int corner[3];
        // Starts again at zero for each face, so leftover corners do not join the next face's
        // vertices.
        unsigned int corners = 0;
        ForEachVertex(model, *face, [&](const sQ3BSPVertex& v) {

            mesh->mVertices[next] = vxVector3D(v.mPosition[0], v.mPosition[1], v.mPosition[2]);
            mesh->mNormals[next] = vxVector3D(v.mNormal[0], v.mNormal[1], v.mNormal[2]);
            mesh->mTextureCoords[0][next] = vxVector3D(v.mTexCoord[0], v.mTexCoord[1], 0.f);
            mesh->mTextureCoords[1][next] = vxVector3D(v.mLightmapCoord[0], v.mLightmapCoord[1], 0.f);
            // Vertices are not shared between triangles; the first triangle of a mesh uses 0, 1, 2
            // and the next complete one in that face 3, 4, 5.
            corner[corners++] = next++;
            if (corners == 3) {
                vxFace& out = mesh->mFaces[mesh->mNumFaces++];
                out.mNumIndices = 3;
                out.mIndices = new unsigned int[3]{corner[0], corner[1], corner[2]};
                corners = 0;
            }
        });
    }
    // Vertices of an incomplete last triangle of a face stay unreferenced.
    mesh->mNumVertices = next;
    if (!mesh->mNumFaces) return nullptr;
    return mesh.release();
}

// Creates one material per face group, in the order CreateNodes numbered them, including groups
// that gave no mesh.
void Q3BSPFileImporter::createMaterials(const Q3BSPModel& model, vxScene* scene, Q3BSPZipArchive& archive) {
    if (mFaceGroups.empty()) return;

    const unsigned int count = static_cast<unsigned int>(mFaceGroups.size());
    scene->mMaterials = new vxMaterial*[count]();
    for (const auto& group : mFaceGroups) {
        vxMaterial* material = new vxMaterial();
        // The material goes into the scene at once and is counted as it is stored, so the count
        // covers only filled slots if a later step throws.
        scene->mMaterials[scene->mNumMaterials++] = material;
        const vxString name(group.first);
        material->AddProperty(&name, VX_MATKEY_NAME);

        int textureIndex = -1, lightmapIndex = -1;
        // Reads the two numbers back out of the key: "3.-1" gives texture 3 and lightmap -1, which
        // means none.
        std::sscanf(group.first.c_str(), "%d.%d", &textureIndex, &lightmapIndex);
        if (textureIndex != -1 && textureIndex >= 0 && static_cast<size_t>(textureIndex) < model.mTextures.size()) {
            importTextureFromArchive(model, archive, material, textureIndex);
        }
        if (lightmapIndex != -1) importLightmap(model, material, lightmapIndex);
    }

    if (!mTextureList.empty()) {
        scene->mNumTextures = static_cast<unsigned int>(mTextureList.size());
        scene->mTextures = new vxTexture*[mTextureList.size()];
        for (size_t i = 0; i < mTextureList.size(); ++i) scene->mTextures[i] = mTextureList[i];
        // The scene owns the images from here; emptying the list keeps the importer from freeing
        // them.
        mTextureList.clear();
    }
}

// Embeds the first image found under the texture's name and points the material's diffuse slot at
// it. The result is false when nothing was embedded; createMaterials carries on either way.
bool Q3BSPFileImporter::importTextureFromArchive(const Q3BSPModel& model, Q3BSPZipArchive& archive,
                                                 vxMaterial* material, int textureIndex) {
    const sQ3BSPTexture& texture = model.mTextures[static_cast<size_t>(textureIndex)];
    // The name field need not hold a NUL.
    const std::string name(texture.mName, strnlen(texture.mName, sizeof texture.mName));

    static const char* const kExtensions[] = {".jpg", ".png", ".tga"};
    const char* extension = nullptr;
    for (const char* candidate : kExtensions) {
        if (archive.Exists((name + candidate).c_str())) {
            extension = candidate;
            break;
        }
        // A left-out entry ends the search, so a later extension is not tried in its place. The
        // count goes up per material, and only the first name is kept for the warning.
        if (archive.LeftOut((name + candidate).c_str())) {
            if (!mLeftOutImages++) mFirstLeftOut = name + candidate;
            return false;
        }
    }
    if (!extension) return false;

    IOStream* stream = archive.Open((name + extension).c_str(), "rb");
    // An entry that passed Exists may be found to be left out only once it is opened, so the
    // question is asked again.
    if (!stream && archive.LeftOut((name + extension).c_str())) {
        if (!mLeftOutImages++) mFirstLeftOut = name + extension;
        return false;
    }
    // For other failures the material keeps the plain path, without extension, as its texture
    // reference.
    if (!stream) {
        const vxString file(name);
        material->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        return false;
    }

    const size_t size = stream->FileSize();
    // The byte count must fit the 32-bit mWidth below.
    if (!size || size > 0xffffffffu) {
        if (!size) LogWarn("The texture ", name, extension, " is empty; it is skipped");
        archive.Close(stream);
        return false;
    }
    // Every material naming the image embeds a copy of its own.
    if (MemoryAccount* account = MemoryAccount::Current()) {
        account->Take(sizeof(vxTexture) + size, "The texture images of the materials", log_prefix);
    }
    std::unique_ptr<vxTexture> embedded(new vxTexture());
    // The image stays in its file format: a height of 0 marks it as such, and the width then holds
    // the size in bytes.
    embedded->mWidth = static_cast<unsigned int>(size);
    embedded->mHeight = 0;
    // Rounds up to whole four-byte texels and zeroes them: 10 bytes take 3 texels, leaving 2 zero
    // bytes at the end.
    embedded->pcData = new vxTexel[(size + 3) / 4]();
    if (size) stream->Read(embedded->pcData, 1, size);
    archive.Close(stream);
    std::memcpy(embedded->achFormatHint, extension + 1, 3);
    embedded->achFormatHint[3] = '\0';

    // Taken before the image is appended, so the list's size is the index the image is about to
    // get.
    const vxString reference(TextureReference(mTextureList.size()));
    material->AddProperty(&reference, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    mTextureList.push_back(embedded.release());
    return true;
}

// Embeds the lightmap as raw texels with a real width and height, unlike the file images above.
// Each material gets its own copy, and an index outside the lump adds nothing.
bool Q3BSPFileImporter::importLightmap(const Q3BSPModel& model, vxMaterial* material, int lightmapIndex) {
    if (lightmapIndex < 0 || static_cast<size_t>(lightmapIndex) >= model.mLightmaps.size()) return false;
    const sQ3BSPLightmap& lightmap = model.mLightmaps[static_cast<size_t>(lightmapIndex)];

    const size_t texels = kLightmapSize * kLightmapSize;
    if (MemoryAccount* account = MemoryAccount::Current()) {
        account->Take(sizeof(vxTexture) + texels * sizeof(vxTexel), "The lightmaps of the materials", log_prefix);
    }
    std::unique_ptr<vxTexture> texture(new vxTexture());
    texture->mWidth = kLightmapSize;
    texture->mHeight = kLightmapSize;
    texture->pcData = new vxTexel[texels];
    for (size_t k = 0; k < texels; ++k) {
        vxTexel& t = texture->pcData[k];
        // Widens three bytes to four: texel 1 reads bytes 3, 4 and 5. The file has no alpha, so it
        // is set to opaque.
        t.r = lightmap.mData[3 * k];
        t.g = lightmap.mData[3 * k + 1];
        t.b = lightmap.mData[3 * k + 2];
        t.a = 0xff;
    }

    // Lightmaps share the list with texture images, so a first material with both refers to "*0"
    // and "*1".
    const vxString reference(TextureReference(mTextureList.size()));
    material->AddProperty(&reference, VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0));
    mTextureList.push_back(texture.release());
    return true;
}

} // namespace Vorlix
