// Writes .blend files for the tests: the header, blocks of raw data, a
// structure dictionary built from declared structures, and the end block; in
// either pointer size and byte order, optionally gzip-compressed.
#pragma once

#include "support/BinaryWriter.h"

#include "core/MemoryIOSystem.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace VorlixTest {

// Declarations come first: AddStruct needs the types of its by-value fields, so an inner structure
// is declared before the one that contains it. Make then gives records to fill, AddBlock appends
// their bytes in call order, and Build wraps everything without changing the writer.
class BlendFileWriter {
public:
    struct FieldDecl {
        std::string type;
        std::string name; // as declared: "*next", "co[3]", "mat[4][4]"
    };
    struct StructDecl {
        std::string name;
        std::vector<FieldDecl> fields;
    };

    // The version must have three characters, as the header is taken to be 12 bytes long: 7 for
    // the word, 1 for pointer size, 1 for byte order, 3 for the version.
    BlendFileWriter(bool pointer64, bool littleEndian, std::string version = "249")
        : ptr64(pointer64), little(littleEndian), version(std::move(version)) {
        for (const auto& p : std::vector<std::pair<std::string, int16_t>>{
                 {"char", 1}, {"short", 2}, {"int", 4}, {"float", 4}, {"double", 8}, {"void", 0}}) {
            AddType(p.first, p.second);
        }
    }

    size_t PointerSize() const { return ptr64 ? 8 : 4; }

    // The first declaration of a name wins; a later one is ignored even if its size differs.
    void AddType(const std::string& name, int16_t size) {
        if (!typeIndex.count(name)) {
            typeIndex[name] = types.size();
            types.push_back({name, size});
        }
    }

    /** Declares a structure; its size follows from its fields. */
    void AddStruct(const StructDecl& s) {
        size_t size = 0;
        // Sizes are simply added up and no padding is inserted, so a structure that needs some
        // must declare it as a field.
        for (const FieldDecl& f : s.fields) size += FieldSize(f);
        // The size is stored as a 16-bit number in TLEN, so it has to stay within 32767.
        AddType(s.name, static_cast<int16_t>(size));
        structs.push_back(s);
    }

    size_t FieldSize(const FieldDecl& f) const {
        // A leading '*' makes the type's own size irrelevant. By value, an undeclared type throws
        // std::out_of_range.
        size_t size = f.name[0] == '*' ? PointerSize() : static_cast<size_t>(types.at(typeIndex.at(f.type)).second);
        size_t pos = f.name.find('[');
        while (pos != std::string::npos) {
            // One factor per bracket: a float "mat[4][4]" gives 4 * 4 * 4 = 64 bytes, and
            // "*mat[4]" with 64-bit pointers gives 8 * 4 = 32.
            size *= std::strtoul(f.name.c_str() + pos + 1, nullptr, 10);
            pos = f.name.find('[', pos + 1);
        }
        return size;
    }

    /** A zeroed record of a declared structure, filled field by field. */
    class Record {
    public:
        Record(const BlendFileWriter& w, const StructDecl& s) : w(w), decl(s) {
            size_t size = 0;
            for (const FieldDecl& f : s.fields) size += w.FieldSize(f);
            bytes.assign(size, '\0');
        }
        // The field of that name (the declared name without its array suffix).
        template <typename T>
        Record& Set(const std::string& name, std::initializer_list<T> values) {
            size_t at = Offset(name);
            for (T v : values) {
                std::string b;
                // T alone decides the width written, not the declared field: a short needs
                // Set<int16_t>, as a plain int literal would write four bytes and run into the
                // next field.
                w.Put<T>(b, v);
                bytes.replace(at, b.size(), b);
                at += b.size();
            }
            return *this;
        }
        template <typename T>
        Record& Set(const std::string& name, T value) {
            return Set<T>(name, {value});
        }
        Record& Ptr(const std::string& name, uint64_t address, size_t slot = 0) {
            std::string b;
            w.PutPointer(b, address);
            // Slot counts pointers, not bytes: slot 2 starts 16 bytes into the field with 64-bit
            // pointers and 8 with 32-bit ones.
            bytes.replace(Offset(name) + slot * b.size(), b.size(), b);
            return *this;
        }
        Record& Text(const std::string& name, const std::string& text) {
            // No terminator is written; the zeroed rest of the field ends the text, so it should
            // be shorter than the field.
            bytes.replace(Offset(name), text.size(), text);
            return *this;
        }
        /** Writes a nested record at the field. */
        Record& Nested(const std::string& name, const Record& r) {
            // The nested record should have exactly the size of the field's type, or it spills
            // into the next field.
            bytes.replace(Offset(name), r.bytes.size(), r.bytes);
            return *this;
        }
        size_t Offset(const std::string& name) const {
            size_t at = 0;
            for (const FieldDecl& f : decl.fields) {
                // Only the array suffix is cut: "co[3]" is found as "co", but a pointer keeps its
                // star and is found as "*next".
                const std::string bare = f.name.substr(0, f.name.find('['));
                if (bare == name) return at;
                at += w.FieldSize(f);
            }
            throw std::runtime_error("no field " + name + " in " + decl.name);
        }
        std::string bytes;

    private:
        // Held by reference, so the writer must outlive its records; the declaration is a copy and
        // survives later AddStruct calls.
        const BlendFileWriter& w;
        StructDecl decl;
    };

    Record Make(const std::string& structName) const { return Record(*this, structs[StructIndex(structName)]); }

    // This position is the number AddBlock expects as sdnaIndex. It counts structures only and
    // differs from the index in typeIndex, which also counts the basic types.
    size_t StructIndex(const std::string& name) const {
        for (size_t i = 0; i < structs.size(); ++i) {
            if (structs[i].name == name) return i;
        }
        throw std::runtime_error("no structure " + name);
    }

