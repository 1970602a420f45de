/*
 * Turns a .blend stream, plain or gzip-compressed, into a FileDatabase that holds its reader, its
 * structure dictionary and a sorted list of its blocks. OpenBlendFile looks at the first bytes,
 * swaps a compressed stream for an in-memory inflated one, and stores pointer width and byte order
 * from the header. Only then can ParseBlendFile run, because it builds the reader and the section
 * parser from those two flags and continues at the stream's current position. Bad input is
 * reported by throwing, so stream and zlib state are held by objects that release them on
 * unwinding.
 */
#include "formats/blend/BlenderLoader.h"

#include "core/MemoryIOSystem.h"

#include <vorlix/IOSystem.h>
#include <vorlix/scene.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vorlix {

template <>
const std::string LogFunctions<BlenderImporter>::log_prefix = "BLEND: ";

namespace {

const vxImporterDesc kDescription = {
    "Blender 3D Importer \nhttps://www.blender.org",
    "",
    "",
    "No animation support yet",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    2,
    50,
    "blend",
};

// A gzip member inflates to at most about 1032 times its size; real files to
// far less. Past this ratio (plus a fixed allowance) the data is refused.
constexpr uint64_t kMaxInflateRatio = 256;
// Lets small files exceed the ratio: 1 MiB of input may inflate to 64 + 256 = 320 MiB.
constexpr uint64_t kInflateAllowance = uint64_t{64} << 20;
// The reader addresses its buffer with 32-bit offsets.
constexpr uint64_t kMaxInflatedBytes = 0xfffffffeu;

// Inflates a whole gzip file; the output is bounded by the input's size.
std::vector<uint8_t> InflateGzip(const uint8_t* data, size_t size) {
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.data_type = 0;
    // 31 is 15 + 16: the largest window, 32 KiB, and a gzip wrapper required around the data.
    if (inflateInit2(&stream, 31) != Z_OK) {
        BlenderImporter::ThrowException("Failure decompressing this file using gzip, seemingly it is NOT a compressed .BLEND file");
    }
    // Declared only after inflateInit2 succeeded, so inflateEnd runs on a live stream at each
    // later exit, throws included.
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};

    const uint64_t limit = std::min<uint64_t>(kMaxInflatedBytes, kInflateAllowance + kMaxInflateRatio * size);
    std::vector<uint8_t> out;
    // Starts at four times the input, at least 1024 bytes and at most the limit, so a 1000-byte
    // file begins with 4000 bytes.
    out.resize(std::min<uint64_t>(limit, std::max<uint64_t>(size * 4, 1024)));
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    for (;;) {
        // A full buffer here means the end of the stream has not been seen yet: it doubles up to
        // the limit, and at the limit the data is refused.
        if (produced == out.size()) {
            if (out.size() >= limit) {
                BlenderImporter::ThrowException("The decompressed file is too large for its compressed size");
            }
            out.resize(static_cast<size_t>(std::min<uint64_t>(limit, out.size() * uint64_t{2})));
        }
        stream.next_out = out.data() + produced;
        // zlib counts in 32 bits, so one call is offered at most 1 GiB and the loop goes round for
        // the rest.
        stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
        const uInt before = stream.avail_out;
        const int ret = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        if (ret == Z_STREAM_END) break;
        // Z_BUF_ERROR without progress means the input ended inside the stream.
        if (ret != Z_OK) {
            BlenderImporter::ThrowException("Failure decompressing this file using gzip, seemingly it is NOT a compressed .BLEND file");
        }
    }
    out.resize(produced);
    return out;
}

// A memory stream over inflated data that it owns.
struct InflatedBytes {
    std::vector<uint8_t> bytes;
};
// The base order matters: InflatedBytes comes first so that the vector exists before
// MemoryIOStream is given its pointer and size.
class InflatedStream : private InflatedBytes, public MemoryIOStream {
public:
    explicit InflatedStream(std::vector<uint8_t> data)
        : InflatedBytes{std::move(data)}, MemoryIOStream(bytes.data(), bytes.size()) {}
};

} // namespace

BlenderImporter::BlenderImporter() = default;
BlenderImporter::~BlenderImporter() = default;

