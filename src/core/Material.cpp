// Material property lists and the C getters over them.
#include <vorlix/material.h>
#include <vorlix/DefaultLogger.h>

#include "common/ParsingUtils.h"
#include "common/ProcessHelper.h"
#include "common/Hash.h"
#include "common/MemoryAccount.h"
#include "common/fast_atof.h"
#include "core/GuardedReturn.h"
#include "core/MaterialIndex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const unsigned int kWildcard = 0xFFFFFFFFu;
const unsigned int kInitialCapacity = 5;

inline bool Matches(const vxMaterialProperty* prop, const char* key, size_t keyLen, unsigned int semantic,
                    unsigned int index) {
    return prop && prop->mSemantic == semantic && prop->mIndex == index && Vorlix::PropertyKeyIs(prop, key, keyLen);
}

// ---- Finding a property by key, semantic and index ----
//
// A material has no state beyond its public fields, which callers may also
// change directly, so a lookup reads the list as it is. Inside the library's
// own readers and steps (a trusted MaterialIndexScope, core/MaterialIndex.h)
// a long list is searched through a table of it by (key, semantic, index),
// kept for the last such material used on the thread and checked before
// every use against the list it was made for: the array, the count and the
// properties at both ends. A slot the table gives is checked against the
// property there.

// Lists shorter than this are scanned.
const unsigned int kIndexedFrom = 32;

uint64_t KeyHash(const char* key, size_t keyLen, unsigned int semantic, unsigned int index) {
    const uint64_t h = std::hash<std::string_view>()(std::string_view(key, keyLen));
    return Vorlix::MixBits64(h ^ Vorlix::MixBits64((uint64_t(semantic) << 32) | index));
}

uint64_t KeyHash(const vxMaterialProperty* prop) {
    const std::string_view key = Vorlix::StoredText(prop->mKey);
    return KeyHash(key.data(), key.size(), prop->mSemantic, prop->mIndex);
}

inline uint64_t Head(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A key compared with stored ones: the length and the first eight bytes turn
// most entries away before their semantic and index are read.
class KeyProbe {
public:
    KeyProbe(const char* key, size_t keyLen) : mKey(key), mLength(keyLen), mHead(keyLen >= 8 ? Head(key) : 0) {}

    bool Is(const vxMaterialProperty* prop, unsigned int semantic, unsigned int index) const {
        if (!prop || prop->mKey.length != mLength) return false;
        if (mLength >= 8) {
            if (Head(prop->mKey.data) != mHead) return false;
        } else if (std::memcmp(prop->mKey.data, mKey, mLength) != 0) {
            return false;
        }
        return prop->mSemantic == semantic && prop->mIndex == index &&
               (mLength <= 8 || std::memcmp(prop->mKey.data + 8, mKey + 8, mLength - 8) == 0);
    }

private:
    const char* mKey;
    size_t mLength;
    uint64_t mHead;
};

const unsigned int kNotFound = 0xFFFFFFFFu;

// The slot of the first entry with the key, semantic and index, or kNotFound.
unsigned int ScanFor(const vxMaterial* mat, const KeyProbe& probe, unsigned int semantic, unsigned int index) {
    if (!mat->mProperties) return kNotFound;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        if (probe.Is(mat->mProperties[i], semantic, index)) return i;
    }
    return kNotFound;
}

// The material the thread's table was made for; trivially destructible, so
// that a material destroyed late at exit may still compare with it.
thread_local const vxMaterial* tIndexed = nullptr;
// Whether the thread runs inside a trusted scope.
thread_local bool tTrusted = false;

class PropertyIndex {
public:
    /** Whether the table serves the material: inside a trusted scope, made
     *  for its current list, or made now. False for a short list, a list
     *  holding a key twice (or two keys of one hash) or a failed allocation:
     *  then the list is scanned. */
    bool Serves(const vxMaterial* mat) {
        if (!tTrusted || !mat->mProperties || mat->mNumProperties < kIndexedFrom) return false;
        if (!Current(mat)) Build(mat);
        return tIndexed == mat && mUsable;
    }

    /** The slot of the property with the key, semantic and index, or kNotFound.
     *  Only after Serves answered true for the material. */
    unsigned int Find(const vxMaterial* mat, uint64_t hash, const KeyProbe& probe, unsigned int semantic,
                      unsigned int index) const {
        const auto it = mSlots.find(hash);
        if (it == mSlots.end()) return kNotFound;
        return probe.Is(mat->mProperties[it->second], semantic, index) ? it->second : kNotFound;
    }

