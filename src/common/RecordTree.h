// Freeing a tree of records that own their children through a list.
#pragma once

#include <vector>

namespace Vorlix {

/** Deletes every record below top (not top itself) without recursion and
 *  without allocating, so that it may run while a failed allocation
 *  unwinds: it walks down along the last child left, pointing that child's
 *  parent link at the record it came from, and back up along the link. Each
 *  record is deleted with its list empty. */
template <typename T>
void DeleteRecordsBelow(T* top, std::vector<T*> T::*children, T* T::*parent) noexcept {
    T* record = top;
    for (;;) {
        std::vector<T*>& list = record->*children;
        if (!list.empty()) {
            T* child = list.back();
            list.pop_back();
            if (child) {
                child->*parent = record;
                record = child;
            }
            continue;
        }
        if (record == top) return;
        T* up = record->*parent;
        delete record;
        record = up;
    }
}

} // namespace Vorlix
