// Frees a tree of owned records, each holding its children in a list, in
// destructors: without recursion (deep trees from files) and without allocating.
#pragma once

#include <vector>

namespace Vorlix {

/** Deletes the owned records of a tree without recursion and without allocating (it runs in
 *  destructors): the walk goes down through each record's last child and back up through
 *  `up`, which it sets on the way down; a record is deleted once its list is empty. */
template <typename T>
void DeleteTree(std::vector<T*>& roots, std::vector<T*> T::*children, T* T::*up) noexcept {
    for (T* root : roots) {
        if (!root) continue;
        root->*up = nullptr;
        for (T* item = root; item;) {
            std::vector<T*>& list = item->*children;
            if (!list.empty()) {
                T* child = list.back();
                list.pop_back();
                if (child) {
                    child->*up = item;
                    item = child;
                }
                continue;
            }
            T* parent = item->*up;
            delete item;
            item = parent;
        }
    }
    roots.clear();
}

} // namespace Vorlix
