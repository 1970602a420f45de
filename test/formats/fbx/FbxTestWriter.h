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

struct Value {
    enum Kind { Int32, Int64, Float64, String, ObjectName, Raw, Int32Array, Int64Array, Float64Array, Float32Array };

    Kind kind = Int32;
    int64_t i = 0;
    double d = 0.0;
    std::string s;     // String; ObjectName: the class
    std::string name;  // ObjectName: the object's name
    std::vector<int64_t> ints;
    std::vector<double> reals;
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
    bool scope = false; // write braces even without children

    Node(std::string n, std::vector<Value> v = {}, std::vector<Node> c = {})
        : name(std::move(n)), values(std::move(v)), children(std::move(c)), scope(!children.empty()) {}
    Node& WithScope() { scope = true; return *this; }
};

/** "P" record of a property table. */
inline Node P(const std::string& name, const std::string& type, std::vector<Value> values) {
    std::vector<Value> v = {Value::S(name), Value::S(type), Value::S(""), Value::S("A")};
    v.insert(v.end(), values.begin(), values.end());
    return Node("P", v);
}

inline std::string Number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

// ---- text ----

inline void WriteTextValue(std::string& out, const Value& v) {
    switch (v.kind) {
    case Value::Int32:
    case Value::Int64: out += std::to_string(v.i); break;
    case Value::Float64: out += Number(v.d); break;
    case Value::String: out += "\"" + v.s + "\""; break;
    case Value::ObjectName: out += "\"" + v.s + "::" + v.name + "\""; break;
    default: break;
    }
}

inline void WriteTextNode(std::string& out, const Node& n, const std::string& indent) {
    out += indent + n.name + ": ";
    bool array = false;
    for (size_t k = 0; k < n.values.size(); ++k) {
        const Value& v = n.values[k];
        if (k) out += ", ";
        if (v.IsArray()) {
            array = true;
            const size_t count = v.ints.empty() ? v.reals.size() : v.ints.size();
            out += "*" + std::to_string(count) + " {\n" + indent + "\ta: ";
            for (size_t j = 0; j < count; ++j) {
                if (j) out += ",";
                out += v.ints.empty() ? Number(v.reals[j]) : std::to_string(v.ints[j]);
            }
            out += "\n" + indent + "} ";
        } else {
            WriteTextValue(out, v);
        }
    }
    if (n.scope && !array) {
        out += " {\n";
        for (const Node& c : n.children) WriteTextNode(out, c, indent + "\t");
        out += indent + "}";
    }
    out += "\n";
}

inline std::string WriteText(const std::vector<Node>& nodes) {
    std::string out = "; FBX 7.4.0 project file\n; written by the tests\n\n";
    for (const Node& n : nodes) WriteTextNode(out, n, "");
    return out;
}

// ---- binary ----

inline void Put32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
inline void Put64(std::string& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
inline void Patch32(std::string& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

inline std::string Deflate(const std::string& raw) {
    std::vector<Bytef> packed(compressBound(raw.size()));
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    return std::string(reinterpret_cast<const char*>(packed.data()), packedSize);
}

/** An array property: code, count, encoding, stored length, stored bytes. */
inline std::string ArrayBytes(char code, uint32_t count, uint32_t encoding, const std::string& stored) {
    std::string out(1, code);
    Put32(out, count);
    Put32(out, encoding);
    Put32(out, static_cast<uint32_t>(stored.size()));
    return out + stored;
}

inline void WriteBinaryArray(std::string& out, char code, const std::string& raw, uint32_t count, bool compress) {
    out += compress ? ArrayBytes(code, count, 1, Deflate(raw)) : ArrayBytes(code, count, 0, raw);
}

inline void WriteBinaryValue(std::string& out, const Value& v) {
    std::string raw;
    switch (v.kind) {
    case Value::Int32: out += 'I'; Put32(out, static_cast<uint32_t>(v.i)); break;
    case Value::Int64: out += 'L'; Put64(out, static_cast<uint64_t>(v.i)); break;
    case Value::Float64: {
        uint64_t bits;
        std::memcpy(&bits, &v.d, 8);
        out += 'D';
        Put64(out, bits);
        break;
    }
    case Value::String:
        out += 'S';
        Put32(out, static_cast<uint32_t>(v.s.size()));
        out += v.s;
        break;
    case Value::ObjectName: {
        const std::string s = v.name + std::string("\0\x01", 2) + v.s;
        out += 'S';
        Put32(out, static_cast<uint32_t>(s.size()));
        out += s;
        break;
    }
    case Value::Raw: out += v.s; break;
    case Value::Int32Array:
        for (int64_t x : v.ints) Put32(raw, static_cast<uint32_t>(x));
        WriteBinaryArray(out, 'i', raw, static_cast<uint32_t>(v.ints.size()), v.compress);
        break;
    case Value::Int64Array:
        for (int64_t x : v.ints) Put64(raw, static_cast<uint64_t>(x));
        WriteBinaryArray(out, 'l', raw, static_cast<uint32_t>(v.ints.size()), v.compress);
        break;
    case Value::Float64Array:
        for (double x : v.reals) {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            Put64(raw, bits);
        }
        WriteBinaryArray(out, 'd', raw, static_cast<uint32_t>(v.reals.size()), v.compress);
        break;
    case Value::Float32Array:
        for (double x : v.reals) {
            const float f = static_cast<float>(x);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(raw, bits);
        }
        WriteBinaryArray(out, 'f', raw, static_cast<uint32_t>(v.reals.size()), v.compress);
        break;
    }
}

inline void WriteBinaryNode(std::string& out, const Node& n) {
    const size_t start = out.size();
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(n.values.size()));
    Put32(out, 0);
    out += static_cast<char>(n.name.size());
    out += n.name;
    const size_t props = out.size();
    for (const Value& v : n.values) WriteBinaryValue(out, v);
    Patch32(out, start + 8, static_cast<uint32_t>(out.size() - props));
    if (n.scope) {
        for (const Node& c : n.children) WriteBinaryNode(out, c);
        out.append(13, '\0');
    }
    Patch32(out, start, static_cast<uint32_t>(out.size()));
}

inline std::string BinaryHeader(uint32_t version = 7400) {
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    Put32(out, version);
    return out;
}

inline std::string WriteBinary(const std::vector<Node>& nodes, uint32_t version = 7400) {
    std::string out = BinaryHeader(version);
    for (const Node& n : nodes) WriteBinaryNode(out, n);
    out.append(13, '\0');
    out.append(16, '\x5a'); // footer bytes after the null record are not read
    return out;
}

} // namespace FbxTest
