// AC3D reader front: recognition, settings, the header and the top-level loop
// over MATERIAL lines and OBJECT sections; then the scene conversion.
#include "formats/ac3d/AC3DImporter.h"

#include "common/GeometryBudget.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

// Recognises AC3D files, stores the import settings and drives one import from text to finished
// scene. InternReadFile loads the whole file into a local buffer and steps through it by lines;
// materials and object sections collect in member lists, with objects referring to their children
// by index. The resulting tree then becomes nodes, meshes and materials, which stay in owning
// pointers until they are handed to the scene at the end. SetupProperties has to run before the
// read for configured values to replace the constructor's defaults.
template <>
const std::string LogFunctions<AC3DImporter>::log_prefix = "AC3D: ";

namespace {

// The extension list at the end names the same three extensions that CanRead accepts.
const vxImporterDesc kDescription = {
    "AC3D Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "ac acc ac3d",
};

} // namespace

AC3DImporter::AC3DImporter()
    : mSeparateBackFaceCulling(true), mEvaluateSubdivision(true),
      mCornersPerByte(GeometryBudget::kDefaultCornersPerByte), mCursor(nullptr), mEnd(nullptr),
      mLineStart(nullptr), mLineOk(false), mHeld(false), mNumObjects(0), mWorldCounter(0), mPolyCounter(0),
      mGroupCounter(0), mLightCounter(0) {}

AC3DImporter::~AC3DImporter() = default;

// A known extension is accepted without opening the file, even when checkSignature is set. The
// magic is looked for only when the extension is missing, or when it is unknown and a signature
// check was requested.
bool AC3DImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "ac" || extension == "ac3d" || extension == "acc") return true;
    if (extension.empty() || checkSignature) {
        const char magic[4] = {'A', 'C', '3', 'D'};
        uint32_t token;
        // Copying the characters keeps their order in memory the same as in the file, whatever the
        // byte order of the machine.
        std::memcpy(&token, magic, sizeof token);
        return CheckMagicToken(io, file, &token, 1, 0, 4);
    }
    return false;
}

void AC3DImporter::SetupProperties(const Importer* importer) {
    mSeparateBackFaceCulling = importer->GetPropertyInteger(VX_CONFIG_IMPORT_AC_SEPARATE_BFCULL, 1) != 0;
    mEvaluateSubdivision = importer->GetPropertyInteger(VX_CONFIG_IMPORT_AC_EVAL_SUBDIVISION, 1) != 0;
    mCornersPerByte = GeometryBudget::CornersPerByte(importer);
}

const vxImporterDesc* AC3DImporter::GetInfo() const {
    return &kDescription;
}

void AC3DImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open AC3D file " + file + ".");
    }
    // Subdivision is bounded by the size of the file.
    GeometryBudget budget(stream->FileSize(), mCornersPerByte);
    std::vector<char> text;
    TextFileToBuffer(stream.get(), text);
    stream.reset();

    // The model of this import lives until the scene is built, however it ends.
    struct ResetModel {
        AC3DImporter& reader;
        // Runs on normal return and on exceptions alike. Swapping with empty vectors gives back
        // their storage, which clear() would keep, and the cursors are nulled because they point
        // into the local text buffer.
        ~ResetModel() {
            std::vector<Material>().swap(reader.mMaterials);
            std::vector<Object>().swap(reader.mObjects);
            reader.mLights.clear();
            reader.mLightNodes.clear();
            reader.mCursor = reader.mEnd = reader.mLineStart = nullptr;
        }
    } resetModel{*this};

    mMaterials.clear();
    mObjects.clear();
    mLights.clear();
    mNumObjects = 0;
    mWorldCounter = mPolyCounter = mGroupCounter = mLightCounter = 0;
    mCursor = mLineStart = text.data();
    // The last byte of the buffer is the terminating NUL, so mEnd points at it and RemainingBytes
    // does not count it.
    mEnd = text.data() + text.size() - 1;
    mLineOk = true;
    // A line still held from an earlier import would make the first GetNextLine yield the header
    // again instead of stepping past it.
    mHeld = false;

    if (std::strncmp(text.data(), "AC3D", 4) != 0) {
        ThrowException("No valid AC3D file, magic sequence not found");
    }
    // Index 4 is readable because the four matched characters are followed at least by the NUL.
    // The version is only logged, as a number: "AC3Db" gives 11.
    DefaultLogger::get()->info("AC3D file format version: " + std::to_string(HexDigitValue(text[4])));

    std::vector<size_t> topLevel;
    bool haveLine = GetNextLine();  // leaves the header line
    while (haveLine) {
        const char* c = mCursor;
        if (TokenMatch(c, "MATERIAL", 8)) {
            mCursor = c;
            ReadMaterialLine();
            haveLine = GetNextLine();
        } else if (TokenMatch(c, "OBJECT", 6)) {
            // StartObject accepts only a held line, so without this the section would be ignored.
            // On return the line after the section is held in turn, and the GetNextLine below
            // yields it rather than skipping it.
            HoldLine();
            LoadObjectSection(topLevel);
            haveLine = GetNextLine();
        } else {
            haveLine = GetNextLine();
        }
    }

    if (mNumObjects == 0) {
        ThrowException("No meshes have been loaded");
    }
    if (mMaterials.empty()) {
        LogWarn("No material has been found");
        mMaterials.emplace_back();
    }

    // Several top-level objects go below a made-up world.
    size_t root;
    if (topLevel.size() == 1) {
        root = topLevel.front();
    } else {
        root = mObjects.size();
        // Appending may move the objects in memory; the child lists stay valid because they hold
        // indices, not pointers.
        mObjects.emplace_back();
        mObjects.back().mKind = Object::World;
        mObjects.back().mChildren = topLevel;
    }

    MeshList meshes;
    MaterialList materials;
    meshes.reserve(mNumObjects + mNumObjects / 4 + 1);
    SubdivisionList subdivisions;
    std::unique_ptr<vxNode> rootNode(ConvertObjectTree(root, meshes, materials, subdivisions));
    // Runs once all meshes exist, since a single level cap is chosen for all requests together.
    SubdivideSurfaces(meshes, subdivisions, budget);

    // Only the first four characters are compared, so "Node_1" is replaced too. This comes before
    // the names are made unique so that the check sees the root's final name.
    if (std::strncmp(rootNode->mName.data, "Node", 4) == 0) {
        rootNode->mName.Set("<AC3DWorld>");
    }
    if (const unsigned int renamed = MakeObjectNamesUnique(rootNode.get(), mLightNodes)) {
        LogWarn("Lights whose name another node has are numbered: ", renamed);
    }
    if (meshes.empty()) {
        throw DeadlyImportError("An unknown error occured during converting");
    }

    scene->mMeshes = new vxMesh*[meshes.size()];
    for (size_t i = 0; i < meshes.size(); ++i) scene->mMeshes[i] = meshes[i].release();
    // The count is set only after the array is filled, so it never covers uninitialised pointers.
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());

    scene->mMaterials = new vxMaterial*[materials.size()];
    for (size_t i = 0; i < materials.size(); ++i) scene->mMaterials[i] = materials[i].release();
    scene->mNumMaterials = static_cast<unsigned int>(materials.size());

    if (!mLights.empty()) {
        scene->mLights = new vxLight*[mLights.size()];
        for (size_t i = 0; i < mLights.size(); ++i) scene->mLights[i] = mLights[i].release();
        scene->mNumLights = static_cast<unsigned int>(mLights.size());
    }
    scene->mRootNode = rootNode.release();
}

} // namespace Vorlix