    /** After AddBinaryProperty replaced the property at slot, which the table
     *  gave, or appended one, then the last at slot. */
    void Update(const vxMaterial* mat, unsigned int slot, uint64_t hash) {
        if (tIndexed != mat) return;
        try {
            if (slot == mCount) {
                if (!mSlots.emplace(hash, slot).second) mUsable = false;
            } else if (slot > mCount) {
                // Appended to a list the table no longer described.
                tIndexed = nullptr;
                return;
            }
            Snapshot(mat);
        } catch (...) {
            tIndexed = nullptr;
        }
    }

    /** Forgets the table when it is the material's. */
    static void Drop(const vxMaterial* mat) {
        if (tIndexed == mat) tIndexed = nullptr;
    }

    /** Forgets the table and gives back its memory. */
    void Forget() noexcept {
        tIndexed = nullptr;
        std::unordered_map<uint64_t, unsigned int> none;
        mSlots.swap(none);
    }

private:
    bool Current(const vxMaterial* mat) const {
        return tIndexed == mat && mArray == mat->mProperties && mCount == mat->mNumProperties &&
               mFirst == mat->mProperties[0] && mLast == mat->mProperties[mCount - 1];
    }

    void Snapshot(const vxMaterial* mat) {
        tIndexed = mat;
        mArray = mat->mProperties;
        mCount = mat->mNumProperties;
        mFirst = mat->mProperties[0];
        mLast = mat->mProperties[mCount - 1];
    }

    void Build(const vxMaterial* mat) {
        tIndexed = nullptr;
        mSlots.clear();
        mUsable = true;
        try {
            mSlots.reserve(mat->mNumProperties);
            for (unsigned int i = 0; i < mat->mNumProperties && mUsable; ++i) {
                const vxMaterialProperty* prop = mat->mProperties[i];
                if (!prop || !mSlots.emplace(KeyHash(prop), i).second) mUsable = false;
            }
        } catch (...) {
            // Tried again on the next call.
            mSlots.clear();
            return;
        }
        if (!mUsable) mSlots.clear();
        Snapshot(mat);
    }

    vxMaterialProperty* const* mArray = nullptr;
    unsigned int mCount = 0;
    const vxMaterialProperty* mFirst = nullptr;
    const vxMaterialProperty* mLast = nullptr;
    bool mUsable = false;
    std::unordered_map<uint64_t, unsigned int> mSlots;
};

thread_local PropertyIndex tPropertyIndex;

// Passing between trusted and untrusted code forgets the table: what ran on
// the other side may have changed any list.
void EnterTrust(bool trusted) noexcept {
    if (tTrusted == trusted) return;
    tPropertyIndex.Forget();
    tTrusted = trusted;
}

// Deletes the entry at pos and moves the ones behind it up.
void EraseAt(vxMaterial* mat, unsigned int pos) {
    delete mat->mProperties[pos];
    for (unsigned int i = pos + 1; i < mat->mNumProperties; ++i) {
        mat->mProperties[i - 1] = mat->mProperties[i];
    }
    mat->mProperties[--mat->mNumProperties] = nullptr;
}

// The numbers of a string payload: the bytes after the 4-byte length, up to the
// NUL. A payload without its NUL is copied into store so parsing stops inside it.
const char* PayloadText(const vxMaterialProperty* prop, std::string& store) {
    if (!prop->mData || prop->mDataLength <= 4) return "";
    const char* text = prop->mData + 4;
    const size_t n = prop->mDataLength - 4;
    if (std::memchr(text, '\0', n)) return text;
    store.assign(text, n);
    return store.c_str();
}

