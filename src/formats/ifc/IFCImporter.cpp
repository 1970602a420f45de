// IFC reader frame: recognition, settings, the zipped form, the entity
// database and the conversion of the project's spatial structure.
#include "formats/ifc/IFCImporter.h"

#include "formats/ifc/IfcImportInternal.h"

#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/ZipIOSystem.h"
#include "core/MemoryIOSystem.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace Vorlix {

namespace {

const vxImporterDesc kDescription = {
    "Industry Foundation Classes (IFC) Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "ifc ifczip",
};

const char* const kTrackedTypes[] = {"ifcsite", "ifcbuilding", "ifcproject"};
const char* const kInverseTypes[] = {"ifcrelcontainedinspatialstructure",
                                     "ifcrelaggregates",
                                     "ifcrelvoidselement",
                                     "ifcreldefinesbyproperties",
                                     "ifcpropertyset",
                                     "ifcstyleditem"};

struct ZipCloser {
    unzFile zip;
    ~ZipCloser() { unzClose(zip); }
};

// The sizes a ZIP64 extended information field gives for the fields that read 0xFFFFFFFF,
// in their order; false when the field is missing or short.
bool Zip64Sizes(const std::vector<uint8_t>& extra, uint64_t& size, uint64_t& compressed) {
    const auto read = [&](size_t at, size_t bytes) {
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(extra[at + i]) << (8 * i);
        return v;
    };
    for (size_t at = 0; at + 4 <= extra.size();) {
        const uint64_t id = read(at, 2), length = read(at + 2, 2);
        at += 4;
        if (at + length > extra.size()) return false;
        if (id == 0x0001) {
            size_t field = at;
            for (uint64_t* v : {&size, &compressed}) {
                if (*v != 0xffffffffu) continue;
                if (field + 8 > at + length) return false;
                *v = read(field, 8);
                field += 8;
            }
            return true;
        }
        at += static_cast<size_t>(length);
    }
    return false;
}

// A member whose sizes only its ZIP64 field holds, read past minizip (which reads such sizes
// as 0xFFFFFFFF): its stored or deflated bytes, from where minizip says its data begins.
void ReadZip64Member(unzFile zip, IOSystem* io, const std::string& file, uint64_t archiveSize,
                     const unz_file_info64& info, uint64_t compressed, uint8_t* out, uint64_t size) {
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the ZIP64 member's compression method ",
                                 info.compression_method, " is not read");
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
    const uint64_t start = unzGetCurrentFileZStreamPos64(zip);
    unzCloseCurrentFile(zip);
    if (start > archiveSize || compressed > archiveSize - start) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the ZIP64 member runs past the archive's end");
    }
    std::unique_ptr<IOStream, std::function<void(IOStream*)>> stream(io->Open(file.c_str(), "rb"),
                                                                     [io](IOStream* s) {
                                                                         if (s) io->Close(s);
                                                                     });
    std::vector<uint8_t> data(static_cast<size_t>(compressed));
    if (!stream || stream->Seek(static_cast<size_t>(start), vxOrigin_SET) != vxReturn_SUCCESS ||
        stream->Read(data.data(), 1, data.size()) != data.size()) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
    }
    if (info.compression_method == 0) {
        if (compressed != size) IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
        std::copy(data.begin(), data.end(), out);
        return;
    }
    std::vector<uint8_t> inflated;
    if (InflateAll(data.data(), data.size(), -15, static_cast<size_t>(size), inflated) != InflateResult::Done ||
        inflated.size() != size) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
    }
    std::copy(inflated.begin(), inflated.end(), out);
}

