// A small zip writer for tests: entries stored or deflated (zlib), with the
// declared sizes open to tampering.
#pragma once

#include "support/BinaryWriter.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VorlixTest {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = false;
    /** Declared uncompressed size when not -1 (the data stays as given). */
    int64_t declaredSize = -1;
    /** Written as writers forced to ZIP64 write it: the sizes read 0xFFFFFFFF in both headers
     *  and stand in a ZIP64 extra field, and a ZIP64 end of central directory comes first. */
    bool zip64 = false;
};

namespace ZipDetail {

inline void Put16(std::string& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v));
}

inline void Put32(std::string& out, uint32_t v) {
    PutU32(out, v);
}

inline void Put64(std::string& out, uint64_t v) {
    PutU64(out, v);
}

/** The ZIP64 extended information field: uncompressed and compressed size. */
inline std::string Zip64Sizes(uint64_t size, uint64_t compressed) {
    std::string extra;
    Put16(extra, 0x0001);
    Put16(extra, 16);
    Put64(extra, size);
    Put64(extra, compressed);
    return extra;
}

/** Raw deflate of the text. */
inline std::string Deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace ZipDetail

/** The bytes of a zip archive holding the entries in the given order. */
inline std::string WriteZip(const std::vector<ZipEntry>& entries) {
    using namespace ZipDetail;
    std::string out, directory;
    bool anyZip64 = false;
    for (const ZipEntry& e : entries) {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const std::string stored = e.deflate ? Deflate(e.data) : e.data;
        const uint32_t size = e.declaredSize >= 0 ? static_cast<uint32_t>(e.declaredSize)
                                                  : static_cast<uint32_t>(e.data.size());
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t method = e.deflate ? 8 : 0;
        const std::string extra = e.zip64 ? Zip64Sizes(size, stored.size()) : std::string();
        const uint32_t shownStored = e.zip64 ? 0xffffffffu : static_cast<uint32_t>(stored.size());
        const uint32_t shownSize = e.zip64 ? 0xffffffffu : size;
        anyZip64 = anyZip64 || e.zip64;

        Put32(out, 0x04034b50);
        Put16(out, e.zip64 ? 45 : 20);
        Put16(out, 0);
        Put16(out, method);
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, crc);
        Put32(out, shownStored);
        Put32(out, shownSize);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, static_cast<uint32_t>(extra.size()));
        out += e.name;
        out += extra;
        out += stored;

        Put32(directory, 0x02014b50);
        Put16(directory, e.zip64 ? 45 : 20);
        Put16(directory, e.zip64 ? 45 : 20);
        Put16(directory, 0);
        Put16(directory, method);
        Put16(directory, 0);
        Put16(directory, 0x21);
        Put32(directory, crc);
        Put32(directory, shownStored);
        Put32(directory, shownSize);
        Put16(directory, static_cast<uint32_t>(e.name.size()));
        Put16(directory, static_cast<uint32_t>(extra.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        directory += e.name;
        directory += extra;
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    if (anyZip64) {
        // The ZIP64 end of central directory record and its locator.
        const uint64_t record = out.size();
        Put32(out, 0x06064b50);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, entries.size());
        Put64(out, entries.size());
        Put64(out, directory.size());
        Put64(out, directoryOffset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, record);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

} // namespace VorlixTest
