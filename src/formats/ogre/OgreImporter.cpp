// Ogre reader frame: mesh, skeleton, materials, conversion.
#include "formats/ogre/OgreImporter.h"

#include "formats/ogre/OgreBinarySerializer.h"
#include "formats/ogre/OgreParsingUtils.h"
#include "formats/ogre/OgreStructs.h"
#include "formats/ogre/OgreXmlSerializer.h"

#include "common/ScopedStream.h"
#include "common/StreamReader.h"
#include "common/XmlInputAdapter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/importerdesc.h>

#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<OgreImporter>::log_prefix = "Ogre: ";

namespace {

const vxImporterDesc kDescription = {
    "Ogre3D Mesh Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "mesh mesh.xml",
};

} // namespace

OgreImporter::OgreImporter() = default;
OgreImporter::~OgreImporter() = default;

const vxImporterDesc* OgreImporter::GetInfo() const {
    return &kDescription;
}

// The script file name is kept for later reads: ReadMaterial tries it last, as given and with no
// extension added. It falls back to "Scene.material" when the property is not set.
void OgreImporter::SetupProperties(const Importer* importer) {
    materialLibraryFile = importer->GetPropertyString(VX_CONFIG_IMPORT_OGRE_MATERIAL_FILE, "Scene.material");
    textureTypeFromFileName = importer->GetPropertyInteger(VX_CONFIG_IMPORT_OGRE_TEXTURETYPE_FROM_FILENAME, 0) != 0;
}

// Without the signature check the extension alone decides. With it, an XML file must also show the
// "<mesh>" token in its header, while a ".mesh" file is still taken by extension.
bool OgreImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    if (!checkSignature) return Ogre::EndsWith(file, ".mesh.xml") || Ogre::EndsWith(file, ".mesh");
    if (Ogre::EndsWith(file, ".mesh.xml")) {
        const char* tokens[] = {"<mesh>"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200, false);
    }
    return Ogre::EndsWith(file, ".mesh");
}

void OgreImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open file " + file);
    // The size is taken here because the binary path releases the stream into the reader below,
    // which leaves this pointer empty.
    const uint64_t fileSize = stream->FileSize();

    // "robot.mesh.xml" does not end in ".mesh", so it falls through to the XML path.
    if (Ogre::EndsWith(file, ".mesh")) {
        LittleEndianStreamReader reader(std::shared_ptr<IOStream>(stream.release(), IOStreamCloser{io}));
        std::unique_ptr<Ogre::Mesh> mesh(Ogre::OgreBinarySerializer::ImportMesh(&reader));
        mesh->fileSize = fileSize;
        // The skeleton comes after the mesh that holds its link, and conversion comes last, once
        // the submeshes have their material indices. The result is ignored, so a mesh without a
        // binary skeleton is converted too.
        Ogre::OgreBinarySerializer::ImportSkeleton(io, mesh.get());
        ReadMaterials(file, io, scene, mesh.get());
        mesh->ConvertToVorlixScene(scene);
        return;
    }

    // The adapter works on a borrowed stream, so the stream has to stay open until the XML reader
    // is done; declaring it first ensures that.
    CIrrXML_IOStreamReader input(stream.get());
    std::unique_ptr<XmlReader> xml = createIrrXMLReader(&input);
    if (!xml) ThrowException("Failed to create XML reader for ", file);
    std::unique_ptr<Ogre::MeshXml> mesh(Ogre::OgreXmlSerializer::ImportMesh(xml.get()));
    mesh->fileSize = fileSize;
    Ogre::OgreXmlSerializer::ImportSkeleton(io, mesh.get());
    ReadMaterials(file, io, scene, mesh.get());
    mesh->ConvertToVorlixScene(scene);
}

} // namespace Vorlix