// The first member whose extension is "ifc", unpacked into a stream that owns its bytes.
// The archive is read through the import's file system.
std::shared_ptr<IOStream> UnpackIfcZip(const std::string& file, IOSystem* io, uint64_t archiveSize) {
    zlib_filefunc_def table;
    IOSystem2Unzip::get(io, &table);
    unzFile zip = unzOpen2(file.c_str(), &table);
    if (!zip) IFC::Log::ThrowException("Could not open ifczip file for reading, unzip failed");
    const ZipCloser closer{zip};

    if (unzGoToFirstFile(zip) != UNZ_OK) IFC::Log::ThrowException("Found no IFC file member in IFCZIP file (2)");
    unz_file_info64 info;
    char name[256];
    std::vector<uint8_t> extra(0xffff);
    for (;;) {
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            IFC::Log::ThrowException("Found no IFC file member in IFCZIP file, the archive's directory is damaged");
        }
        name[std::min<uLong>(info.size_filename, sizeof(name) - 1)] = '\0';
        if (BaseImporter::GetExtension(name) == "ifc") break;
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) IFC::Log::ThrowException("Found no IFC file member in IFCZIP file");
        if (next != UNZ_OK) {
            IFC::Log::ThrowException("Found no IFC file member in IFCZIP file, the archive's directory is damaged");
        }
    }

    // Sizes that read 0xFFFFFFFF stand in the member's ZIP64 field.
    uint64_t size = info.uncompressed_size, compressed = info.compressed_size;
    const bool zip64 = size == 0xffffffffu || compressed == 0xffffffffu;
    if (zip64) {
        extra.resize(std::min<size_t>(info.size_file_extra, extra.size()));
        if (!Zip64Sizes(extra, size, compressed)) {
            IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the ZIP64 member ", name,
                                     " gives no sizes in its ZIP64 field");
        }
    }

    // No member inflates to more than deflate can make of its data or of the whole archive.
    const uint64_t bound =
        std::min<uint64_t>(compressed, archiveSize) * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance;
    if (size > bound || size > static_cast<uint64_t>(SIZE_MAX / 2)) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the member ", name, " claims ", size,
                                    " bytes, more than its data can hold");
    }

    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(size) + 1]);
    IFC::Log::LogInfo("Decompressing IFCZIP file");
    if (zip64) {
        ReadZip64Member(zip, io, file, archiveSize, info, compressed, buffer.get(), size);
        return std::make_shared<MemoryIOStream>(buffer.release(), static_cast<size_t>(size), true);
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
    uint64_t done = 0;
    while (done < size) {
        const unsigned int chunk = static_cast<unsigned int>(std::min<uint64_t>(size - done, 1u << 30));
        const int read = unzReadCurrentFile(zip, buffer.get() + done, chunk);
        if (read <= 0) break;
        done += static_cast<uint64_t>(read);
    }
    if (done != size) {
        unzCloseCurrentFile(zip);
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
    }
    unzCloseCurrentFile(zip);
    return std::make_shared<MemoryIOStream>(buffer.release(), static_cast<size_t>(size), true);
}

// The site (else the building) that an aggregation names; else the first candidate. A
// candidate that does not convert is passed over.
const IFC::IfcSpatialStructureElement& SelectRootElement(IFC::ConversionData& conv) {
    const STEP::DB& db = conv.db;
    std::vector<const IFC::IfcSpatialStructureElement*> candidates;
    bool any = false;
    for (const char* type : {"ifcsite", "ifcbuilding"}) {
        const STEP::DB::ObjectSet* records = db.ObjectsOfType(type);
        if (!records || records->empty()) continue;
        any = true;
        for (const STEP::LazyObject* lazy : *records) {
            const IFC::IfcSpatialStructureElement* element = nullptr;
            IFC::Guarded(conv, lazy, [&] { element = lazy->ToPtr<IFC::IfcSpatialStructureElement>(); });
            if (element) candidates.push_back(element);
        }
        if (!candidates.empty()) break;
    }
    if (!any) IFC::Log::ThrowException("no root element found (expected IfcBuilding or preferably IfcSite)");
    if (candidates.empty()) IFC::Log::ThrowException("no root element found, no IfcSite or IfcBuilding converts");

    for (const IFC::IfcSpatialStructureElement* element : candidates) {
        IFC::Log::LogDebug("looking at spatial structure `", element->Name ? element->Name.Get() : "unnamed", "`",
                              element->ObjectType ? " which is of type " + element->ObjectType.Get() : "");
        const uint64_t id = element->GetID();
        const auto refs = db.InverseRefs().equal_range(id);
        for (auto it = refs.first; it != refs.second; ++it) {
            const STEP::LazyObject& rel = db.MustGetObject(it->second);
            bool named = false;
            IFC::Guarded(conv, &rel, [&] {
                const IFC::IfcRelAggregates* aggregates = rel.ToPtr<IFC::IfcRelAggregates>();
                if (!aggregates) return;
                for (const auto& related : aggregates->RelatedObjects) {
                    if (related.GetLazyObject() && related.GetLazyObject()->GetID() == id) named = true;
                }
            });
            if (named) {
                IFC::Log::LogDebug("selecting this spatial structure as root structure");
                return *element;
            }
        }
    }
    IFC::Log::LogWarn("failed to determine primary site element, taking the first IfcSite");
    return *candidates.front();
}

// IFC4 and later (IFC2X4 was the name of IFC4's drafts) differ from IFC2x3 in many
// entities; read as IFC2x3 they fail on low-level type errors or convert wrongly.
bool IsLaterThanIfc2x3(const std::string& schema) {
    std::string upper = schema;
    for (char& c : upper) c = Ascii::ToUpper(c);
    if (upper.compare(0, 6, "IFC2X4") == 0) return true;
    size_t digits = 3;
    while (digits < upper.size() && IsDigit(upper[digits])) ++digits;
    if (digits == 3 || digits - 3 > 4) return false;
    return std::stoi(upper.substr(3, digits - 3)) >= 4;
}

