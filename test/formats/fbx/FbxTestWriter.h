// Writes FBX documents for the tests, as text and as binary, from one tree of
// nodes, so that both encodings of one scene can be compared.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace FbxTest {

// Builds FBX documents from a tree of Node elements holding Value properties, and encodes the same
// tree as text or as binary. WriteText recurses through WriteTextNode and appends to one string.
// WriteBinary drives a BinaryWriter, which writes the header first, then each record with
// placeholder fields that it patches once the sizes are known. Value::kind decides which of the
// data members an encoder reads.
struct Value {
    // The array kinds must stay together at the end, because IsArray compares against Int32Array.
    enum Kind { Int32, Int64, Float64, String, ObjectName, Raw, Int32Array, Int64Array, Float64Array, Float32Array };

    Kind kind = Int32;
    int64_t i = 0;
    double d = 0.0;
    std::string s;     // String; ObjectName: the class
    std::string name;  // ObjectName: the object's name
    // Holds the elements of both integer array kinds; reals does the same for both floating-point
    // kinds. The factories fill only one of the two, and the text writer relies on that.
    std::vector<int64_t> ints;
    std::vector<double> reals;
    // Read by the binary writer only; text arrays are written out in full either way.
    bool compress = false;

    static Value I(int32_t v) { Value x; x.kind = Int32; x.i = v; return x; }
    static Value L(int64_t v) { Value x; x.kind = Int64; x.i = v; return x; }
    static Value D(double v) { Value x; x.kind = Float64; x.d = v; return x; }
    static Value S(const std::string& v) { Value x; x.kind = String; x.s = v; return x; }
    /** "Class::name" in text, "name\0\x01Class" in binary. */
    static Value Name(const std::string& cls, const std::string& name) {
        Value x; x.kind = ObjectName; x.s = cls; x.name = name; return x;
    }
    /** Binary only: a property's bytes, type code first. */
    static Value Bytes(const std::string& v) { Value x; x.kind = Raw; x.s = v; return x; }
    static Value Ints(std::vector<int64_t> v, bool compress = false) {
        Value x; x.kind = Int32Array; x.ints = std::move(v); x.compress = compress; return x;
    }
    static Value Longs(std::vector<int64_t> v, bool compress = false) {
        Value x; x.kind = Int64Array; x.ints = std::move(v); x.compress = compress; return x;
    }
    static Value Doubles(std::vector<double> v, bool compress = false) {
        Value x; x.kind = Float64Array; x.reals = std::move(v); x.compress = compress; return x;
    }
    static Value Floats(std::vector<double> v, bool compress = false) {
        Value x; x.kind = Float32Array; x.reals = std::move(v); x.compress = compress; return x;
    }
    bool IsArray() const { return kind >= Int32Array; }
};

struct Node {
    std::string name;
    std::vector<Value> values;
    std::vector<Node> children;
    // Both writers skip the children when this is false. The constructor derives it from the
    // children it is given, so children added to a node built without any need WithScope or a
    // direct assignment.
    bool scope = false; // write braces (binary: a nested list) even without children
    bool zeroEndOffset = false; // binary: a record without nested list whose end offset is left 0

    // The scope initializer reads the member children, not the moved-from parameter c, so children
    // must stay declared before scope.
    Node(std::string n, std::vector<Value> v = {}, std::vector<Node> c = {})
        : name(std::move(n)), values(std::move(v)), children(std::move(c)), scope(!children.empty()) {}
    Node& WithScope() { scope = true; return *this; }
    Node& WithoutScope() { scope = false; return *this; }
};

/** "P" record of a property table. */
inline Node P(const std::string& name, const std::string& type, std::vector<Value> values) {
    // Four strings precede the payload: P("DiffuseFactor", "Number", {Value::D(0.5)}) gives the
    // values "DiffuseFactor", "Number", "", "A", 0.5.
    std::vector<Value> v = {Value::S(name), Value::S(type), Value::S(""), Value::S("A")};
    v.insert(v.end(), values.begin(), values.end());
    return Node("P", v);
}

