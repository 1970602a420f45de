// The "no index" marker of index fields: no material, no texture coordinate,
// no entry found.
#pragma once

namespace Vorlix {

constexpr unsigned int kNoIndex = 0xFFFFFFFFu;

} // namespace Vorlix
