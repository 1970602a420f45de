// A set of names viewed, not copied: open addressing in one array, so that an
// insert allocates nothing until the table doubles.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace Vorlix {
namespace FBX {

class NameSet {
public:
    /** Room for n names without growing. */
    void reserve(size_t n) {
        size_t size = 16;
        while (size / 2 < n) {
            size *= 2;
        }
        if (size > mSlots.size()) {
            Rehash(size);
        }
    }

    bool contains(std::string_view name) const {
        return !mSlots.empty() && mSlots[Find(name)].data() != nullptr;
    }

    /** The text must outlive the set and not move; false when it was there. */
    bool insert(std::string_view name) {
        reserve(mCount + 1);
        std::string_view& slot = mSlots[Find(name)];
        if (slot.data() != nullptr) {
            return false;
        }
        // A free slot is a null view: a name of no bytes still points somewhere.
        slot = name.data() ? name : std::string_view("", 0);
        ++mCount;
        return true;
    }

private:
    // The slot of the name, or the free one its probe ends at.
    size_t Find(std::string_view name) const {
        const size_t mask = mSlots.size() - 1;
        size_t i = std::hash<std::string_view>()(name) & mask;
        while (mSlots[i].data() != nullptr && mSlots[i] != name) {
            i = (i + 1) & mask;
        }
        return i;
    }

    void Rehash(size_t size) {
        std::vector<std::string_view> old(size);
        old.swap(mSlots);
        for (const std::string_view& name : old) {
            if (name.data() != nullptr) {
                mSlots[Find(name)] = name;
            }
        }
    }

    // Half full at most, a power of two in size.
    std::vector<std::string_view> mSlots;
    size_t mCount = 0;
};

} // namespace FBX
} // namespace Vorlix