/** A number as text; exporters write doubles with 15 significant digits. */
inline std::string Number(double v, int digits = 9) {
    char buf[64];
    // The %g format drops trailing zeros and the decimal point of whole numbers: 1.0 becomes 1,
    // and a third becomes 0.333333333 with nine digits.
    std::snprintf(buf, sizeof(buf), "%.*g", digits, v);
    return buf;
}

/** How the text form writes numbers. */
struct TextLayout {
    int digits = 9; // significant digits of a double
};

// ---- text ----

inline void WriteTextValue(std::string& out, const Value& v, const TextLayout& layout) {
    switch (v.kind) {
    case Value::Int32:
    case Value::Int64: out += std::to_string(v.i); break;
    case Value::Float64: out += Number(v.d, layout.digits); break;
    case Value::String: out += "\"" + v.s + "\""; break;
    case Value::ObjectName: out += "\"" + v.s + "::" + v.name + "\""; break;
    // Arrays are expanded by WriteTextNode before it gets here, and Raw has no text form, so it
    // adds nothing.
    default: break;
    }
}

inline void WriteTextNode(std::string& out, const Node& n, const std::string& indent, const TextLayout& layout) {
    out += indent + n.name + ": ";
    bool array = false;
    for (size_t k = 0; k < n.values.size(); ++k) {
        const Value& v = n.values[k];
        if (k) out += ", ";
        if (v.IsArray()) {
            // The array brings its own braces, so the node's scope block is left out below,
            // together with any children.
            array = true;
            // An empty ints means the elements are in reals; if both are empty the count is 0 and
            // the list has no elements.
            const size_t count = v.ints.empty() ? v.reals.size() : v.ints.size();
            // At the top level Ints({0, 1, -3}) is written as "*3 {", then a tab and "a: 0,1,-3"
            // on the next line, then the closing brace.
            out += "*" + std::to_string(count) + " {\n" + indent + "\ta: ";
            for (size_t j = 0; j < count; ++j) {
                if (j) out += ",";
                out += v.ints.empty() ? Number(v.reals[j], layout.digits) : std::to_string(v.ints[j]);
            }
            out += "\n" + indent + "} ";
        } else {
            WriteTextValue(out, v, layout);
        }
    }
    if (n.scope && !array) {
        out += " {\n";
        for (const Node& c : n.children) WriteTextNode(out, c, indent + "\t", layout);
        out += indent + "}";
    }
    out += "\n";
}

inline std::string WriteText(const std::vector<Node>& nodes, const TextLayout& layout = TextLayout()) {
    // This banner is fixed text; the version of a scene is carried by its own nodes.
    std::string out = "; FBX 7.4.0 project file\n; written by the tests\n\n";
    for (const Node& n : nodes) WriteTextNode(out, n, "", layout);
    return out;
}

// ---- binary ----

