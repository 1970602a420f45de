// Uncompressed embedded textures as 32-bit BMP files.
#pragma once

#include <cstddef>
#include <cstdint>

struct vxTexture;

namespace Vorlix {

class IOStream;

/** Writes a texture of raw texels as a 32-bit bitmap, rows bottom-up. */
class Bitmap {
public:
    Bitmap() = delete;

    /** The 14-byte file header. */
    struct Header {
        uint16_t type;
        uint32_t size;
        uint16_t reserved1;
        uint16_t reserved2;
        uint32_t offset;

        static const size_t header_size = 14;
    };

    /** The 40-byte information header. */
    struct DIB {
        uint32_t size;
        int32_t width;
        int32_t height;
        uint16_t planes;
        uint16_t bits_per_pixel;
        uint32_t compression;
        uint32_t image_size;
        int32_t x_resolution;
        int32_t y_resolution;
        uint32_t nb_colors;
        uint32_t nb_important_colors;

        static const size_t dib_size = 40;
    };

    static const size_t mBytesPerPixel = 4;

    /** Writes the file through the stream, which the caller opens and closes.
     *  A null stream writes nothing. Stops at the first write that comes up
     *  short and returns false.
     *  Throws DeadlyImportError, writing nothing, for a texture whose sizes do
     *  not fit the format's fields or that has texels but no data. */
    static bool Save(const vxTexture* texture, IOStream* stream);

    /** One write per header and one per pixel row; false when a write came up short. */
    static bool WriteHeader(const Header& header, IOStream* stream);
    static bool WriteDIB(const DIB& dib, IOStream* stream);
    static bool WriteData(const vxTexture* texture, IOStream* stream);
};

} // namespace Vorlix
