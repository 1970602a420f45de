// MDL reader frame: recognition, configuration, the file buffer with its bounds
// checks, dispatch by magic word, the final axis conversion, and Quake 1 / MDL2.
#include "formats/mdl/MDLImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cmath>
#include <cstring>
#include <memory>
#include "common/ScopedStream.h"

namespace Vorlix {

// Recognises MDL files, loads the one to import into a buffer and builds the scene for Quake 1 and
// MDL2. InternReadFile stores the scene and I/O system, loads the file, picks a reader by the
// magic word and then sets the root transformation, so a reader that returns must leave a root
// node. Fields are fetched through the Read functions, which check offsets against mFileSize and
// throw rather than read past the data. The header, validation and material steps of Quake 1 also
// serve the MDL3 to MDL5 reader.
template <> const std::string LogFunctions<MDLImporter>::log_prefix = "MDL: ";

namespace {

const vxImporterDesc kDescription = {
    "Quake Mesh / 3D GameStudio Mesh Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    7,
    0,
    "mdl",
};

// Frees the file buffer when the import ends, normally or by an exception.
struct FileRelease {
    explicit FileRelease(MDLImporter* importer, void (MDLImporter::*release)()) : mImporter(importer), mRelease(release) {}
    ~FileRelease() { (mImporter->*mRelease)(); }
    MDLImporter* mImporter;
    void (MDLImporter::*mRelease)();
};

} // namespace

MDLImporter::MDLImporter()
    : mConfigKeyframe(0), mFileData(nullptr), mGameStudioVersion(0), mIOSystem(nullptr), mScene(nullptr),
      mFileSize(0), mHeader7() {}

MDLImporter::~MDLImporter() = default;

// The extension mdl is not enough: the first four bytes must match a token as well. Other
// non-empty extensions are refused without a look at the file unless checkSignature is set.
bool MDLImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "mdl" || extension.empty() || checkSignature) {
        // The studio words IDST and IDSQ are claimed too, so that InternReadFile_Studio can reject
        // them with an exact message. The entries have no closing NUL, which is why the length 4
        // is passed.
        static const char tokens[8][4] = {{'I', 'D', 'S', 'T'}, {'I', 'D', 'S', 'Q'}, {'M', 'D', 'L', '7'},
                                          {'M', 'D', 'L', '5'}, {'M', 'D', 'L', '4'}, {'M', 'D', 'L', '3'},
                                          {'M', 'D', 'L', '2'}, {'I', 'D', 'P', 'O'}};
        return CheckMagicToken(io, file, tokens, 8, 0, 4);
    }
    return false;
}

void MDLImporter::SetupProperties(const Importer* importer) {
    // -1 stands for an unset MDL keyframe and falls back to the global one, then to 0.
    // InternReadFile_Quake1 and InternReadFile_3DGS_MDL345 read the first frame whatever the
    // result.
    int frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MDL_KEYFRAME, -1);
    if (frame == -1) frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
    mConfigKeyframe = static_cast<uint32_t>(frame);
    mPalettePath = importer->GetPropertyString(VX_CONFIG_IMPORT_MDL_COLORMAP, "colormap.lmp");
}

const vxImporterDesc* MDLImporter::GetInfo() const {
    return &kDescription;
}

// ---------------------------------------------------------------------------
// File buffer

void MDLImporter::SizeCheck(uint64_t end) const {
    // The null test makes a read without a loaded file throw too. The end offset is exclusive: in
    // a 100-byte file ReadU32(96) passes with end 100, while ReadU32(97) throws.
    if (!mFileData) {
        throw DeadlyImportError("Invalid MDL file. The file is too small or contains invalid data.");
    }
    if (end > mFileSize) {
        const std::string where =
            (Formatter::format(" [read up to byte ") << end << " of a " << mFileSize << "-byte file]").str();
        throw DeadlyImportError("Invalid MDL file. The file is too small or contains invalid data." + where);
    }
}

uint8_t MDLImporter::ReadU8(uint64_t offset) const {
    SizeCheck(offset + 1);
    return mFileData[offset];
}

