// Writes 3DS chunk trees for the tests: nested chunks get their sizes when closed.
#pragma once

#include "formats/3ds/Discreet3DSImporter.h"

#include "support/BinaryWriter.h"
#include "support/ImportHelpers.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace VorlixTest {

// Builds 3DS byte streams in memory and supplies a quad, a sample file and an import wrapper for
// tests. Begin writes an id and a zero size and pushes that size field's offset on a stack; End
// pops the offset and patches in the real size. The writers append to one string and return the
// object, so calls chain, and whatever is written belongs to the innermost open chunk. Finish
// closes what is still open and returns the bytes.
class ChunkWriter {
public:
    ChunkWriter& Begin(uint16_t id) {
        U2(id);
        mOpen.push_back(mData.size());
        U4(0);
        return *this;
    }
    /** Closes the innermost chunk; its size is header plus everything written since. */
    ChunkWriter& End() {
        // A chunk must be open here: back() on an empty stack is undefined.
        const size_t at = mOpen.back();
        mOpen.pop_back();
        // The offset points at the size field, two bytes past the chunk's start, hence the + 2.
        // For a chunk at offset 0 holding one float, at is 2 and the data ends at 10, giving 10 -
        // 2 + 2 = 10: id 2, size 4, payload 4.
        PatchU4(at, static_cast<uint32_t>(mData.size() - at + 2));
        return *this;
    }
    /** Closes the innermost chunk with a size of our choosing. */
    ChunkWriter& EndWithSize(uint32_t size) {
        const size_t at = mOpen.back();
        mOpen.pop_back();
        // Only this chunk's size is forced; an enclosing End still counts the bytes really
        // written.
        PatchU4(at, size);
        return *this;
    }

    ChunkWriter& U1(uint8_t v) { VorlixTest::PutU8(mData, v); return *this; }
    ChunkWriter& U2(uint16_t v) { VorlixTest::PutU16(mData, v); return *this; }
    ChunkWriter& I2(int16_t v) { return U2(static_cast<uint16_t>(v)); }
    ChunkWriter& U4(uint32_t v) { VorlixTest::PutU32(mData, v); return *this; }
    ChunkWriter& F4(float v) { VorlixTest::PutF32(mData, v); return *this; }
    ChunkWriter& Floats(std::initializer_list<float> values) {
        for (float f : values) F4(f);
        return *this;
    }
    ChunkWriter& Str(const std::string& s) {
        mData += s;
        mData.push_back('\0');
        return *this;
    }
    // The explicit length lets zero bytes through, where a C string would stop at the first.
    ChunkWriter& Raw(const void* p, size_t n) {
        mData.append(static_cast<const char*>(p), n);
        return *this;
    }

    /** A whole chunk holding only the given bytes. */
    ChunkWriter& Leaf(uint16_t id, const std::string& payload = std::string()) {
        Begin(id);
        mData += payload;
        return End();
    }

    // Common pieces.
    ChunkWriter& Vertices(const std::vector<vxVector3D>& v) {
        // The count is cut to 16 bits while every vertex is still written: 65536 vertices would
        // give a count of 0.
        Begin(0x4110).U2(static_cast<uint16_t>(v.size()));
        for (const vxVector3D& p : v) F4(p.x).F4(p.y).F4(p.z);
        return End();
    }
    /** Opens the face list; close it with End() after any sub-chunks. */
    ChunkWriter& BeginFaces(const std::vector<std::vector<uint16_t>>& faces) {
        Begin(0x4120).U2(static_cast<uint16_t>(faces.size()));
        // Each face needs at least three indices; a fourth word, here 0, follows them.
        for (const auto& f : faces) U2(f[0]).U2(f[1]).U2(f[2]).U2(0);
        return *this;
    }
    ChunkWriter& FaceMaterial(const std::string& name, const std::vector<uint16_t>& faces) {
        Begin(0x4130).Str(name).U2(static_cast<uint16_t>(faces.size()));
        for (uint16_t f : faces) U2(f);
        return End();
    }
    ChunkWriter& Smoothing(const std::vector<uint32_t>& groups) {
        Begin(0x4150);
        // No count goes in front, so pass one mask per face of the enclosing face list, in face
        // order.
        for (uint32_t g : groups) U4(g);
        return End();
    }
    ChunkWriter& TexCoords(const std::vector<std::pair<float, float>>& uv) {
        Begin(0x4140).U2(static_cast<uint16_t>(uv.size()));
        for (const auto& t : uv) F4(t.first).F4(t.second);
        return End();
    }
    /** Chunk 0x4160: the X, Y, Z axes and the origin. */
    ChunkWriter& MeshMatrix(std::initializer_list<float> twelve) {
        Begin(0x4160);
        Floats(twelve);
        return End();
    }
    ChunkWriter& ColorF(uint16_t id, float r, float g, float b) {
        Begin(id);
        // The colour sits in its own sub-chunk: 6 + 12 = 18 bytes inside, 24 for the outer chunk.
        Begin(0x0010).F4(r).F4(g).F4(b).End();
        return End();
    }
    ChunkWriter& PercentW(uint16_t id, uint16_t value) {
        Begin(id);
        Begin(0x0030).U2(value).End();
        return End();
    }

    /** Begins main (0x4D4D) and editor (0x3D3D) chunks. */
    ChunkWriter& BeginEditor(uint16_t main = 0x4D4D) {
        Begin(main);
        // Both chunks stay open, so the caller owes two End() calls or a Finish().
        return Begin(0x3D3D);
    }

