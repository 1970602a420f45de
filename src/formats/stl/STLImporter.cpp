// STL reader frame: recognition, form detection, faces and material.
#include "formats/stl/STLImporter.h"

#include "formats/stl/STLCommon.h"

#include "common/AsciiCase.h"
#include "common/DefaultMaterial.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlix {

template <> const std::string LogFunctions<STLImporter>::log_prefix = "STL: ";

namespace {

const vxImporterDesc kDescription = {
    "Stereolithography (STL) Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "stl",
};

// Face i holds the vertices 3i, 3i+1, 3i+2.
void BuildTriangleFaces(vxMesh* mesh) {
    const unsigned int count = mesh->mNumFaces;
    vxFace* faces = new vxFace[count];
    mesh->mFaces = faces;
    for (unsigned int i = 0; i < count; ++i) {
        vxFace& face = faces[i];
        face.mIndices = new unsigned int[3]{3 * i, 3 * i + 1, 3 * i + 2};
        face.mNumIndices = 3;
    }
}

vxMaterial* BuildMaterial(bool useObjectColor, const vxColor4D& objectColor) {
    std::unique_ptr<vxMaterial> material(NewDefaultMaterial(true));
    const float g = kDefaultMaterialGrey;
    const vxColor4D color = useObjectColor ? objectColor : vxColor4D(g, g, g, 1.f);
    if (useObjectColor) material->AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&color, 1, VX_MATKEY_COLOR_SPECULAR);

    const vxColor4D ambient(0.05f, 0.05f, 0.05f, 1.0f);
    material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
    return material.release();
}

} // namespace

STLImporter::STLImporter()
    : mBuffer(nullptr), mBufferSize(0), mFileSize(0), mScene(nullptr), mDefaultColor() {}

STLImporter::~STLImporter() = default;

bool STLImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    // A file without extension is looked into only when asked to.
    if (!checkSignature) return GetExtension(file) == "stl";
    return CanReadByExtensionOrToken(file, io, checkSignature, {"stl"}, {"STL", "solid"});
}

const vxImporterDesc* STLImporter::GetInfo() const {
    return &kDescription;
}

void STLImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open STL file " + file + ".");

    mFileSize = stream->FileSize();
    mScene = scene;
    mBuffer = nullptr;
    mBufferSize = 0;
    mDefaultColor = vxColor4D(0.6f, 0.6f, 0.6f, 0.6f);

    scene->mMeshes = new vxMesh*[1]();
    scene->mNumMeshes = 1;
    vxMesh* mesh = scene->mMeshes[0] = new vxMesh();
    mesh->mMaterialIndex = 0;
    // Both forms hold triangles only; saying so spares a pass over the faces.
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;

    scene->mRootNode = new vxNode();
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    scene->mRootNode->mNumMeshes = 1;

    // The form is told by the size alone: a binary file is exactly its
    // header, its facet count and that many 50-byte facets. Its bytes are
    // never passed through the text conversion.
    unsigned char header[STL::kBinaryHeaderBytes];
    bool binary = false;
    if (mFileSize >= STL::kBinaryHeaderBytes) {
        if (stream->Read(header, 1, sizeof header) != sizeof header) {
            throw DeadlyImportError("File read error");
        }
        const uint64_t facets = STL::ReadU32LE(header + STL::kFacetCountOffset);
        binary = static_cast<uint64_t>(mFileSize) == STL::kBinaryHeaderBytes + STL::kFacetBytes * facets;
    }

    bool useObjectColor = false;
    if (binary) {
        useObjectColor = LoadBinaryFile(stream.get(), header);
    } else {
        if (mFileSize >= STL::kBinaryHeaderBytes && stream->Seek(0, vxOrigin_SET) != vxReturn_SUCCESS) {
            throw DeadlyImportError("File read error");
        }
        std::vector<char> text;
        TextFileToBuffer(stream.get(), text);
        stream.reset();

        // The text dies with this block; the members must not point to it after.
        struct BufferReset {
            STLImporter& reader;
            ~BufferReset() {
                reader.mBuffer = nullptr;
                reader.mBufferSize = 0;
            }
        } reset{*this};
        mBuffer = text.data();
        mBufferSize = text.size() - 1;

        const char* p = mBuffer;
        SkipSpaces(&p);
        // "solid" in any letter case, and something after it.
        const size_t offset = static_cast<size_t>(p - mBuffer);
        if (IsLineEnd(*p) || !Ascii::StartsWithNoCase(p, "solid") || offset + 5 >= mBufferSize) {
            throw DeadlyImportError("Failed to determine STL storage representation for " + file + ".");
        }
        LoadASCIIFile();
    }

    BuildTriangleFaces(mesh);

    scene->mMaterials = new vxMaterial*[1]();
    scene->mMaterials[0] = BuildMaterial(useObjectColor, mDefaultColor);
    scene->mNumMaterials = 1;
}

} // namespace Vorlix
