// DXF reader front: recognition, the pair-wise line reader and the loop over
// the file's sections.
#include "formats/dxf/DXFImporter.h"

#include "common/GeometryBudget.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include "common/ScopedStream.h"

namespace Vorlix {

template <>
const std::string LogFunctions<DXFImporter>::log_prefix = "DXF: ";

namespace {

const vxImporterDesc kDescription = {
    "Drawing Interchange Format (DXF) Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_LimitedSupport,
    0,
    0,
    0,
    0,
    "dxf",
};

// The first 22 bytes of a binary DXF file.
const char kBinarySentinel[22] = {'A', 'u', 't', 'o', 'C', 'A', 'D', ' ', 'B', 'i', 'n',
                                  'a', 'r', 'y', ' ', 'D', 'X', 'F', '\r', '\n', '\x1a', '\0'};

} // namespace

namespace DXF {

LineReader& LineReader::operator++() {
    if (end) {
        end = 2;
        return *this;
    }

    groupcode = strtol10(splitter->c_str());
    try {
        ++splitter;
        value = *splitter;
        ++splitter;

        // A control group of application data: skip its lines up to the closing '}'.
        if (!value.empty() && value[0] == '{') {
            size_t count = 0;
            try {
                while (!splitter->empty() && (*splitter)[0] != '}') {
                    ++splitter;
                    ++count;
                }
                ++splitter;
            } catch (const std::logic_error&) {
                // The file ends inside the group; what was read stands.
            }
            DXFImporter::LogDebug("skipped over control group (", count, " lines)");
        }
    } catch (const std::logic_error&) {
        // No line left; the pair keeps what was read.
    }

    if (!splitter) {
        end = 1;
    }
    return *this;
}

} // namespace DXF

DXFImporter::DXFImporter() = default;

DXFImporter::~DXFImporter() = default;

bool DXFImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    return SimpleExtensionCheck(file, "dxf");
}

const vxImporterDesc* DXFImporter::GetInfo() const {
    return &kDescription;
}

void DXFImporter::SetupProperties(const Importer* importer) {
    mCornersPerByte = GeometryBudget::CornersPerByte(importer);
}

void DXFImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open DXF file " + file);
    }

    char head[25] = {};
    stream->Read(head, 24, 1);
    if (std::memcmp(head, kBinarySentinel, sizeof kBinarySentinel) == 0) {
        ThrowException("Binary files are not supported at the moment");
    }
    stream->Seek(0, vxOrigin_SET);

    mFileSize = stream->FileSize();
    LittleEndianStreamReader data(std::shared_ptr<IOStream>(std::move(stream)));
    DXF::LineReader reader(data);
    DXF::FileData output;

    // The reader starts on an empty pair, so the first pass only advances.
    while (reader) {
        if (reader.Is(2, "HEADER")) {
            ParseHeader(reader, output);
        } else if (reader.Is(2, "CLASSES") || reader.Is(2, "TABLES")) {
            SkipSection(reader);
        } else if (reader.Is(2, "BLOCKS")) {
            ParseBlocks(reader, output);
        } else if (reader.Is(2, "ENTITIES")) {
            ParseEntities(reader, output);
        } else if (reader.Is(999)) {
            DefaultLogger::get()->info("DXF Comment: " + reader.Value());
            ++reader;
        } else if (reader.Is(0, "EOF")) {
            break;
        } else {
            ++reader;
        }
        if (!reader) {
            LogWarn("EOF reached, but did not encounter DXF EOF marker");
            break;
        }
    }

    ConvertMeshes(scene, output);

    // Turn the drawing's z-up into our y-up: (x, y, z) -> (x, z, -y).
    const vxMatrix4x4 turn(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    scene->mRootNode->mTransformation = turn * scene->mRootNode->mTransformation;
}

void DXFImporter::ParseHeader(DXF::LineReader& reader, DXF::FileData& /*output*/) {
    SkipSection(reader);
}

void DXFImporter::SkipSection(DXF::LineReader& reader) {
    for (; reader && !reader.Is(0, "ENDSEC"); ++reader) {
    }
}

} // namespace Vorlix
