// IFC reader frame: recognition, settings, the zipped form, the entity
// database and the conversion of the project's spatial structure.
#include "formats/ifc/IFCImporter.h"

#include "formats/ifc/IfcImportInternal.h"

#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "common/ZipIOSystem.h"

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
    ~ZipCloser() {
        if (zip) unzClose(zip);
    }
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

[[noreturn]] void ThrowUnzipFailure() {
    IFC::Log::ThrowException("Failed to decompress IFC ZIP file");
}

// The .ifc member of an archive as a stream that inflates as it is read, so that the
// entity reader's buffer is the one place its text is held. The size is the member's
// declared one; a member that ends short of it, or is damaged, fails the read. Members
// minizip reads are inflated by it; a member whose sizes only its ZIP64 field holds (minizip
// reads them as 0xFFFFFFFF) is read past minizip, from where it says its data begins.
class MemberStream : public IOStream {
public:
    MemberStream(unzFile zip, uint64_t size) : mZip(zip), mSize(static_cast<size_t>(size)) {}
    ~MemberStream() override { Finish(); }

    /** The stored or deflated bytes of a ZIP64 member, read through io. */
    void ReadPastMinizip(IOSystem* io, const std::string& file, uint64_t archiveSize, const unz_file_info64& info,
                         uint64_t compressed) {
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
            IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the ZIP64 member's compression method ",
                                     info.compression_method, " is not read");
        }
        if (unzOpenCurrentFile(mZip) != UNZ_OK) ThrowUnzipFailure();
        const uint64_t start = unzGetCurrentFileZStreamPos64(mZip);
        unzCloseCurrentFile(mZip);
        if (start > archiveSize || compressed > archiveSize - start) {
            IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the ZIP64 member runs past the archive's end");
        }
        std::unique_ptr<IOStream, std::function<void(IOStream*)>> stream(io->Open(file.c_str(), "rb"),
                                                                         [io](IOStream* s) {
                                                                             if (s) io->Close(s);
                                                                         });
        mPacked.resize(static_cast<size_t>(compressed));
        if (!stream || stream->Seek(static_cast<size_t>(start), vxOrigin_SET) != vxReturn_SUCCESS ||
            stream->Read(mPacked.data(), 1, mPacked.size()) != mPacked.size()) {
            ThrowUnzipFailure();
        }
        if (info.compression_method == 0 && compressed != mSize) ThrowUnzipFailure();
        mDeflated = info.compression_method != 0;
        mPastMinizip = true;
        Finish();
    }

    /** The bytes the member holds, counted through and not kept. */
    uint64_t Count() {
        if (mPastMinizip) {
            if (!mDeflated) return mPacked.size();
            size_t holds = 0;
            return InflatedSize(mPacked.data(), mPacked.size(), kRawDeflate, mSize, holds) == InflateResult::Done
                       ? holds
                       : 0;
        }
        if (unzOpenCurrentFile(mZip) != UNZ_OK) ThrowUnzipFailure();
        std::vector<uint8_t> scratch(size_t(1) << 16);
        uint64_t holds = 0;
        int read = 0;
        while ((read = unzReadCurrentFile(mZip, scratch.data(), static_cast<unsigned>(scratch.size()))) > 0) {
            holds += static_cast<uint64_t>(read);
        }
        unzCloseCurrentFile(mZip);
        return holds;
    }

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (!size || !count) return 0;
        const size_t wanted = std::min(size * count, mSize - mPosition) / size * size;
        if (mPastMinizip) {
            ReadPacked(static_cast<uint8_t*>(buffer), wanted);
        } else {
            ReadThroughMinizip(static_cast<uint8_t*>(buffer), wanted);
        }
        mPosition += wanted;
        if (mPosition == mSize) Finish();
        return wanted / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    vxReturn Seek(size_t offset, vxOrigin origin) override {
        // Read from the start only.
        return origin == vxOrigin_SET && offset == mPosition ? vxReturn_SUCCESS : vxReturn_FAILURE;
    }
    size_t Tell() const override { return mPosition; }
    size_t FileSize() const override { return mSize; }
    void Flush() override {}

