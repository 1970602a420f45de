// FBX property tables: "P" records indexed by name, read on first request,
// with an optional template table answering for missing names.
#pragma once

#include "formats/fbx/FBXParser.h"

#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlix {
namespace FBX {

/** The value of a "P" record, of the type its type name stands for: a bool,
 *  int, uint64_t, float, text (a view of the file buffer) or vector. */
class Property {
public:
    enum class Kind : uint8_t { Bool, Int, UInt64, Float, String, Vector };

    Property() : mKind(Kind::Bool), mLength(0), mBool(false) {}
    explicit Property(bool v) : mKind(Kind::Bool), mLength(0), mBool(v) {}
    explicit Property(int v) : mKind(Kind::Int), mLength(0), mInt(v) {}
    explicit Property(uint64_t v) : mKind(Kind::UInt64), mLength(0), mUInt64(v) {}
    explicit Property(float v) : mKind(Kind::Float), mLength(0), mFloat(v) {}
    explicit Property(std::string_view v)
        : mKind(Kind::String), mLength(static_cast<uint32_t>(v.size())), mText(v.data()) {}
    explicit Property(const vxVector3D& v) : mKind(Kind::Vector), mLength(0), mFloats{v.x, v.y, v.z} {}

    Kind GetKind() const { return mKind; }
    bool BoolValue() const { return mBool; }
    int IntValue() const { return mInt; }
    uint64_t UInt64Value() const { return mUInt64; }
    float FloatValue() const { return mFloat; }
    std::string_view StringValue() const { return std::string_view(mText, mLength); }
    vxVector3D VectorValue() const { return vxVector3D(mFloats[0], mFloats[1], mFloats[2]); }

    // The value into out when it has out's type; false otherwise.
    bool Read(bool& out) const { return Take(Kind::Bool, mBool, out); }
    bool Read(int& out) const { return Take(Kind::Int, mInt, out); }
    bool Read(uint64_t& out) const { return Take(Kind::UInt64, mUInt64, out); }
    bool Read(float& out) const { return Take(Kind::Float, mFloat, out); }
    bool Read(std::string& out) const {
        if (mKind != Kind::String) {
            return false;
        }
        out.assign(mText, mLength);
        return true;
    }
    bool Read(vxVector3D& out) const {
        if (mKind != Kind::Vector) {
            return false;
        }
        out = VectorValue();
        return true;
    }

private:
    template <typename T>
    bool Take(Kind kind, const T& value, T& out) const {
        if (mKind != kind) {
            return false;
        }
        out = value;
        return true;
    }

    Kind mKind;
    uint32_t mLength; // of the text
    union {
        bool mBool;
        int mInt;
        uint64_t mUInt64;
        float mFloat;
        const char* mText;
        float mFloats[3];
    };
};

/** A name with its first sixteen bytes as two numbers that order as they do
 *  (zeros after a shorter name), so that most comparisons read no text. */
struct PropertyName {
    PropertyName() = default;
    explicit PropertyName(std::string_view text);

    /** By byte order. Names of at most sixteen bytes that share them differ
     *  only in length, the shorter first. */
    friend bool operator<(const PropertyName& a, const PropertyName& b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        if (a.next != b.next) {
            return a.next < b.next;
        }
        if (a.text.size() <= 16 && b.text.size() <= 16) {
            return a.text.size() < b.text.size();
        }
        return a.text < b.text;
    }
    friend bool operator==(const PropertyName& a, const PropertyName& b) {
        return a.prefix == b.prefix && a.next == b.next && a.text.size() == b.text.size() &&
               (a.text.size() <= 16 || a.text == b.text);
    }
    friend bool operator!=(const PropertyName& a, const PropertyName& b) { return !(a == b); }

    std::string_view text;
    uint64_t prefix = 0; // bytes 0 to 7
    uint64_t next = 0;   // bytes 8 to 15
};

/** A property with the name and the record it was read from. */
struct NamedProperty {
    PropertyName name;
    const Element* element;
    Property value;
};

/** Names a table is asked for together, made once (a static table): kept in
 *  ascending order for one pass over a table, answered in the order given. */
class PropertyNameList {
public:
    static constexpr size_t kMax = 32;
    /** At most kMax names, each once. */
    explicit PropertyNameList(std::initializer_list<const char*> names);
    PropertyNameList(const PropertyNameList&) = delete;
    PropertyNameList& operator=(const PropertyNameList&) = delete;

    size_t size() const { return mCount; }
    const PropertyName& Sorted(size_t k) const { return mSorted[k]; }
    /** The position among the names given of Sorted(k). */
    size_t Given(size_t k) const { return mGiven[k]; }

private:
    PropertyName mSorted[kMax];
    uint8_t mGiven[kMax];
    size_t mCount = 0;
};

class PropertyTable {
    struct Record;

public:
    /** Where FindAll found a name: a record of the table or of a template, or null. */
    typedef const Record* Found;

    class Store;

    PropertyTable();
    /** With a store the records go into it, which must outlive the table. */
    PropertyTable(const Element& element, std::shared_ptr<const PropertyTable> templateProps,
                  Store* store = nullptr);
    ~PropertyTable();
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;