// The extension alone is enough. Content is searched only when there is no extension or the caller
// asks for it, and the word searched for is the uncompressed one, so gzip data is not recognised
// this way.
bool BlenderImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "blend") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"BLENDER"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200);
    }
    return false;
}

const vxImporterDesc* BlenderImporter::GetInfo() const {
    return &kDescription;
}

void BlenderImporter::SetupProperties(const Importer*) {}

void BlenderImporter::OpenBlendFile(IOStream* rawStream, Blender::FileDatabase& db) {
    if (!rawStream) ThrowException("Could not open file for reading");
    // Owns the raw stream from here on, so it is released even when a check below throws; the
    // caller must not delete it.
    std::shared_ptr<IOStream> stream(rawStream);

    // Eight zeroed bytes with seven read keep the text terminated for strcmp, also after a short
    // read.
    char magic[8] = {};
    stream->Read(magic, 1, 7);
    if (std::strcmp(magic, "BLENDER") != 0) {
        // Compared as unsigned bytes, since 0x8b would be negative where char is signed.
        const auto* b = reinterpret_cast<const uint8_t*>(magic);
        if (b[0] != 0x1f || b[1] != 0x8b) {
            ThrowException("BLENDER magic bytes are missing, couldn't find GZIP header either");
        }
        LogDebug("Found no BLENDER magic word but a GZIP header, might be a compressed file");
        if (b[2] != 8) ThrowException("Unsupported GZIP compression method");

        // Seven bytes are already consumed, so the stream is rewound before the whole file is
        // loaded; the buffer then shrinks to what was really read.
        std::vector<uint8_t> packed(stream->FileSize());
        stream->Seek(0, vxOrigin_SET);
        packed.resize(stream->Read(packed.data(), 1, packed.size()));
        stream = std::make_shared<InflatedStream>(InflateGzip(packed.data(), packed.size()));

        std::memset(magic, 0, sizeof(magic));
        stream->Read(magic, 1, 7);
        if (std::strcmp(magic, "BLENDER") != 0) {
            ThrowException("Found no BLENDER magic word in decompressed GZIP file");
        }
    }

    // The five bytes after the magic word are pointer width, byte order and three version digits:
    // "-v279" means 64-bit, little endian, version 2.79.
    char header[5] = {};
    stream->Read(header, 1, 5);
    db.is_64bit = header[0] == '-';
    db.little_endian = header[1] == 'v';
    LogInfo(Formatter::format("Blender version is ")
            << header[2] << "." << header[3] << header[4] << " (64bit: " << (db.is_64bit ? "true" : "false")
            << ", little endian: " << (db.little_endian ? "true" : "false") << ")");

    ParseBlendFile(db, stream);
}

void BlenderImporter::ParseBlendFile(Blender::FileDatabase& db, std::shared_ptr<IOStream> stream) {
    db.reader = std::make_shared<Blender::BlendReader>(stream, db.little_endian);
    db.blocks.reserve(128);

    Blender::SectionParser parser(*db.reader, db.is_64bit);
    Blender::DNAParser dnaParser(db);
    bool haveDNA = false;
    for (;;) {
        parser.Next();
        const Blender::FileBlockHead& head = parser.GetCurrent();
        if (head.code == "ENDB") break;
        if (head.code == "DNA1") {
            // The dictionary parser gets the end position of its block as its limit. The block
            // itself is not added to db.blocks.
            dnaParser.Parse(static_cast<uint32_t>(head.data_start + head.size));
            haveDNA = true;
            continue;
        }
        db.blocks.push_back(head);
    }
    if (!haveDNA) ThrowException("SDNA not found");
    // Must come after the loop: the blocks were appended in file order, and from here on they
    // follow the ordering of FileBlockHead.
    std::sort(db.blocks.begin(), db.blocks.end());
}

void BlenderImporter::InternReadFile(const std::string& file, vxScene*, IOSystem* io) {
    Blender::FileDatabase db;
    OpenBlendFile(io->Open(file, "rb"), db);
    ThrowException("Scene conversion is not available");
}

} // namespace Vorlix