template <typename T>
void MoveInto(std::vector<T*>& from, unsigned int& count, T**& array) {
    if (from.empty()) return;
    array = new T*[from.size()];
    std::copy(from.begin(), from.end(), array);
    count = static_cast<unsigned int>(from.size());
    from.clear();
}

} // namespace

IFCImporter::IFCImporter() = default;

IFCImporter::~IFCImporter() = default;

// Not CanReadByExtensionOrToken: without a file system to look with, the answer is no.
bool IFCImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "ifc" || extension == "ifczip") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"iso-10303-21"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200, false);
    }
    return false;
}

void IFCImporter::SetupProperties(const Importer* importer) {
    settings.skipSpaceRepresentations =
        importer->GetPropertyInteger(VX_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS, 1) != 0;
    settings.useCustomTriangulation = importer->GetPropertyInteger(VX_CONFIG_IMPORT_IFC_CUSTOM_TRIANGULATION, 1) != 0;
    settings.skipAnnotations = true;
    settings.conicSamplingAngle = 10.0f;
}

const vxImporterDesc* IFCImporter::GetInfo() const {
    return &kDescription;
}

void IFCImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    std::shared_ptr<IOStream> stream(io->Open(file.c_str(), "rb"), [io](IOStream* s) {
        if (s) io->Close(s);
    });
    if (!stream) ThrowException("Could not open file for reading");

    if (GetExtension(file) == "ifczip") {
        const uint64_t archiveSize = stream->FileSize();
        stream.reset();
        stream = UnpackIfcZip(file, io, archiveSize);
    }

    const size_t bytes = stream->FileSize();
    const size_t maxNodes = bytes / Limits::kIfcBytesPerNode + Limits::kIfcNodeAllowance;
    const size_t maxMetadata =
        std::min(bytes / Limits::kIfcBytesPerMetadataEntry + Limits::kIfcNodeAllowance, Limits::kMaxMetadataEntries);
    std::unique_ptr<STEP::DB> db = STEP::ReadFileHeader(stream);
    const std::string schemaName = db->Header().fileSchema;
    if (schemaName.size() < 3 || schemaName.compare(0, 3, "IFC") != 0) {
        ThrowException("Unrecognized file schema: ", schemaName);
    }
    if (IsLaterThanIfc2x3(schemaName)) {
        ThrowException("the file schema is ", schemaName, "; this reader reads IFC2x3 files only");
    }
    LogDebug("File schema is '", schemaName, "'");

    STEP::EXPRESS::ConversionSchema schema;
    IFC::GetSchema(schema);
    STEP::ReadFile(*db, schema, kTrackedTypes, sizeof(kTrackedTypes) / sizeof(kTrackedTypes[0]), kInverseTypes,
                   sizeof(kInverseTypes) / sizeof(kInverseTypes[0]));
    stream.reset();
    const bool truncated = db->Truncated();

    try {
        const auto& byType = db->ObjectsByType();
        const auto projects = byType.find("ifcproject");
        if (projects == byType.end() || projects->second.empty()) ThrowException("missing IfcProject entity");
        const IFC::IfcProject& project = (*projects->second.begin())->To<IFC::IfcProject>();

        IFC::ConversionData conv(*db, project, scene, settings);
        IFC::SetUnitsAndCoordinateSpace(conv);

        const IFC::IfcSpatialStructureElement& root = SelectRootElement(conv);
        std::unique_ptr<vxNode> rootNode(IFC::ConvertProduct(nullptr, root, conv, nullptr, maxNodes, maxMetadata));
        if (!rootNode) ThrowException("the root element ", root.GetClassName(), " yields no node");
        IFC::RelativizeTransforms(rootNode.get(), vxMatrix4x4());

        MoveInto(conv.meshes, scene->mNumMeshes, scene->mMeshes);
        MoveInto(conv.materials, scene->mNumMaterials, scene->mMaterials);
        scene->mRootNode = rootNode.release();
        IFC::ApplyRootTransform(*scene->mRootNode, conv);
        // Without meshes, or cut short, the scene is not a whole model.
        if (truncated || !scene->mNumMeshes) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        LogDebug("STEP: evaluated ", db->EvaluatedCount(), " object records");
    } catch (const std::bad_cast&) {
        ThrowException("an entity is of another class than the IFC2x3 schema expects at its place (file schema ",
                       schemaName, ")");
    }
}

} // namespace Vorlix