inline float WordAsFloat(const char* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline int WordAsInt(const char* p) {
    int v;
    std::memcpy(&v, p, 4);
    return v;
}

// What the float and integer readers differ in.
struct FloatTraits {
    typedef float Value;
    static const char* What() { return "a float"; }
    // Data of this type is converted; Float and Buffer words are taken as they are.
    static const vxPropertyTypeInfo Converted = vxPropertyTypeInfo_Integer;
    static float Convert(const char* word) { return static_cast<float>(WordAsInt(word)); }
    static const char* Parse(const char* in, float& out) { return Vorlix::fast_atoreal_move<float>(in, out); }
};

struct IntTraits {
    typedef int Value;
    static const char* What() { return "an integer"; }
    // Float data is converted; Integer and Buffer words are taken as they are.
    static const vxPropertyTypeInfo Converted = vxPropertyTypeInfo_Float;
    static int Convert(const char* word) { return Vorlix::SaturatedInt(WordAsFloat(word)); }
    static const char* Parse(const char* in, int& out) {
        const char* end = in;
        out = Vorlix::strtol10(in, &end);
        return end;
    }
};

// Reads at most room values into out; written receives how many were stored.
template <typename Traits>
vxReturn ReadArray(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                   typename Traits::Value* out, unsigned int room, unsigned int& written) {
    written = 0;
    const vxMaterialProperty* prop = nullptr;
    if (vxGetMaterialProperty(mat, key, type, index, &prop) != vxReturn_SUCCESS) return vxReturn_FAILURE;
    if (!out && room) return vxReturn_FAILURE;

    switch (prop->mType) {
    case vxPropertyTypeInfo_Float:
    case vxPropertyTypeInfo_Buffer:
    case vxPropertyTypeInfo_Integer: {
        unsigned int n = prop->mData ? prop->mDataLength / 4 : 0;
        if (n > room) n = room;
        if (prop->mType == Traits::Converted) {
            for (unsigned int a = 0; a < n; ++a) out[a] = Traits::Convert(prop->mData + a * 4);
        } else if (n) {
            std::memcpy(out, prop->mData, n * 4);
        }
        written = n;
        return vxReturn_SUCCESS;
    }
    default:
        break;
    }

    // Text: numbers separated by single spaces or tabs. A place where the number
    // parser finds no number (or one out of range) fails like a wrong separator.
    if (!room) return vxReturn_SUCCESS;
    std::string store;
    const char* cur = PayloadText(prop, store);
    try {
        for (;;) {
            typename Traits::Value value;
            cur = Traits::Parse(cur, value);
            out[written++] = value;
            if (written == room) return vxReturn_SUCCESS;
            if (!Vorlix::IsSpace(*cur)) break;
            ++cur;
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::overflow_error&) {
    }
    Vorlix::DefaultLogger::get()->error(std::string("Material property") + key + " is a string; failed to parse " +
                                        Traits::What() + " array out of it.");
    return vxReturn_FAILURE;
}

// A null max means room for one value; *max == 0 means room for none.
// On success *max receives the number of values written.
template <typename Traits>
vxReturn ReadArrayWithMax(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                          typename Traits::Value* out, unsigned int* max) {
    unsigned int written = 0;
    const vxReturn ret = ReadArray<Traits>(mat, key, type, index, out, max ? *max : 1u, written);
    if (ret == vxReturn_SUCCESS && max) *max = written;
    return ret;
}

// Reads one integer-valued texture parameter; a missing one leaves *dest as it is.
template <typename T>
void ReadIntParam(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index, T* dest) {
    if (!dest) return;
    int value = 0;
    unsigned int written = 0;
    if (ReadArray<IntTraits>(mat, key, type, index, &value, 1, written) == vxReturn_SUCCESS && written) {
        *dest = static_cast<T>(value);
    }
}

// A property the system had no memory for: the import in progress ends for it.
vxReturn RefusedAllocation() {
    Vorlix::MemoryAccount::NoteRefusedAllocation();
    return vxReturn_OUTOFMEMORY;
}

} // namespace

namespace Vorlix {

MaterialIndexScope::MaterialIndexScope(bool trusted) noexcept : mOuter(tTrusted) {
    EnterTrust(trusted);
}

MaterialIndexScope::~MaterialIndexScope() {
    EnterTrust(mOuter);
}

void MaterialListEdited(const vxMaterial* mat) noexcept {
    PropertyIndex::Drop(mat);
}

} // namespace Vorlix

// ---------------------------------------------------------------------------
vxMaterial::vxMaterial()
    : mProperties(new vxMaterialProperty*[kInitialCapacity]()), mNumProperties(0), mNumAllocated(kInitialCapacity) {}

vxMaterial::~vxMaterial() {
    PropertyIndex::Drop(this);
    Clear();
    delete[] mProperties;
}

vxReturn vxMaterial::AddBinaryProperty(const void* input, unsigned int numBytes, const char* key,
                                       unsigned int semantic, unsigned int index, vxPropertyTypeInfo type) {
    if (!key || (!input && numBytes)) return vxReturn_FAILURE;
    const size_t keyLen = std::strlen(key);
    if (keyLen > VX_MAXLEN - 1) return vxReturn_FAILURE;

    // Build the new property first so a failed allocation leaves the material as it was.
    std::unique_ptr<vxMaterialProperty> prop(new (std::nothrow) vxMaterialProperty());
    if (!prop) return RefusedAllocation();
    prop->mData = new (std::nothrow) char[numBytes];
    if (!prop->mData) return RefusedAllocation();
    if (numBytes) std::memcpy(prop->mData, input, numBytes);
    prop->mDataLength = numBytes;
    prop->mType = type;
    prop->mSemantic = semantic;
    prop->mIndex = index;
    std::memcpy(prop->mKey.data, key, keyLen + 1);
    prop->mKey.length = keyLen;

    // An existing property with the same key, semantic and index is replaced in its slot.
    const KeyProbe probe(key, keyLen);
    PropertyIndex& table = tPropertyIndex;
    const bool indexed = table.Serves(this);
    const uint64_t hash = indexed ? KeyHash(key, keyLen, semantic, index) : 0;
    if (indexed) {
        // The table holds no key twice.
        const unsigned int slot = table.Find(this, hash, probe, semantic, index);
        if (slot != kNotFound) {
            delete mProperties[slot];
            mProperties[slot] = prop.release();
            table.Update(this, slot, hash);
            return vxReturn_SUCCESS;
        }
    } else {
        const unsigned int i = ScanFor(this, probe, semantic, index);
        if (i != kNotFound) {
            PropertyIndex::Drop(this);
            delete mProperties[i];
            mProperties[i] = prop.release();
            for (unsigned int j = mNumProperties; j-- > i + 1;) {
                if (probe.Is(mProperties[j], semantic, index)) EraseAt(this, j);
            }
            return vxReturn_SUCCESS;
        }
    }

    if (mNumProperties >= mNumAllocated) {
        if (mNumAllocated > UINT_MAX / 2) return RefusedAllocation();
        const unsigned int capacity = mNumAllocated ? mNumAllocated * 2 : kInitialCapacity;
        vxMaterialProperty** grown = new (std::nothrow) vxMaterialProperty*[capacity]();
        if (!grown) return RefusedAllocation();
        for (unsigned int i = 0; i < mNumProperties; ++i) grown[i] = mProperties[i];
        delete[] mProperties;
        mProperties = grown;
        mNumAllocated = capacity;
    }
    mProperties[mNumProperties++] = prop.release();
    if (indexed) table.Update(this, mNumProperties - 1, hash);
    return vxReturn_SUCCESS;
}

vxReturn vxMaterial::AddProperty(const vxString* value, const char* key, unsigned int semantic, unsigned int index) {
    if (!value || value->length > VX_MAXLEN - 1) return vxReturn_FAILURE;
    // 32-bit length, the characters, NUL.
    char buffer[4 + VX_MAXLEN];
    const uint32_t len = static_cast<uint32_t>(value->length);
    std::memcpy(buffer, &len, 4);
    std::memcpy(buffer + 4, value->data, len);
    buffer[4 + len] = '\0';
    return AddBinaryProperty(buffer, len + 5, key, semantic, index, vxPropertyTypeInfo_String);
}

vxReturn vxMaterial::RemoveProperty(const char* key, unsigned int semantic, unsigned int index) {
    if (!key) return vxReturn_FAILURE;
    const size_t keyLen = std::strlen(key);
    if (keyLen >= VX_MAXLEN) return vxReturn_FAILURE;
    const unsigned int i = ScanFor(this, KeyProbe(key, keyLen), semantic, index);
    if (i == kNotFound) return vxReturn_FAILURE;
    PropertyIndex::Drop(this);
    EraseAt(this, i);
    return vxReturn_SUCCESS;
}

void vxMaterial::Clear() {
    PropertyIndex::Drop(this);
    for (unsigned int i = 0; i < mNumProperties; ++i) {
        delete mProperties[i];
        mProperties[i] = nullptr;
    }
    mNumProperties = 0;
}

void vxMaterial::CopyPropertyList(vxMaterial* dest, const vxMaterial* src) {
    if (!dest || !src || dest == src) return;

    // The copies, their keys by hash and the grown list first: a failed
    // allocation leaves dest as it was.
    std::vector<std::unique_ptr<vxMaterialProperty>> copies;
    copies.reserve(src->mNumProperties);
    for (unsigned int i = 0; i < src->mNumProperties; ++i) {
        const vxMaterialProperty* from = src->mProperties[i];
        if (!from) continue;
        std::unique_ptr<vxMaterialProperty> copy(new vxMaterialProperty());
        copy->mData = new char[from->mDataLength];
        if (from->mDataLength) std::memcpy(copy->mData, from->mData, from->mDataLength);
        copy->mDataLength = from->mDataLength;
        copy->mType = from->mType;
        copy->mSemantic = from->mSemantic;
        copy->mIndex = from->mIndex;
        copy->mKey = from->mKey;
        copies.push_back(std::move(copy));
    }
    std::vector<std::pair<uint64_t, const vxMaterialProperty*>> keys;
    keys.reserve(copies.size());
    for (const auto& copy : copies) keys.emplace_back(KeyHash(copy.get()), copy.get());
    std::sort(keys.begin(), keys.end());

    const uint64_t need = static_cast<uint64_t>(dest->mNumProperties) + copies.size();
    uint64_t capacity = static_cast<uint64_t>(dest->mNumAllocated) + src->mNumAllocated;
    if (capacity < need) capacity = need;
    if (capacity > UINT_MAX) {
        if (need > UINT_MAX) throw std::bad_alloc();
        capacity = UINT_MAX;
    }
    vxMaterialProperty** grown = new vxMaterialProperty*[static_cast<size_t>(capacity)]();

    // dest's own entries that a copy replaces go; the rest keep their order,
    // and the copies follow in src's order.
    PropertyIndex::Drop(dest);
    auto replaced = [&keys](const vxMaterialProperty* prop) {
        if (!prop) return false;
        const uint64_t hash = KeyHash(prop);
        auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(hash, static_cast<const vxMaterialProperty*>(nullptr)));
        for (; it != keys.end() && it->first == hash; ++it) {
            const vxMaterialProperty* copy = it->second;
            if (Matches(prop, copy->mKey.data, copy->mKey.length, copy->mSemantic, copy->mIndex)) return true;
        }
        return false;
    };
    unsigned int count = 0;
    for (unsigned int i = 0; i < dest->mNumProperties; ++i) {
        vxMaterialProperty* prop = dest->mProperties[i];
        if (replaced(prop)) {
            delete prop;
        } else {
            grown[count++] = prop;
        }
    }
    for (auto& copy : copies) grown[count++] = copy.release();
    delete[] dest->mProperties;
    dest->mProperties = grown;
    dest->mNumAllocated = static_cast<unsigned int>(capacity);
    dest->mNumProperties = count;
}

