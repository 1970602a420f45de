#include "formats/q3bsp/Q3BSPFileParser.h"

#include "formats/q3bsp/Q3BSPZipArchive.h"

#include "common/MemoryAccount.h"

#include <cstring>

namespace Vorlix {
namespace Q3BSP {

namespace {

int32_t ReadI32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

/** The records of one lump. A lump that lies outside the file, or has a
 *  negative offset or size, gives none; a remainder smaller than a record is ignored.
 *  Lumps may share their bytes: each copy is booked in the import's memory account. */
template <typename T>
void CopyLump(const std::vector<uint8_t>& data, const sQ3BSPLump& lump, std::vector<T>& out) {
    out.clear();
    if (lump.mOffset < 0 || lump.mSize <= 0) return;
    const uint64_t offset = static_cast<uint64_t>(lump.mOffset);
    const uint64_t size = static_cast<uint64_t>(lump.mSize);
    if (offset > data.size() || size > data.size() - offset) return;
    const size_t count = static_cast<size_t>(size / sizeof(T));
    if (MemoryAccount* account = MemoryAccount::Current()) {
        account->Take(uint64_t(count) * sizeof(T), "The lumps of the map", "Q3BSP: ");
    }
    out.resize(count);
    if (count) std::memcpy(out.data(), data.data() + offset, count * sizeof(T));
}

} // namespace

Q3BSPFileParser::Q3BSPFileParser(const std::string& mapName, Q3BSPZipArchive* archive) : mArchive(archive) {
    if (!mArchive || !readData(mapName)) return;
    mModel = Parse(mData, mapName);
}

bool Q3BSPFileParser::readData(const std::string& mapName) {
    // The entry is inflated straight into the parser's buffer.
    return mArchive->ReadEntry(mapName, mData);
}

std::unique_ptr<Q3BSPModel> Q3BSPFileParser::Parse(const std::vector<uint8_t>& data, const std::string& name) {
    if (data.size() < kHeaderSize || std::memcmp(data.data(), "IBSP", 4) != 0) return nullptr;

    std::unique_ptr<Q3BSPModel> model(new Q3BSPModel());
    model->mModelName = name;
    for (unsigned int i = 0; i < kNumLumps; ++i) {
        model->mLumps[i].mOffset = ReadI32(&data[8 + i * 8]);
        model->mLumps[i].mSize = ReadI32(&data[12 + i * 8]);
    }
    CopyLump(data, model->mLumps[kVertices], model->mVertices);
    CopyLump(data, model->mLumps[kMeshVerts], model->mIndices);
    CopyLump(data, model->mLumps[kFaces], model->mFaces);
    CopyLump(data, model->mLumps[kTextures], model->mTextures);
    CopyLump(data, model->mLumps[kLightmaps], model->mLightmaps);
    CopyLump(data, model->mLumps[kEntities], model->mEntityData);
    return model;
}

} // namespace Q3BSP
} // namespace Vorlix
