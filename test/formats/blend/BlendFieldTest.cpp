// Field readers, pointer resolution and the object cache over small files
// with structures of the test's own.
#include "support/BlendFileWriter.h"

#include "formats/blend/BlenderImporter.h"
#include "core/MemoryIOSystem.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace Vorlix {
namespace Blender {

// Read from a 16-byte record: three floats, a short and two bytes of padding. The array checks
// below count in that stride.
struct TVert : ElemBase {
    float co[3] = {};
    short flag = 0;
};

// `other` and `verts` name their target type in C++, so a block of another structure is a type
// error. `any` takes whatever structure the target block has and needs a converter for it.
struct TNode : ElemBase {
    int value = 0;
    std::shared_ptr<TNode> other;
    vector<TVert> verts;
    std::shared_ptr<ElemBase> any;
};

// A second kind read from the same structure, as a damaged dictionary can make a reader do.
struct TOther : ElemBase {
    int value = 0;
};

template <>
void Structure::Convert<TOther>(TOther& o, const FileDatabase& db) const {
    // TNode has a `value` too, so reading a node's record as TOther would succeed here; the
    // refusal has to come from the object cache.
    ReadField<ErrorPolicy_Ignore>(o.value, "value", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<TVert>(TVert& v, const FileDatabase& db) const {
    ReadFieldArray<ErrorPolicy_Fail>(v.co, "co", db);
    ReadField<ErrorPolicy_Ignore>(v.flag, "flag", db);
    // Field reads leave the reader at the start of the record, so the step to the next one is
    // taken here, once, after the last read. Without it the elements of a vertex array would all
    // come from the first record.
    db.reader->IncPtr(size);
}

// Two references to nodes under different policies.
struct TRef : ElemBase {
    std::shared_ptr<TNode> first, second, strict;
};

template <>
void Structure::Convert<TRef>(TRef& r, const FileDatabase& db) const {
    // `first` is read before `second`, so it is the one that meets a failing target first and logs
    // it. Null is no failure, even for `strict`.
    ReadFieldPtr<ErrorPolicy_Warn>(r.first, "*first", db);
    ReadFieldPtr<ErrorPolicy_Ignore>(r.second, "*second", db);
    ReadFieldPtr<ErrorPolicy_Fail>(r.strict, "*strict", db);
    db.reader->IncPtr(size);
}

template <>
void Structure::Convert<TNode>(TNode& n, const FileDatabase& db) const {
    // Read first and required: a structure without `value` throws before any pointer is followed,
    // and the target then fails for those who refer to it.
    ReadField<ErrorPolicy_Fail>(n.value, "value", db);
    // Converts the target node in turn, so a chain of nodes recurses through this function.
    ReadFieldPtr<ErrorPolicy_Warn>(n.other, "*other", db);
    ReadFieldPtr<ErrorPolicy_Ignore>(n.verts, "*verts", db);
    ReadFieldPtr<ErrorPolicy_Ignore>(n.any, "*any", db);
    db.reader->IncPtr(size);
}

} // namespace Blender
} // namespace Vorlix

using namespace Vorlix;
using namespace Vorlix::Blender;
using VorlixTest::BlendFileWriter;
using VorlixTest::BlendStreamOf;

namespace {

// Nodes (structure 1) and vertices (structure 0) in blocks of our own.
class Fixture {
public:
    // The order of the two calls fixes the structure numbers that AddBlock takes as its third
    // argument. Swapping them would make the blocks of the tests name the wrong structure.
    Fixture(bool ptr64, bool little) : w(ptr64, little) {
        w.AddStruct({"TVert", {{"float", "co[3]"}, {"short", "flag"}, {"char", "pad[2]"}}});
        w.AddStruct({"TNode", {{"int", "value"}, {"TNode", "*other"}, {"TVert", "*verts"}, {"void", "*any"}}});
    }

