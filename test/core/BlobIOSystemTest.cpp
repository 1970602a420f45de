// The memory file system of blob exports: growing streams and the blob chain.
#include "core/BlobIOSystem.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// Writes text to a new stream of io and closes it with the given call.
void WriteFile(BlobIOSystem& io, const std::string& name, const std::string& text, bool viaClose = false) {
    IOStream* s = io.Open(name.c_str(), "wb");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(nullptr, s);
    // The whole text is one item, so success is a return value of 1 and not the number of bytes.
    ASSERT_EQ(1u, s->Write(text.data(), text.size(), 1));
    // Deleting a stream and closing it through the system must both hand its bytes over as a blob;
    // callers choose which way is taken.
    if (viaClose) {
        io.Close(s);
    } else {
        delete s;
    }
}

std::string BlobText(const vxExportDataBlob* blob) {
    // The length comes from the blob, because its data carries no terminator.
    return std::string(static_cast<const char*>(blob->data), blob->size);
}

// The blob a single stream leaves behind, as the only file of its system.
std::unique_ptr<vxExportDataBlob> TakeOnlyBlob(BlobIOSystem& io) {
    // The caller owns the chain, and deleting its head frees the blobs linked behind it.
    std::unique_ptr<vxExportDataBlob> chain(io.GetBlobChain());
    EXPECT_NE(nullptr, chain);
    if (chain) {
        EXPECT_EQ(nullptr, chain->next);
    }
    return chain;
}

} // namespace

TEST(BlobIOStream, GrowsByHalfAndKeepsEarlierBytes) {
    BlobIOSystem io;
    IOStream* s = io.Open(VX_BLOBIO_MAGIC, "wb");
    // Capacity is not part of the general stream interface, hence the cast to the concrete type.
    auto* blob = static_cast<BlobIOStream*>(s);
    // No memory is taken before the first write.
    EXPECT_EQ(0u, blob->Capacity());

    const std::string first = "0123456789";
    EXPECT_EQ(1u, s->Write(first.data(), 10, 1));
    // Ten bytes already bring the first block of 4096.
    EXPECT_EQ(4096u, blob->Capacity());
    std::vector<unsigned char> big(5000);
    // The values repeat only after 256 bytes, so bytes moved to a wrong place during growth show
    // up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(1000u, s->Write(big.data(), 5, 1000));
    // 5010 bytes are needed and 4096 + 2048 = 6144 holds them, so growing by half once is enough.
    EXPECT_EQ(6144u, blob->Capacity());
    EXPECT_EQ(5010u, s->FileSize());
    EXPECT_EQ(5010u, s->Tell());
    // The blob reaches the system only when the stream is gone, so this must come before the chain
    // is taken.
    delete s;

    auto chain = TakeOnlyBlob(io);
    ASSERT_EQ(5010u, chain->size);
    const auto* data = static_cast<const unsigned char*>(chain->data);
    EXPECT_EQ(0, std::memcmp(data, first.data(), 10));
    EXPECT_EQ(0, std::memcmp(data + 10, big.data(), big.size()));
}

