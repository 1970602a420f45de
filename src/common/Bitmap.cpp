// 32-bit BMP writer.
#include "common/Bitmap.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/texture.h>

#include <string>

namespace Vorlix {

namespace {

// Turns a texture into a BMP file: file header, information header, then raw pixel rows. Save
// checks the sizes, fills both headers and runs the three writers in file order, stopping at the
// first failure. Headers are packed byte by byte into local buffers, so neither struct padding nor
// the host's byte order reaches the file. Texels are written straight from the texture's memory,
// which works only while a texel is exactly four bytes, as asserted here.
static_assert(sizeof(vxTexel) == Bitmap::mBytesPerPixel, "texels are stored as the bitmap's b, g, r, a bytes");

// Pixels start at byte 14 + 40 = 54.
const size_t kDataOffset = Bitmap::Header::header_size + Bitmap::DIB::dib_size;

// Stores the low byte first, as BMP requires on any host, and returns the position after it so
// that calls can be chained.
inline unsigned char* Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}

inline unsigned char* Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}

} // namespace

bool Bitmap::Save(const vxTexture* texture, IOStream* stream) {
    // A null texture also counts as success, so true does not prove that anything was written.
    if (!stream || !texture) return true;

    // Every size is worked out in 64 bits; the fields hold 31 (width and
    // height) and 32 bits (image and file size).
    const uint64_t width = texture->mWidth;
    const uint64_t height = texture->mHeight;
    const uint64_t texels = width * height;
    // Dividing the limit avoids overflow in the test and allows at most (4294967295 - 54) / 4 =
    // 1073741810 texels. The 32-bit casts below rely on this check.
    if (width > INT32_MAX || height > INT32_MAX || texels > (UINT32_MAX - kDataOffset) / mBytesPerPixel) {
        throw DeadlyImportError("BMP: a texture of " + std::to_string(width) + " x " + std::to_string(height) +
                                " texels does not fit in a bitmap");
    }
    if (texels && !texture->pcData) throw DeadlyImportError("BMP: texture without texel data");
    const uint32_t imageSize = static_cast<uint32_t>(texels * mBytesPerPixel);

    Header header;
    // Written low byte first, this becomes 0x42 0x4D, the letters BM that open a BMP file.
    header.type = 0x4D42;
    // A 2 x 2 texture has 16 bytes of pixels and so a file size of 70.
    header.size = static_cast<uint32_t>(kDataOffset + imageSize);
    header.reserved1 = 0;
    header.reserved2 = 0;
    header.offset = static_cast<uint32_t>(kDataOffset);

    DIB dib;
    dib.size = static_cast<uint32_t>(DIB::dib_size);
    dib.width = static_cast<int32_t>(width);
    // A positive height tells readers that the rows run bottom-up, so it must agree with the row
    // order in WriteData.
    dib.height = static_cast<int32_t>(height);
    dib.planes = 1;
    // At 32 bits per pixel every row is a multiple of four bytes long, so the row padding BMP asks
    // for is not needed.
    dib.bits_per_pixel = static_cast<uint16_t>(8 * mBytesPerPixel);
    dib.compression = 0;
    dib.image_size = imageSize;
    dib.x_resolution = 0;
    dib.y_resolution = 0;
    dib.nb_colors = 0;
    dib.nb_important_colors = 0;

    return WriteHeader(header, stream) && WriteDIB(dib, stream) && WriteData(texture, stream);
}

bool Bitmap::WriteHeader(const Header& header, IOStream* stream) {
    unsigned char data[Header::header_size];
    unsigned char* p = Put16(data, header.type);
    p = Put32(p, header.size);
    p = Put16(p, header.reserved1);
    p = Put16(p, header.reserved2);
    Put32(p, header.offset);
    // The buffer goes out as a single element, so the result is 1 only when the whole header was
    // written.
    return stream->Write(data, Header::header_size, 1) == 1;
}

bool Bitmap::WriteDIB(const DIB& dib, IOStream* stream) {
    unsigned char data[DIB::dib_size];
    unsigned char* p = Put32(data, dib.size);
    // The cast keeps the bit pattern of the signed field, which is what the file stores.
    p = Put32(p, static_cast<uint32_t>(dib.width));
    p = Put32(p, static_cast<uint32_t>(dib.height));
    p = Put16(p, dib.planes);
    p = Put16(p, dib.bits_per_pixel);
    p = Put32(p, dib.compression);
    p = Put32(p, dib.image_size);
    p = Put32(p, static_cast<uint32_t>(dib.x_resolution));
    p = Put32(p, static_cast<uint32_t>(dib.y_resolution));
    p = Put32(p, dib.nb_colors);
    Put32(p, dib.nb_important_colors);
    return stream->Write(data, DIB::dib_size, 1) == 1;
}

bool Bitmap::WriteData(const vxTexture* texture, IOStream* stream) {
    const size_t width = texture->mWidth;
    // Tested before the data pointer, so an empty texture without data succeeds and leaves a file
    // of headers only.
    if (!width || !texture->mHeight) return true;
    if (!texture->pcData) return false;
    // The texel layout is the bitmap's pixel layout, so each row goes out
    // as one write; bitmap rows run bottom-up.
    for (size_t row = texture->mHeight; row > 0; --row) {
        // row runs from the height down to 1 and is reduced by one here, because an unsigned
        // counter could not end a loop by dropping below zero. For height 3 the rows written are
        // 2, 1, 0.
        const vxTexel* src = texture->pcData + (row - 1) * width;
        if (stream->Write(src, mBytesPerPixel, width) != width) return false;
    }
    return true;
}

} // namespace Vorlix
