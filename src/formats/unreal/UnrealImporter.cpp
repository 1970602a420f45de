/*
 * Turns one frame of an Unreal model into a scene, whichever of its files was opened.
 * InternReadFile derives the sibling paths from the given name, reads the triangles, then the
 * packed vertices of the frame chosen in SetupProperties, and lets ScanScript write texture
 * assignments into a Script and the scale into the root node. Triangles are sorted into groups,
 * each with a material from MakeMaterial, and counted; a second pass over them fills meshes sized
 * by those counts. An object budget, fed with the size of each file, limits the groups. The
 * handedness conversion comes last, on the finished scene.
 */
#include "formats/unreal/UnrealImporter.h"

#include "common/AsciiCase.h"
#include "common/CountCheck.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/StreamReader.h"
#include "common/LeftHanded.h"
#include "common/ObjectBudget.h"
#include "common/fast_atof.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorlix {

template <>
const std::string LogFunctions<UnrealImporter>::log_prefix = "UNREAL: ";

namespace {

const vxImporterDesc kDesc = {"Unreal Mesh Importer", "", "", "", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0,
                              "3d uc"};

// Bytes of the data file's header and of one triangle record.
constexpr unsigned int kDataHeaderSize = 48;

/** Whether `word` (any case) stands at p followed by a separator; then p moves
 *  behind that separator (or stays on the NUL) and `sep` holds it. */
bool MatchWord(const char*& p, const char* word, char& sep) {
    const unsigned int n = static_cast<unsigned int>(std::strlen(word));
    const char* start = p;
    if (!TokenMatchI(p, word, n)) return false;
    sep = start[n];
    return true;
}

/** Whether `key` (any case, no separator needed) begins at p. */
bool MatchKey(const char* p, const char* key, size_t n) {
    // The loop leaves at the first difference, at the latest at the NUL, so it does not read
    // behind the text. As no separator is needed, a key is also found inside a longer word: NAME=
    // matches within GROUPNAME=.
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\0' || Ascii::ToLower(p[i]) != Ascii::ToLower(key[i])) return false;
    }
    return true;
}

/** The value text from p to the next blank, tab, line end or NUL. */
std::string ReadValue(const char*& p) {
    const char* start = p;
    while (!IsSpaceOrNewLine(*p)) ++p;
    return std::string(start, static_cast<size_t>(p - start));
}

inline const char* LineEnd(const char* p) {
    while (!IsLineEnd(*p)) ++p;
    return p;
}

// What ScanScript gathers. The text of an assignment is the texture's file if its import stood
// earlier in the script, else the name as written, which then serves as the file name.
struct Script {
    /** Files of the textures by name; the first import of a name counts. */
    std::unordered_map<std::string, std::string> textures;
    std::vector<std::pair<uint32_t, std::string>> assignments;     // (number, texture)
};

// The texture of each number: its first assignment.
std::unordered_map<uint32_t, const std::string*> TexturesByNumber(const Script& script) {
    // The map points into script.assignments, so the script must outlive it and take no further
    // assignments meanwhile. emplace leaves an existing entry alone, which makes the first
    // assignment of a number win.
    std::unordered_map<uint32_t, const std::string*> byNumber;
    for (const auto& assignment : script.assignments) byNumber.emplace(assignment.first, &assignment.second);
    return byNumber;
}