    // Writes the fields in declaration order without padding: 4 + 3 * 4 = 16 bytes with 4-byte
    // pointers, 4 + 3 * 8 = 28 with 8-byte ones. The arguments are the addresses of the target
    // blocks, 0 for null.
    std::string Node(int value, uint64_t other, uint64_t verts, uint64_t any = 0) const {
        std::string d;
        w.Put<int32_t>(d, value);
        w.PutPointer(d, other);
        w.PutPointer(d, verts);
        w.PutPointer(d, any);
        return d;
    }
    std::string Vert(float x, float y, float z, int16_t flag) const {
        std::string d;
        w.Put<float>(d, x);
        w.Put<float>(d, y);
        w.Put<float>(d, z);
        w.Put<int16_t>(d, flag);
        // Fills `pad[2]`: 12 + 2 + 2 makes 16 bytes, so that records joined into one block line
        // up.
        d += std::string(2, '\0');
        return d;
    }

    // Builds the file from the blocks added so far; a block added later would not be in `db`.
    void Open() {
        BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build()), db);
    }
    // The node of the block at `address`, converted as a typed target.
    std::shared_ptr<TNode> Resolve(uint64_t address) {
        std::shared_ptr<TNode> out;
        const Structure& s = db.dna["TNode"];
        // The field `*other` supplies the expected type, TNode. No policy stands between this call
        // and the test, so what it throws reaches the caller.
        s.ResolvePointer(out, Pointer{address}, db, s["*other"]);
        return out;
    }

    BlendFileWriter w;
    // Holds the object cache as well, so a second resolution in the same test finds the objects of
    // the first.
    FileDatabase db;
};

TEST(BlendPointers, SharedTargetsCyclesAndArrays) {
    for (bool ptr64 : {false, true}) {
        for (bool little : {false, true}) {
            SCOPED_TRACE(std::string(ptr64 ? "64" : "32") + (little ? " little" : " big"));
            Fixture f(ptr64, little);
            // Two nodes pointing at each other; the first also at three vertices.
            f.w.AddBlock("DA", 0x100, 1, 1, f.Node(7, 0x200, 0x300));
            f.w.AddBlock("DA", 0x200, 1, 1, f.Node(9, 0x100, 0));
            // The pointer field says nothing about a length; the three elements come from this
            // block of 48 bytes.
            f.w.AddBlock("DA", 0x300, 0, 3, f.Vert(1, 2, 3, -1) + f.Vert(4, 5, 6, 2) + f.Vert(7, 8, 9, 3));
            f.Open();

            // This one call converts the whole graph. Node 0x200 points back to 0x100 while that
            // node is still being converted, so a node must be in the cache before its fields are
            // read, or the two would convert each other without end.
            const auto a = f.Resolve(0x100);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->value, 7);
            ASSERT_TRUE(a->other);
            EXPECT_EQ(a->other->value, 9);
            // The cycle ends in the very object whose conversion began first.
            EXPECT_EQ(a->other->other.get(), a.get());
            ASSERT_EQ(a->verts.size(), 3u);
            EXPECT_FLOAT_EQ(a->verts[2].co[1], 8.f);
            EXPECT_EQ(a->verts[0].flag, -1);
            EXPECT_TRUE(a->other->verts.empty());

            // A second resolution comes from the cache.
            std::shared_ptr<TNode> again;
            const Structure& s = f.db.dna["TNode"];
            EXPECT_TRUE(s.ResolvePointer(again, Pointer{0x200}, f.db, s["*other"]));
            EXPECT_EQ(again.get(), a->other.get());
            // One for each block: 0x100, 0x200 and 0x300. The way back from 0x200 to 0x100 and the
            // call above are answered by the cache instead.
            EXPECT_EQ(f.db.statistics.pointers_resolved, 3u);
            EXPECT_GE(f.db.statistics.cache_hits, 2u);

            // A pointer into the middle of the vertex block takes the records from there on.
            vector<TVert> tail;
            // The offset is one record, so (48 - 16) / 16 = 2 records remain, and the first of
            // them is the vertex (4, 5, 6).
            s.ResolvePointer(tail, Pointer{0x300 + 16}, f.db, s["*verts"]);
            ASSERT_EQ(tail.size(), 2u);
            EXPECT_FLOAT_EQ(tail[0].co[0], 4.f);
        }
    }
}

