// Nendo reader frame and the reading of the object tables.
#include "formats/ndo/NDOImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <cstring>
#include <string_view>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<NDOImporter>::log_prefix = "NDO: ";

namespace {

const vxImporterDesc kDescription = {
    "Nendo Mesh Importer",
    "",
    "",
    "https://www.izware.com/nendo/",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "ndo",
};

// Counts and links are 16 bits wide up to version 1.1, 32 bits from 1.2 on.
class TableReader {
public:
    // The version is ten times the file's number, so 1.2 is 12 and gets 4-byte fields, while 10
    // and 11 get 2-byte ones.
    TableReader(BigEndianStreamReader& reader, unsigned int version)
        : reader(reader), version(version), width(version >= 12 ? 4u : 2u) {}

    // Widens to 32 bits in either case, so callers need not care about the file version.
    uint32_t Index() { return width == 4 ? reader.GetU4() : reader.GetU2(); }

    // A table of `count` records of `size` bytes must be in the file before room is made for it.
    void Need(uint32_t count, size_t size) const { CheckCountFits(reader, count, size); }

    // Passes over a table of single index-sized entries. The count is widened before the
    // multiplication, so the byte length is computed in size_t.
    void SkipTable() {
        const uint32_t count = Index();
        Need(count, width);
        reader.IncPtr(static_cast<size_t>(count) * width);
    }

    void ReadObject(NDOImporter::Object& object);

    // Shared with ReadObjects, so both advance the same position in the file.
    BigEndianStreamReader& reader;
    const unsigned int version;
    const unsigned int width;
};

// The parts have no offsets or tags, so they must be read in exactly this order, and skipped ones
// still have to be consumed for the next object to start at the right byte.
void TableReader::ReadObject(NDOImporter::Object& object) {
    const uint32_t nameLength = Index();
    // Remembered before the move, which passes the name and 76 further bytes in one step.
    const int8_t* name = reader.GetPtr();
    reader.IncPtr(static_cast<size_t>(nameLength) + 76);
    object.objectName.assign(reinterpret_cast<const char*>(name), nameLength);

    const uint32_t numEdges = Index();
    // Size of one edge record: eight links, the flag byte from 1.1 on, and eight colour bytes.
    // That is 24 bytes for 1.0, 25 for 1.1 and 41 for 1.2. It must match what the loop below
    // reads.
    Need(numEdges, 8 * width + (version >= 11 ? 1 : 0) + 8);
    object.edges.resize(numEdges);
    for (NDOImporter::Edge& edge : object.edges) {
        for (uint32_t& link : edge.edgeLinks) link = Index();
        // Version 1.0 has no flag byte; reading one would shift everything after it.
        edge.hardFlag = version >= 11 ? reader.GetU1() : 0u;
        for (uint8_t& c : edge.edgeColor) c = reader.GetU1();
    }

    const uint32_t numFaces = Index();
    Need(numFaces, width);
    object.faces.resize(numFaces);
    for (NDOImporter::Face& face : object.faces) face.element = Index();

    const uint32_t numVertices = Index();
    // 12 bytes for the three floats of the position.
    Need(numVertices, width + 12);
    object.vertices.resize(numVertices);
    for (NDOImporter::Vertex& vertex : object.vertices) {
        vertex.vertexNumber = Index();
        vertex.position.x = reader.GetF4();
        vertex.position.y = reader.GetF4();
        vertex.position.z = reader.GetF4();
    }

    // Two more tables follow the vertices; their contents are not kept.
    SkipTable();
    SkipTable();

    // Colour map: runs of four bytes until their repeat counts cover a * b texels.
    if (reader.GetU1()) {
        const uint32_t a = reader.GetU2();
        const uint32_t b = reader.GetU2();
        // Two 16-bit factors give at most 4294836225, which still fits in 32 bits.
        const uint32_t texels = a * b;
        uint64_t covered = 0;
        // For a 4 by 4 map, runs with counts 10 and 6 cover the 16 texels and end the loop after 8
        // bytes. If either side is 0, no run is read.
        while (covered < texels) {
            covered += reader.GetU1();
            reader.GetU1();
            reader.GetU1();
            reader.GetU1();
        }
    }
}

} // namespace

