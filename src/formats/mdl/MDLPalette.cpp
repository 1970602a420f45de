// The built-in 256-colour palette of 8-bit MDL and HMP skins: sixteen ramps of
// sixteen colours, with the format's fixed entries at the ramp starts and the
// bright colours at the end.
#include "formats/mdl/MDLFileData.h"

#include <array>

namespace Vorlix {
namespace MDL {

namespace {

struct Ramp {
    uint8_t from[3];
    uint8_t to[3];
};

// First and last colour of each ramp of sixteen entries.
constexpr Ramp kRamps[16] = {
    {{0, 0, 0}, {235, 235, 235}},       // greys (replaced below by the exact ramp)
    {{15, 11, 7}, {155, 119, 83}},      // browns
    {{11, 11, 15}, {143, 143, 203}},    // blue greys
    {{0, 0, 0}, {123, 123, 0}},         // olive greens
    {{7, 0, 0}, {235, 0, 0}},           // reds
    {{19, 19, 0}, {235, 235, 0}},       // yellows
    {{35, 23, 7}, {255, 175, 111}},     // oranges
    {{39, 27, 15}, {219, 163, 123}},    // skin tones
    {{171, 139, 163}, {31, 19, 27}},    // pinks, descending
    {{187, 115, 159}, {27, 15, 11}},    // purples, descending
    {{219, 195, 187}, {35, 27, 19}},    // beiges, descending
    {{111, 131, 123}, {7, 11, 7}},      // green greys, descending
    {{255, 243, 27}, {27, 23, 0}},      // golds, descending
    {{0, 0, 255}, {0, 0, 19}},          // blues, descending
    {{43, 0, 0}, {255, 235, 111}},      // fire
    {{167, 123, 59}, {255, 255, 175}},  // lights
};

constexpr uint8_t kGreys[16] = {0, 15, 31, 47, 63, 75, 91, 107, 123, 139, 155, 171, 187, 203, 219, 235};

// Entries 251 to 255.
constexpr uint8_t kLast[5][3] = {{255, 0, 0}, {255, 243, 147}, {255, 247, 199}, {255, 255, 255}, {159, 91, 83}};

std::array<uint8_t, kPaletteSize> BuildPalette() {
    std::array<uint8_t, kPaletteSize> p{};
    for (unsigned int ramp = 0; ramp < 16; ++ramp) {
        for (unsigned int i = 0; i < 16; ++i) {
            for (unsigned int c = 0; c < 3; ++c) {
                const int from = kRamps[ramp].from[c];
                const int to = kRamps[ramp].to[c];
                p[(ramp * 16 + i) * 3 + c] = static_cast<uint8_t>(from + (to - from) * static_cast<int>(i) / 15);
            }
        }
    }
    for (unsigned int i = 0; i < 16; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = kGreys[i];
    for (unsigned int i = 0; i < 5; ++i) {
        for (unsigned int c = 0; c < 3; ++c) p[(251 + i) * 3 + c] = kLast[i][c];
    }
    return p;
}

} // namespace

const uint8_t* DefaultPalette() {
    static const std::array<uint8_t, kPaletteSize> palette = BuildPalette();
    return palette.data();
}

} // namespace MDL
} // namespace Vorlix