private:
    void ReadThroughMinizip(uint8_t* out, size_t wanted) {
        if (!mZip) ThrowUnzipFailure();
        if (!mOpen) {
            if (unzOpenCurrentFile(mZip) != UNZ_OK) ThrowUnzipFailure();
            mOpen = true;
        }
        size_t done = 0;
        while (done < wanted) {
            const unsigned int chunk = static_cast<unsigned int>(std::min<size_t>(wanted - done, 1u << 30));
            const int read = unzReadCurrentFile(mZip, out + done, chunk);
            if (read <= 0) ThrowUnzipFailure();
            done += static_cast<size_t>(read);
        }
    }

    // The whole member in one call where the read asks for all of it, else piece by piece.
    void ReadPacked(uint8_t* out, size_t wanted) {
        if (!mDeflated) {
            std::copy(mPacked.begin() + static_cast<std::ptrdiff_t>(mPosition),
                      mPacked.begin() + static_cast<std::ptrdiff_t>(mPosition + wanted), out);
            return;
        }
        size_t produced = 0;
        if (mPosition == 0 && wanted == mSize) {
            if (InflateInto(mPacked.data(), mPacked.size(), kRawDeflate, out, wanted, produced) != InflateResult::Done ||
                produced != wanted) {
                ThrowUnzipFailure();
            }
            return;
        }
        if (!mInflater) {
            mInflater.reset(new Inflater(kRawDeflate));
            if (!mInflater->Start(mPacked.data(), mPacked.size())) ThrowUnzipFailure();
        }
        for (size_t done = 0; done < wanted; done += produced) {
            const InflateStep step = mInflater->Inflate(out + done, wanted - done, produced);
            if (step == InflateStep::Broken || step == InflateStep::Stalled ||
                (step == InflateStep::Ended && done + produced < wanted)) {
                ThrowUnzipFailure();
            }
        }
    }

    // The archive is closed once the member has been read.
    void Finish() {
        if (!mZip) return;
        if (mOpen) unzCloseCurrentFile(mZip);
        unzClose(mZip);
        mZip = nullptr;
        mOpen = false;
    }

    unzFile mZip;
    bool mOpen = false;
    size_t mSize;
    size_t mPosition = 0;
    bool mPastMinizip = false;
    bool mDeflated = false;
    std::vector<uint8_t> mPacked;
    std::unique_ptr<Inflater> mInflater;
};

// The first member whose extension is "ifc", as a stream that inflates it as it is read.
// The archive is read through the import's file system.
std::shared_ptr<IOStream> UnpackIfcZip(const std::string& file, IOSystem* io, uint64_t archiveSize) {
    zlib_filefunc_def table;
    IOSystem2Unzip::get(io, &table);
    unzFile zip = unzOpen2(file.c_str(), &table);
    if (!zip) IFC::Log::ThrowException("Could not open ifczip file for reading, unzip failed");
    ZipCloser closer{zip};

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

    // No member inflates to more than deflate can make of its data, nor to more than an
    // archive of this size may inflate to, nor past the memory allowance.
    const uint64_t data = std::min<uint64_t>(compressed, archiveSize);
    if (size > data * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance || size > static_cast<uint64_t>(SIZE_MAX / 2)) {
        IFC::Log::ThrowException("Failed to decompress IFC ZIP file, the member ", name, " claims ", size,
                                 " bytes, more than its data can hold");
    }
    const size_t packed = static_cast<size_t>(std::min<uint64_t>(data, SIZE_MAX));
    if (size > InflateLimit(packed)) ThrowInflatedTooLarge(packed, "IFC: ");
    BookInflated(static_cast<size_t>(size), "IFC: ");

    IFC::Log::LogInfo("Decompressing IFCZIP file");
    auto member = std::make_shared<MemberStream>(zip, size);
    closer.zip = nullptr;
    if (zip64) member->ReadPastMinizip(io, file, archiveSize, info, compressed);
    // The entity reader takes storage for the declared size at once: a size beyond what the
    // compressed size makes plausible is first counted through.
    if (!InflateClaimTrusted(static_cast<size_t>(data), size) && member->Count() < size) ThrowUnzipFailure();
    return member;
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
    const size_t maxReferences = bytes / Limits::kIfcBytesPerReference + Limits::kIfcReferenceAllowance;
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
        std::unique_ptr<vxNode> rootNode(IFC::ConvertProduct(nullptr, root, conv, nullptr, maxReferences));
        if (!rootNode) ThrowException("the root element ", root.GetClassName(), " yields no node");
        IFC::RelativizeTransforms(rootNode.get(), vxMatrix4x4());

        MoveInto(conv.meshes, scene->mNumMeshes, scene->mMeshes);
        MoveInto(conv.materials, scene->mNumMaterials, scene->mMaterials);
        scene->mRootNode = rootNode.release();
        IFC::ApplyRootTransform(*scene->mRootNode, conv);
        // Without meshes, or cut short, the scene is not a whole model.
        if (truncated || conv.incomplete || !scene->mNumMeshes) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        LogDebug("STEP: evaluated ", db->EvaluatedCount(), " object records");
    } catch (const std::bad_cast&) {
        ThrowException("an entity is of another class than the IFC2x3 schema expects at its place (file schema ",
                       schemaName, ")");
    }
}

} // namespace Vorlix
