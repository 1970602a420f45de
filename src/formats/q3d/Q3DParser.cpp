// Quick3D reader frame and the reading of the file's chunks.
#include "formats/q3d/Q3DImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/camera.h>
#include <vorlix/importerdesc.h>
#include <vorlix/light.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include "common/AsciiCase.h"
#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<Q3DImporter>::log_prefix = "Quick3D: ";

namespace {

const vxImporterDesc kDescription = {
    "Quick3D Importer",
    "",
    "",
    "https://www.quick3d.com/",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "q3o q3s",
};

// 8 signature bytes, 2 version characters and three 4-byte counts: 8 + 2 + 12 = 22.
constexpr size_t kHeaderSize = 22;
// Smallest texture record: an empty name, width, height and one texel.
constexpr size_t kMinTextureSize = 1 + 4 + 4 + 3;

[[noreturn]] void EndOfData() {
    throw DeadlyImportError(kEndOfStreamText);
}

// One statement per channel fixes the order of the reads; as arguments of a single call they could
// be evaluated in another order.
vxColor3D ReadColor(LittleEndianStreamReader& reader) {
    vxColor3D c;
    c.r = reader.GetF4();
    c.g = reader.GetF4();
    c.b = reader.GetF4();
    return c;
}

// A NUL-terminated name; the NUL is consumed. Only the first VX_MAXLEN - 1 bytes
// are kept when `out` is given.
void ReadName(LittleEndianStreamReader& reader, vxString* out) {
    // The search is bounded by the readable data, so an unterminated name throws instead of
    // running on. For "wood" and its NUL, length is 4 and the pointer moves 5 bytes.
    const size_t left = reader.GetRemainingSizeToLimit();
    const int8_t* start = reader.GetPtr();
    const void* nul = std::memchr(start, '\0', left);
    if (!nul) EndOfData();
    const size_t length = static_cast<size_t>(static_cast<const int8_t*>(nul) - start);
    if (out) *out = vxString(std::string(reinterpret_cast<const char*>(start), length));
    reader.IncPtr(length + 1);
}

// Only data is folded, so lowerCase must already be lower case. The caller must make sure that 8
// bytes are readable; no terminator is needed.
bool SignatureIs(const int8_t* data, const char* lowerCase) {
    for (size_t i = 0; i < 8; ++i) {
        if (Ascii::ToLower(static_cast<char>(data[i])) != lowerCase[i]) return false;
    }
    return true;
}

} // namespace

Q3DImporter::Q3DImporter() = default;

Q3DImporter::~Q3DImporter() = default;

bool Q3DImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    return CanReadByExtensionOrToken(file, io, checkSignature, {"q3s", "q3o"}, {"quick3do", "quick3ds"});
}

const vxImporterDesc* Q3DImporter::GetInfo() const {
    return &kDescription;
}

// Gathers the chunks into a Model and converts the meshes at the end. The loop accepts chunks in
// any order, and BuildScene needs meshes, materials and the texture count together.
void Q3DImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    LittleEndianStreamReader reader(OpenShared(io, file));

    // Covers the direct access to head[0] to head[9] as well as the three counts read below.
    if (reader.GetRemainingSize() < kHeaderSize) {
        throw DeadlyImportError("File is either empty or corrupt: " + file);
    }
    const int8_t* head = reader.GetPtr();
    if (!SignatureIs(head, "quick3do") && !SignatureIs(head, "quick3ds")) {
        throw DeadlyImportError("Not a Quick3D file. Signature string is: " +
                                std::string(reinterpret_cast<const char*>(head), 8));
    }

    Model model;
    model.versionMajor = static_cast<char>(head[8]);
    model.versionMinor = static_cast<char>(head[9]);
    Q3DImporter::LogInfo("File format version: ", model.versionMajor, model.versionMinor);
    reader.IncPtr(10);
    model.numMeshes = reader.GetU4();
    model.numMaterials = reader.GetU4();
    model.numTextures = reader.GetU4();

    // ReadScene writes its matrix into this node, so it must exist before the first chunk is read.
    scene->mRootNode = new vxNode();

    // A scene chunk ends the loop even if data follows it, so ReadScene runs at most once and
    // cannot overwrite its own camera and light arrays.
    while (reader.GetRemainingSizeToLimit() && !model.hasScene) {
        switch (reader.GetU1()) {
        case 'm':
            ReadMeshes(reader, model);
            break;
        case 'c':
            ReadMaterials(reader, model);
            break;
        case 't':
            ReadTextures(reader, model, scene);
            break;
        case 's':
            ReadScene(reader, model, scene);
            break;
        default:
            throw DeadlyImportError("Quick3D: Unknown chunk");
        }
    }

    BuildScene(model, scene);
}

