// The BMP writer: header fields, row order, sizes and refused textures.
#include "common/Bitmap.h"
#include "common/StreamReader.h"
#include "core/MemoryIOSystem.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/texture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace Vorlix;

namespace {

// Records every write; with a budget, the write that would pass it fails.
class RecordingStream : public IOStream {
public:
    // The budget covers the total bytes stored over all writes, not the size of one write. The
    // default of SIZE_MAX is out of reach, so such a stream takes everything.
    explicit RecordingStream(size_t budget = SIZE_MAX) : budget(budget) {}

    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* data, size_t size, size_t count) override {
        // Logged before the budget check, so a refused write counts as a call too. The short-write
        // test relies on this.
        calls.emplace_back(size, count);
        const size_t bytes = size * count;
        // Subtracting from the budget avoids adding to the stored size, which could overflow near
        // SIZE_MAX. It cannot wrap, because stored bytes never pass a budget that stays unchanged.
        // A write that does not fit stores nothing at all.
        if (bytes > budget - bytes_.size()) return 0;
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + bytes);
        // The result counts items, not bytes, as fwrite does.
        return count;
    }
    // With seeking refused, a writer cannot go back to patch a header; the sizes have to be right
    // when first written.
    vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
    size_t Tell() const override { return bytes_.size(); }
    size_t FileSize() const override { return bytes_.size(); }
    void Flush() override {}

    const std::vector<unsigned char>& bytes() const { return bytes_; }

    size_t budget;
    std::vector<std::pair<size_t, size_t>> calls;

private:
    std::vector<unsigned char> bytes_;
};

struct Texture {
    vxTexture tex;
    Texture(unsigned int w, unsigned int h) {
        tex.mWidth = w;
        tex.mHeight = h;
        // The trailing parentheses zero the texels, so a test sets only those it cares about. With
        // a zero side nothing is allocated, and at() must not be used.
        if (w && h) tex.pcData = new vxTexel[size_t(w) * h]();
    }
    vxTexel& at(unsigned int x, unsigned int y) { return tex.pcData[size_t(y) * tex.mWidth + x]; }
};

// The fields of a written bitmap, read back through our binary reader.
struct ParsedBitmap {
    uint16_t type;
    uint32_t fileSize, offset, dibSize, compression, imageSize;
    int32_t width, height;
    uint16_t reserved1, reserved2, planes, bits;
    std::vector<unsigned char> pixels;

    explicit ParsedBitmap(const std::vector<unsigned char>& file) {
        // The reader takes ownership of the stream.
        LittleEndianStreamReader r(new MemoryIOStream(file.data(), file.size()), true);
        // The reads follow the file order and must not be rearranged: 14 bytes up to offset, then
        // 40 from dibSize through the four zero fields.
        type = r.GetU2();
        fileSize = r.GetU4();
        reserved1 = r.GetU2();
        reserved2 = r.GetU2();
        offset = r.GetU4();
        dibSize = r.GetU4();
        width = r.GetI4();
        height = r.GetI4();
        planes = r.GetU2();
        bits = r.GetU2();
        compression = r.GetU4();
        imageSize = r.GetU4();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(0u, r.GetU4()) << "resolution / colour field " << i;
        while (r.GetRemainingSize()) pixels.push_back(r.GetU1());
    }

    // The pixel at column x of texture row y (rows stored bottom-up).
    vxTexel Pixel(int x, int y) const {
        // In a 3 x 4 image, Pixel(2, 1) is in stored row 4 - 1 - 1 = 2, so it starts at byte (2 *
        // 3 + 2) * 4 = 32.
        const size_t at = (size_t(height - 1 - y) * width + x) * 4;
        return vxTexel{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }
};

} // namespace

TEST(Bitmap, TwoByOneTextureFileLayout) {
    Texture t(2, 1);
    t.at(0, 0) = {1, 2, 3, 4};
    t.at(1, 0) = {5, 6, 7, 8};
    RecordingStream out;
    EXPECT_TRUE(Bitmap::Save(&t.tex, &out));

    // 14 + 40 header bytes plus two texels of 4. It is an ASSERT because the next lines index into
    // the bytes.
    ASSERT_EQ(62u, out.bytes().size());
    EXPECT_EQ('B', out.bytes()[0]);
    EXPECT_EQ('M', out.bytes()[1]);
    ParsedBitmap bmp(out.bytes());
    // Little-endian: 'B' (0x42) is the low byte and 'M' (0x4D) the high one.
    EXPECT_EQ(0x4D42, bmp.type);
    EXPECT_EQ(62u, bmp.fileSize);
    EXPECT_EQ(0, bmp.reserved1);
    EXPECT_EQ(0, bmp.reserved2);
    EXPECT_EQ(54u, bmp.offset);
    EXPECT_EQ(40u, bmp.dibSize);
    EXPECT_EQ(2, bmp.width);
    EXPECT_EQ(1, bmp.height);
    EXPECT_EQ(1, bmp.planes);
    EXPECT_EQ(32, bmp.bits);
    EXPECT_EQ(0u, bmp.compression);
    EXPECT_EQ(8u, bmp.imageSize);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}), bmp.pixels);

    // One write per header, one per pixel row.
    const std::vector<std::pair<size_t, size_t>> calls = {{14, 1}, {40, 1}, {4, 2}};
    // Pairs are item size and count, so {4, 2} is a row of two 4-byte texels.
    EXPECT_EQ(calls, out.calls);
}

