// Typed values shared between the steps of one post-processing run.
#pragma once

#include "common/Hash.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Vorlix {

class SharedPostProcessInfo {
public:
    struct Base {
        virtual ~Base() = default;
    };

    /** Owns one heap object of type T. */
    template <typename T>
    struct THeapData : public Base {
        explicit THeapData(T* in) : data(in) {}
        THeapData(const THeapData&) = delete;
        THeapData& operator=(const THeapData&) = delete;
        ~THeapData() override { delete data; }
        T* data;
    };

    SharedPostProcessInfo() = default;
    SharedPostProcessInfo(const SharedPostProcessInfo&) = delete;
    SharedPostProcessInfo& operator=(const SharedPostProcessInfo&) = delete;
    ~SharedPostProcessInfo() { Clear(); }

    /** Takes ownership of value; replaces (and deletes) a value stored under the same key. */
    template <typename T>
    void AddProperty(const char* key, T* value) {
        std::unique_ptr<T> owned(value);
        std::unique_ptr<Base> fresh(new THeapData<T>(owned.get()));
        owned.release();
        Base*& slot = pmap[SuperFastHash(key)];
        delete slot;
        slot = fresh.release();
    }

    /** The caller must ask for the type that was stored. */
    template <typename T>
    bool GetProperty(const char* key, T*& out) const {
        const auto it = pmap.find(SuperFastHash(key));
        if (it == pmap.end() || !it->second) return false;
        T* held = static_cast<THeapData<T>*>(it->second)->data;
        if (!held) return false;
        out = held;
        return true;
    }

    void RemoveProperty(const char* key) {
        const auto it = pmap.find(SuperFastHash(key));
        if (it == pmap.end()) return;
        delete it->second;
        pmap.erase(it);
    }

    void Clear() {
        for (auto& e : pmap) delete e.second;
        pmap.clear();
    }

private:
    std::map<uint32_t, Base*> pmap;
};

} // namespace Vorlix