TEST(BlobIOStream, RefusesWritesWhoseSizeOverflows) {
    BlobIOSystem io;
    std::unique_ptr<IOStream> s(io.Open("$blobfile", "wb"));
    const char byte = 'x';
    // The cursor has to stand at 10 for the rows that wrap on addition: 10 + (SIZE_MAX - 5) would
    // come out as 4.
    ASSERT_EQ(1u, s->Write("0123456789", 10, 1));

    struct Case {
        size_t size, count;
        const char* what;
    };
    // (SIZE_MAX / 2 + 1) * 2 wraps to 0 and would pass for an empty write if the product were not
    // checked. The PTRDIFF_MAX row does not wrap at all but ends beyond what an array can hold.
    const Case cases[] = {
        {SIZE_MAX / 2 + 1, 2, "size x count wraps"},
        {2, SIZE_MAX / 2 + 1, "count x size wraps"},
        {SIZE_MAX, SIZE_MAX, "both maximal"},
        {SIZE_MAX - 5, 1, "cursor + bytes wraps"},
        {1, SIZE_MAX - 5, "cursor + count wraps"},
        {static_cast<size_t>(PTRDIFF_MAX), 1, "end past the largest array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source is never read: the sizes are refused first.
        EXPECT_EQ(0u, s->Write(&byte, c.size, c.count));
        // A refused write leaves both the cursor and the size where they were.
        EXPECT_EQ(10u, s->Tell());
        EXPECT_EQ(10u, s->FileSize());
    }
    // Writes of no bytes succeed and change nothing.
    EXPECT_EQ(5u, s->Write(&byte, 0, 5));
    // The result counts items: five items of no bytes give 5, no items of five bytes give 0.
    EXPECT_EQ(0u, s->Write(&byte, 5, 0));
    EXPECT_EQ(10u, s->FileSize());
}

TEST(BlobIOStream, SeekMovesAndExtends) {
    BlobIOSystem io;
    IOStream* s = io.Open("$blobfile", "wb");
    // Seeking past the end enlarges the file at once, without a write.
    EXPECT_EQ(vxReturn_SUCCESS, s->Seek(100, vxOrigin_SET));
    EXPECT_EQ(100u, s->Tell());
    EXPECT_EQ(100u, s->FileSize());

    struct Case {
        size_t offset;
        vxOrigin origin;
        vxReturn result;
        size_t tell;
    };
    // The rows depend on their order, as each starts at the cursor the previous one left: 100,
    // back 10 to 90, on 5 to 95. Offsets from the end count backwards, so 101 would land before
    // the start. SIZE_MAX from 95 would wrap to 94 and must fail. The last row leaves the cursor
    // at 2 for the write below.
    const Case cases[] = {
        {10, vxOrigin_END, vxReturn_SUCCESS, 90},
        {5, vxOrigin_CUR, vxReturn_SUCCESS, 95},
        {101, vxOrigin_END, vxReturn_FAILURE, 95},  // before the start
        {0, static_cast<vxOrigin>(3), vxReturn_FAILURE, 95},
        {SIZE_MAX, vxOrigin_CUR, vxReturn_FAILURE, 95},
        {SIZE_MAX, vxOrigin_SET, vxReturn_FAILURE, 95},
        {0, vxOrigin_END, vxReturn_SUCCESS, 100},
        {2, vxOrigin_SET, vxReturn_SUCCESS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.result, s->Seek(c.offset, c.origin));
        EXPECT_EQ(c.tell, s->Tell());
        EXPECT_EQ(100u, s->FileSize());
    }

    // Overwrite inside the file, then extend it past the end.
    EXPECT_EQ(1u, s->Write("ab", 2, 1));
    EXPECT_EQ(100u, s->FileSize());
    EXPECT_EQ(vxReturn_SUCCESS, s->Seek(98, vxOrigin_SET));
    // Two of the four bytes replace old ones and two extend the file, from 98 to 102.
    EXPECT_EQ(1u, s->Write("wxyz", 4, 1));
    EXPECT_EQ(102u, s->FileSize());
    unsigned char out[4];
    EXPECT_EQ(0u, s->Read(out, 1, 4));
    delete s;

    auto chain = TakeOnlyBlob(io);
    ASSERT_EQ(102u, chain->size);
    const auto* data = static_cast<const unsigned char*>(chain->data);
    EXPECT_EQ('a', data[2]);
    EXPECT_EQ('b', data[3]);
    // Bytes that were skipped by seeking and never written come out as zero.
    EXPECT_EQ(0, data[0]);
    EXPECT_EQ(0, data[50]);
    EXPECT_EQ('w', data[98]);
    EXPECT_EQ('z', data[101]);
}

TEST(BlobIOSystem, OpensOnlyForWriting) {
    BlobIOSystem io;
    EXPECT_FALSE(io.Exists("$blobfile"));
    EXPECT_EQ(nullptr, io.Open("$blobfile", "rb"));
    EXPECT_EQ(nullptr, io.Open("$blobfile", "r+"));
    // The refused opens above must not leave the name registered.
    EXPECT_FALSE(io.Exists("$blobfile"));
    EXPECT_EQ('/', io.getOsSeparator());

    IOStream* s = io.Open("$blobfile", "wt");
    ASSERT_NE(nullptr, s);
    // A file exists as soon as its stream is open, before anything is written.
    EXPECT_TRUE(io.Exists("$blobfile"));
    EXPECT_FALSE(io.Exists("other"));
    io.Close(s);
    io.Close(nullptr);

    // Nothing written: a blob of no bytes and no data.
    auto chain = TakeOnlyBlob(io);
    EXPECT_EQ(0u, chain->size);
    EXPECT_EQ(nullptr, chain->data);
    EXPECT_EQ(0u, chain->name.length);
}

TEST(BlobIOSystem, ChainsMasterFirstThenSideFilesInCloseOrder) {
    BlobIOSystem io;
    // Opened first but closed last, so that the order of opening and the order of closing give
    // different chains.
    IOStream* tex = io.Open("$blobfile_texture_0.bmp", "wb");
    IOStream* master = io.Open("$blobfile", "wt");
    IOStream* mtl = io.Open("$blobfile.mtl", "wt");
    IOStream* two = io.Open("$blobfile.tar.gz", "wb");
    ASSERT_EQ(1u, master->Write("main", 4, 1));
    ASSERT_EQ(1u, mtl->Write("lib", 3, 1));
    ASSERT_EQ(1u, tex->Write("px", 2, 1));
    ASSERT_EQ(1u, two->Write("zz", 2, 1));
    delete mtl;
    io.Close(master);
    delete two;
    delete tex;

    std::unique_ptr<vxExportDataBlob> chain(io.GetBlobChain());
    ASSERT_NE(nullptr, chain);
    struct Expect {
        const char* name;
        const char* text;
    };
    // A side file is named by what follows the first dot, so "$blobfile.tar.gz" gives "tar.gz".
    // The master has an empty name.
    const Expect expected[] = {{"", "main"}, {"mtl", "lib"}, {"tar.gz", "zz"}, {"bmp", "px"}};
    const vxExportDataBlob* b = chain.get();
    for (const Expect& e : expected) {
        ASSERT_NE(nullptr, b);
        EXPECT_STREQ(e.name, b->name.C_Str());
        EXPECT_EQ(e.text, BlobText(b));
        b = b->next;
    }
    EXPECT_EQ(nullptr, b);
    // The chain belongs to the caller now: a second call finds nothing.
    VorlixTest::ScopedTestLogger log;
    EXPECT_EQ(nullptr, io.GetBlobChain());
}

TEST(BlobIOSystem, NamesOfSideFiles) {
    BlobIOSystem io;
    WriteFile(io, "$blobfile", "first");
    WriteFile(io, "nodot", "a");
    // 1023 characters after the dot are the most that a name keeps.
    WriteFile(io, "x." + std::string(1023, 'n'), "b");
    // One character more no longer fits: the blob stays in the chain with its data but gets an
    // empty name.
    WriteFile(io, "x." + std::string(1024, 'n'), "c");
    WriteFile(io, "$blobfile", "second", true);

    // The last master wins; the earlier one becomes a side file of its full name.
    std::unique_ptr<vxExportDataBlob> chain(io.GetBlobChain());
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ("second", BlobText(chain.get()));
    const vxExportDataBlob* b = chain->next;
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("$blobfile", b->name.C_Str());
    EXPECT_EQ("first", BlobText(b));
    // The assignment inside the check moves on to the next blob.
    ASSERT_NE(nullptr, b = b->next);
    EXPECT_STREQ("nodot", b->name.C_Str());
    ASSERT_NE(nullptr, b = b->next);
    EXPECT_EQ(1023u, b->name.length);
    ASSERT_NE(nullptr, b = b->next);
    EXPECT_EQ(0u, b->name.length);
    EXPECT_EQ("c", BlobText(b));
    EXPECT_EQ(nullptr, b->next);
}

TEST(BlobIOSystem, NoClosedMasterGivesNoChain) {
    const char* message = "BlobIOSystem: no data written or master file was not closed properly.";
    {
        VorlixTest::ScopedTestLogger log;
        BlobIOSystem io;
        EXPECT_EQ(nullptr, io.GetBlobChain());
        EXPECT_TRUE(log.record().contains(message));
    }

    // Side files only, and a master still open: the blobs stay with the
    // system and go with it; the open stream outlives the system safely.
    IOStream* master = nullptr;
    {
        VorlixTest::ScopedTestLogger log;
        BlobIOSystem io;
        WriteFile(io, "$blobfile.mtl", "lib");
        master = io.Open("$blobfile", "wb");
        ASSERT_EQ(1u, master->Write("main", 4, 1));
        // A master counts only once it is closed, so the four bytes written above do not help.
        EXPECT_EQ(nullptr, io.GetBlobChain());
        EXPECT_TRUE(log.record().contains(message));
    }
    ASSERT_EQ(1u, master->Write("more", 4, 1));
    delete master;
}

TEST(vxExportDataBlob, DeletingTheHeadFreesALongChain) {
    auto* head = new vxExportDataBlob();
    vxExportDataBlob* last = head;
    for (int i = 0; i < 200000; ++i) {
        last->next = new vxExportDataBlob();
        last = last->next;
        last->size = 1;
        // One byte per added blob, so the byte total also proves that each link was visited.
        last->data = new unsigned char[1]{static_cast<unsigned char>(i)};
    }
    size_t count = 0;
    size_t bytes = 0;
    for (const vxExportDataBlob* b = head; b; b = b->next) {
        ++count;
        bytes += b->size;
    }
    // The head is the one extra blob and carries no data, hence one byte less than there are
    // blobs.
    EXPECT_EQ(200001u, count);
    EXPECT_EQ(200000u, bytes);
    // The stored value is the counter modulo 256: 199999 becomes 63.
    EXPECT_EQ(static_cast<unsigned char>(199999), static_cast<const unsigned char*>(last->data)[0]);
    delete head; // iterative, so no deep recursion; ASan reports any leak
}