    // Values in the file's byte order.
    template <typename T>
    void Put(std::string& out, T value) const {
        PutValue(out, value, little ? ByteOrder::Little : ByteOrder::Big);
    }
    void PutPointer(std::string& out, uint64_t value) const {
        if (ptr64) {
            Put<uint64_t>(out, value);
        } else {
            // Only the low 32 bits are kept, so addresses for a 32-bit file must be distinct
            // within them.
            Put<uint32_t>(out, static_cast<uint32_t>(value));
        }
    }

    /** A block head with its data; the code is padded with zero bytes to four. */
    void AddBlock(const std::string& code, uint64_t address, uint32_t sdnaIndex, int32_t count, const std::string& data) {
        blocks += Head(code, static_cast<int32_t>(data.size()), address, sdnaIndex, count);
        blocks += data;
    }
    /** Raw bytes placed among the blocks, for broken files. */
    void AddRaw(const std::string& bytes) { blocks += bytes; }

    // 24 bytes with 64-bit pointers, 20 with 32-bit ones. The size is taken as given, so together
    // with AddRaw a test can write a head that contradicts its data.
    std::string Head(const std::string& code, int32_t size, uint64_t address, uint32_t sdnaIndex, int32_t count) const {
        std::string h = code;
        h.resize(4, '\0');
        Put<int32_t>(h, size);
        PutPointer(h, address);
        Put<uint32_t>(h, sdnaIndex);
        Put<int32_t>(h, count);
        return h;
    }

    /** The data of the "DNA1" block, whose first byte lies `base` bytes behind the header. */
    std::string Dna(size_t base = 0) const {
        std::vector<std::string> names;
        std::map<std::string, size_t> nameIndex;
        for (const StructDecl& s : structs) {
            for (const FieldDecl& f : s.fields) {
                // Each distinct spelling is stored once and shared by the structures that use it;
                // "next" and "*next" are two names.
                if (!nameIndex.count(f.name)) {
                    nameIndex[f.name] = names.size();
                    names.push_back(f.name);
                }
            }
        }
        std::string d = "SDNANAME";
        Put<int32_t>(d, static_cast<int32_t>(names.size()));
        for (const std::string& n : names) d += n + '\0';
        Align(d, base);
        d += "TYPE";
        Put<int32_t>(d, static_cast<int32_t>(types.size()));
        for (const auto& t : types) d += t.first + '\0';
        Align(d, base);
        d += "TLEN";
        for (const auto& t : types) Put<int16_t>(d, t.second);
        Align(d, base);
        d += "STRC";
        Put<int32_t>(d, static_cast<int32_t>(structs.size()));
        for (const StructDecl& s : structs) {
            Put<uint16_t>(d, static_cast<uint16_t>(typeIndex.at(s.name)));
            Put<uint16_t>(d, static_cast<uint16_t>(s.fields.size()));
            for (const FieldDecl& f : s.fields) {
                Put<uint16_t>(d, static_cast<uint16_t>(typeIndex.at(f.type)));
                Put<uint16_t>(d, static_cast<uint16_t>(nameIndex.at(f.name)));
            }
        }
        return d;
    }

    std::string Header() const {
        return std::string("BLENDER") + (ptr64 ? '-' : '_') + (little ? 'v' : 'V') + version;
    }

    /** The whole file: header, the blocks, "DNA1", "ENDB". */
    std::string Build(bool gzip = false) const {
        // The dictionary starts behind the blocks and its own head. With 50 bytes of blocks and
        // 64-bit pointers the base is 74, so a part ending at 20 bytes (94) gets two fill bytes to
        // reach 96.
        std::string dna = Dna(blocks.size() + (ptr64 ? 24 : 20));
        std::string file = Header() + blocks;
        file += Head("DNA1", static_cast<int32_t>(dna.size()), 0, 0, 1) + dna;
        file += Head("ENDB", 0, 0, 0, 0);
        return gzip ? Gzip(file) : file;
    }

    static std::string Gzip(const std::string& data) {
        z_stream s;
        std::memset(&s, 0, sizeof(s));
        // Window bits of 31 are 15 plus 16, which makes zlib write a gzip wrapper instead of its
        // own.
        deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case lets a single deflate call with Z_FINISH complete the stream;
        // the string is then cut to total_out.
        std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 64, '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = static_cast<uInt>(data.size());
        s.next_out = reinterpret_cast<Bytef*>(&out[0]);
        s.avail_out = static_cast<uInt>(out.size());
        deflate(&s, Z_FINISH);
        out.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }

private:
    // Alignment counts from the byte behind the 12-byte header.
    static void Align(std::string& d, size_t base) {
        while ((base + d.size()) % 4) d += '\x7f';
    }

    bool ptr64;
    bool little;
    std::string version;
    // The order here is the order in TYPE and TLEN, and typeIndex holds positions in it, so
    // entries must not be moved.
    std::vector<std::pair<std::string, int16_t>> types;
    std::map<std::string, size_t> typeIndex;
    std::vector<StructDecl> structs;
    std::string blocks;
};

/** A copy of the bytes as a stream, as the Blender reader's file opening takes it. */
inline std::shared_ptr<Vorlix::IOStream> BlendStreamOf(const std::string& bytes) {
    // The stream gets its own buffer, so a temporary string may be passed. The extra byte is not
    // counted in the length given to the stream.
    uint8_t* copy = new uint8_t[bytes.size() + 1];
    std::memcpy(copy, bytes.data(), bytes.size());
    return std::make_shared<Vorlix::MemoryIOStream>(copy, bytes.size(), true);
}

} // namespace VorlixTest
