// Bounds-checked reading of fixed-width binary values from a stream held in memory.
//
// The reader takes everything from the stream's current position to its end into
// one buffer. Every access is checked against a movable read limit (at most the end
// of the data), so nested chunk readers can narrow it to the chunk they are in:
//
//     const unsigned int saved = reader.GetReadLimit();
//     reader.SetReadLimit(reader.GetCurrentPos() + chunkLength);
//     ... read the chunk ...
//     reader.SetReadLimit(saved);
//
// An access past the limit throws a DeadlyImportError naming the offset the reader
// stands at, the bytes or the position asked for and what the limit leaves.
#pragma once

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/vector3.h>

#include "common/ByteSwapper.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Vorlix {

namespace Intern {
[[noreturn]] void ThrowStreamReaderError(const char* message);
/** Throws "<message> at offset <offset>: <asked> bytes asked, <left> left" ("1 byte" for one). */
[[noreturn]] void ThrowStreamReaderOverrun(const char* message, size_t offset, size_t asked, size_t left);
/** Throws "<message> at offset <offset>: position <position> asked, limit <limit>". */
[[noreturn]] void ThrowStreamReaderMove(const char* message, size_t offset, long long position, size_t limit);
/** Throws "StreamReader: Invalid read limit <asked>: the data holds <size> bytes". */
[[noreturn]] void ThrowStreamReaderLimit(size_t asked, size_t size);
/** Throws "StreamReader: File is too large: <size> bytes from offset <offset>, at most <max> can be read". */
[[noreturn]] void ThrowStreamReaderTooLarge(size_t offset, size_t size, size_t max);
} // namespace Intern

// SwapEndianness: values wider than one byte are byte-reversed.
// RuntimeSwitch: the reversal happens only when the reader was built with
// littleEndian false.
template <bool SwapEndianness = false, bool RuntimeSwitch = false>
class StreamReader {
public:
    /** Reads the rest of the stream; shares ownership of it. */
    explicit StreamReader(std::shared_ptr<IOStream> stream, bool littleEndian = false);
    /** Reads the rest of the stream; takes ownership of it and deletes it (a stream
     *  of an IOSystem comes in as a shared_ptr that closes it: OpenShared). */
    explicit StreamReader(IOStream* stream, bool littleEndian = false);
    /** Reads `size` bytes of memory that it takes over (an inflated file), without a copy. */
    StreamReader(std::unique_ptr<int8_t[]> data, size_t size, bool littleEndian = false);
    ~StreamReader() = default;

    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    /** Reads one value at the position and advances by its size. */
    template <typename T>
    T Get() {
        static_assert(std::is_arithmetic<T>::value && !std::is_same<T, bool>::value,
                      "StreamReader reads integers and floating-point values only");
        if (sizeof(T) > RemainingToLimit()) {
            Intern::ThrowStreamReaderOverrun(kValueError, Offset(), sizeof(T), RemainingToLimit());
        }
        T value;
        std::memcpy(&value, current, sizeof(T));
        if (sizeof(T) > 1 && Swaps()) {
            ByteSwap::Swap(&value);
        }
        current += sizeof(T);
        return value;
    }

    int8_t GetI1() { return Get<int8_t>(); }
    int16_t GetI2() { return Get<int16_t>(); }
    int32_t GetI4() { return Get<int32_t>(); }
    uint8_t GetU1() { return Get<uint8_t>(); }
    uint16_t GetU2() { return Get<uint16_t>(); }
    uint32_t GetU4() { return Get<uint32_t>(); }
    float GetF4() { return Get<float>(); }
    double GetF8() { return Get<double>(); }
    /** Three floats, x first. */
    vxVector3D GetVector3() {
        vxVector3D v;
        v.x = GetF4();
        v.y = GetF4();
        v.z = GetF4();
        return v;
    }

    template <typename T>
    StreamReader& operator>>(T& out) {
        out = Get<T>();
        return *this;
    }

    /** Copies `bytes` bytes from the position to `out` and advances past them. */
    void CopyAndAdvance(void* out, size_t bytes);

    /** Moves the position by `step`; a step of (size_t)-n moves back n bytes. */
    void IncPtr(size_t step);

    /** Sets the position; it must lie between the buffer start and the read limit. */
    void SetPtr(int8_t* position);
    void SetCurrentPos(unsigned int offset);

    int8_t* GetPtr() const { return current; }
    unsigned int GetCurrentPos() const { return static_cast<unsigned int>(current - buffer.get()); }

    /** Sets the read limit as an offset from the buffer start; 0xffffffff resets it to the end. */
    void SetReadLimit(unsigned int offset);
    unsigned int GetReadLimit() const { return static_cast<unsigned int>(limit - buffer.get()); }

    /** Bytes from the position to the end of the data. */
    unsigned int GetRemainingSize() const { return static_cast<unsigned int>(end - current); }
    /** Bytes from the position to the read limit; 0 when the position lies beyond it. */
    unsigned int GetRemainingSizeToLimit() const { return static_cast<unsigned int>(RemainingToLimit()); }

private:
    void InternBegin();

    bool Swaps() const { return SwapEndianness && (!RuntimeSwitch || !littleEndian); }

