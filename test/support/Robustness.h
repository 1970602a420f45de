// Robustness loops for binary readers: every prefix of a good file and the
// file with each byte flipped must import cleanly or fail with an error text,
// with no flags (the user's default path) as well as with the test's own.
#pragma once

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace VorlixTest {

/** Import(data) must leave `scene` (validated by Import) or a non-empty `error`. */
template <typename Import>
void ExpectHandled(const std::string& data, const char* what, size_t at) {
    RunBothWays([&] {
        Import imp(data);
        if (!imp.scene) {
            EXPECT_FALSE(imp.error.empty()) << what << " at " << at << DefaultPathImports::Label();
        }
    });
}

template <typename Import>
void ExpectEveryPrefixHandled(const std::string& good) {
    for (size_t n = 0; n < good.size(); ++n) ExpectHandled<Import>(good.substr(0, n), "prefix", n);
}

template <typename Import>
void ExpectFlippedBytesHandled(const std::string& good) {
    for (size_t i = 0; i < good.size(); ++i) {
        for (unsigned char flip : {0xFFu, 0x80u, 0x01u}) {
            std::string data = good;
            data[i] = static_cast<char>(data[i] ^ flip);
            ExpectHandled<Import>(data, "flipped byte", i);
        }
    }
}

} // namespace VorlixTest
