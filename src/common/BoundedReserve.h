// Reserving room for a count read from a file without trusting the count.
#pragma once

#include <algorithm>
#include <cstddef>

namespace Vorlix {

/** Reserves room for wanted elements, but for no more than cap: the cap is
 *  what the rest of the input can hold, so a hostile count allocates nothing
 *  beyond the file's own size. */
template <class Container>
void BoundedReserve(Container& container, std::size_t wanted, std::size_t cap) {
    container.reserve(std::min(wanted, cap));
}

} // namespace Vorlix