NDOImporter::NDOImporter() = default;

NDOImporter::~NDOImporter() = default;

bool NDOImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    // Without a file system nothing is claimed by content.
    if (!io) return GetExtension(file) == "ndo";
    return CanReadByExtensionOrToken(file, io, checkSignature, {"ndo"}, {"nendo"}, 5);
}

const vxImporterDesc* NDOImporter::GetInfo() const {
    return &kDescription;
}

void NDOImporter::SetupProperties(const Importer* /*importer*/) {}

std::vector<NDOImporter::Object> NDOImporter::ReadObjects(BigEndianStreamReader& reader) {
    // Kept from before the move, so the signature and version can be inspected after the 9 header
    // bytes are passed: 6 of signature and 3 of version.
    const int8_t* head = reader.GetPtr();
    const size_t available = reader.GetRemainingSizeToLimit();
    reader.IncPtr(9);
    if (std::memcmp(head, "nendo ", 6) != 0) {
        throw DeadlyImportError("Not a Nendo file; magic signature missing");
    }

    // Applies to 1.2 and also to unrecognized versions, which are read with the 1.2 layout.
    unsigned int version = 12;
    const char* versionText = reinterpret_cast<const char*>(head + 6);
    if (std::memcmp(versionText, "1.0", 3) == 0) {
        version = 10;
        NDOImporter::LogInfo("file format is 1.0");
    } else if (std::memcmp(versionText, "1.1", 3) == 0) {
        version = 11;
        NDOImporter::LogInfo("file format is 1.1");
    } else if (std::memcmp(versionText, "1.2", 3) == 0) {
        NDOImporter::LogInfo("file format is 1.2");
    } else {
        // The text may lack a terminating zero, so the search for one is limited to the bytes left
        // after the signature.
        const size_t rest = available - 6;
        const void* nul = std::memchr(versionText, '\0', rest);
        const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - versionText) : rest;
        NDOImporter::LogWarn("Unrecognized nendo file format version, continuing happily ... :",
                             std::string_view(versionText, length));
    }

    reader.IncPtr(2);
    // The gap before the object count is 2 bytes up to 1.1 and 4 bytes from 1.2 on.
    if (version >= 12) reader.IncPtr(2);

    // The count is a single byte, so a file has at most 255 slots.
    std::vector<Object> objects(reader.GetU1());
    TableReader tables(reader, version);
    for (Object& object : objects) {
        // A zero byte marks an empty slot with no data behind it; its object stays in the list
        // with no edges.
        if (reader.GetI1()) tables.ReadObject(object);
    }
    return objects;
}

void NDOImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    BigEndianStreamReader reader(OpenShared(io, file));
    const std::vector<Object> objects = ReadObjects(reader);

    vxNode* root = new vxNode("$NDODummyRoot");
    scene->mRootNode = root;
    if (objects.empty()) return;

    // Sized for the case that every object yields a mesh; the counters grow as entries are filled
    // in.
    root->mChildren = new vxNode*[objects.size()]();
    scene->mMeshes = new vxMesh*[objects.size()]();
    for (const Object& object : objects) {
        vxNode* node = new vxNode(object.objectName);
        node->mParent = root;
        // Attached before BuildMesh, which can throw, so the scene already holds the node by then.
        root->mChildren[root->mNumChildren++] = node;

        vxMesh* mesh = BuildMesh(object);
        // The node stays in the hierarchy without a mesh. Mesh indices can therefore lag behind
        // child indices: if the first of two objects is empty, the second node refers to mesh 0.
        if (!mesh) continue;
        const unsigned int index = scene->mNumMeshes;
        scene->mMeshes[scene->mNumMeshes++] = mesh;
        node->mMeshes = new unsigned int[1]{index};
        node->mNumMeshes = 1;
    }
    // No object gave a mesh, so the array is dropped and the scene does not keep one with a count
    // of zero.
    if (!scene->mNumMeshes) {
        delete[] scene->mMeshes;
        scene->mMeshes = nullptr;
    }
}

} // namespace Vorlix
