/*
 * Drives an import from text to scene. InternReadFile loads the text, picks a grammar by the first
 * word, and passes one ImportState through parsing, shape generation and scene building in that
 * order. The state carries the current surface, the mesh lists and the budgets, whose size follows
 * from the file size and the value SetupProperties stores. The surface comparison and hash defined
 * here let the classic grammar gather polygons of equal surface in one mesh.
 */
#include "formats/nff/NFFImporter.h"

#include "formats/nff/NFFParsing.h"

#include "common/PositionHash.h"
#include "common/RemoveComments.h"
#include "common/ScopedStream.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstring>
#include <functional>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<NFFImporter>::log_prefix = "NFF: ";

namespace {

const vxImporterDesc kDescription = {
    "Neutral File Format Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "enff nff",
};

inline void Combine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b9u + (seed << 6) + (seed >> 2);
}

// PositionWord takes -0 as 0, so that values equal by == hash alike.
inline void CombineColor(size_t& seed, const vxColor3D& c) {
    Combine(seed, PositionWord(c.r));
    Combine(seed, PositionWord(c.g));
    Combine(seed, PositionWord(c.b));
}

} // namespace

bool NFFImporter::ShadingInfo::operator==(const ShadingInfo& o) const {
    return mColor == o.mColor && mDiffuse == o.mDiffuse && mSpecular == o.mSpecular && mAmbient == o.mAmbient &&
           mRefractionIndex == o.mRefractionIndex && mTexturePath == o.mTexturePath && mTwoSided == o.mTwoSided &&
           mShaded == o.mShaded;
}

size_t NFFImporter::ShadingInfoHash::operator()(const ShadingInfo& s) const {
    // Covers the same fields as operator==. A field hashed here but not compared there would let
    // equal surfaces land in different buckets and split their mesh.
    size_t seed = std::hash<std::string>()(s.mTexturePath);
    CombineColor(seed, s.mColor);
    CombineColor(seed, s.mDiffuse);
    CombineColor(seed, s.mSpecular);
    CombineColor(seed, s.mAmbient);
    Combine(seed, PositionWord(s.mRefractionIndex));
    Combine(seed, (s.mTwoSided ? 1u : 0u) | (s.mShaded ? 2u : 0u));
    return seed;
}

void NFFImporter::MeshInfo::SetName(const std::string& name) {
    const size_t n = name.size() < sizeof mName - 1 ? name.size() : sizeof mName - 1;
    std::memcpy(mName, name.data(), n);
    mName[n] = '\0';
}

NFFImporter::NFFImporter() = default;

NFFImporter::~NFFImporter() = default;

bool NFFImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    return SimpleExtensionCheck(file, "nff", "enff");
}

const vxImporterDesc* NFFImporter::GetInfo() const {
    return &kDescription;
}

void NFFImporter::SetupProperties(const Importer* importer) {
    mCornersPerByte = GeometryBudget::CornersPerByte(importer);
}

void NFFImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    std::vector<char> buffer;
    size_t fileSize = 0;
    {
        ScopedStream stream = OpenScoped(io, file);
        if (!stream) throw DeadlyImportError("Failed to open NFF file " + file + ".");
        fileSize = stream->FileSize();
        TextFileToBuffer(stream.get(), buffer);
    }

    // The file size feeds both budgets, so a larger file may produce more objects and corners.
    ImportState state(fileSize, mCornersPerByte);
    // The last element of the buffer is the terminating NUL, which both readers take as their end.
    char* const end = buffer.data() + buffer.size() - 1;
    char* text = buffer.data();
    if (TokenMatch(text, "nff", 3)) {
        CommentRemover::RemoveLineComments("//", buffer.data(), ' ');
        NFFLineReader reader(text, end);
        ReadSense8(reader, file, io, state);
    } else {
        NFFLineReader reader(buffer.data(), end);
        ReadClassic(reader, state);
    }
    // The readers are out of scope here, so the text can be freed before the shapes need memory.
    std::vector<char>().swap(buffer);

    // Has to run before BuildScene, which skips meshes without faces; a shape has none until now.
    GenerateShapes(state);
    BuildScene(state, scene);
}

} // namespace Vorlix
