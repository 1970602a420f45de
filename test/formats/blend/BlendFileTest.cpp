// The .blend file layer: header, gzip, block heads and the structure
// dictionary, for both pointer sizes and byte orders.
#include "support/BlendFileWriter.h"

#include "formats/blend/BlenderImporter.h"
#include "core/MemoryIOSystem.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::BlendFileWriter;
using VorlixTest::BlendStreamOf;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// Opens the file from memory and returns the text of what it throws. An empty string means that
// the file opened, which Open turns into its flag.
std::string OpenError(const std::string& bytes) {
    Blender::FileDatabase db;
    try {
        BlenderImporter::OpenBlendFile(BlendStreamOf(bytes), db);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The file layer as the robustness loop reads it: `scene` tells that the file opened.
struct Open {
    // `scene` is computed from `error`, which works because `error` is declared first: members are
    // initialised in declaration order, not in the order of this list. With the declarations
    // swapped, the flag would read a string that does not exist yet.
    explicit Open(const std::string& bytes) : error(OpenError(bytes)), scene(error.empty()) {}
    std::string error;
    bool scene;
};

// Two structures that use every kind of field declaration.
BlendFileWriter SampleWriter(bool ptr64, bool little) {
    // Vec becomes structure 0 and Obj structure 1, the numbers the blocks below use. Adding names
    // or types here also changes the counts of 10 names and 8 types that the malformed-file texts
    // contain.
    BlendFileWriter w(ptr64, little);
    w.AddStruct({"Vec", {{"float", "co[3]"}, {"short", "flag"}, {"char", "pad[2]"}}});
    w.AddStruct({"Obj",
                 {{"Obj", "*next"},
                  {"Vec", "loc"},
                  {"float", "obmat[4][4]"},
                  {"int", "(*func)()"},
                  {"void", "*mtex[18]"},
                  {"char", "name[24]"},
                  {"int", "empty[]"}}});
    std::string data;
    // Only the start of an Obj: a pointer to the ME block and four filler bytes. The block is
    // shorter than its structure, and opening the file accepts that.
    w.PutPointer(data, 0x10);
    data.resize(data.size() + 4, 'x');
    // The addresses do not rise in file order, so the sorted list has to come out as ME, MA, OB.
    w.AddBlock("OB", 0x30, 1, 1, data);
    // Two Vec records take 32 bytes but the block has 40: the size is taken from the head, not
    // worked out from the count.
    w.AddBlock("ME", 0x10, 0, 2, std::string(40, '\0'));
    w.AddBlock("MA", 0x20, 0, 1, std::string(20, '\0'));
    return w;
}

// One expected field. Both dimensions are 0 for a name without brackets, and `dim1` is 1 when
// there is a single pair.
struct Layout {
    std::string name, type;
    size_t offset, size, dim0, dim1;
    uint32_t flags;
};

TEST(BlendFile, HeaderAndBlocksInEveryPointerSizeAndByteOrder) {
    for (bool ptr64 : {false, true}) {
        for (bool little : {false, true}) {
            for (bool gzip : {false, true}) {
                SCOPED_TRACE(std::string(ptr64 ? "64-bit" : "32-bit") + (little ? " little" : " big") + (gzip ? " gzip" : ""));
                const BlendFileWriter w = SampleWriter(ptr64, little);
                Blender::FileDatabase db;
                ASSERT_NO_THROW(BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build(gzip)), db));
                EXPECT_EQ(db.is_64bit, ptr64);
                EXPECT_EQ(db.little_endian, little);

                // Sorted by address, whatever the file order.
                ASSERT_EQ(db.blocks.size(), 3u);
                EXPECT_EQ(db.blocks[0].code, "ME");
                EXPECT_EQ(db.blocks[0].old_address.val, 0x10u);
                EXPECT_EQ(db.blocks[0].count, 2u);
                EXPECT_EQ(db.blocks[0].size, 40u);
                EXPECT_EQ(db.blocks[1].code, "MA");
                EXPECT_EQ(db.blocks[2].code, "OB");
                EXPECT_EQ(db.blocks[2].sdna_index, 1u);
                // A head has a 4-byte code, three 4-byte numbers and the address: 16 + 8 = 24 or
                // 16 + 4 = 20. OB is written first, so its data starts right behind its head; the
                // position counts from the end of the file header, with or without gzip.
                const size_t head = ptr64 ? 24 : 20;
                EXPECT_EQ(db.blocks[2].data_start, head);

                // The OB data is reachable where the head says.
                db.reader->SetCurrentPos(db.blocks[2].data_start);
                // The width has to follow the file: with 4-byte pointers an 8-byte read would take
                // in the filler behind the address.
                EXPECT_EQ(ptr64 ? db.reader->Get<uint64_t>() : db.reader->GetU4(), 0x10u);

                const size_t p = ptr64 ? 8 : 4;
                const Blender::Structure& obj = db.dna["Obj"];
                // Offsets are running sums. With 8-byte pointers `loc` is at 8, `obmat` at 24,
                // `(*func)()` at 88, `*mtex` at 92 with 18 * 8 = 144 bytes, `name` at 236, and the
                // structure ends at 260. The function pointer is laid out as its declared int, 4
                // bytes without flags, and `empty` takes no space.
                const Layout expected[] = {
                    {"*next", "Obj", 0, p, 0, 0, Blender::FIELD_IS_POINTER},
                    {"loc", "Vec", p, 16, 0, 0, 0},
                    {"obmat", "float", p + 16, 64, 4, 4, Blender::FIELD_IS_ARRAY},
                    {"(*func)()", "int", p + 80, 4, 0, 0, 0},
                    {"*mtex", "void", p + 84, 18 * p, 18, 1, Blender::FIELD_IS_POINTER | Blender::FIELD_IS_ARRAY},
                    {"name", "char", 19 * p + 84, 24, 24, 1, Blender::FIELD_IS_ARRAY},
                    {"empty", "int", 19 * p + 108, 0, 0, 1, Blender::FIELD_IS_ARRAY},
                };
                ASSERT_EQ(obj.fields.size(), 7u);
                for (const Layout& e : expected) {
                    SCOPED_TRACE(e.name);
                    // Fields are looked up without their array part but with the asterisk.
                    const Blender::Field& f = obj[e.name];
                    EXPECT_EQ(f.type, e.type);
                    EXPECT_EQ(f.offset, e.offset);
                    EXPECT_EQ(f.size, e.size);
                    EXPECT_EQ(f.dimensions[0], e.dim0);
                    EXPECT_EQ(f.dimensions[1], e.dim1);
                    EXPECT_EQ(f.flags, e.flags);
                }
                EXPECT_EQ(obj.size, 19 * p + 108);
                EXPECT_EQ(db.dna["Vec"].size, 16u);

                // The primitives follow the file's structures.
                ASSERT_EQ(db.dna.structures.size(), 7u);
                EXPECT_EQ(db.dna[2].name, "int");
                EXPECT_EQ(db.dna["double"].size, 8u);
                EXPECT_EQ(db.dna["float"].size, 4u);
            }
        }
    }
}