// ---------------------------------------------------------------------------
vxReturn vxGetMaterialProperty(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                               const vxMaterialProperty** out) {
    if (!out) return vxReturn_FAILURE;
    *out = nullptr;
    if (!mat || !key) return vxReturn_FAILURE;
    // No stored key is that long, whatever a length field says.
    const size_t keyLen = std::strlen(key);
    if (keyLen >= VX_MAXLEN) return vxReturn_FAILURE;
    if (type != kWildcard && index != kWildcard) {
        const KeyProbe probe(key, keyLen);
        const unsigned int slot = tPropertyIndex.Serves(mat)
                                      ? tPropertyIndex.Find(mat, KeyHash(key, keyLen, type, index), probe, type, index)
                                      : ScanFor(mat, probe, type, index);
        if (slot == kNotFound) return vxReturn_FAILURE;
        *out = mat->mProperties[slot];
        return vxReturn_SUCCESS;
    }
    if (!mat->mProperties) return vxReturn_FAILURE;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* prop = mat->mProperties[i];
        if (!prop || !Vorlix::PropertyKeyIs(prop, key, keyLen)) continue;
        if ((type == kWildcard || prop->mSemantic == type) && (index == kWildcard || prop->mIndex == index)) {
            *out = prop;
            return vxReturn_SUCCESS;
        }
    }
    return vxReturn_FAILURE;
}