    /** One object with one mesh of the given vertices and faces, no sub-chunks in the face list. */
    ChunkWriter& SimpleObject(const std::string& name, const std::vector<vxVector3D>& v,
                              const std::vector<std::vector<uint16_t>>& faces) {
        Begin(0x4000).Str(name);
        Begin(0x4100);
        Vertices(v);
        BeginFaces(faces).End();
        End();
        return End();
    }

    // Closes from the innermost outwards, so each parent's size covers its children. A second call
    // finds nothing open and returns the same bytes.
    std::string Finish() {
        while (!mOpen.empty()) End();
        return mData;
    }
    size_t Size() const { return mData.size(); }

private:
    void PatchU4(size_t at, uint32_t v) { VorlixTest::SetU32(mData, at, v); }

    std::string mData;
    // Offsets rather than pointers, because mData may reallocate as it grows.
    std::vector<size_t> mOpen;
};

/** Object node chunk (0xB002 by default) with a header chunk. */
inline void NodeHeader(ChunkWriter& w, const std::string& name, int16_t hierarchy) {
    // Writes just the 0xB010 chunk; the caller opens the node chunk before and closes it after.
    w.Begin(0xB010).Str(name).U2(0).U2(0).I2(hierarchy).End();
}

// Flags passed in replace the validation default instead of adding to it.
struct Import3DS : MemoryImport<Vorlix::Discreet3DSImporter> {
    explicit Import3DS(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure,
                       const IntegerKeys& keys = {})
        : MemoryImport<Vorlix::Discreet3DSImporter>(data, "3ds", flags, keys) {}
};

inline std::string NodeName(const vxNode* node) {
    return std::string(node->mName.data, node->mName.length);
}

// A unit quad of two triangles.
inline const std::vector<vxVector3D> kQuad = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                              vxVector3D(1, 1, 0)};
// The triangles share edge 1-2 and both wind counter-clockwise seen from +z, so their normals
// agree.
inline const std::vector<std::vector<uint16_t>> kQuadFaces = {{0, 1, 2}, {1, 3, 2}};

// A file that uses most chunk kinds, for truncation and corruption sweeps.
inline std::string RichFile() {
    ChunkWriter w;
    w.Begin(0x4D4D);
    w.Begin(0x0002).I2(3).End();
    w.Begin(0x3D3D);
    w.Begin(0x0100).F4(1).End();
    w.Begin(0x1100).Str("bg.png").End();
    w.Leaf(0x1101);
    w.Begin(0x2100).Begin(0x0011).U1(10).U1(20).U1(30).End().End();
    w.Begin(0xAFFF);
    w.Begin(0xA000).Str("Mat").End();
    w.ColorF(0xA020, 0.5f, 0.5f, 0.5f);
    w.PercentW(0xA040, 30);
    w.Begin(0xA100).I2(3).End();
    w.Begin(0xA200).Begin(0xA300).Str("d.png").End().Begin(0xA351).U2(2).End().Begin(0xA354).F4(2).End().End();
    w.End();
    w.Begin(0x4000).Str("Obj").Begin(0x4100);
    w.Vertices(kQuad);
    w.TexCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    w.MeshMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // The material and smoothing chunks must come before this End(), since they nest inside the
    // face list.
    w.BeginFaces(kQuadFaces).FaceMaterial("Mat", {0, 1}).Smoothing({1, 1}).End();
    w.End().End();
    w.Begin(0x4000).Str("Lamp").Begin(0x4600).Floats({0, 0, 5});
    w.Begin(0x4610).Floats({0, 0, 0, 20, 5}).End();
    w.End().End();
    w.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, -5, 0, 0, 0, 0, 0, 45});
    w.Begin(0x4720).Floats({1, 100}).End();
    w.End().End();
    w.End(); // editor
    w.Begin(0xB000);
    w.Begin(0xB002);
    // Node names repeat the editor's object names, which is how 3DS ties a node to its object.
    VorlixTest::NodeHeader(w, "Obj", -1);
    w.Begin(0xB013).Floats({0, 0, 0}).End();
    w.Begin(0xB020).Raw("\0\0\0\0\0\0\0\0\0\0", 10).U4(2);
    // Two keys, at frames 0 and 10. The second has two flag bits set (0x11), and two extra floats
    // precede its position.
    w.U4(0).U2(0).Floats({0, 0, 0}).U4(10).U2(0x11).Floats({0, 0}).Floats({1, 0, 0});
    w.End();
    w.Begin(0xB021).Raw("\0\0\0\0\0\0\0\0\0\0", 10).U4(1).U4(0).U2(0).Floats({0, 0, 0, 1}).End();
    // The count is split into two words here, which in little-endian order gives the same four
    // bytes as U4(1).
    w.Begin(0xB022).Raw("\0\0\0\0\0\0\0\0\0\0", 10).I2(1).U2(0).U4(0).U2(0).Floats({1, 1, 1}).End();
    w.End();
    for (uint16_t id : {0xB003, 0xB004}) {
        w.Begin(id);
        VorlixTest::NodeHeader(w, "Cam", -1);
        w.Begin(0xB020).Raw("\0\0\0\0\0\0\0\0\0\0", 10).U4(1).U4(0).U2(0).Floats({0, 0, 0}).End();
        w.End();
    }
    w.Begin(0xB005);
    VorlixTest::NodeHeader(w, "Lamp", -1);
    w.End();
    // The 0xB000 and 0x4D4D chunks are still open and get their sizes here.
    return w.Finish();
}

} // namespace VorlixTest