TEST(BlendPointers, BlockLookupAndTypeErrors) {
    Fixture f(true, true);
    // Four extra bytes round the 28-byte node up to 32, so the block covers 0x1000 to 0x101f.
    f.w.AddBlock("DA", 0x1000, 1, 1, f.Node(1, 0, 0) + std::string(4, '\0'));
    f.w.AddBlock("DA", 0x2000, 0, 1, f.Vert(0, 0, 0, 0));
    f.Open();
    const Structure& s = f.db.dna["TNode"];
    const FileBlockHead* b = s.LocateFileBlockForAddress(Pointer{0x1010}, f.db);
    EXPECT_EQ(b->old_address.val, 0x1000u);

    // Returns the text of the exception, or an empty string when nothing is thrown, which then
    // fails the comparison.
    auto message = [&](auto&& fn) -> std::string {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    // The end is exclusive: one past the last byte already fails, and the text names the block
    // below the address. An address under the first block has no such neighbour and gets the other
    // text.
    EXPECT_EQ(message([&] { s.LocateFileBlockForAddress(Pointer{0x1020}, f.db); }),
              "Failure resolving pointer 0x1020, nearest file block starting at 0x1000 ends at 0x1020");
    EXPECT_EQ(message([&] { s.LocateFileBlockForAddress(Pointer{0x10}, f.db); }),
              "Failure resolving pointer 0x10, no file block falls into this address range");
    // A node field pointing at a vertex block fails whatever the policy.
    EXPECT_EQ(message([&] { f.Resolve(0x2000); }),
              "Expected target to be of type `TNode` but seemingly it is a `TVert` instead");
}

// What the node at the start of the first block reads for each of its pointer fields.
struct Reads {
    std::shared_ptr<TNode> other;
    vector<TVert> verts;
    std::shared_ptr<ElemBase> any;
};

// Reads the fields one by one under the given policy, since Convert<TNode> has its policies fixed.
// `blocks` is sorted by address, so the node must be the block with the lowest address in the
// file.
template <int policy>
Reads ReadNodeFields(Fixture& f) {
    const Structure& s = f.db.dna["TNode"];
    f.db.reader->SetCurrentPos(f.db.blocks[0].data_start);
    Reads r;
    s.ReadFieldPtr<policy>(r.other, "*other", f.db);
    s.ReadFieldPtr<policy>(r.verts, "*verts", f.db);
    s.ReadFieldPtr<policy>(r.any, "*any", f.db);
    // Converting a target moves the reader to another block. It must come back, because the next
    // field's offset counts from the start of this record.
    EXPECT_EQ(f.db.reader->GetCurrentPos(), f.db.blocks[0].data_start);
    return r;
}

TEST(BlendPointers, AddressesNoBlockHoldsReadAsNullUnlessTheFieldFails) {
    // Stale addresses of data that was never saved, as later files keep them
    // in cached pointers: below every block, past the end of one, above all.
    for (bool ptr64 : {false, true}) {
        SCOPED_TRACE(ptr64 ? "64" : "32");
        Fixture f(ptr64, true);
        // The node's block ends at 0x1010 or 0x101c, so 0x1040 lies in the gap before 0x2000. The
        // last address still fits a 4-byte pointer, so one set of values serves both sizes.
        f.w.AddBlock("DA", 0x1000, 1, 1, f.Node(1, 0x10, 0x1000 + 0x40, 0x7f3a2c00));
        f.w.AddBlock("DA", 0x2000, 0, 1, f.Vert(0, 0, 0, 0));
        f.Open();

        VorlixTest::ScopedTestLogger log;
        // Round 0 reads under warn and round 1 under ignore, with the same null results.
        for (int round = 0; round < 2; ++round) {
            const Reads r = round ? ReadNodeFields<ErrorPolicy_Ignore>(f) : ReadNodeFields<ErrorPolicy_Warn>(f);
            EXPECT_FALSE(r.other);
            EXPECT_TRUE(r.verts.empty());
            EXPECT_FALSE(r.any);
        }
        // Counted for the one warning of the import, not logged one by one.
        EXPECT_EQ(log.record().count("Failure resolving pointer"), 0u);
        // One per round, so ignore counts as warn does. The key joins structure and field name,
        // without the asterisk.
        EXPECT_EQ(f.db.skipped.unresolved["TNode.other"], 2u);
        EXPECT_EQ(f.db.skipped.unresolved["TNode.verts"], 2u);
        EXPECT_EQ(f.db.skipped.unresolved["TNode.any"], 2u);

        const Structure& s = f.db.dna["TNode"];
        f.db.reader->SetCurrentPos(f.db.blocks[0].data_start);
        std::shared_ptr<TNode> out;
        try {
            s.ReadFieldPtr<ErrorPolicy_Fail>(out, "*other", f.db);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Failure resolving pointer 0x10, no file block falls into this address range");
        }
    }
}

TEST(BlendPointers, PoliciesCoverTheResolution) {
    // A node field naming a vertex block.
    Fixture f(true, true);
    // `other` names the vertex block and `verts` the node's own block, so both fields find a block
    // of the wrong structure.
    f.w.AddBlock("DA", 0x1000, 1, 1, f.Node(1, 0x2000, 0x1000));
    f.w.AddBlock("DA", 0x2000, 0, 1, f.Vert(0, 0, 0, 0));
    f.Open();
    VorlixTest::ScopedTestLogger log;
    // Unlike an address that no block holds, a target of the wrong type is logged with a message
    // of its own.
    const Reads warned = ReadNodeFields<ErrorPolicy_Warn>(f);
    EXPECT_FALSE(warned.other);
    EXPECT_TRUE(warned.verts.empty());
    EXPECT_TRUE(log.record().contains("Expected target to be of type `TNode` but seemingly it is a `TVert` instead"));
    EXPECT_TRUE(log.record().contains("Expected target to be of type `TVert` but seemingly it is a `TNode` instead"));
    EXPECT_THROW(ReadNodeFields<ErrorPolicy_Fail>(f), Error);
}

TEST(BlendPointers, ATargetThatFailsToConvertFailsForEveryReference) {
    // The nodes of this file lack the value their conversion must read. Two
    // records name the same node: one under warn and ignore, one under fail.
    BlendFileWriter w(true, true);
    // `count` stands where `value` would be, so Convert<TNode> fails at its first read, whatever
    // bytes the block holds.
    w.AddStruct({"TNode", {{"int", "count"}, {"TNode", "*other"}, {"void", "*verts"}, {"void", "*any"}}});
    w.AddStruct({"TRef", {{"TNode", "*first"}, {"TNode", "*second"}, {"TNode", "*strict"}}});
    std::string lenient, strict;
    // Three pointers in the field order of TRef: the first record fills `first` and `second`, the
    // other one only `strict`.
    for (uint64_t p : {0x1000u, 0x1000u, 0u}) w.PutPointer(lenient, p);
    for (uint64_t p : {0u, 0u, 0x1000u}) w.PutPointer(strict, p);
    w.AddBlock("DA", 0x1000, 0, 1, std::string(32, '\0'));
    w.AddBlock("DA", 0x2000, 1, 1, lenient);
    w.AddBlock("DA", 0x3000, 1, 1, strict);
    FileDatabase db;
    BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build()), db);
    const Structure& s = db.dna["TRef"];
    // No structure in this file has a field that points to a TRef, so the test makes one; its type
    // is what the target is checked against.
    const Field self{"*self", "TRef"};

    VorlixTest::ScopedTestLogger log;
    std::shared_ptr<TRef> r;
    s.ResolvePointer(r, Pointer{0x2000}, db, self);
    ASSERT_TRUE(r);
    // The second reference meets the failure again, not a half-read node.
    EXPECT_FALSE(r->first);
    EXPECT_FALSE(r->second);
    // One message for two references: `first` logs under warn, `second` fails silently under
    // ignore.
    EXPECT_EQ(log.record().count("Did not find a field named `value` in structure `TNode`"), 1u);

    std::shared_ptr<TRef> failing;
    // The node has already failed for the other record. A strict reference must still throw and
    // not settle for null.
    EXPECT_THROW(s.ResolvePointer(failing, Pointer{0x3000}, db, self), Error);
}

