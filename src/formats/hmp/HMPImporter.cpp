// HMP terrain reader: the header, the first skin as the material, the height
// grid and one quad per grid cell.
#include "formats/hmp/HMPImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cmath>
#include <memory>
#include <vector>
#include "common/ScopedStream.h"

namespace Vorlix {

template <> const std::string LogFunctions<HMPImporter>::log_prefix = "HMP: ";

namespace {

const vxImporterDesc kDescription = {
    "3D GameStudio Heightmap (HMP) Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "hmp",
};

constexpr uint32_t kMagicHMP4 = MDL::MakeMagic('H', 'M', 'P', '4');
constexpr uint32_t kMagicHMP5 = MDL::MakeMagic('H', 'M', 'P', '5');
constexpr uint32_t kMagicHMP7 = MDL::MakeMagic('H', 'M', 'P', '7');

// With no skins the grid starts at 84 + 36 = 120, right behind the header.
constexpr uint32_t kHeaderSize = 120;
constexpr uint32_t kSkinsStart = 84;
constexpr uint32_t kSkipAfterSkins = 36;
// A grid entry holds a 16-bit height in its first two bytes and the normal in the other two.
constexpr uint32_t kGridEntrySize = 4;

} // namespace

HMPImporter::HMPImporter() = default;

HMPImporter::~HMPImporter() = default;

// The extension "hmp" is enough by itself, even with checkSignature set, and the file is not
// opened for it. Otherwise the magic word is looked up if there is no extension or the caller asks
// for the check.
bool HMPImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "hmp") return true;
    if (extension.empty() || checkSignature) {
        static const char tokens[3][4] = {{'H', 'M', 'P', '4'}, {'H', 'M', 'P', '5'}, {'H', 'M', 'P', '7'}};
        return CheckMagicToken(io, file, tokens, 3, 0, 4);
    }
    return false;
}

const vxImporterDesc* HMPImporter::GetInfo() const {
    return &kDescription;
}

void HMPImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mScene = scene;
    mIOSystem = io;

    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open HMP file " + file + ".");
    if (stream->FileSize() < 50) throw DeadlyImportError("HMP File is too small.");

    // Declared before LoadFile so that ReleaseFile runs on every way out, including the exceptions
    // thrown while loading or parsing. Being the later local, it is destroyed before the stream.
    struct Release {
        HMPImporter* importer;
        ~Release() { importer->ReleaseFile(); }
    } release{this};
    LoadFile(stream.get());
    // The size is tested again on what was loaded, since the reads below go by mFileSize and not
    // by the size the stream reported.
    if (mFileSize < 50) throw DeadlyImportError("HMP File is too small.");

    const uint32_t magic = ReadU32(0);
    if (MDL::IsMagic(magic, kMagicHMP4)) {
        LogDebug("HMP subtype: 3D GameStudio A4, magic word is HMP4");
        InternReadFile_HMP4();
    } else if (MDL::IsMagic(magic, kMagicHMP5)) {
        LogDebug("HMP subtype: 3D GameStudio A5, magic word is HMP5");
        InternReadFile_HMP5();
    } else if (MDL::IsMagic(magic, kMagicHMP7)) {
        LogDebug("HMP subtype: 3D GameStudio A7, magic word is HMP7");
        InternReadFile_HMP7();
    } else {
        throw DeadlyImportError("Unknown HMP subformat " + file + ". Magic word (" +
                                std::string(reinterpret_cast<const char*>(mFileData), 4) + ") is not known");
    }
    // Reached only when a subformat reader has returned without throwing.
    mScene->mFlags |= VX_SCENE_FLAGS_TERRAIN;
}

// Fills the header members that ReadTerrain and its helpers work from, so it has to run before
// them. After it returns, the grid has at least two rows and two columns, which later divisions
// and subtractions by one rely on.
void HMPImporter::ValidateHeader_HMP457() {
    if (mFileSize < kHeaderSize) {
        throw DeadlyImportError("HMP file is too small (header size is 120 bytes, this file is smaller)");
    }
    mSpacingX = ReadF32(36);
    mSpacingY = ReadF32(40);
    mVerticesPerRow = ReadF32(44);
    mNumSkins = ReadI32(48);
    mNumVertices = ReadI32(60);
    mNumFrames = ReadI32(68);

    if (mSpacingX == 0.f || mSpacingY == 0.f) {
        throw DeadlyImportError("Size of triangles in either  x or y direction is zero");
    }
    // Written so that NaN fails too; a grid needs two rows and two columns for one quad.
    const float rows = static_cast<float>(mNumVertices) / mVerticesPerRow;
    // The range tests stand before the casts because converting a float that does not fit into
    // uint32_t is undefined. The row length stays below 2^31, and with at least one vertex per row
    // the row count cannot exceed 2^31 either. A partial row is dropped: 10 vertices at 4 per row
    // give 2.5, hence 2 rows.
    if (!(mVerticesPerRow >= 1.f) || !(rows >= 1.f) || !(mVerticesPerRow < 2.f * 0x40000000) ||
        static_cast<uint32_t>(mVerticesPerRow) < 2 || static_cast<uint32_t>(rows) < 2) {
        throw DeadlyImportError("Number of triangles in either x or y direction is zero");
    }
    if (!mNumFrames) throw DeadlyImportError("There are no frames. At least one should be there");
}

