// Reserving room for a count read from a file without trusting the count,
// and growing a container that many small pieces are appended to.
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

/** Makes room for extra more elements, at least doubling the capacity when
 *  it grows: a container filled piece by piece then copies each element a
 *  bounded number of times, while a single piece is reserved exactly. */
template <class Container>
void ReserveMore(Container& container, std::size_t extra) {
    const std::size_t needed = container.size() + extra;
    if (needed > container.capacity()) container.reserve(std::max(needed, 2 * container.capacity()));
}

} // namespace Vorlix