TEST(BlendFile, LookupsThatFindNothingThrowStructureErrors) {
    const BlendFileWriter w = SampleWriter(true, true);
    Blender::FileDatabase db;
    BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build()), db);
    // The lookups are wrapped in functions so that they throw inside the try below and not while
    // the table is built. Index 7 is the first invalid one, as the sample ends up with seven
    // structures.
    const struct {
        std::function<void()> lookup;
        const char* text;
    } cases[] = {
        {[&] { (void)db.dna["Mesh"]; }, "BlendDNA: Did not find a structure named `Mesh`"},
        {[&] { (void)db.dna[size_t{7}]; }, "BlendDNA: There is no structure with index `7`"},
        {[&] { (void)db.dna["Obj"]["totvert"]; }, "BlendDNA: Did not find a field named `totvert` in structure `Obj`"},
    };
    for (const auto& c : cases) {
        try {
            c.lookup();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const Blender::Error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// A missing pair of brackets counts as 1 and an empty pair as 0, so the product of both results is
// the number of elements: 3 * 1 for `co[3]`, 4 * 4 for `mat[4][4]`, 0 for `x[]`.
TEST(BlendFile, ArraySizes) {
    const struct {
        const char* name;
        size_t a, b;
    } cases[] = {{"co", 1, 1}, {"co[3]", 3, 1}, {"mat[4][4]", 4, 4}, {"x[]", 0, 1}, {"y[12][]", 12, 0}};
    for (const auto& c : cases) {
        size_t out[2];
        Blender::DNA::ExtractArraySize(c.name, out);
        EXPECT_EQ(out[0], c.a) << c.name;
        EXPECT_EQ(out[1], c.b) << c.name;
    }
}

TEST(BlendFile, VersionAndCodesAreReadAsStored) {
    BlendFileWriter w(false, true, "279");
    w.AddStruct({"A", {{"int", "x"}}});
    // The explicit length keeps the zeros, as a plain literal would end at the first one. Trailing
    // zeros are cut from a code, so this one reads as G.
    w.AddBlock(std::string("G\0\0\0", 4), 4, 0, 1, "abcd");
    // A zero inside the code does not end it: the last byte is not zero, so all four characters
    // stay.
    w.AddBlock(std::string("A\0BC", 4), 8, 0, 0, "");
    // Cutting stops at one character, so four zeros become a single one. Sign extension would turn
    // this address into 0xffffffff80000000.
    w.AddBlock(std::string(4, '\0'), 0x80000000u, 0, 0, "");
    Blender::FileDatabase db;
    BlenderImporter::OpenBlendFile(BlendStreamOf(w.Build()), db);
    ASSERT_EQ(db.blocks.size(), 3u);
    EXPECT_EQ(db.blocks[0].code, "G");
    EXPECT_EQ(db.blocks[1].code, std::string("A\0BC", 4));
    EXPECT_EQ(db.blocks[2].code, std::string(1, '\0'));
    // A 4-byte address with its top bit set is widened with zeros.
    EXPECT_EQ(db.blocks[2].old_address.val, 0x80000000u);
}

// Puts a dictionary of the caller's choice into an otherwise whole file. The size in the head
// follows the bytes given, so a shortened dictionary also gets a shorter block.
std::string WithDna(const BlendFileWriter& w, const std::string& dna) {
    return w.Header() + w.Head("DNA1", static_cast<int32_t>(dna.size()), 0, 0, 1) + dna + w.Head("ENDB", 0, 0, 0, 0);
}

// What a gzip file inflates to takes memory as the stream delivers it, and
// once: a file of 200 MB of zeros stops at what real data of its 200 kB
// inflates to; a file padded with 16 MB of zeros (far more than its size makes
// plausible) reads, its output held by the reader without a copy, and is
// refused with the allowance's message under an allowance the caller lowers.
TEST(BlendFile, GzipOutputFollowsTheStream) {
    const size_t kMB = size_t(1) << 20;
    const BlendFileWriter w = SampleWriter(true, true);
    {
        const std::string bomb = BlendFileWriter::Gzip(w.Header() + std::string(200 * kMB, '\0'));
        // Makes sure that the file itself is small, so that the limit on the peak below is a limit
        // on the inflated data.
        ASSERT_LT(bomb.size(), 1 * kMB);
        // Set up once the 200 MB string is gone, so that the peak tells of the import and not of
        // building the file.
        VorlixTest::MemoryMeter meter;
        const std::string error = OpenError(bomb);
        // The figures inside the message depend on the file, so its start and a later part are
        // checked separately.
        EXPECT_EQ(0u, error.find("BLEND: The data inflates to more than ")) << error;
        EXPECT_NE(std::string::npos, error.find("compressed bytes of real data hold")) << error;
        EXPECT_LT(meter.Peak(), 16 * kMB);
    }
    const std::string padded = BlendFileWriter::Gzip(w.Build() + std::string(16 * kMB, '\0'));
    {
        VorlixTest::MemoryMeter meter;
        Blender::FileDatabase db;
        ASSERT_NO_THROW(BlenderImporter::OpenBlendFile(BlendStreamOf(padded), db));
        EXPECT_EQ(db.blocks.size(), 3u);
        // The output alone exceeds 16 MB and a second copy would push the peak past 32 MB, so this
        // limit leaves room for just one.
        EXPECT_LT(meter.Peak(), 20 * kMB);
    }
    VorlixTest::MemoryMeter meter;
    {
        // The output needs more than 16 MB, so an allowance of 8 stops the import while it is
        // still inflating.
        const VorlixTest::MemoryImport<BlenderImporter> lowered(padded, "blend", 0, VorlixTest::AllowanceKeys(8));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(lowered.scene, lowered.error, "Inflated data",
                                                      VorlixTest::SetAllowance(8)));
    }
    // The allowance, the file with the reader's copy of it, and the importer.
    EXPECT_LT(meter.Peak(), 8 * kMB + 2 * padded.size() + 64 * 1024);
}

TEST(BlendFile, MalformedFilesFailWithTheirText) {
    const BlendFileWriter w = SampleWriter(true, true);
    const std::string good = w.Build();
    const std::string dna = w.Dna(w.PointerSize() == 8 ? 24 : 20);

    std::string badMethod = BlendFileWriter::Gzip(good);
    // Byte 2 of a gzip header names the compression method. Files use 8, deflate; 7 is reserved.
    badMethod[2] = 7;
    std::string truncatedGzip = BlendFileWriter::Gzip(good);
    truncatedGzip.resize(truncatedGzip.size() / 2);
    std::string hugeBlock = w.Header() + w.Head("OB", -8, 0, 0, 1) + std::string(64, '\0');
    // The head claims 12 bytes where only 8 remain.
    std::string overlong = w.Header() + w.Head("OB", 12, 0, 0, 1) + std::string(8, '\0');

    // Overwrites bytes in place, so the length and the offsets behind them stay as they were.
    auto dnaWith = [&](size_t at, const std::string& bytes) {
        std::string d = dna;
        d.replace(at, bytes.size(), bytes);
        return WithDna(w, d);
    };
    std::string negativeNames = dna;
    // The name count stands behind the SDNA and NAME tags of 4 bytes each. With all bits set it
    // reads as -1 in either byte order.
    negativeNames.replace(8, 4, std::string("\xff\xff\xff\xff", 4));
    // Behind the STRC tag stand the structure count at +4 and the first structure's type index at
    // +8, its field count at +10, and its first field's type index at +12 and name index at +14.
    // The little-endian values put there, 40 and 80, lie past the 8 types and 10 names.
    const size_t strc = dna.find("STRC");
    std::string badStructType = dna;
    badStructType.replace(strc + 8, 2, std::string("\x28\x00", 2));
    std::string badFieldType = dna;
    badFieldType.replace(strc + 12, 2, std::string("\x28\x00", 2));
    std::string badFieldName = dna;
    badFieldName.replace(strc + 14, 2, std::string("\x50\x00", 2));

    BlendFileWriter broken(true, true);
    // A closing bracket without an opening one.
    broken.AddStruct({"Z", {{"int", "oops]"}}});

    // Some texts carry worked numbers. Without an end block, reading stops at offset 28: a head of
    // 24 bytes and 4 of data, counted from behind the file header. Cutting the dictionary at strc
    // + 10 leaves 2 bytes after the structure count, too few for the 2 structures it announces.
    const struct {
        const char* name;
        std::string file;
        const char* text;
    } cases[] = {
        {"empty", "", "BLEND: BLENDER magic bytes are missing, couldn't find GZIP header either"},
        {"six bytes", "BLENDE", "BLEND: BLENDER magic bytes are missing, couldn't find GZIP header either"},
        {"gzip method", badMethod, "BLEND: Unsupported GZIP compression method"},
        {"gzip of other data", BlendFileWriter::Gzip("hello world, not a model"),
         "BLEND: Found no BLENDER magic word in decompressed GZIP file"},
        {"truncated gzip", truncatedGzip,
         "BLEND: Failure decompressing this file using gzip, seemingly it is NOT a compressed .BLEND file"},
        {"no dictionary", w.Header() + w.Head("OB", 4, 0, 0, 1) + "abcd" + w.Head("ENDB", 0, 0, 0, 0),
         "BLEND: SDNA not found"},
        {"negative block size", hugeBlock, "BLEND: invalid size of file block"},
        {"block past the end", overlong, "BLEND: invalid size of file block"},
        {"no end block", w.Header() + w.Head("OB", 4, 0, 0, 1) + "abcd",
         "End of file or stream limit was reached at offset 28: 1 byte asked, 0 left"},
        {"no SDNA tag", dnaWith(0, "SDNX"), "BlenderDNA: Expected SDNA chunk"},
        {"no NAME tag", dnaWith(4, "NAMX"), "BlenderDNA: Expected NAME field"},
        {"no TYPE tag", dnaWith(dna.find("TYPE"), "TYPX"), "BlenderDNA: Expected TYPE field"},
        {"no TLEN tag", dnaWith(dna.find("TLEN"), "TLEX"), "BlenderDNA: Expected TLEN field"},
        {"no STRC tag", dnaWith(strc, "STRX"), "BlenderDNA: Expected STRC field"},
        {"negative name count", WithDna(w, negativeNames), "BlenderDNA: Invalid name count -1"},
        {"structure type index", WithDna(w, badStructType),
         "BlenderDNA: Invalid type index in structure name40 (there are only 8 entries)"},
        {"field type index", WithDna(w, badFieldType),
         "BlenderDNA: Invalid type index in structure field 40 (there are only 8 entries)"},
        {"field name index", WithDna(w, badFieldName),
         "BlenderDNA: Invalid name index in structure field 80 (there are only 10 entries)"},
        {"array without bracket", broken.Build(), "BlenderDNA: Encountered invalid array declaration oops]"},
        {"dictionary cut short", WithDna(w, dna.substr(0, strc + 10)), "BlenderDNA: Invalid structure count 2"},
        {"field cut short", WithDna(w, dna.substr(0, dna.size() - 2)), "End of file or stream limit was reached"},
    };
    for (const auto& c : cases) {
        // Whole texts are compared. A file that opens gives an empty string and so fails its case
        // too.
        EXPECT_EQ(OpenError(c.file), c.text) << c.name;
    }
}

TEST(BlendFile, DictionaryIsBoundedByItsBlock) {
    const BlendFileWriter w = SampleWriter(false, true);
    const std::string dna = w.Dna(20);
    // The head claims fewer bytes than the dictionary has; the rest looks like blocks.
    const std::string file = w.Header() + w.Head("DNA1", static_cast<int32_t>(dna.size() - 8), 0, 0, 1) + dna +
                             w.Head("ENDB", 0, 0, 0, 0);
    EXPECT_EQ(OpenError(file), "End of file or stream limit was reached");
}

TEST(BlendFile, HugeSizesInTheDictionaryAreRefused) {
    BlendFileWriter w(true, true);
    w.AddType("Big", 32000);
    // 32000 * 60000 * 60000 is 115,200,000,000,000 bytes, far more than 32 bits can hold; a size
    // computed in 32 bits would wrap to a smaller one.
    w.AddStruct({"Huge", {{"Big", "a[60000][60000]"}}});
    EXPECT_NE(OpenError(w.Build()).find("BlenderDNA: Structure `Huge` is too large"), std::string::npos);

    BlendFileWriter n(true, true);
    // A negative size would make the offsets of later fields run backwards.
    n.AddType("Neg", -4);
    n.AddStruct({"S", {{"Neg", "x"}}});
    EXPECT_EQ(OpenError(n.Build()), "BlenderDNA: Invalid size -4 of type `Neg`");
}

TEST(BlendFile, EveryPrefixAndFlippedByteEndsCleanly) {
    for (bool gzip : {false, true}) {
        VorlixTest::ExpectCorruptionsEndCleanly(
            SampleWriter(true, false).Build(gzip), VorlixTest::Corruptions().Masks({0x01, 0x80, 0xff}),
            VorlixTest::ReadAs<Open>, [](const Open& open, const VorlixTest::Corruption& c) {
                // A shortened file has lost its end and must fail. A changed byte may go
                // unnoticed, for example in the filler of the OB block, so no result is demanded
                // for it.
                if (c.kind == VorlixTest::Corruption::Prefix) {
                    EXPECT_FALSE(open.scene);
                }
            });
    }
}

TEST(BlendFile, ReaderRecognisesTheFile) {
    VorlixTest::MapIOSystem io;
    // Not a valid file: with this extension the name alone decides, and CanRead gets no IO system
    // to look inside.
    io.files["model.blend"] = "x";
    io.files["noext"] = SampleWriter(true, true).Build();
    // The same bytes under a foreign extension. They are recognised only when the last argument of
    // CanRead is true, while a name without extension has its contents looked at either way.
    io.files["other.bin"] = io.files["noext"];
    io.files["plain"] = "nothing to see";
    BlenderImporter r;
    EXPECT_TRUE(r.CanRead("model.blend", nullptr, false));
    EXPECT_TRUE(r.CanRead("noext", &io, false));
    EXPECT_FALSE(r.CanRead("plain", &io, false));
    EXPECT_FALSE(r.CanRead("other.bin", &io, false));
    EXPECT_TRUE(r.CanRead("other.bin", &io, true));
}

} // namespace