    /** The property of that name, or null; asks the template for names the table lacks. */
    const Property* Get(std::string_view name) const;

    /** For each name of the list, in its order, where Get would find it: in one
     *  pass over the table; a template keeps where its records of a list are. */
    void FindAll(const PropertyNameList& names, Found* out) const;
    /** The property Get gives for a name FindAll found there. */
    static const Property* Get(Found found);

    const Element* GetElement() const { return mElement; }
    const PropertyTable* TemplateProps() const { return mTemplateProps.get(); }

    /** Every readable property of this table not yet asked for through Get,
     *  by name in byte order, into `out` (emptied first). Reading them marks
     *  none as asked for. */
    void UnparsedProperties(std::vector<NamedProperty>& out) const;

private:
    // One "P" record per name (the last of the file), by name; its property is
    // read when it is first asked for.
    struct Record {
        PropertyName name;
        const Element* element;
        uint32_t position; // in the order the records were read
        mutable bool parsed;  // asked for
        mutable bool present; // its property was read
        bool decoded;         // read when the table was made
        mutable Property property;
    };

    // Where a template's records of one list are.
    struct FoundList {
        const PropertyNameList* names;
        Found found[PropertyNameList::kMax];
    };

    // The numbers a long table is sorted by; `index` is the record's place.
    struct SortKey {
        uint64_t prefix;
        uint64_t next;
        uint32_t index;
    };
    // The names of a table in the order read, and the order they sorted in
    // (positions in the table).
    struct SortedNames {
        std::vector<PropertyName> names;
        std::vector<uint32_t> order;
    };
    // The room a table is sorted in, which a store keeps from table to table,
    // with the names of the last tables of different names sorted.
    struct SortRoom {
        static constexpr size_t kRemembered = 4;
        std::vector<SortKey> keys;
        std::vector<Record> spare;
        SortedNames seen[kRemembered];
        size_t next = 0;
    };
    static void SortByName(std::vector<Record>& records, SortRoom& room);
    static void FindOrder(const std::vector<Record>& records, std::vector<SortKey>& keys, std::vector<uint32_t>& out);
    void FindOwn(const PropertyNameList& names, Found* out) const;
    const Found* FindAllKept(const PropertyNameList& names) const;

    // The records, in the store or in mOwned.
    const Record* mRecords = nullptr;
    size_t mCount = 0;
    std::vector<Record> mOwned;
    mutable std::unique_ptr<FoundList> mKept;
    std::shared_ptr<const PropertyTable> mTemplateProps;
    const Element* mElement;
};

/** Where the tables of one document keep their records: placed side by side
 *  and freed all at once, with the room a table is read in before. */
class PropertyTable::Store {
public:
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /** A table over the store, itself placed in it with its reference count. */
    std::shared_ptr<const PropertyTable> Make(const Element& element,
                                              std::shared_ptr<const PropertyTable> templateProps);
    /** The one table of no records and no template, for objects without one. */
    std::shared_ptr<const PropertyTable> Empty();

private:
    friend class PropertyTable;
    // Hands out the store's memory; what it gives back goes with the store.
    template <typename T>
    struct Placer {
        typedef T value_type;
        explicit Placer(Pool& p) : pool(&p) {}
        template <typename U>
        Placer(const Placer<U>& other) : pool(other.pool) {}
        T* allocate(size_t n) {
            if (n > (SIZE_MAX - sizeof(std::max_align_t)) / sizeof(T)) {
                throw std::bad_alloc();
            }
            const size_t units = (n * sizeof(T) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
            return reinterpret_cast<T*>(pool->Allocate<std::max_align_t>(units));
        }
        void deallocate(T*, size_t) {}
        template <typename U>
        bool operator==(const Placer<U>& other) const { return pool == other.pool; }
        template <typename U>
        bool operator!=(const Placer<U>& other) const { return pool != other.pool; }
        Pool* pool;
    };

    Pool mPool;
    std::vector<Record> mScratch;
    SortRoom mSort;
    std::shared_ptr<const PropertyTable> mEmpty;
};

/** The typed value of a "P" record into out; false for an unknown type or
 *  too few values. Throws on a value that cannot be read. */
bool ReadProperty(const Element& element, Property& out);

/** The record's name, or empty when it has fewer than four values. */
std::string PropertyRecordName(const Element& element);

/** The value of a property of type T, else the default. */
template <typename T>
T PropertyValue(const Property* prop, const T& defaultValue) {
    T value = T();
    return prop && prop->Read(value) ? value : defaultValue;
}

/** The value of a property of type T, result telling whether there was one. */
template <typename T>
T PropertyValue(const Property* prop, bool& result) {
    T value = T();
    result = prop && prop->Read(value);
    return result ? value : T();
}

template <typename T>
T PropertyGet(const PropertyTable& in, std::string_view name, const T& defaultValue) {
    return PropertyValue<T>(in.Get(name), defaultValue);
}

template <typename T>
T PropertyGet(const PropertyTable& in, std::string_view name, bool& result) {
    return PropertyValue<T>(in.Get(name), result);
}

} // namespace FBX
} // namespace Vorlix