TEST(BlendPointers, OneBlockReadAsTwoKindsIsRefused) {
    Fixture f(true, true);
    f.w.AddBlock("DA", 0x100, 1, 1, f.Node(1, 0, 0));
    f.Open();
    // Puts a TNode for 0x100 into the cache, which the refusal below depends on.
    ASSERT_TRUE(f.Resolve(0x100));
    const Structure& s = f.db.dna["TNode"];
    std::shared_ptr<TOther> other;
    try {
        // The block is a TNode, as `*other` expects, so the structure check passes. But the cached
        // object has another C++ type, and handing it out as a TOther would be an invalid cast.
        s.ResolvePointer(other, Pointer{0x100}, f.db, s["*other"]);
        ADD_FAILURE() << "no error";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "BLEND: One block is read as two different kinds of structure");
    }
}

TEST(BlendPointers, UntypedTargetWithoutConverterWarns) {
    Fixture f(true, true);
    f.w.AddBlock("DA", 0x100, 1, 1, f.Node(1, 0, 0, 0x200));
    f.w.AddBlock("DA", 0x200, 0, 1, f.Vert(0, 0, 0, 0));
    f.Open();
    VorlixTest::ScopedTestLogger log;
    // The target's structure is known from its block, but no converter is registered for it. The
    // field stays null and the node survives; the warning appears although Convert<TNode> reads
    // `any` under ignore.
    const auto n = f.Resolve(0x100);
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->any);
    EXPECT_TRUE(log.record().contains("Failed to find a converter for the `TVert` structure"));
}

