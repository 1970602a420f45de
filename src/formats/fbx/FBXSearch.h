// Searches of the sorted tables of one document: objects by id, connections
// by object, models by address.
#pragma once

#include <cstddef>

namespace Vorlix {
namespace FBX {

/** The first of the n entries at `first`, sorted by `less`, that is not less
 *  than `key`: halves chosen without a branch, since the ids of a file give
 *  the predictor nothing to learn. */
template <typename T, typename K, typename Less>
const T* LowerBound(const T* first, size_t n, const K& key, Less less) {
    if (n == 0) {
        return first;
    }
    while (n > 1) {
        const size_t half = n / 2;
        // A mask the optimiser cannot see through: as a choice it would
        // become a branch again.
        size_t mask = size_t(0) - static_cast<size_t>(less(first[half - 1], key));
#if defined(__GNUC__)
        __asm__("" : "+r"(mask));
#endif
        first += half & mask;
        n -= half;
    }
    return first + (less(*first, key) ? 1 : 0);
}

} // namespace FBX
} // namespace Vorlix