void HMPImporter::InternReadFile_HMP4() {
    throw DeadlyImportError("HMP4 is currently not supported");
}

void HMPImporter::InternReadFile_HMP5() {
    ReadTerrain(false);
}

void HMPImporter::InternReadFile_HMP7() {
    ReadTerrain(true);
}

// The steps depend on each other: the mesh must exist before CreateMaterial, which writes to it,
// and the end of the skins tells where the grid begins. HMP5 and HMP7 differ here only in how a
// normal is stored.
void HMPImporter::ReadTerrain(bool hmp7) {
    ValidateHeader_HMP457();
    const uint32_t columns = static_cast<uint32_t>(mVerticesPerRow);
    const uint32_t rows = static_cast<uint32_t>(static_cast<float>(mNumVertices) / mVerticesPerRow);

    mScene->mMeshes = new vxMesh*[1]{new vxMesh()};
    mScene->mNumMeshes = 1;
    vxMesh* mesh = mScene->mMeshes[0];

    const uint64_t grid = CreateMaterial(kSkinsStart) + kSkipAfterSkins;
    const uint64_t count = static_cast<uint64_t>(columns) * rows;
    // One check covers the whole grid before memory is taken for it, so the vertex count is
    // bounded by the file at four bytes each. The product is formed in 64 bits so that it cannot
    // wrap.
    SizeCheck(grid + count * kGridEntrySize);

    // The grid vertices; CreateOutputFaceList gives every quad its own four.
    mesh->mNumVertices = static_cast<unsigned int>(count);
    mesh->mVertices = new vxVector3D[count];
    mesh->mNormals = new vxVector3D[count];
    const float heightScale = mSpacingX * 8.f;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint64_t i = static_cast<uint64_t>(r) * columns + c;
            const uint64_t entry = grid + i * kGridEntrySize;
            // The raw height 0..65535 is mapped to -0.5..0.5 and then scaled. With an x spacing of
            // 2 the scale is 16, so heights run from -8 to 8.
            mesh->mVertices[i] = vxVector3D(static_cast<float>(c) * mSpacingX, static_cast<float>(r) * mSpacingY,
                                            (ReadU16(entry) / 65535.f - 0.5f) * heightScale);
            if (hmp7) {
                // Two signed bytes give x and y, with z fixed at 1, so the length is at least 1
                // and the division is sound. Bytes 64 and 0 give (0.5, 0, 1), which normalises to
                // about (0.447, 0, 0.894).
                vxVector3D n(ReadI8(entry + 2) / 128.f, ReadI8(entry + 3) / 128.f, 1.f);
                const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                mesh->mNormals[i] = vxVector3D(n.x / length, n.y / length, n.z / length);
            } else {
                // Here the normal is a one-byte index, and the fourth byte of the entry is not
                // read.
                MD2::LookupNormalIndex(ReadU8(entry + 2), mesh->mNormals[i]);
            }
        }
    }

    // Has to come before CreateOutputFaceList, which copies the coordinates to the quad corners
    // and replaces the grid arrays.
    if (mNumSkins) GenerateTextureCoords(columns, rows);
    CreateOutputFaceList(columns, rows);

    vxNode* root = new vxNode(std::string("terrain_root"));
    mScene->mRootNode = root;
    root->mNumMeshes = 1;
    root->mMeshes = new unsigned int[1]{0};
}

// Returns the offset just behind the skins, or `data` unchanged when there are none and a default
// material is used instead.
uint64_t HMPImporter::CreateMaterial(uint64_t data) {
    if (mNumSkins) {
        vxMesh* mesh = mScene->mMeshes[0];
        mesh->mNumUVComponents[0] = 2;
        return ReadFirstSkin(static_cast<uint32_t>(mNumSkins), data);
    }
    mScene->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    vxMaterial* material = mScene->mMaterials[0];
    mScene->mNumMaterials = 1;
    SetDefaultMaterial(material);
    return data;
}

