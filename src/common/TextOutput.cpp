/*
 * Backs the inline number writers with their lookup tables and exact float path, and manages the
 * buffer that output text is built in. Appends that do not fit reach MakeRoom, which first empties
 * the buffer into the stream, if one is set, and grows it only when that is not enough.
 * WriteOutputFile ties this together for one file: open, attach the stream, produce, flush the
 * rest.
 */
#include "common/TextOutput.h"

#include "common/ScopedStream.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <charconv>
#include <cstdlib>
#include <new>

namespace Vorlix {

namespace TextFormat {

namespace Detail {

const char kDigitPairs[200] = {
    '0', '0', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', '0', '6', '0', '7', '0', '8', '0', '9',
    '1', '0', '1', '1', '1', '2', '1', '3', '1', '4', '1', '5', '1', '6', '1', '7', '1', '8', '1', '9',
    '2', '0', '2', '1', '2', '2', '2', '3', '2', '4', '2', '5', '2', '6', '2', '7', '2', '8', '2', '9',
    '3', '0', '3', '1', '3', '2', '3', '3', '3', '4', '3', '5', '3', '6', '3', '7', '3', '8', '3', '9',
    '4', '0', '4', '1', '4', '2', '4', '3', '4', '4', '4', '5', '4', '6', '4', '7', '4', '8', '4', '9',
    '5', '0', '5', '1', '5', '2', '5', '3', '5', '4', '5', '5', '5', '6', '5', '7', '5', '8', '5', '9',
    '6', '0', '6', '1', '6', '2', '6', '3', '6', '4', '6', '5', '6', '6', '6', '7', '6', '8', '6', '9',
    '7', '0', '7', '1', '7', '2', '7', '3', '7', '4', '7', '5', '7', '6', '7', '7', '7', '8', '7', '9',
    '8', '0', '8', '1', '8', '2', '8', '3', '8', '4', '8', '5', '8', '6', '8', '7', '8', '8', '8', '9',
    '9', '0', '9', '1', '9', '2', '9', '3', '9', '4', '9', '5', '9', '6', '9', '7', '9', '8', '9', '9',
};

// For normal floats WriteFloat's e10 runs from -38 to 38, so it reads indexes 80 down to 4, and 3
// through scale[-1].
const double kPow10[81] = {
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22,
    1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
    1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,
    1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,
    1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,
    1e44,  1e45,  1e46,
};

} // namespace Detail

char* WriteFloatExact(char* out, double value) {
    // std::to_chars with a precision behaves as printf in the "C" locale.
    const std::to_chars_result r =
        std::to_chars(out, out + kMaxFloatChars, value, std::chars_format::general, kFloatDigits);
    return r.ptr;
}

} // namespace TextFormat

// Frees without flushing, so bytes still buffered for a stream are lost unless Flush ran before.
TextOutput::~TextOutput() {
    std::free(mData);
}

// Bytes already buffered go to the previous stream, or, without one, stay and go to the new one.
// The kind pointer is kept, not copied, so its text must outlive the streaming.
void TextOutput::StreamTo(IOStream* stream, const std::string& path, const char* kind) {
    Flush();
    mStream = stream;
    mPath = path;
    mKind = kind ? kind : "";
}

void TextOutput::Flush() {
    if (!mStream || mSize == 0) return;
    const size_t n = mSize;
    // Cleared before the write, so a failed piece is dropped and not written again by a later
    // Flush.
    mSize = 0;
    if (mStream->Write(mData, n, 1) != 1) {
        throw DeadlyImportError(std::string("could not write output ") + mKind + " file: " + mPath);
    }
}

void TextOutput::MakeRoom(size_t n) {
    if (mStream) {
        Flush();
        if (mCapacity < kChunk) Grow(kChunk);
        if (mCapacity - mSize >= n) return;
    }
    Grow(n);
}

void TextOutput::Grow(size_t n) {
    if (n > SIZE_MAX - mSize) throw std::bad_alloc();
    size_t capacity = mCapacity < 4096 ? 4096 : mCapacity;
    // With 4000 bytes held in 4096 and n = 5000, capacity doubles to 8192, then 16384.
    while (capacity - mSize < n) {
        if (capacity > SIZE_MAX / 2) {
            capacity = mSize + n;
            break;
        }
        capacity *= 2;
    }
    // realloc moves large buffers by remapping pages rather than copying them.
    void* grown = std::realloc(mData, capacity);
    // A failed realloc leaves the old block valid, so mData must keep it for the destructor.
    if (!grown) throw std::bad_alloc();
    mData = static_cast<char*>(grown);
    mCapacity = capacity;
}

void WriteOutputFile(IOSystem* io, const std::string& path, const char* mode, const char* kind,
                     const std::function<void(TextOutput&)>& produce) {
    ScopedStream stream(io ? io->Open(path.c_str(), mode) : nullptr, IOStreamCloser{io});
    if (!stream) throw DeadlyImportError(std::string("could not open output ") + kind + " file: " + path);
    TextOutput out;
    out.StreamTo(stream.get(), path, kind);
    produce(out);
    // Writes the last partial chunk; skipped when produce throws.
    out.Flush();
}

} // namespace Vorlix