TEST(Bitmap, RowsRunBottomUp) {
    Texture tall(1, 2);
    tall.at(0, 0) = {0, 0, 255, 255}; // red on top
    tall.at(0, 1) = {255, 0, 0, 255}; // blue below
    RecordingStream out;
    ASSERT_TRUE(Bitmap::Save(&tall.tex, &out));
    ParsedBitmap bmp(out.bytes());
    ASSERT_EQ(8u, bmp.pixels.size());
    EXPECT_EQ(255, bmp.pixels[0]); // the blue texel comes first
    EXPECT_EQ(0, bmp.pixels[2]);

    Texture t(3, 4);
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 3; ++x) t.at(x, y) = {uint8_t(x), uint8_t(y), uint8_t(10 * x + y), 200};
    RecordingStream out2;
    ASSERT_TRUE(Bitmap::Save(&t.tex, &out2));
    ParsedBitmap wide(out2.bytes());
    EXPECT_EQ(48u, wide.imageSize);
    EXPECT_EQ(102u, wide.fileSize);
    // The third component, 10 * x + y, differs for every texel here (21 for this one), so a
    // swapped row or column cannot go unnoticed.
    EXPECT_EQ(t.at(2, 1), wide.Pixel(2, 1));
    EXPECT_EQ(t.at(0, 3), wide.Pixel(0, 3));
    EXPECT_EQ(t.at(1, 0), wide.Pixel(1, 0));
}

TEST(Bitmap, WideTextureSizes) {
    // A row takes 80000 bytes, more than 16 bits can hold. Texel (19999, 0) ends the top row,
    // which is stored last, so it is the file's final four bytes.
    Texture t(20000, 3);
    t.at(19999, 0) = {9, 8, 7, 6};
    RecordingStream out;
    ASSERT_TRUE(Bitmap::Save(&t.tex, &out));
    ParsedBitmap bmp(out.bytes());
    EXPECT_EQ(240000u, bmp.imageSize);
    EXPECT_EQ(240054u, bmp.fileSize);
    EXPECT_EQ(240054u, out.bytes().size());
    EXPECT_EQ(t.at(19999, 0), bmp.Pixel(19999, 0));
}

TEST(Bitmap, NullStreamAndEmptyImage) {
    Texture t(2, 2);
    EXPECT_TRUE(Bitmap::Save(&t.tex, nullptr));

    // Height 0 describes an empty image: headers only.
    Texture flat(5, 0);
    RecordingStream out;
    EXPECT_TRUE(Bitmap::Save(&flat.tex, &out));
    ParsedBitmap bmp(out.bytes());
    EXPECT_EQ(54u, bmp.fileSize);
    EXPECT_EQ(0u, bmp.imageSize);
    EXPECT_EQ(5, bmp.width);
    EXPECT_EQ(0, bmp.height);
}

// 0x80000000 is one above the signed maximum. 65536 x 65536 texels need 2^34 bytes, which would
// wrap to 0 in 32 bits. The last two cases have 1073741811 texels: their 4294967244 image bytes
// still fit, but adding the 54 header bytes gives 4294967298, which does not.
TEST(Bitmap, RefusesTexturesThatDoNotFit) {
    struct Case {
        unsigned int width, height;
    };
    // Signed 32-bit width and height; image and file size in 32 bits.
    const Case cases[] = {
        {0x80000000u, 1},
        {1, 0x80000000u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {65536, 65536},
        {(0xFFFFFFFFu - 54) / 4 + 1, 1},
        {1, (0xFFFFFFFFu - 54) / 4 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        vxTexture tex;
        tex.mWidth = c.width;
        tex.mHeight = c.height;
        vxTexel one{};
        tex.pcData = &one; // never read: the sizes are refused first
        RecordingStream out;
        EXPECT_THROW(Bitmap::Save(&tex, &out), DeadlyImportError);
        EXPECT_TRUE(out.bytes().empty());
        // Drops the pointer to the local texel before tex is destroyed, so no cleanup can try to
        // free stack memory.
        tex.pcData = nullptr;
    }

    vxTexture empty;
    empty.mWidth = 2;
    empty.mHeight = 2;
    RecordingStream out;
    EXPECT_THROW(Bitmap::Save(&empty, &out), DeadlyImportError);
    EXPECT_TRUE(out.bytes().empty());
}

TEST(Bitmap, StopsAtTheFirstShortWrite) {
    Texture t(4, 4);
    struct Case {
        size_t budget, written, calls;
    };
    // A row is 16 bytes. Budget 20 takes the 14-byte header and refuses the 40-byte one at call 2;
    // budget 86 takes both headers and two rows and refuses the third row at call 5. The call
    // count shows that nothing is tried after a failure.
    const Case cases[] = {{0, 0, 1}, {20, 14, 2}, {54, 54, 3}, {54 + 16 * 2, 86, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        RecordingStream out(c.budget);
        EXPECT_FALSE(Bitmap::Save(&t.tex, &out));
        EXPECT_EQ(c.written, out.bytes().size());
        EXPECT_EQ(c.calls, out.calls.size());
    }
}