// The C getters let no exception out (GuardedReturn): a failed allocation or a
// throwing log stream ends the call with a failure code.

vxReturn vxGetMaterialFloatArray(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                                 float* out, unsigned int* max) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        return ReadArrayWithMax<FloatTraits>(mat, key, type, index, out, max);
    });
}

vxReturn vxGetMaterialIntegerArray(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                                   int* out, unsigned int* max) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        return ReadArrayWithMax<IntTraits>(mat, key, type, index, out, max);
    });
}

vxReturn vxGetMaterialColor(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                            vxColor4D* out) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        if (!out) return vxReturn_FAILURE;
        float values[4];
        unsigned int written = 0;
        const vxReturn ret = ReadArray<FloatTraits>(mat, key, type, index, values, 4, written);
        if (ret == vxReturn_SUCCESS && written == 3) values[written++] = 1.f;
        float* dest[4] = {&out->r, &out->g, &out->b, &out->a};
        for (unsigned int a = 0; a < written; ++a) *dest[a] = values[a];
        return ret;
    });
}

vxReturn vxGetMaterialUVTransform(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                                  vxUVTransform* out) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        if (!out) return vxReturn_FAILURE;
        float values[5];
        unsigned int written = 0;
        const vxReturn ret = ReadArray<FloatTraits>(mat, key, type, index, values, 5, written);
        float* dest[5] = {&out->mTranslation.x, &out->mTranslation.y, &out->mScaling.x, &out->mScaling.y, &out->mRotation};
        for (unsigned int a = 0; a < written; ++a) *dest[a] = values[a];
        return ret;
    });
}

