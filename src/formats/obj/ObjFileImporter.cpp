#include "formats/obj/ObjFileImporter.h"

#include "formats/obj/ObjFileParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstring>
#include <memory>
#include "common/ScopedStream.h"

namespace Vorlix {

template <> const std::string LogFunctions<ObjFileImporter>::log_prefix = "OBJ: ";

namespace {

const vxImporterDesc kDescription = {
    "Wavefront Object Importer",
    "",
    "",
    "surfaces not supported",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "obj",
};

// Turns each backslash that ends a line, together with that one line end, into
// blanks, so the next line continues this one. Other backslashes stay: they
// belong to names and paths.
void JoinContinuedLines(std::vector<char>& buffer) {
    char* p = buffer.data();
    char* const end = p + buffer.size();
    while ((p = static_cast<char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)))) != nullptr) {
        char* next = p + 1;
        if (next != end && (*next == '\r' || *next == '\n')) {
            *p = ' ';
            if (*next == '\r' && next + 1 != end && next[1] == '\n') *next++ = ' ';
            *next = ' ';
        }
        p = next;
    }
}

} // namespace

ObjFileImporter::ObjFileImporter() = default;

ObjFileImporter::~ObjFileImporter() = default;

bool ObjFileImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    if (!checkSignature) return SimpleExtensionCheck(file, "obj");
    static const char* tokens[] = {"mtllib", "usemtl", "v ", "vt ", "vn ", "o ", "g ", "s ", "f "};
    return SearchFileHeaderForToken(io, file, tokens, 9, 200, false);
}

const vxImporterDesc* ObjFileImporter::GetInfo() const {
    return &kDescription;
}

void ObjFileImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open file " + file + ".");
    if (stream->FileSize() <= 15) throw DeadlyImportError("OBJ-file is too small.");

    // Whatever happens below, the text does not outlive this call.
    struct BufferRelease {
        std::vector<char>& buffer;
        ~BufferRelease() { std::vector<char>().swap(buffer); }
    } release{mBuffer};

    TextFileToBuffer(stream.get(), mBuffer);
    stream.reset();

    const std::string::size_type slash = file.find_last_of("\\/");
    const std::string modelName = slash == std::string::npos ? file : file.substr(slash + 1);

    JoinContinuedLines(mBuffer);

    ObjFileParser parser(mBuffer, modelName, io);
    // The model holds copies of all it needs; free the text before the scene grows.
    std::vector<char>().swap(mBuffer);
    CreateDataFromImport(parser.GetModel(), scene);
}

} // namespace Vorlix
