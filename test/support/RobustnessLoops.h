// The prefix half and the flipped-byte half of the robustness loop
// (Robustness.h) over a text file, every `step`th input of each.
#pragma once

#include "support/Robustness.h"

#include <cstddef>
#include <string>

namespace VorlixTest {

template <typename Import>
void ExpectEveryPrefixEndsCleanly(const std::string& full, size_t step = 1) {
    ExpectCorruptionsEndCleanly<Import>(full, Corruptions::Text().Prefixes(step).NoBytes());
}

template <typename Import>
void ExpectFlippedBytesEndCleanly(const std::string& full, size_t step = 1) {
    ExpectCorruptionsEndCleanly<Import>(full, Corruptions::Text().NoPrefixes().Bytes(step));
}

} // namespace VorlixTest
