// Robustness loops over one good file: every prefix of it and copies of it
// with single bytes flipped must each end in a validated scene or an error
// text, never in both or neither (and never crash, which ASan shows). Each
// input runs with no flags (the user's default path) as well (RunBothWays).
#pragma once

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace VorlixTest {

/** Import is built from the bytes and has `scene` and `error`, as MemoryImport. */
template <typename Import>
void ExpectEveryPrefixEndsCleanly(const std::string& full, size_t step = 1) {
    for (size_t n = 0; n < full.size(); n += step) {
        const std::string prefix = full.substr(0, n);
        RunBothWays([&] {
            Import imp(prefix);
            EXPECT_NE(imp.scene == nullptr, imp.error.empty())
                << "prefix of " << n << " bytes" << DefaultPathImports::Label() << ": " << imp.error;
        });
    }
}

/** Each byte (every `step`th) xor-ed with a few masks: all bits, the case bit, the low bit. */
template <typename Import>
void ExpectFlippedBytesEndCleanly(const std::string& full, size_t step = 1) {
    for (size_t i = 0; i < full.size(); i += step) {
        for (unsigned char mask : {0xFFu, 0x20u, 0x01u}) {
            std::string data = full;
            data[i] = static_cast<char>(data[i] ^ mask);
            RunBothWays([&] {
                Import imp(data);
                EXPECT_NE(imp.scene == nullptr, imp.error.empty())
                    << "byte " << i << " xor " << unsigned(mask) << DefaultPathImports::Label() << ": " << imp.error;
            });
        }
    }
}

} // namespace VorlixTest