// Little-endian numbers, as the FBX SDK writes them on every platform but the
// byte-order flag allows.
inline void Put32(std::string& out, uint32_t v) {
    // Shifting makes the result independent of the host's byte order: 7400 is 0x1CE8 and comes out
    // as E8 1C 00 00.
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
inline void Put64(std::string& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
inline void Patch32(std::string& out, size_t at, uint32_t v) {
    // Overwrites in place without growing the string, so the four bytes from at must already
    // exist.
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

inline std::string Deflate(const std::string& raw) {
    // compressBound gives the worst-case size for this input, so the buffer is large enough for
    // data that does not shrink.
    std::vector<Bytef> packed(compressBound(raw.size()));
    // Passed in as the buffer's capacity and set by compress2 to the length really used, which
    // cuts the result below.
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    return std::string(reinterpret_cast<const char*>(packed.data()), packedSize);
}

/** An array property: code, count, encoding, stored length, stored bytes. */
inline std::string ArrayBytes(char code, uint32_t count, uint32_t encoding, const std::string& stored) {
    // The numbers are little-endian. Count and encoding are written as given and not compared with
    // the stored bytes, so the caller must make them agree if a valid array is wanted.
    std::string out(1, code);
    Put32(out, count);
    Put32(out, encoding);
    Put32(out, static_cast<uint32_t>(stored.size()));
    return out + stored;
}

/** Layout of a binary file: from 7500 on the end offset, property count and
 *  property-list length of a record are 64 bits wide, and the null record
 *  that ends a list is 25 zero bytes instead of 13. */
struct BinaryLayout {
    uint32_t version = 7400;
    bool bigEndian = false; // flag byte 22 is 1, every number big-endian

    bool Wide() const { return version >= 7500; }
    // Three header fields plus one byte for the name length: 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13.
    size_t NullRecordLength() const { return Wide() ? 25 : 13; }
};

class BinaryWriter {
public:
    explicit BinaryWriter(const BinaryLayout& layout) : mLayout(layout) {}

    // End offsets are positions in this string, so it has to start with the file header and
    // records may only be appended.
    std::string out;

    void U32(uint32_t v) { PutN(v, 4); }
    void U64(uint64_t v) { PutN(v, 8); }
    /** A record header field: 32 or 64 bits wide. */
    void Field(uint64_t v) { PutN(v, mLayout.Wide() ? 8 : 4); }
    void PatchField(size_t at, uint64_t v) {
        // The width must match the one Field used when it reserved the place.
        const size_t n = mLayout.Wide() ? 8 : 4;
        for (size_t k = 0; k < n; ++k) out[at + k] = Byte(v, k, n);
    }
    /** The bytes of `v` in the file's order, for array payloads. */
    std::string Bytes(uint64_t v, size_t n) const {
        std::string b;
        for (size_t k = 0; k < n; ++k) b += Byte(v, k, n);
        return b;
    }

    void Array(char code, const std::string& raw, uint32_t count, bool compress) {
        // Compression works on payload bytes already in the file's order. The count stays the
        // number of elements, while the length field gives the bytes after compression.
        const std::string stored = compress ? Deflate(raw) : raw;
        out += code;
        U32(count);
        U32(compress ? 1 : 0);
        U32(static_cast<uint32_t>(stored.size()));
        out += stored;
    }

    void WriteValue(const Value& v) {
        std::string raw;
        switch (v.kind) {
        // The cast keeps the two's complement bits, so -3 is stored as 0xFFFFFFFD.
        case Value::Int32: out += 'I'; U32(static_cast<uint32_t>(v.i)); break;
        case Value::Int64: out += 'L'; U64(static_cast<uint64_t>(v.i)); break;
        case Value::Float64: out += 'D'; U64(Bits(v.d)); break;
        case Value::String:
            out += 'S';
            U32(static_cast<uint32_t>(v.s.size()));
            out += v.s;
            break;
        case Value::ObjectName: {
            // The explicit length 2 is needed because the separator starts with a zero byte, which
            // would otherwise end the literal. Class "Geometry" and name "Cube" give 4 + 2 + 8 =
            // 14 bytes.
            const std::string s = v.name + std::string("\0\x01", 2) + v.s;
            out += 'S';
            U32(static_cast<uint32_t>(s.size()));
            out += s;
            break;
        }
        // Copied untouched: the caller supplies the type code, any lengths and the byte order.
        case Value::Raw: out += v.s; break;
        case Value::Int32Array:
            for (int64_t x : v.ints) raw += Bytes(static_cast<uint32_t>(x), 4);
            Array('i', raw, static_cast<uint32_t>(v.ints.size()), v.compress);
            break;
        case Value::Int64Array:
            for (int64_t x : v.ints) raw += Bytes(static_cast<uint64_t>(x), 8);
            Array('l', raw, static_cast<uint32_t>(v.ints.size()), v.compress);
            break;
        case Value::Float64Array:
            for (double x : v.reals) raw += Bytes(Bits(x), 8);
            Array('d', raw, static_cast<uint32_t>(v.reals.size()), v.compress);
            break;
        case Value::Float32Array:
            for (double x : v.reals) {
                // Narrowed to float first, so the stored bits are those of the nearest
                // single-precision value rather than half of a double.
                const float f = static_cast<float>(x);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                raw += Bytes(bits, 4);
            }
            Array('f', raw, static_cast<uint32_t>(v.reals.size()), v.compress);
            break;
        }
    }

    void Record(const Node& n) {
        // The end offset and the property-list length are not known yet, so both are written as 0
        // and patched through this position.
        const size_t start = out.size();
        const size_t field = mLayout.Wide() ? 8 : 4;
        Field(0);
        Field(n.values.size());
        Field(0);
        // The length takes a single byte, so a name may have at most 255 characters.
        out += static_cast<char>(n.name.size());
        out += n.name;
        const size_t props = out.size();
        for (const Value& v : n.values) WriteValue(v);
        // The length covers the property bytes alone, without the header fields or the name; it is
        // the third field, hence two field widths past the start.
        PatchField(start + 2 * field, out.size() - props);
        if (n.scope) {
            for (const Node& c : n.children) Record(c);
            // Ends the nested list, and is written even when the list has no children.
            NullRecord();
        }
        // The end offset is absolute and includes the nested list. In a 7400 file a first record
        // named "A" without values starts at 27 and ends at 27 + 12 + 1 + 1 = 41; with an empty
        // scope it ends at 54.
        if (!n.zeroEndOffset) PatchField(start, out.size());
    }

    void NullRecord() { out.append(mLayout.NullRecordLength(), '\0'); }

    void Header() {
        // The count of 22 keeps the embedded zero byte. Assigning discards earlier output, so this
        // must run before any record. With the flag byte and the version the header is 27 bytes
        // long.
        out.assign("Kaydara FBX Binary  \0\x1a", 22);
        out += static_cast<char>(mLayout.bigEndian ? 1 : 0);
        U32(mLayout.version);
    }

private:
    static uint64_t Bits(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return bits;
    }
    char Byte(uint64_t v, size_t k, size_t n) const {
        // For big-endian output the first byte takes the highest shift: with n = 4, k = 0 selects
        // bits 24 to 31, so 7400 becomes 00 00 1C E8.
        const size_t shift = mLayout.bigEndian ? (n - 1 - k) : k;
        return static_cast<char>((v >> (8 * shift)) & 0xff);
    }
    void PutN(uint64_t v, size_t n) {
        for (size_t k = 0; k < n; ++k) out += Byte(v, k, n);
    }

    BinaryLayout mLayout;
};

// Gives just the 27 little-endian header bytes, to which a test can append a body of its own.
inline std::string BinaryHeader(uint32_t version = 7400) {
    BinaryLayout layout;
    layout.version = version;
    BinaryWriter w(layout);
    w.Header();
    return w.out;
}

inline std::string WriteBinary(const std::vector<Node>& nodes, const BinaryLayout& layout) {
    BinaryWriter w(layout);
    w.Header();
    for (const Node& n : nodes) w.Record(n);
    // The top-level records form a list too, and it ends like a nested one.
    w.NullRecord();
    // The footer after the null record is not read: an id, padding, the
    // version again, zeros and a closing magic.
    w.out += std::string("\xfa\xbc\xab\x09\xd0\xc8\xd4\x66\xb1\x76\xfb\x83\x1c\xf7\x26\x7e", 16);
    w.out.append(4, '\0');
    w.U32(layout.version);
    w.out.append(120, '\0');
    w.out += std::string("\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b", 16);
    return w.out;
}

// A call with nodes alone resolves to this overload. It writes little-endian; big-endian output
// needs the BinaryLayout form.
inline std::string WriteBinary(const std::vector<Node>& nodes, uint32_t version = 7400) {
    BinaryLayout layout;
    layout.version = version;
    return WriteBinary(nodes, layout);
}

} // namespace FbxTest
