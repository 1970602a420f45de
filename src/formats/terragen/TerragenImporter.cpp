// Terragen reader frame and the chunk loop of a terrain file.
#include "formats/terragen/TerragenImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/CountCheck.h"
#include "common/ScopedStream.h"
#include "common/StreamReader.h"

#include <cstring>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<TerragenImporter>::log_prefix = "TER: ";

namespace {

const vxImporterDesc kDescription = {
    "Terragen Heightmap Importer",
    "",
    "",
    "https://planetside.co.uk/",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "ter",
};

// Compares exactly four bytes without looking for a NUL, so the caller must have that many left.
bool TagIs(const int8_t* tag, const char* name) {
    return std::memcmp(tag, name, 4) == 0;
}

// Chunks start at multiples of four bytes from the start of the file.
void AlignToFour(LittleEndianStreamReader& reader) {
    // At position 22 the remainder is 2, so two bytes are skipped to reach 24; an aligned position
    // stays put.
    const unsigned int pos = reader.GetCurrentPos();
    if (pos & 3u) reader.IncPtr(4u - (pos & 3u));
}

} // namespace

TerragenImporter::TerragenImporter() : mMakeUVs(false) {}

TerragenImporter::~TerragenImporter() = default;

bool TerragenImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    return CanReadByExtensionOrToken(file, io, checkSignature, {"ter"}, {"terragen"});
}

const vxImporterDesc* TerragenImporter::GetInfo() const {
    return &kDescription;
}

void TerragenImporter::SetupProperties(const Importer* importer) {
    // Off unless the property is set; the value is used when an ALTW grid is turned into a mesh.
    mMakeUVs = importer->GetPropertyInteger(VX_CONFIG_IMPORT_TER_MAKE_UVS, 0) != 0;
}

void TerragenImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    std::shared_ptr<IOStream> stream = OpenShared(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open TERRAGEN TERRAIN file " + file + ".");
    }
    LittleEndianStreamReader reader(std::move(stream));

    // The two signature comparisons below read 16 raw bytes through the pointer, so the length has
    // to be known first.
    if (reader.GetRemainingSize() < 16) {
        throw DeadlyImportError("TER: file is too small");
    }
    const int8_t* head = reader.GetPtr();
    if (std::memcmp(head, "TERRAGEN", 8) != 0) {
        throw DeadlyImportError("TER: Magic string 'TERRAGEN' not found");
    }
    if (std::memcmp(head + 8, "TERRAIN ", 8) != 0) {
        throw DeadlyImportError("TER: Magic string 'TERRAIN' not found");
    }
    reader.IncPtr(16);

    vxNode* root = new vxNode("<TERRAGEN.TERRAIN>");
    scene->mRootNode = root;
    // Default scale for files without a SCAL chunk.
    root->mTransformation.a1 = root->mTransformation.b2 = root->mTransformation.c3 = 30.f;

    // Grid size carried from one chunk to the next. It has to be known before ALTW; a grid that
    // arrives while either is still 0 is refused.
    uint32_t x = 0;
    uint32_t y = 0;
    while (reader.GetRemainingSizeToLimit() >= 4) {
        // Taken before the advance, so it still points at the tag while the reader already stands
        // on the chunk's data.
        const int8_t* tag = reader.GetPtr();
        reader.IncPtr(4);

        if (TagIs(tag, "EOF ")) break;

        if (TagIs(tag, "XPTS")) {
            x = reader.GetU2();
        } else if (TagIs(tag, "YPTS")) {
            y = reader.GetU2();
        } else if (TagIs(tag, "SIZE")) {
            // SIZE holds one less than the points per side: 256 means a 257 x 257 grid. It sets
            // both sides, so an XPTS or YPTS overrides it only when it comes later.
            x = y = static_cast<uint32_t>(reader.GetU2()) + 1u;
        } else if (TagIs(tag, "SCAL")) {
            // Replaces the default scale; the three floats must be read in x, y, z order.
            root->mTransformation.a1 = reader.GetF4();
            root->mTransformation.b2 = reader.GetF4();
            root->mTransformation.c3 = reader.GetF4();
        } else if (TagIs(tag, "CRAD")) {
            // The value is not used, but its four bytes must be consumed to reach the next tag.
            reader.GetF4();
        } else if (TagIs(tag, "CRVM")) {
            // A nonzero mode is only logged and reading goes on. One byte is consumed here; the
            // alignment at the end of the loop skips the other three.
            if (reader.GetU1()) {
                TerragenImporter::LogError("Unsupported mapping mode, a flat terrain is returned");
            }
        } else if (TagIs(tag, "ALTW")) {
            HeightField field;
            const int16_t heightScale = reader.GetI2();
            // The stored number counts 65536ths: 16384 gives 0.25. Zero selects a scale of 1
            // instead of flattening every height.
            field.scale = heightScale ? static_cast<float>(heightScale) * (1.f / 65536.f) : 1.f;
            field.base = static_cast<float>(reader.GetI2());

            // The grid must be backed by the file before anything is allocated.
            CheckCountFits(reader, uint64_t(x) * y, 2, "TER: ALTW chunk is too small");
            // Fewer than two points on a side enclose no cell. This also keeps the subtractions
            // below from wrapping at 0.
            if (x < 2 || y < 2) {
                throw DeadlyImportError("TER: Invalid terrain size");
            }
            // Each cell gets four vertices of its own, so 257 x 257 points need 4 * 256 * 256 =
            // 262144. The 4ull makes the product 64 bits wide.
            if (4ull * (x - 1) * (y - 1) > VX_MAX_VERTICES) {
                throw DeadlyImportError("TER: Terrain is too large");
            }
            // Points into the reader's data without a copy, so the reader must outlive the mesh
            // building below.
            field.samples = reader.GetPtr();
            field.x = x;
            field.y = y;

            // A later grid replaces an earlier one.
            std::unique_ptr<vxMesh> mesh(BuildTerrainMesh(field, mMakeUVs));
            // The new mesh is complete by now, so an exception while building it leaves the
            // earlier one in place.
            if (scene->mMeshes) {
                delete scene->mMeshes[0];
                scene->mMeshes[0] = mesh.release();
            } else {
                // Ownership is given up only after the array exists; if its allocation throws, the
                // unique_ptr still frees the mesh.
                scene->mMeshes = new vxMesh*[1]{mesh.get()};
                mesh.release();
                scene->mNumMeshes = 1;
            }
            // Needed only for the first grid, since a replacement keeps mesh index 0.
            if (!root->mMeshes) {
                root->mMeshes = new unsigned int[1]{0u};
                root->mNumMeshes = 1;
            }

            // Taking the sample pointer did not move the reader, so the whole grid is skipped
            // here: 132098 bytes for 257 x 257 points.
            reader.IncPtr(size_t(2) * x * y);
        }
        // Any other tag is only its four bytes.

        AlignToFour(reader);
    }

    // Only an ALTW chunk sets the mesh count, so a file that ends without a grid fails here.
    if (scene->mNumMeshes != 1) {
        throw DeadlyImportError("TER: Unable to load terrain");
    }
    scene->mFlags |= VX_SCENE_FLAGS_TERRAIN;
}

} // namespace Vorlix