TEST(BlendPointers, LongChainsAreRefusedInsteadOfExhaustingTheStack) {
    Fixture f(true, true);
    const int n = 3000;
    // Each node points to the next, 0x100 further on, and the last to null, so node i is converted
    // inside the conversions of the i nodes before it.
    for (int i = 0; i < n; ++i) {
        f.w.AddBlock("DA", 0x100 * (i + 1), 1, 1, f.Node(i, i + 1 < n ? 0x100 * (i + 2) : 0, 0));
    }
    f.Open();
    try {
        // `*other` is read under warn, yet this error is not turned into a null somewhere along
        // the chain: it has to reach the caller.
        f.Resolve(0x100);
        ADD_FAILURE() << "no error";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "BLEND: Pointers between structures are nested too deeply");
    }
}

// Values stored in one type and read into another.
TEST(BlendFields, PrimitiveConversionsAndPolicies) {
    BlendFileWriter w(true, true);
    w.AddStruct({"TVert", {{"float", "co[3]"}, {"short", "flag"}, {"char", "pad[2]"}}});
    w.AddStruct({"P",
                 {{"short", "s"},
                  {"char", "c"},
                  {"char", "c2"},
                  {"float", "f"},
                  {"float", "half"},
                  {"float", "neg"},
                  {"int", "i"},
                  {"double", "d"},
                  {"short", "one"},
                  {"char", "txt[24]"},
                  {"float", "m[3][3]"},
                  {"float", "row[2][5]"},
                  {"TVert", "v"}}});
    std::string d;
    w.Put<int16_t>(d, -1);
    w.Put<int8_t>(d, -1);
    w.Put<int8_t>(d, 127);
    w.Put<float>(d, 1.f);
    w.Put<float>(d, 0.5f);
    w.Put<float>(d, -2.7f);
    w.Put<int32_t>(d, -1);
    w.Put<double>(d, 1e300);
    w.Put<int16_t>(d, 32767);
    d += std::string("abcdefghijklmnopqrstuvwx", 24);
    for (int i = 0; i < 9; ++i) w.Put<float>(d, float(i + 1));
    for (int i = 0; i < 10; ++i) w.Put<float>(d, float(10 + i));
    // Room for `v`: 20 bytes, more than the 16 it needs.
    for (int i = 0; i < 5; ++i) w.Put<int32_t>(d, 0);
    w.AddBlock("DA", 0x100, 1, 1, d);
    Blender::FileDatabase db;
    BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build()), db);
    const Structure& s = db.dna["P"];
    db.reader->SetCurrentPos(db.blocks[0].data_start);
    const unsigned int start = db.reader->GetCurrentPos();

    int i = 0;
    short sh = 0;
    char ch = 0;
    float fl = 0;
    // A stored short widens to int without its sign, 0xffff giving 65535, while a short target
    // keeps -1.
    s.ReadField<ErrorPolicy_Fail>(i, "s", db);
    EXPECT_EQ(i, 65535);
    s.ReadField<ErrorPolicy_Fail>(sh, "s", db);
    EXPECT_EQ(sh, -1);
    // A char read into a float is divided by 255 and keeps its sign; the same byte read into an
    // int gives 255.
    s.ReadField<ErrorPolicy_Fail>(fl, "c", db);
    EXPECT_FLOAT_EQ(fl, -1.f / 255.f);
    s.ReadField<ErrorPolicy_Fail>(i, "c", db);
    EXPECT_EQ(i, 255);
    s.ReadField<ErrorPolicy_Fail>(fl, "c2", db);
    EXPECT_NEAR(fl, 0.498f, 1e-3);
    // A short read into a float is divided by 32767, so the largest one gives 1.
    s.ReadField<ErrorPolicy_Fail>(fl, "one", db);
    EXPECT_FLOAT_EQ(fl, 1.f);
    // The way back multiplies by 255: 1.0 gives 255, and 0.5 gives 127.5, cut to 127.
    s.ReadField<ErrorPolicy_Fail>(ch, "f", db);
    EXPECT_EQ(static_cast<unsigned char>(ch), 255);
    s.ReadField<ErrorPolicy_Fail>(ch, "half", db);
    EXPECT_EQ(ch, 127);
    s.ReadField<ErrorPolicy_Fail>(i, "neg", db);
    EXPECT_EQ(i, -2);
    // The int is taken as unsigned, 4294967295, and the nearest float to that is 4294967296.
    s.ReadField<ErrorPolicy_Fail>(fl, "i", db);
    EXPECT_FLOAT_EQ(fl, 4294967296.f);
    // Out of the integer range: clamped, not undefined.
    s.ReadField<ErrorPolicy_Fail>(i, "d", db);
    EXPECT_EQ(i, 2147483647);

    char txt[32];
    // Filled with a letter, so that zeros behind the text can only come from the read. The 24
    // stored characters have no terminator and the remaining 8 are cleared.
    std::memset(txt, 'z', sizeof(txt));
    s.ReadFieldArray<ErrorPolicy_Fail>(txt, "txt", db);
    EXPECT_EQ(std::string(txt, 24), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(std::string(txt + 24, 8), std::string(8, '\0'));

    float m[4][4];
    // Copied row by row: the stored 4 lands in m[1][0], not in m[0][3], and the extra row and
    // column become zero.
    s.ReadFieldArray2<ErrorPolicy_Fail>(m, "m", db);
    EXPECT_FLOAT_EQ(m[0][0], 1.f);
    EXPECT_FLOAT_EQ(m[1][0], 4.f);
    EXPECT_FLOAT_EQ(m[2][2], 9.f);
    EXPECT_FLOAT_EQ(m[0][3], 0.f);
    EXPECT_FLOAT_EQ(m[3][3], 0.f);
    // Longer stored rows are cut, and the next row starts at its own row.
    float r[2][2];
    // The stored rows are 10 to 14 and 15 to 19, so r[1][0] is 15 and not 12.
    s.ReadFieldArray2<ErrorPolicy_Fail>(r, "row", db);
    EXPECT_FLOAT_EQ(r[0][1], 11.f);
    EXPECT_FLOAT_EQ(r[1][0], 15.f);

    // Missing fields by policy; the reader stays put and each read counts.
    VorlixTest::ScopedTestLogger log;
    const uint32_t before = db.statistics.fields_read;
    // Not zero, to show that a missing field overwrites the target.
    i = 5;
    s.ReadField<ErrorPolicy_Ignore>(i, "nope", db);
    EXPECT_EQ(i, 0);
    s.ReadField<ErrorPolicy_Warn>(i, "nope", db);
    EXPECT_TRUE(log.record().contains("BlendDNA: Did not find a field named `nope` in structure `P`"));
    EXPECT_THROW(s.ReadField<ErrorPolicy_Fail>(i, "nope", db), Error);
    // The ignore and warn reads count; the one that throws does not.
    EXPECT_EQ(db.statistics.fields_read, before + 2);
    EXPECT_EQ(db.reader->GetCurrentPos(), start);

    // Not an array: zeros under ignore.
    float three[3] = {1, 1, 1};
    s.ReadFieldArray<ErrorPolicy_Ignore>(three, "f", db);
    EXPECT_EQ(three[0] + three[1] + three[2], 0.f);

    // A structure read into a number fails under every policy.
    EXPECT_THROW(s.ReadField<ErrorPolicy_Ignore>(i, "v", db), DeadlyImportError);
}

} // namespace