vxReturn vxGetMaterialString(const vxMaterial* mat, const char* key, unsigned int type, unsigned int index,
                             vxString* out) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        if (!out) return vxReturn_FAILURE;
        const vxMaterialProperty* prop = nullptr;
        if (vxGetMaterialProperty(mat, key, type, index, &prop) != vxReturn_SUCCESS) return vxReturn_FAILURE;
        if (prop->mType != vxPropertyTypeInfo_String) {
            Vorlix::DefaultLogger::get()->error(std::string("Material property") + key + " was found, but is no string");
            return vxReturn_FAILURE;
        }
        // The stored length must fit both the payload and the output.
        uint32_t len = 0;
        if (!prop->mData || prop->mDataLength < 4 ||
            (std::memcpy(&len, prop->mData, 4), len > prop->mDataLength - 4) || len > VX_MAXLEN - 1) {
            Vorlix::DefaultLogger::get()->error(std::string("Material property") + key + " holds a malformed string");
            return vxReturn_FAILURE;
        }
        out->length = len;
        std::memcpy(out->data, prop->mData + 4, len);
        out->data[len] = '\0';
        return vxReturn_SUCCESS;
    });
}

unsigned int vxGetMaterialTextureCount(const vxMaterial* mat, vxTextureType type) {
    if (!mat) return 0;
    const size_t keyLen = std::strlen(_VX_MATKEY_TEXTURE_BASE);
    unsigned int count = 0;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* prop = mat->mProperties[i];
        if (prop && prop->mSemantic == static_cast<unsigned int>(type) &&
            Vorlix::PropertyKeyIs(prop, _VX_MATKEY_TEXTURE_BASE, keyLen) && prop->mIndex + 1 > count) {
            count = prop->mIndex + 1;
        }
    }
    return count;
}

vxReturn vxGetMaterialTexture(const vxMaterial* mat, vxTextureType type, unsigned int index, vxString* path,
                              vxTextureMapping* mapping, unsigned int* uvindex, float* blend, vxTextureOp* op,
                              vxTextureMapMode* mapmode, unsigned int* flags) {
    return Vorlix::GuardedReturn([&]() -> vxReturn {
        const unsigned int sem = static_cast<unsigned int>(type);
        if (vxGetMaterialString(mat, _VX_MATKEY_TEXTURE_BASE, sem, index, path) != vxReturn_SUCCESS) {
            return vxReturn_FAILURE;
        }

        vxTextureMapping map = vxTextureMapping_UV;
        ReadIntParam(mat, _VX_MATKEY_MAPPING_BASE, sem, index, &map);
        if (mapping) *mapping = map;

        if (map == vxTextureMapping_UV) ReadIntParam(mat, _VX_MATKEY_UVWSRC_BASE, sem, index, uvindex);
        if (blend) vxGetMaterialFloat(mat, _VX_MATKEY_TEXBLEND_BASE, sem, index, blend);
        ReadIntParam(mat, _VX_MATKEY_TEXOP_BASE, sem, index, op);
        if (mapmode) {
            ReadIntParam(mat, _VX_MATKEY_MAPPINGMODE_U_BASE, sem, index, &mapmode[0]);
            ReadIntParam(mat, _VX_MATKEY_MAPPINGMODE_V_BASE, sem, index, &mapmode[1]);
        }
        ReadIntParam(mat, _VX_MATKEY_TEXFLAGS_BASE, sem, index, flags);
        return vxReturn_SUCCESS;
    });
}