void Q3DImporter::ReadMeshes(LittleEndianStreamReader& reader, Model& model) {
    for (uint32_t n = 0; n < model.numMeshes; ++n) {
        model.meshes.emplace_back();
        Mesh& mesh = model.meshes.back();

        const uint32_t numVertices = reader.GetU4();
        if (!numVertices) throw DeadlyImportError("Quick3D: Found mesh with zero vertices");
        // A vertex is three floats, 12 bytes. The count is tested against the data left before the
        // vector is sized, so a false count causes no huge allocation.
        CheckCountFits(reader, numVertices, 12);
        mesh.vertices.resize(numVertices);
        for (vxVector3D& v : mesh.vertices) v = reader.GetVector3();

        const uint32_t numFaces = reader.GetU4();
        if (!numFaces) throw DeadlyImportError("Quick3D: Found mesh with zero faces");
        CheckCountFits(reader, numFaces, 2);
        mesh.faces.resize(numFaces);
        // The running total also gives each face its start. Faces of 3 and 4 corners get
        // firstCorner 0 and 3 and leave numCorners at 7, so (7 + 2) * 4 = 36 bytes of indices
        // follow.
        uint64_t numCorners = 0;
        for (Face& face : mesh.faces) {
            const uint16_t corners = reader.GetU2();
            if (!corners) throw DeadlyImportError("Quick3D: Found face with zero indices");
            // The field is signed in the files; a negative count is no count.
            if (corners & 0x8000u) throw DeadlyImportError("Quick3D: Found face with invalid index count");
            face.firstCorner = static_cast<uint32_t>(numCorners);
            face.numCorners = corners;
            numCorners += corners;
        }

        // Vertex indices of every corner and one material index per face.
        CheckCountFits(reader, numCorners + numFaces, 4);
        mesh.vertexIndices.resize(static_cast<size_t>(numCorners));
        mesh.uvIndices.assign(static_cast<size_t>(numCorners), 0u);
        // Indices are stored as read. CopyFace and GroupFacesByMaterial replace those out of range
        // later, as the materials may not have been read yet.
        for (uint32_t& index : mesh.vertexIndices) index = reader.GetU4();
        for (Face& face : mesh.faces) face.materialIndex = reader.GetU4();

        const uint32_t numNormals = reader.GetU4();
        CheckCountFits(reader, numNormals, 12);
        mesh.normals.resize(numNormals);
        for (vxVector3D& v : mesh.normals) v = reader.GetVector3();

        const uint32_t numUVs = reader.GetU4();
        // If the header announces no textures, no UV data is read here even when numUVs is not
        // zero. The test uses the header's count, so it works before any texture chunk.
        if (numUVs && model.numTextures) {
            CheckCountFits(reader, numUVs, 8);
            mesh.uvs.resize(numUVs);
            for (vxVector3D& uv : mesh.uvs) {
                uv.x = reader.GetF4();
                uv.y = reader.GetF4();
                uv.z = 0.f;
            }
            CheckCountFits(reader, numCorners, 4);
            for (size_t k = 0; k < mesh.uvIndices.size(); ++k) {
                const uint32_t index = reader.GetU4();
                mesh.uvIndices[k] = index;
                // The first corner sets the common index and a differing one clears it for good:
                // 4, 4, 4 gives 4, but 4, 7, 4 gives kNoIndex. CopyFace uses this to choose
                // between UV lookup by corner and by vertex.
                if (k == 0) {
                    mesh.commonUVIndex = index;
                } else if (index != mesh.commonUVIndex) {
                    mesh.commonUVIndex = kNoIndex;
                }
            }
        }

        reader.IncPtr(36);
        // The version is kept as characters, hence the quotes. In 3.1, a mesh of 200 faces has 36
        // + 200 bytes skipped at its end.
        if (model.versionMajor == '3' && model.versionMinor > '0') reader.IncPtr(numFaces);
    }
}

void Q3DImporter::ReadMaterials(LittleEndianStreamReader& reader, Model& model) {
    for (uint32_t n = 0; n < model.numMaterials; ++n) {
        // Materials are added one at a time, so a false count in the header allocates nothing
        // ahead; ReadName throws once no NUL is left.
        model.materials.emplace_back();
        Material& material = model.materials.back();
        ReadName(reader, &material.name);
        material.ambient = ReadColor(reader);
        material.diffuse = ReadColor(reader);
        material.specular = ReadColor(reader);
        material.transparency = reader.GetF4();
        material.textureIndex = reader.GetU4();
    }
}