// Walks the NUL-terminated text once, trying the command word at each character and stepping on by
// one where it is absent. With a single pass, SETTEXTURE sees an import only if that comes first.
// Scale values go straight into the diagonal of transform; axes that are not given keep their
// value.
void ScanScript(const char* text, Script& script, vxMatrix4x4& transform) {
    const char* p = text;
    while (*p) {
        char sep = 0;
        if (!MatchWord(p, "#exec", sep)) {
            ++p;
            continue;
        }
        SkipSpacesAndLineEnd(&p);
        enum { None, TextureImport, SetTexture, Scale } kind = None;
        if (MatchWord(p, "TEXTURE", sep)) {
            SkipSpacesAndLineEnd(&p);
            if (MatchWord(p, "IMPORT", sep)) kind = TextureImport;
        } else if (MatchWord(p, "MESHMAP", sep)) {
            SkipSpacesAndLineEnd(&p);
            if (MatchWord(p, "SETTEXTURE", sep)) {
                kind = SetTexture;
            } else if (MatchWord(p, "SCALE", sep)) {
                kind = Scale;
            }
        }
        if (kind == None) continue;
        // A sub-keyword ended by its line end has no parameters.
        if (IsLineEnd(sep)) {
            // The separator has been passed, so p may already stand on the next line and must not
            // be read for parameters. The bare command still counts as an assignment of number 0
            // with no texture, ahead of later ones for 0.
            if (kind == SetTexture) script.assignments.emplace_back(0u, std::string());
            continue;
        }

        const char* end = LineEnd(p);
        if (kind == TextureImport) {
            std::pair<std::string, std::string> texture;
            while (p < end) {
                if (MatchKey(p, "NAME=", 5)) {
                    p += 5;
                    texture.first = ReadValue(p);
                } else if (MatchKey(p, "FILE=", 5)) {
                    p += 5;
                    texture.second = ReadValue(p);
                } else {
                    ++p;
                }
            }
            if (!texture.first.empty() && !texture.second.empty()) script.textures.emplace(std::move(texture));
        } else if (kind == SetTexture) {
            std::pair<uint32_t, std::string> assignment(0u, std::string());
            while (p < end) {
                if (MatchKey(p, "NUM=", 4)) {
                    p += 4;
                    assignment.first = strtoul10(p, &p);
                } else if (MatchKey(p, "TEXTURE=", 8)) {
                    p += 8;
                    assignment.second = ReadValue(p);
                    // Unlike the keywords, texture names are compared with their case.
                    const auto texture = script.textures.find(assignment.second);
                    if (texture != script.textures.end()) assignment.second = texture->second;
                } else {
                    ++p;
                }
            }
            script.assignments.push_back(std::move(assignment));
        } else {
            while (p < end) {
                // The axis letters count in upper case only. A line with X=0.1 Y=0.1 Z=0.2 sets a1
                // and b2 to 0.1 and c3 to 0.2.
                if ((*p == 'X' || *p == 'Y' || *p == 'Z') && p[1] == '=') {
                    const char axis = *p;
                    float value = 0.f;
                    p = fast_atoreal_move<float>(p + 2, value);
                    (axis == 'X' ? transform.a1 : axis == 'Y' ? transform.b2 : transform.c3) = value;
                } else {
                    ++p;
                }
            }
        }
        // The number reader stops at the line end at the latest.
        p = end;
    }
}

// The name is put together from the group's number, texture number and type: group 0 of type 1 and
// texture 3 becomes mat0_tx3_ts_opaq_. A number without an assignment leaves the material without
// a texture. The caller owns the result.
vxMaterial* MakeMaterial(unsigned int index, const Unreal::TempMat& group,
                         const std::unordered_map<uint32_t, const std::string*>& textures) {
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    char name[64];
    std::snprintf(name, sizeof name, "mat%i_tx%i_", static_cast<int>(index), static_cast<int>(group.mTextureIndex));
    std::string materialName(name);
    if (group.mType == Unreal::MF_NORMAL_TS) {
        const int twoSided = 1;
        material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
        materialName += "ts_";
    } else {
        materialName += "os_";
    }
    if (group.mType == Unreal::MF_NORMAL_TRANS_TS) {
        const float opacity = 0.9f;
        material->AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
        materialName += "tran_";
    } else {
        materialName += "opaq_";
    }
    vxColor3D color(1.f, 1.f, 1.f);
    if (group.mType == Unreal::MF_WEAPON_PLACEHOLDER) {
        materialName = "$WeaponTag$";
        color = vxColor3D(0.f, 0.f, 0.f);
    }
    material->AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
    const vxString nameValue(materialName);
    material->AddProperty(&nameValue, VX_MATKEY_NAME);

    const auto texture = textures.find(group.mTextureIndex);
    if (texture != textures.end()) {
        const vxString file(*texture->second);
        material->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
    return material.release();
}

} // namespace

// Shifting a field to the top and back down again spreads its sign bit: the word 0x7FF gives x =
// 0x7FF << 21 >> 21 = -1, y = 0 and z = 0. x and y thus range from -1024 to 1023, z from -512 to
// 511.
void Unreal::DecompressVertex(uint32_t word, int32_t& x, int32_t& y, int32_t& z) {
    // Sign-extend each field through the top bits of a 32-bit word.
    x = static_cast<int32_t>(word << 21) >> 21;
    y = static_cast<int32_t>((word >> 11) << 21) >> 21;
    z = static_cast<int32_t>(word) >> 22;
}

UnrealImporter::UnrealImporter() : mFrameIndex(0), mHandleFlags(true) {}

UnrealImporter::~UnrealImporter() = default;

bool UnrealImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    return SimpleExtensionCheck(file, "3d", "uc");
}

void UnrealImporter::SetupProperties(const Importer* importer) {
    // -1 stands for a frame not set for this importer; then the global setting counts, and frame 0
    // if that is missing too.
    int frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_UNREAL_KEYFRAME, -1);
    if (frame == -1) frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
    // A negative frame wraps to a huge number, such as -2 to 4294967294, which lies beyond the
    // 32767 frames that the count in the file can reach.
    mFrameIndex = static_cast<uint32_t>(frame);
    mHandleFlags = importer->GetPropertyInteger(VX_CONFIG_UNREAL_HANDLE_FLAGS, 1) != 0;
}

