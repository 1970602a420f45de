// Typed property maps keyed by the hash of the property name.
#pragma once

#include "common/Hash.h"

#include <cstdint>
#include <map>

namespace Vorlix {

/** Stores value under the name's key; existing (when given) tells whether one was replaced. */
template <typename T>
inline void SetGenericProperty(std::map<uint32_t, T>& map, const char* name, const T& value, bool* existing = nullptr) {
    const uint32_t key = SuperFastHash(name);
    const auto it = map.find(key);
    if (it != map.end()) {
        it->second = value;
        if (existing) *existing = true;
        return;
    }
    map.emplace(key, value);
    if (existing) *existing = false;
}

template <typename T>
inline T GetGenericProperty(const std::map<uint32_t, T>& map, const char* name, const T& fallback) {
    const auto it = map.find(SuperFastHash(name));
    return it == map.end() ? fallback : it->second;
}

} // namespace Vorlix
