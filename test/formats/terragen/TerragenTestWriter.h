// Writes Terragen terrain files for the reader tests.
#pragma once

#include "support/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TerragenTest {

// Writes a terrain file chunk by chunk; every chunk is followed by padding
// to a multiple of four bytes unless asked not to.
class TerWriter {
public:
    TerWriter() : data("TERRAGENTERRAIN ") {}

    TerWriter& Tag(const char* tag) {
        data.append(tag, 4);
        return *this;
    }
    TerWriter& U16(uint16_t v) {
        VorlixTest::PutU16(data, v);
        return *this;
    }
    TerWriter& F32(float f) {
        VorlixTest::PutF32(data, f);
        return *this;
    }
    TerWriter& Byte(uint8_t b) {
        VorlixTest::PutU8(data, b);
        return *this;
    }
    TerWriter& Pad() {
        while (data.size() % 4) data.push_back('\0');
        return *this;
    }

    TerWriter& XPts(uint16_t x) { return Tag("XPTS").U16(x).Pad(); }
    TerWriter& YPts(uint16_t y) { return Tag("YPTS").U16(y).Pad(); }
    TerWriter& Size(uint16_t s) { return Tag("SIZE").U16(s).Pad(); }
    TerWriter& Scale(float x, float y, float z) { return Tag("SCAL").F32(x).F32(y).F32(z); }
    TerWriter& Altw(int16_t scale, int16_t base, const std::vector<int16_t>& samples, bool pad = true) {
        Tag("ALTW").U16(static_cast<uint16_t>(scale)).U16(static_cast<uint16_t>(base));
        for (int16_t s : samples) U16(static_cast<uint16_t>(s));
        if (pad) Pad();
        return *this;
    }
    TerWriter& Eof() { return Tag("EOF "); }

    std::string data;
};

inline std::vector<int16_t> Ramp(size_t n, int16_t step = 1) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * step);
    return v;
}

} // namespace TerragenTest
