// Helpers of the X reader tests: text headers, a writer of binary token
// streams, a builder of compressed containers, and parse and import calls.
#pragma once

#include "formats/x/XFileImporter.h"
#include "formats/x/XFileParser.h"

#include "support/BinaryWriter.h"
#include "support/ImportHelpers.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace XTest {

struct Import : VorlixTest::MemoryImport<Vorlix::XFileImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "x", flags) {}
};

inline std::string Text(const std::string& body) {
    return "xof 0303txt 0032\n" + body;
}

/** The file's bytes with the zero byte the parser wants behind them. */
inline std::vector<char> Terminated(const std::string& file) {
    std::vector<char> buffer(file.begin(), file.end());
    buffer.push_back('\0');
    return buffer;
}

/** The parse result, or null with the message of what the parser threw. */
struct Parsed {
    std::unique_ptr<Vorlix::XFileParser> parser;
    std::string error;

    explicit Parsed(const std::string& file) {
        try {
            parser.reset(new Vorlix::XFileParser(Terminated(file)));
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    const Vorlix::XFile::Scene* scene() const { return parser ? parser->GetImportedData() : nullptr; }
};

/** The message the parser throws for the file; "<none>" when it does not. */
inline std::string ParseError(const std::string& file) {
    Parsed parsed(file);
    return parsed.parser ? "<none>" : parsed.error;
}

/** Binary tokens, little-endian. */
class Bin {
public:
    explicit Bin(unsigned int floatSize = 4) : mFloatSize(floatSize) {}

    Bin& u16(uint16_t v) {
        VorlixTest::PutU16(data, v);
        return *this;
    }
    Bin& u32(uint32_t v) {
        VorlixTest::PutU32(data, v);
        return *this;
    }
    Bin& raw(const std::string& bytes) {
        data += bytes;
        return *this;
    }
    /** A name token, such as a type word or an object's name. */
    Bin& name(const std::string& text) {
        u16(1).u32(static_cast<uint32_t>(text.size()));
        return raw(text);
    }
    /** A string token and the separator that ends it. */
    Bin& str(const std::string& text) {
        u16(2).u32(static_cast<uint32_t>(text.size()));
        return raw(text).u16(20);
    }
    Bin& ints(const std::vector<uint32_t>& values) {
        u16(6).u32(static_cast<uint32_t>(values.size()));
        for (uint32_t v : values) u32(v);
        return *this;
    }
    Bin& floats(const std::vector<double>& values) {
        u16(7).u32(static_cast<uint32_t>(values.size()));
        for (double v : values) {
            if (mFloatSize == 8) {
                VorlixTest::PutF64(data, v);
            } else {
                VorlixTest::PutF32(data, static_cast<float>(v));
            }
        }
        return *this;
    }
    Bin& open() { return u16(10); }
    Bin& close() { return u16(11); }

    /** The whole file: header and tokens. */
    std::string file() const { return std::string("xof 0303bin ") + (mFloatSize == 8 ? "0064" : "0032") + data; }

    std::string data;

private:
    unsigned int mFloatSize;
};

/** One block of a compressed file: size, "CK" and the given bytes. */
inline std::string Block(const std::string& bytes) {
    Bin b;
    b.u16(static_cast<uint16_t>(bytes.size())).raw("CK").raw(bytes);
    return b.data;
}

/** Raw deflate data of `chunk`, whose window starts with `dictionary`. */
inline std::string Deflate(const std::string& chunk, const std::string& dictionary = std::string()) {
    z_stream s{};
    EXPECT_EQ(Z_OK, deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY));
    if (!dictionary.empty()) {
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    std::string out(deflateBound(&s, static_cast<uLong>(chunk.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    s.avail_in = static_cast<uInt>(chunk.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

/** The 16-byte header and the 6 bytes before the first block. */
inline std::string CompressedHeader(const char* format, uint32_t unpackedSize = 0) {
    Bin b;
    b.raw(std::string("xof 0303") + format + "0032").u32(unpackedSize + 16).u16(0);
    return b.data;
}

/** A compressed file of `payload` cut into chunks, each block's window the chunk before. */
inline std::string Compressed(const char* format, const std::string& payload, size_t chunkSize = 0x8000) {
    std::string file = CompressedHeader(format, static_cast<uint32_t>(payload.size()));
    std::string previous;
    for (size_t at = 0; at < payload.size(); at += chunkSize) {
        const std::string chunk = payload.substr(at, chunkSize);
        file += Block(Deflate(chunk, previous));
        previous = chunk;
    }
    return file;
}

} // namespace XTest