void Q3DImporter::ReadTextures(LittleEndianStreamReader& reader, const Model& model, vxScene* scene) {
    // A repeated chunk replaces the textures of an earlier one.
    for (unsigned int i = 0; i < scene->mNumTextures; ++i) delete scene->mTextures[i];
    delete[] scene->mTextures;
    scene->mTextures = nullptr;
    scene->mNumTextures = 0;
    if (!model.numTextures) return;

    CheckCountFits(reader, model.numTextures, kMinTextureSize);
    // The slots start as null and the count is set at once, so if a later texture throws, each
    // slot can still be deleted, filled or not.
    scene->mTextures = new vxTexture*[model.numTextures]();
    scene->mNumTextures = model.numTextures;
    for (uint32_t n = 0; n < model.numTextures; ++n) {
        vxTexture* texture = scene->mTextures[n] = new vxTexture();
        // The name is passed over because BuildMaterial refers to embedded textures by position,
        // as in "*0".
        ReadName(reader, nullptr);
        const uint32_t width = reader.GetU4();
        const uint32_t height = reader.GetU4();
        if (!width || !height) throw DeadlyImportError("Quick3D: Invalid texture. Width or height is zero");
        // Widened before multiplying: 65536 x 65536 is 2^32, which would become 0 in 32 bits.
        const uint64_t numTexels = static_cast<uint64_t>(width) * height;
        CheckCountFits(reader, numTexels, 3);

        texture->pcData = new vxTexel[static_cast<size_t>(numTexels)];
        texture->mWidth = width;
        texture->mHeight = height;
        const uint8_t* rgb = reinterpret_cast<const uint8_t*>(reader.GetPtr());
        for (size_t i = 0; i < numTexels; ++i, rgb += 3) {
            vxTexel& texel = texture->pcData[i];
            texel.r = rgb[0];
            texel.g = rgb[1];
            texel.b = rgb[2];
            texel.a = 0xff;
        }
        reader.IncPtr(static_cast<size_t>(numTexels) * 3);
    }
}

void Q3DImporter::ReadScene(LittleEndianStreamReader& reader, Model& model, vxScene* scene) {
    model.hasScene = true;

    reader.IncPtr(12);
    float m[16];
    for (float& value : m) value = reader.GetF4();
    scene->mRootNode->mTransformation = vxMatrix4x4(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9],
                                                    m[10], m[11], m[12], m[13], m[14], m[15]);
    reader.IncPtr(16);

    std::unique_ptr<vxCamera> ownedCamera(new vxCamera());
    vxCamera* camera = ownedCamera.get();
    // The unique_ptr holds the camera until the array takes it. From then on the scene has it, so
    // a throw in a later read does not lose it. The light is handed over the same way.
    scene->mCameras = new vxCamera*[1]{ownedCamera.release()};
    scene->mNumCameras = 1;
    // Must equal the name of the child node that BuildNodes creates for the camera; the light's
    // name has its own counterpart there.
    camera->mName.Set("Q3DCamera");
    camera->mPosition = reader.GetVector3();

    reader.IncPtr(12);
    // BuildScene uses this as the diffuse colour of the material it generates when the file has
    // none.
    model.sceneColor = ReadColor(reader);
    reader.IncPtr(29);

    std::unique_ptr<vxLight> ownedLight(new vxLight());
    vxLight* light = ownedLight.get();
    scene->mLights = new vxLight*[1]{ownedLight.release()};
    scene->mNumLights = 1;
    light->mName.Set("Q3DLight");
    light->mType = vxLightSource_POINT;
    // A constant term of 1 with the other two at 0 means no falloff with distance.
    light->mAttenuationConstant = 1.f;
    light->mAttenuationLinear = 0.f;
    light->mAttenuationQuadratic = 0.f;
    light->mColorDiffuse = light->mColorSpecular = ReadColor(reader);

    // Background image: width, height, a name, then its texels and 20 more bytes.
    const uint32_t width = reader.GetU4();
    const uint32_t height = reader.GetU4();
    ReadName(reader, nullptr);
    const uint64_t texels = static_cast<uint64_t>(width) * height;
    CheckCountFits(reader, texels, 3, kEndOfReadLimitText);
    // Nothing of the image is kept, so zero sizes are accepted here, unlike in ReadTextures. A 320
    // x 200 image skips 192000 + 20 bytes.
    reader.IncPtr(static_cast<size_t>(texels) * 3 + 20);
}

} // namespace Vorlix