uint64_t HMPImporter::ReadFirstSkin(uint32_t skinCount, uint64_t data) {
    SizeCheck(data + 12);
    uint32_t type = ReadU32(data);
    uint32_t width = ReadU32(data + 4);
    uint32_t height = ReadU32(data + 8);
    uint64_t lump = data + 12;
    // A first type of 0 means that another type, width and height follow directly, and the skin
    // data moves back by 12 bytes. If the second type is 0 as well, the file is refused.
    if (!type) {
        type = ReadU32(data + 12);
        width = ReadU32(data + 16);
        height = ReadU32(data + 20);
        lump = data + 24;
    }
    if (!type) throw DeadlyImportError("Unable to read HMP7 skin chunk");

    // The scene owns the material from the start, so it is freed if a skin is broken.
    mScene->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    vxMaterial* material = mScene->mMaterials[0];
    mScene->mNumMaterials = 1;
    uint64_t cursor = ParseSkinLump_3DGS_MDL7(lump, material, type, width, height);

    // The other skins add no material. They are walked because the grid lies behind the last one,
    // and each skin's size is known only from its own header.
    for (uint32_t i = 1; i < skinCount; ++i) {
        SizeCheck(cursor + 12);
        const uint32_t t = ReadU32(cursor);
        const uint32_t w = ReadU32(cursor + 4);
        const uint32_t h = ReadU32(cursor + 8);
        cursor = SkipSkinLump_3DGS_MDL7(cursor + 12, t, w, h);
        SizeCheck(cursor);
    }
    return cursor;
}

void HMPImporter::GenerateTextureCoords(uint32_t columns, uint32_t rows) {
    vxMesh* mesh = mScene->mMeshes[0];
    mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    const float fc = static_cast<float>(columns);
    const float fr = static_cast<float>(rows);
    // This equals 1 / (columns - 1), so the last column lands on 1. For 5 columns it is 0.2 / 4 +
    // 0.2 = 0.25, and 4 * 0.25 = 1. A single column would divide by zero, which the header check
    // rules out.
    const float ustep = (1.f / fc) / (fc - 1.f) + 1.f / fc;
    const float vstep = (1.f / fr) / (fr - 1.f) + 1.f / fr;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            mesh->mTextureCoords[0][static_cast<uint64_t>(r) * columns + c] =
                vxVector3D(static_cast<float>(c) * ustep, static_cast<float>(r) * vstep, 0.f);
        }
    }
}

// Turns the shared grid vertices into separate ones for each quad. A grid of 3 by 3 vertices has 4
// quads and ends up with 16 vertices. Both arguments must be at least 1, or the unsigned
// subtraction wraps.
void HMPImporter::CreateOutputFaceList(uint32_t columns, uint32_t rows) {
    vxMesh* mesh = mScene->mMeshes[0];
    const uint64_t faces = static_cast<uint64_t>(columns - 1) * (rows - 1);
    const uint64_t vertices = faces * 4;

    // The new arrays stay in local owners until all of them are filled, so a failed allocation
    // frees them and leaves the mesh with its grid arrays.
    std::unique_ptr<vxVector3D[]> positions(new vxVector3D[vertices]);
    std::unique_ptr<vxVector3D[]> normals(new vxVector3D[vertices]);
    std::unique_ptr<vxVector3D[]> uvs(mesh->mTextureCoords[0] ? new vxVector3D[vertices] : nullptr);
    std::unique_ptr<vxFace[]> list(new vxFace[faces]);

    uint64_t out = 0;
    uint64_t k = 0;
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t c = 0; c + 1 < columns; ++c, ++k) {
            // The corners go round the cell: this vertex, the one in the next row, its right
            // neighbour, then back up. With 3 columns the first cell takes grid vertices 0, 3, 4
            // and 1.
            const uint64_t corners[4] = {static_cast<uint64_t>(r) * columns + c,
                                         static_cast<uint64_t>(r + 1) * columns + c,
                                         static_cast<uint64_t>(r + 1) * columns + c + 1,
                                         static_cast<uint64_t>(r) * columns + c + 1};
            vxFace& face = list[k];
            face.mNumIndices = 4;
            face.mIndices = new unsigned int[4];
            for (unsigned int i = 0; i < 4; ++i, ++out) {
                // Indices simply count up, so quad k uses vertices 4k to 4k + 3.
                face.mIndices[i] = static_cast<unsigned int>(out);
                positions[out] = mesh->mVertices[corners[i]];
                normals[out] = mesh->mNormals[corners[i]];
                if (uvs) uvs[out] = mesh->mTextureCoords[0][corners[i]];
            }
        }
    }

    // The grid arrays may go only now, as the loop above read from them. Without skins the texture
    // coordinates are null, which delete[] accepts, and they stay null afterwards.
    delete[] mesh->mVertices;
    delete[] mesh->mNormals;
    delete[] mesh->mTextureCoords[0];
    mesh->mVertices = positions.release();
    mesh->mNormals = normals.release();
    mesh->mTextureCoords[0] = uvs.release();
    // Replaces the grid's count, which no longer fits the new arrays.
    mesh->mNumVertices = static_cast<unsigned int>(vertices);
    mesh->mFaces = list.release();
    mesh->mNumFaces = static_cast<unsigned int>(faces);
}

} // namespace Vorlix