uint16_t MDLImporter::ReadU16(uint64_t offset) const {
    SizeCheck(offset + 2);
    const uint8_t* p = mFileData + offset;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t MDLImporter::ReadU32(uint64_t offset) const {
    SizeCheck(offset + 4);
    // The value is put together byte by byte, so host byte order and alignment do not matter: 78
    // 56 34 12 reads as 0x12345678.
    const uint8_t* p = mFileData + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

float MDLImporter::ReadF32(uint64_t offset) const {
    const uint32_t bits = ReadU32(offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

vxVector3D MDLImporter::ReadVector(uint64_t offset) const {
    SizeCheck(offset + 12);
    return vxVector3D(ReadF32(offset), ReadF32(offset + 4), ReadF32(offset + 8));
}

void MDLImporter::LoadFile(IOStream* stream) {
    const size_t size = stream->FileSize();
    // The limit leaves room for the extra zero byte: size + 1 is at most 0xffffffff, and the size
    // fits the 32-bit cast below.
    if (size > 0xfffffffeu) throw DeadlyImportError("The file is too large to be read.");
    // One zero byte after the data, so a name at the very end still ends in a NUL.
    mBuffer.assign(size + 1, 0);
    const size_t read = size ? stream->Read(mBuffer.data(), 1, size) : 0;
    // After a short read just the bytes received count, so SizeCheck treats the zero-filled rest
    // as out of bounds.
    mFileSize = static_cast<uint32_t>(read < size ? read : size);
    mFileData = mBuffer.data();
}

void MDLImporter::ReleaseFile() {
    mFileData = nullptr;
    mFileSize = 0;
    std::vector<uint8_t>().swap(mBuffer);
}

// ---------------------------------------------------------------------------
// Dispatch

void MDLImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mScene = scene;
    mIOSystem = io;

    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open MDL file " + file + ".");
    if (stream->FileSize() < MDL::kHeaderSize) throw DeadlyImportError("MDL File is too small.");

    // Constructed before LoadFile, so a throw from there on, in loading or in a reader, still
    // resets mFileData and mFileSize.
    FileRelease release(this, &MDLImporter::ReleaseFile);
    LoadFile(stream.get());
    // Checked again because the read can deliver fewer bytes than FileSize promised; the magic
    // word and ReadHeader_Quake1 lie within this minimum.
    if (mFileSize < MDL::kHeaderSize) throw DeadlyImportError("MDL File is too small.");

    const uint32_t magic = ReadU32(0);
    if (MDL::IsMagic(magic, MDL::kMagicQuake1)) {
        LogDebug("MDL subtype: Quake 1, magic word is IDPO");
        mGameStudioVersion = 0;
        InternReadFile_Quake1();
    } else if (MDL::IsMagic(magic, MDL::kMagicGS2)) {
        LogDebug("MDL subtype: 3D GameStudio A2, magic word is MDL2");
        // MDL2 shares the Quake 1 reader; the non-zero version makes ValidateHeader_Quake1 skip
        // the limits of the Quake 1 engine.
        mGameStudioVersion = 2;
        InternReadFile_Quake1();
    } else if (MDL::IsMagic(magic, MDL::kMagicGS3)) {
        LogDebug("MDL subtype: 3D GameStudio A4, magic word is MDL3");
        mGameStudioVersion = 3;
        InternReadFile_3DGS_MDL345();
    } else if (MDL::IsMagic(magic, MDL::kMagicGS4)) {
        LogDebug("MDL subtype: 3D GameStudio A4, magic word is MDL4");
        mGameStudioVersion = 4;
        InternReadFile_3DGS_MDL345();
    } else if (MDL::IsMagic(magic, MDL::kMagicGS5)) {
        LogDebug("MDL subtype: 3D GameStudio A5, magic word is MDL5");
        mGameStudioVersion = 5;
        InternReadFile_3DGS_MDL345();
    } else if (MDL::IsMagic(magic, MDL::kMagicGS7)) {
        LogDebug("MDL subtype: 3D GameStudio A7, magic word is MDL7");
        mGameStudioVersion = 7;
        InternReadFile_3DGS_MDL7();
    } else if (MDL::IsMagic(magic, MDL::kMagicStudio) || MDL::IsMagic(magic, MDL::kMagicStudioSequences)) {
        LogDebug("MDL subtype: Half-Life or Source engine studio model, magic word is IDST/IDSQ");
        mGameStudioVersion = 0;
        InternReadFile_Studio(magic);
    } else {
        throw DeadlyImportError("Unknown MDL subformat " + file + ". Magic word (" +
                                std::string(reinterpret_cast<const char*>(mFileData), 4) + ") is not known");
    }

    // z up in the file, y up in the scene: (x, y, z) goes to (x, z, -y).
    if (!mScene->mRootNode) throw DeadlyImportError("Invalid MDL file. The file holds no scene.");
    // Replaces whatever transformation the reader gave the root and does not touch the vertices. A
    // point (1, 2, 3) ends up at (1, 3, -2). The matrix is a pure rotation, so triangle winding is
    // kept.
    mScene->mRootNode->mTransformation =
        vxMatrix4x4(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
}

// Ends in a throw on every path. Sequence files are rejected first, whatever their version; for
// IDST, version 10 and versions from 44 up have their own messages, and one such as 37 gets the
// general one.
void MDLImporter::InternReadFile_Studio(uint32_t magic) {
    const int32_t version = ReadI32(4);
    if (MDL::IsMagic(magic, MDL::kMagicStudioSequences)) {
        throw DeadlyImportError("Half-Life MDL sequence files (IDSQ, version " + std::to_string(version) +
                                ") are not implemented");
    }
    if (version == MDL::kStudioVersionHalfLife) {
        throw DeadlyImportError("Half-Life 1 MDLs (IDST, version 10) are not implemented");
    }
    if (version >= MDL::kStudioVersionFirstSource) {
        throw DeadlyImportError("Half-Life 2 (Source engine) MDLs (IDST, version " + std::to_string(version) +
                                ") are not implemented");
    }
    throw DeadlyImportError("Studio MDLs (IDST) of version " + std::to_string(version) + " are not implemented");
}

// ---------------------------------------------------------------------------
// Quake 1 and MDL2

MDL::Header MDLImporter::ReadHeader_Quake1() const {
    // Fields are fetched by fixed offset, so the struct's layout in memory need not match the
    // file. Bytes 32 to 47 are skipped, and numTexCoords has a meaning just for MDL3 to MDL5.
    MDL::Header h;
    h.ident = ReadU32(0);
    h.version = ReadI32(4);
    h.scale = ReadVector(8);
    h.translate = ReadVector(20);
    h.numSkins = ReadI32(48);
    h.skinWidth = ReadI32(52);
    h.skinHeight = ReadI32(56);
    h.numVertices = ReadI32(60);
    h.numTriangles = ReadI32(64);
    h.numFrames = ReadI32(68);
    h.numTexCoords = ReadI32(72);
    return h;
}

// Zero counts stop the import here. The readers depend on that when they clamp a bad index to
// numVertices - 1, which would wrap around for zero. Negative counts pass and fail the readers'
// size checks later.
void MDLImporter::ValidateHeader_Quake1(const MDL::Header& header) {
    if (!header.numFrames) throw DeadlyImportError("[Quake 1 MDL] There are no frames in the file");
    if (!header.numVertices) throw DeadlyImportError("[Quake 1 MDL] There are no vertices in the file");
    if (!header.numTriangles) throw DeadlyImportError("[Quake 1 MDL] There are no triangles in the file");
    // The version is 0 for Quake 1, so the 3D GameStudio formats leave here; the checks that
    // follow warn and do not reject.
    if (mGameStudioVersion) return;

    if (header.numVertices > MDL::kMaxVertices) {
        LogWarn("Quake 1 MDL model has more than VX_MDL_MAX_VERTS vertices");
    }
    if (header.numTriangles > MDL::kMaxTriangles) {
        LogWarn("Quake 1 MDL model has more than VX_MDL_MAX_TRIANGLES triangles");
    }
    if (header.numFrames > MDL::kMaxFrames) {
        LogWarn("Quake 1 MDL model has more than VX_MDL_MAX_FRAMES frames");
    }
    if (header.version != MDL::kVersion) {
        LogWarn("Quake 1 MDL model has an unknown version: VX_MDL_VERSION (=6) is the expected file format version");
    }
    if (header.numSkins && (!header.skinWidth || !header.skinHeight)) LogWarn("Skin width or height are 0");
}

void MDLImporter::InternReadFile_Quake1() {
    const MDL::Header header = ReadHeader_Quake1();
    ValidateHeader_Quake1(header);

    // Counts as unsigned values: a negative count is a huge one and fails the bounds checks.
    const uint32_t numSkins = static_cast<uint32_t>(header.numSkins);
    const uint64_t numVertices = static_cast<uint32_t>(header.numVertices);
    const uint64_t numTriangles = static_cast<uint32_t>(header.numTriangles);
    const uint64_t skinBytes =
        static_cast<uint64_t>(static_cast<uint32_t>(header.skinWidth)) * static_cast<uint32_t>(header.skinHeight);

    // Skins: only the first becomes a texture; the others are stepped over.
    uint64_t cursor = MDL::kHeaderSize;
    for (uint32_t i = 0; i < numSkins; ++i) {
        const uint32_t type = ReadU32(cursor);
        if (type == 1) {
            const uint64_t count = ReadU32(cursor + 4);
            if (!count) {
                cursor += 8;
            } else {
                const uint64_t image = cursor + 8 + 4 * count;
                if (i == 0) CreateTextureARGB8_3DGS_MDL3(image, header);
                cursor = image + skinBytes;
            }
        } else {
            // The returned size does not include the 4-byte type word. Skins after the first are
            // still measured, because the next record starts where this one ends.
            cursor += 4 + CreateTexture_3DGS_MDL4(cursor + 4, type, i == 0, header);
        }
        SizeCheck(cursor);
    }

    // Texture coordinates, triangles, then the first frame.
    const uint64_t texCoords = cursor;
    // There is one coordinate per vertex, hence numVertices here and the same index into both
    // lists in the corner loop.
    const uint64_t triangles = texCoords + numVertices * MDL::kTexCoordSize;
    const uint64_t frame = triangles + numTriangles * MDL::kTriangleSize;
    // Has to precede the allocations: each triangle takes 16 bytes of file, which bounds
    // numTriangles and keeps numTriangles * 3 within an unsigned int.
    SizeCheck(frame);

    uint64_t vertices;
    if (ReadI32(frame) == 0) {
        vertices = frame + MDL::kSimpleFrameHead;
    } else {
        // A frame group: the first single frame follows the group head and its times.
        const uint64_t count = ReadU32(frame + 4);
        if (!count) throw DeadlyImportError("[Quake 1 MDL] The first frame group holds no frames");
        // With two frames in the group, the vertices start 16 + 8 + 24 = 48 bytes after the start
        // of the frame.
        vertices = frame + MDL::kGroupFrameHead + 4 * count + MDL::kSingleFrameHead;
    }
    SizeCheck(vertices + numVertices * MDL::kVertexSize);

    SetupMaterialProperties_3DGS_MDL5_Quake1(header);

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumFaces = static_cast<unsigned int>(numTriangles);
    mesh->mNumVertices = static_cast<unsigned int>(numTriangles * 3);
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;

    // A zero skin size would divide by zero; such coordinates keep texel units.
    const float skinWidth = header.skinWidth ? static_cast<float>(header.skinWidth) : 1.f;
    const float skinHeight = header.skinHeight ? static_cast<float>(header.skinHeight) : 1.f;

    unsigned int out = 0;
    for (uint64_t t = 0; t < numTriangles; ++t) {
        const uint64_t triangle = triangles + t * MDL::kTriangleSize;
        const int32_t facesFront = ReadI32(triangle);
        vxFace& face = mesh->mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int j = 0; j < 3; ++j, ++out) {
            uint32_t index = ReadU32(triangle + 4 + 4 * j);
            // The clamped index serves both the vertex and its texture coordinate, so a bad index
            // spoils one corner and the import goes on.
            if (index >= numVertices) {
                LogWarn("Index overflow in Q1-MDL vertex list.");
                index = static_cast<uint32_t>(numVertices - 1);
            }
            const uint64_t vertex = vertices + static_cast<uint64_t>(index) * MDL::kVertexSize;
            vxVector3D& position = mesh->mVertices[out];
            position.x = header.scale.x * ReadU8(vertex) + header.translate.x;
            position.y = header.scale.y * ReadU8(vertex + 1) + header.translate.y;
            position.z = header.scale.z * ReadU8(vertex + 2) + header.translate.z;
            MD2::LookupNormalIndex(ReadU8(vertex + 3), mesh->mNormals[out]);

            const uint64_t coord = texCoords + static_cast<uint64_t>(index) * MDL::kTexCoordSize;
            float s = static_cast<float>(ReadI32(coord + 4));
            const float tc = static_cast<float>(ReadI32(coord + 8));
            // A back-facing triangle takes its seam vertices from the other half of the skin. With
            // a width of 200, s = 30 becomes 130 and u = 130.5 / 200 = 0.6525.
            if (!facesFront && ReadI32(coord)) s += 0.5f * static_cast<float>(header.skinWidth);
            // Adding 0.5 aims at the texel centre, and v is flipped: row 24 of 100 gives 1 - 24.5
            // / 100 = 0.755.
            mesh->mTextureCoords[0][out] = vxVector3D((s + 0.5f) / skinWidth, 1.f - (tc + 0.5f) / skinHeight, 0.f);
        }
        // The file's corner order reversed.
        face.mIndices[0] = out - 1;
        face.mIndices[1] = out - 2;
        face.mIndices[2] = out - 3;
    }

    vxNode* root = new vxNode();
    mScene->mRootNode = root;
    root->mNumMeshes = 1;
    root->mMeshes = new unsigned int[1]{0};
    mScene->mMeshes = new vxMesh*[1];
    mScene->mMeshes[0] = mesh.release();
    mScene->mNumMeshes = 1;
}

// Call this after the skins have been read, because the result depends on mScene->mTextures.
// Without a skin or texture the material gets no texture path.
void MDLImporter::SetupMaterialProperties_3DGS_MDL5_Quake1(const MDL::Header& header) {
    mScene->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    vxMaterial* material = mScene->mMaterials[0];
    mScene->mNumMaterials = 1;

    const int shading = vxShadingMode_Gouraud;
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);

    vxColor4D color(0.f, 0.f, 0.f, 0.f);
    if (header.numSkins && mScene->mNumTextures) {
        color = ReplaceTextureWithColor(mScene->mTextures[0]);
        // A NaN red component means the texture has no single colour: it is kept, the material
        // turns white so as not to tint it, and *0 refers to embedded texture 0.
        if (std::isnan(color.r)) {
            color = vxColor4D(1.f, 1.f, 1.f, 1.f);
            const vxString path("*0");
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        } else {
            // The texture has one colour: the material takes it instead.
            for (unsigned int i = 0; i < mScene->mNumTextures; ++i) delete mScene->mTextures[i];
            delete[] mScene->mTextures;
            // Pointer and count are both reset, so the scene keeps no dangling entry and
            // CalculateUVCoordinates_MDL5 can rely on mNumTextures.
            mScene->mTextures = nullptr;
            mScene->mNumTextures = 0;
        }
    }
    material->AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&color, 1, VX_MATKEY_COLOR_SPECULAR);
    // Ambient is a twentieth of the diffuse colour with alpha fixed at 1: white gives (0.05, 0.05,
    // 0.05, 1).
    const vxColor4D ambient(0.05f * color.r, 0.05f * color.g, 0.05f * color.b, 1.f);
    material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
}

} // namespace Vorlix