    // The start of the texts of failed reads and of failed moves.
    static constexpr const char* kValueError = "End of file or stream limit was reached";
    static constexpr const char* kMoveError = "End of file or read limit was reached";

    size_t Offset() const { return static_cast<size_t>(current - buffer.get()); }
    size_t LimitOffset() const { return static_cast<size_t>(limit - buffer.get()); }

    size_t RemainingToLimit() const {
        return current < limit ? static_cast<size_t>(limit - current) : 0;
    }

    std::shared_ptr<IOStream> stream;
    std::unique_ptr<int8_t[]> buffer;
    int8_t* current = nullptr;
    int8_t* end = nullptr;
    int8_t* limit = nullptr;
    bool littleEndian;
};

template <bool SwapEndianness, bool RuntimeSwitch>
StreamReader<SwapEndianness, RuntimeSwitch>::StreamReader(std::shared_ptr<IOStream> stream_, bool littleEndian_)
    : stream(std::move(stream_)), littleEndian(littleEndian_) {
    InternBegin();
}

template <bool SwapEndianness, bool RuntimeSwitch>
StreamReader<SwapEndianness, RuntimeSwitch>::StreamReader(IOStream* stream_, bool littleEndian_)
    : stream(stream_), littleEndian(littleEndian_) {
    InternBegin();
}

template <bool SwapEndianness, bool RuntimeSwitch>
StreamReader<SwapEndianness, RuntimeSwitch>::StreamReader(std::unique_ptr<int8_t[]> data, size_t size,
                                                          bool littleEndian_)
    : buffer(std::move(data)), littleEndian(littleEndian_) {
    if (!buffer || !size) {
        Intern::ThrowStreamReaderError("StreamReader: File is empty or EOF is already reached");
    }
    if (size > 0xffffffffu) {
        Intern::ThrowStreamReaderTooLarge(0, size, 0xffffffffu);
    }
    current = buffer.get();
    end = limit = buffer.get() + size;
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::InternBegin() {
    if (!stream) {
        Intern::ThrowStreamReaderError("StreamReader: Unable to open file");
    }
    const size_t fileSize = stream->FileSize();
    const size_t position = stream->Tell();
    if (position >= fileSize) {
        Intern::ThrowStreamReaderError("StreamReader: File is empty or EOF is already reached");
    }
    const size_t size = fileSize - position;
    // Positions are handed out as 32-bit offsets.
    if (size > 0xffffffffu) {
        Intern::ThrowStreamReaderTooLarge(position, size, 0xffffffffu);
    }
    buffer.reset(new int8_t[size]);
    size_t read = stream->Read(buffer.get(), 1, size);
    if (read > size) {
        read = size;
    }
    current = buffer.get();
    end = limit = buffer.get() + read;
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::CopyAndAdvance(void* out, size_t bytes) {
    if (bytes > RemainingToLimit()) {
        Intern::ThrowStreamReaderOverrun(kMoveError, Offset(), bytes, RemainingToLimit());
    }
    if (bytes) {
        std::memcpy(out, current, bytes);
        current += bytes;
    }
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::IncPtr(size_t step) {
    // Offsets in size_t: a backward step wraps below the buffer start to a huge
    // value and is refused like any position beyond the limit.
    const size_t target = Offset() + step;
    if (target > LimitOffset()) {
        if (static_cast<long long>(step) < 0) {
            Intern::ThrowStreamReaderMove(kMoveError, Offset(),
                                          static_cast<long long>(Offset()) + static_cast<long long>(step), LimitOffset());
        }
        Intern::ThrowStreamReaderOverrun(kMoveError, Offset(), step, RemainingToLimit());
    }
    current = buffer.get() + target;
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::SetPtr(int8_t* position) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(position);
    if (p < reinterpret_cast<uintptr_t>(buffer.get()) || p > reinterpret_cast<uintptr_t>(limit)) {
        Intern::ThrowStreamReaderMove(kMoveError, Offset(),
                                      static_cast<long long>(p - reinterpret_cast<uintptr_t>(buffer.get())),
                                      LimitOffset());
    }
    current = position;
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::SetCurrentPos(unsigned int offset) {
    if (offset > LimitOffset()) {
        Intern::ThrowStreamReaderMove(kMoveError, Offset(), offset, LimitOffset());
    }
    current = buffer.get() + offset;
}

template <bool SwapEndianness, bool RuntimeSwitch>
void StreamReader<SwapEndianness, RuntimeSwitch>::SetReadLimit(unsigned int offset) {
    if (offset == 0xffffffffu) {
        limit = end;
        return;
    }
    if (offset > static_cast<size_t>(end - buffer.get())) {
        Intern::ThrowStreamReaderLimit(offset, static_cast<size_t>(end - buffer.get()));
    }
    // A limit below the position is accepted; every following read then fails.
    limit = buffer.get() + offset;
}

// Values as stored (little-endian data on the little-endian hosts we build for).
using LittleEndianStreamReader = StreamReader<false, false>;
// Every value wider than one byte is byte-reversed.
using BigEndianStreamReader = StreamReader<true, false>;
// Byte order chosen at construction by the littleEndian flag.
using AnyEndianStreamReader = StreamReader<true, true>;

extern template class StreamReader<false, false>;
extern template class StreamReader<true, false>;
extern template class StreamReader<true, true>;

} // namespace Vorlix