const vxImporterDesc* UnrealImporter::GetInfo() const {
    return &kDesc;
}

void UnrealImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    std::string base;
    if (GetExtension(file) == "3d") {
        // The "_d" or "_a" is in the file name; a folder's name may hold '_' too.
        const std::string::size_type slash = file.find_last_of("/\\");
        // The last underscore parts the base from the suffix: maps/my_gun_d.3d gives maps/my_gun.
        // The suffix itself is not looked at, as both siblings are named anew below.
        const std::string::size_type underscore = file.find_last_of('_');
        if (underscore == std::string::npos || (slash != std::string::npos && underscore < slash)) {
            ThrowException("Unexpected naming scheme");
        }
        base = file.substr(0, underscore);
    } else {
        base = file.substr(0, file.find_last_of('.'));
    }
    const std::string dataPath = base + "_d.3d";
    const std::string animPath = base + "_a.3d";
    const std::string scriptPath = base + ".uc";
    LogDebug("data file is ", dataPath);
    LogDebug("aniv file is ", animPath);
    LogDebug("uc file is ", scriptPath);

    // Data file.
    std::shared_ptr<IOStream> dataStream = OpenShared(io, dataPath);
    if (!dataStream) ThrowException("Unable to open _d file");
    ObjectBudget objects(dataStream->FileSize());
    LittleEndianStreamReader data(std::move(dataStream));
    const uint16_t numTris = data.GetU2();
    const uint16_t numVert = data.GetU2();
    data.IncPtr(kDataHeaderSize - 4);
    if (numVert < 3 || !numTris) ThrowException("Invalid number of vertices/triangles");

    std::vector<Unreal::DataTriangle> triangles(numTris);
    // A record takes 16 bytes: 6 for the corners, 1 for the type, 1 skipped, 6 for texture
    // coordinates, 1 for the texture number and 1 skipped. The reads must keep this order.
    for (Unreal::DataTriangle& tri : triangles) {
        for (uint16_t& v : tri.mVertex) {
            v = data.GetU2();
            if (v >= numVert) {
                LogWarn("vertex index out of range");
                // 0 is a valid index, as at least 3 vertices were demanded above, so a damaged
                // triangle costs its shape but not the import.
                v = 0;
            }
        }
        tri.mType = data.GetI1();
        // With the flag set, all triangles get the same type and the groups below differ by
        // texture number alone. Otherwise two of the types are folded into MF_NORMAL_TS, so they
        // share its groups.
        if (mHandleFlags) {
            tri.mType = Unreal::MF_NORMAL_OS;
        } else if (tri.mType == Unreal::MF_NORMAL_MASKED_TS || tri.mType == Unreal::MF_NORMAL_MOD_TS) {
            tri.mType = Unreal::MF_NORMAL_TS;
        }
        data.IncPtr(1);
        for (auto& uv : tri.mTex) {
            uv[0] = data.GetU1();
            uv[1] = data.GetU1();
        }
        tri.mTextureIndex = data.GetU1();
        data.IncPtr(1);
    }

    // Animation file: the chosen frame's packed vertices.
    std::shared_ptr<IOStream> animStream = OpenShared(io, animPath);
    if (!animStream) ThrowException("Unable to open _a file");
    objects.AddInput(animStream->FileSize());
    LittleEndianStreamReader anim(std::move(animStream));
    const int32_t numFrames = anim.GetI2();
    if (mFrameIndex >= static_cast<uint32_t>(numFrames)) {
        ThrowException("The requested frame does not exist");
    }
    const int32_t frameSize = anim.GetI2();
    // A packed vertex takes 4 bytes, so 100 vertices need a frame size of 400. The size is read as
    // a signed 16-bit number, which limits a model to 8191 vertices.
    if (frameSize != static_cast<int32_t>(numVert) * 4) ThrowException("Unexpected aniv file length");
    // The frames up to the requested one.
    CheckCountFits(anim, uint64_t(mFrameIndex) + 1, uint64_t(numVert) * 4u,
                   "UNREAL: The requested frame lies beyond the end of the aniv file");
    // The check above has to come first: it covers the skipped frames and the wanted one. Frame 2
    // of 100 vertices starts 2 * 100 * 4 = 800 bytes on.
    anim.IncPtr(static_cast<size_t>(mFrameIndex) * numVert * 4u);
    std::vector<vxVector3D> vertices(numVert);
    for (vxVector3D& v : vertices) {
        int32_t x, y, z;
        Unreal::DecompressVertex(anim.GetU4(), x, y, z);
        v = vxVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }

    vxNode* root = scene->mRootNode = new vxNode("<UnrealRoot>");
    // The allowance always holds the root.
    objects.TryTake(ObjectBudget::Node);

    // Script: texture files and scale.
    Script script;
    ScopedStream scriptStream = OpenScoped(io, scriptPath);
    if (!scriptStream) {
        // A missing script is no reason to give up: the model then has no textures and no scale.
        DefaultLogger::get()->error("Unable to open .uc file");
    } else {
        objects.AddInput(scriptStream->FileSize());
        std::vector<char> text;
        TextFileToBuffer(scriptStream.get(), text);
        scriptStream.reset();
        ScanScript(text.data(), script, root->mTransformation);
    }

    // Groups of one surface type and texture number, in order of first use, each a mesh and a
    // material. A table over every (type, texture) byte pair finds a triangle's group at once.
    // A triangle of a few bytes can start a group of some kilobytes: past the object budget the
    // triangles of further pairs join the last group made.
    const std::unordered_map<uint32_t, const std::string*> textures = TexturesByNumber(script);
    std::vector<Unreal::TempMat> groups;
    std::vector<std::unique_ptr<vxMaterial>> materials;
    std::vector<uint32_t> groupOf(256 * 256, UINT32_MAX);
    for (Unreal::DataTriangle& tri : triangles) {
        // The type is taken as an unsigned byte, so a negative one still gives an index in range:
        // type -1 and texture 3 use entry 255 * 256 + 3 = 65283. g refers to the entry itself, so
        // what is decided here holds for later triangles of the pair.
        uint32_t& g = groupOf[static_cast<uint8_t>(tri.mType) * 256u + tri.mTextureIndex];
        if (g == UINT32_MAX) {
            g = static_cast<uint32_t>(groups.size());
            Unreal::TempMat group;
            group.mType = tri.mType;
            group.mTextureIndex = tri.mTextureIndex;
            std::unique_ptr<vxMaterial> material;
            if (!objects.Exhausted()) material.reset(MakeMaterial(g, group, textures));
            // The budget is asked about the finished material, so that is made first. The first
            // group is kept even when TryTake refuses it, so that there is one for others to join.
            if (material && (objects.TryTake(*material, {{ObjectBudget::Mesh, 1}}) || groups.empty())) {
                groups.push_back(group);
                materials.push_back(std::move(material));
            } else {
                if (objects.FirstRefusal()) {
                    LogWarn(objects.Message(), "; the triangles of further surface types and textures join the "
                                               "last mesh");
                }
                // g was the number of the group that was not made, so one less is the last group:
                // with 5 groups, 5 becomes 4. The table keeps this, so the pair is not tried
                // again.
                --g;
            }
        }
        ++groups[g].mNumFaces;
        tri.mMaterial = g;
    }

    const unsigned int numGroups = static_cast<unsigned int>(groups.size());
    scene->mNumMeshes = scene->mNumMaterials = numGroups;
    // The parentheses set the pointers to null, so a failed allocation further on leaves no wild
    // pointers in the scene.
    scene->mMeshes = new vxMesh*[numGroups]();
    scene->mMaterials = new vxMaterial*[numGroups]();
    root->mNumMeshes = numGroups;
    root->mMeshes = new unsigned int[numGroups];
    for (unsigned int i = 0; i < numGroups; ++i) {
        vxMesh* mesh = scene->mMeshes[i] = new vxMesh();
        mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
        mesh->mMaterialIndex = i;
        // The arrays are sized from the counts, while mNumFaces and mNumVertices stay at 0: the
        // loop below uses them as the fill position and leaves them at the full number.
        mesh->mFaces = new vxFace[groups[i].mNumFaces];
        mesh->mVertices = new vxVector3D[groups[i].mNumFaces * 3];
        mesh->mTextureCoords[0] = new vxVector3D[groups[i].mNumFaces * 3];
        scene->mMaterials[i] = materials[i].release();
        root->mMeshes[i] = i;
    }
    if (objects.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    for (const Unreal::DataTriangle& tri : triangles) {
        vxMesh* mesh = scene->mMeshes[tri.mMaterial];
        vxFace& face = mesh->mFaces[mesh->mNumFaces++];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int c = 0; c < 3; ++c) {
            // Corners are not shared, since the same vertex may have other texture coordinates in
            // another triangle.
            const unsigned int n = mesh->mNumVertices++;
            face.mIndices[c] = n;
            mesh->mVertices[n] = vertices[tri.mVertex[c]];
            // Bytes 0 to 255 become 0 to 1 and v is flipped: (51, 51) gives (0.2, 0.8).
            mesh->mTextureCoords[0][n] =
                vxVector3D(tri.mTex[c][0] / 255.f, 1.f - tri.mTex[c][1] / 255.f, 0.f);
        }
    }

    LeftHanded::ConvertScene(scene);
}

} // namespace Vorlix
