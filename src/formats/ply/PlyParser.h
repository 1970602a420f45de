// Stanford PLY documents: header declarations and typed body values, read in
// place from the file buffer (ASCII or binary of either byte order).
//
// The body values of one element are kept in one flat array, instance after
// instance and property after property: a scalar property is one value, a
// list property its item count (as mUInt) followed by its items. Nothing is
// allocated per instance; InstanceCursor walks the instances in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {
namespace PLY {

enum EDataType {
    EDataType_Char,
    EDataType_UChar,
    EDataType_Short,
    EDataType_UShort,
    EDataType_Int,
    EDataType_UInt,
    EDataType_Float,
    EDataType_Double,
    EDataType_Invalid
};

enum EElementSemantic {
    EElementSemantic_Vertex,
    EElementSemantic_Face,
    EElementSemantic_TriStrip,
    EElementSemantic_Edge,
    EElementSemantic_Material,
    EElementSemantic_Invalid
};

enum EPropertySemantic {
    EPropertySemantic_X,
    EPropertySemantic_Y,
    EPropertySemantic_Z,
    EPropertySemantic_NormalX,
    EPropertySemantic_NormalY,
    EPropertySemantic_NormalZ,
    EPropertySemantic_U,
    EPropertySemantic_V,
    EPropertySemantic_Red,
    EPropertySemantic_Green,
    EPropertySemantic_Blue,
    EPropertySemantic_Alpha,
    EPropertySemantic_VertexIndex,
    EPropertySemantic_MaterialIndex,
    EPropertySemantic_AmbientRed,
    EPropertySemantic_AmbientGreen,
    EPropertySemantic_AmbientBlue,
    EPropertySemantic_AmbientAlpha,
    EPropertySemantic_DiffuseRed,
    EPropertySemantic_DiffuseGreen,
    EPropertySemantic_DiffuseBlue,
    EPropertySemantic_DiffuseAlpha,
    EPropertySemantic_SpecularRed,
    EPropertySemantic_SpecularGreen,
    EPropertySemantic_SpecularBlue,
    EPropertySemantic_SpecularAlpha,
    EPropertySemantic_SpecularPower,
    EPropertySemantic_Opacity,
    EPropertySemantic_Invalid
};

/** Bytes of one binary value of the type; 0 for EDataType_Invalid. */
unsigned int GetTypeSize(EDataType type);

class PropertyInstance {
public:
    /** One value, read through the member its data type selects. */
    union ValueUnion {
        int32_t mInt;
        uint32_t mUInt;
        float mFloat;
        double mDouble;
    };

    /** The all-zero value. */
    static ValueUnion DefaultValue(EDataType type);

    /** The value as float, unsigned int or int; 0 for EDataType_Invalid. Integers
     *  convert through their 32-bit member, floats truncate toward zero and wrap. */
    template <typename T>
    static T ConvertValue(const ValueUnion& value, EDataType type);

    /** One ASCII value at text; false, cursor unchanged, for EDataType_Invalid. */
    static bool ParseValue(const char* text, const char** out, EDataType type, ValueUnion* value);
    /** One binary value at text; the caller guarantees GetTypeSize(type) readable bytes. */
    static bool ParseValueBinary(const char* text, const char** out, EDataType type, ValueUnion* value,
                                 bool bigEndian);
};

class Property {
public:
    /** Value type of a scalar, item type of a list. */
    EDataType mType = EDataType_Int;
    EPropertySemantic mSemantic = EPropertySemantic_Invalid;
    /** The name as written; only for EPropertySemantic_Invalid. */
    std::string mName;
    bool mIsList = false;
    EDataType mCountType = EDataType_UChar;

    /** One "property" line; false when there is none at text. */
    static bool ParseProperty(const char* text, const char** out, Property* prop);
    static EDataType ParseDataType(const char* text, const char** out);
    static EPropertySemantic ParseSemantic(const char* text, const char** out);
};

class Element;

/** The element's name for messages. */
std::string NameOf(const Element& element);

/** Why a document did not parse, and where: a position in the parsed text,
 *  or null where no one place is to blame. */
struct ParseFailure {
    std::string mReason;
    const char* mAt = nullptr;
};

class Element {
public:
    std::vector<Property> mProperties;
    EElementSemantic mSemantic = EElementSemantic_Invalid;
    /** The name as written; only for an element of unknown kind. */
    std::string mName;
    unsigned int mCount = 0;

    /** One "element" line with the property lines that follow it. */
    static bool ParseElement(const char* text, const char** out, Element* element);
    static EElementSemantic ParseSemantic(const char* text, const char** out);
};

namespace Detail {

/** The binary layout of one instance: runs of scalars of one type, and lists. */
struct BinaryField {
    EDataType type;      // scalar type, or item type of a list
    EDataType countType; // lists only
    size_t run;          // scalars in the run; 0 for a list
    size_t size;         // bytes of one scalar or item
    size_t countSize;    // bytes of a list count
};

std::vector<BinaryField> BinaryLayout(const std::vector<Property>& props);

} // namespace Detail

/** The body values of one element. Elements of unknown kind and elements
 *  without properties keep no instances. A binary body parsed in place keeps
 *  no values of its own: they stay in the file buffer, checked against its
 *  end, and InstanceCursor decodes them one instance at a time. */
class ElementInstanceList {
public:
    using ValueUnion = PropertyInstance::ValueUnion;

    ElementInstanceList() = default;
    ElementInstanceList(ElementInstanceList&&) = default;
    ElementInstanceList& operator=(ElementInstanceList&&) = default;

    /** Number of instances whose values are held. */
    unsigned int mNumInstances = 0;

    /** The decoded values; null for a body parsed in place. */
    const ValueUnion* Values() const { return mValues.get(); }
    /** Number of values, decoded or (in place) as they would decode. */
    size_t NumValues() const { return mSize; }

    /** The bytes of a body parsed in place; null otherwise. */
    const char* InPlaceBegin() const { return mInPlace; }
    const char* InPlaceEnd() const { return mInPlaceEnd; }
    bool InPlaceBigEndian() const { return mBigEndian; }

    /** ASCII instances of the element at text; text ends at `end` (its NUL).
     *  On failure the reason goes to `failure` when one is given. */
    static bool ParseInstanceList(const char* text, const char* end, const char** out, const Element* element,
                                  ElementInstanceList* list, ParseFailure* failure = nullptr);
    /** Binary instances of the element; the data ends at `end`. In place, the
     *  values are checked but stay in the buffer, which must outlive the list. */
    static bool ParseInstanceListBinary(const char* text, const char* end, const char** out,
                                        const Element* element, ElementInstanceList* list, bool bigEndian,
                                        ParseFailure* failure = nullptr, bool inPlace = false);

    /** Filling, used while parsing: room for at least `capacity` values,
     *  one more value, `n` more uninitialised values. */
    void Reserve(size_t capacity);
    void PushBack(const ValueUnion& value) {
        if (mSize == mCapacity) {
            Grow(mSize + 1);
        }
        mValues[mSize++] = value;
    }
    ValueUnion* Extend(size_t n) {
        if (mCapacity - mSize < n) {
            Grow(mSize + n);
        }
        ValueUnion* first = mValues.get() + mSize;
        mSize += n;
        return first;
    }
    ValueUnion& At(size_t index) { return mValues[index]; }
    /** Leaves checked binary values of `numValues` values in [begin, end). */
    void SetInPlace(const char* begin, const char* end, bool bigEndian, size_t numValues);

private:
    void Grow(size_t needed);

    const char* mInPlace = nullptr;
    const char* mInPlaceEnd = nullptr;
    bool mBigEndian = false;

    std::unique_ptr<ValueUnion[]> mValues;
    size_t mSize = 0;
    size_t mCapacity = 0;
};

/** The whole document: declarations and values, element by element. */
class DOM {
public:
    std::vector<Element> mElements;
    std::vector<ElementInstanceList> mElementData;
    /** Set when parsing failed. */
    ParseFailure mFailure;

    /** An ASCII file from the first header line after the format line up to
     *  `end`, the terminating NUL of the text. */
    static bool ParseInstance(const char* text, const char* end, DOM* out);
    /** The same for a binary body; the data ends at `end`. In place, the
     *  values stay in the buffer (see ElementInstanceList). */
    static bool ParseInstanceBinary(const char* text, const char* end, DOM* out, bool bigEndian,
                                    bool inPlace = false);

    bool ParseHeader(const char* text, const char** out, bool binary);
    bool ParseElementInstanceLists(const char* text, const char* end, const char** out);
    bool ParseElementInstanceListsBinary(const char* text, const char* end, const char** out, bool bigEndian,
                                         bool inPlace = false);

    /** Skips blanks and "comment" lines; true when at least one comment was skipped. */
    static bool SkipComments(const char* text, const char** out);
};

/** Walks the instances of one element in order. */
class InstanceCursor {
public:
    using ValueUnion = PropertyInstance::ValueUnion;

    InstanceCursor(const Element& element, const ElementInstanceList& list);

    /** Moves to the next instance; false past the last one. */
    bool Next() {
        if (mRemaining == 0) {
            return false;
        }
        if (mInPlace) {
            if (!(mBigEndian ? DecodeInPlace<true>() : DecodeInPlace<false>())) {
                return Stop();
            }
            --mRemaining;
            return true;
        }
        mCurrent = mNext;
        if (!mHasLists) {
            if (static_cast<size_t>(mEnd - mCurrent) < mStride) {
                return Stop();
            }
            mNext = mCurrent + mStride;
        } else if (!WalkLists()) {
            return Stop();
        }
        --mRemaining;
        return true;
    }

    /** Value of scalar property p of the current instance. */
    const ValueUnion& Value(size_t p) const { return mCurrent[mOffsets[p]]; }
    /** Item count and items of list property p of the current instance. */
    unsigned int ListSize(size_t p) const { return mCurrent[mOffsets[p]].mUInt; }
    const ValueUnion* ListItems(size_t p) const { return mCurrent + mOffsets[p] + 1; }

private:
    bool WalkLists() {
        const size_t available = static_cast<size_t>(mEnd - mCurrent);
        size_t offset = 0;
        for (size_t p = 0; p < mOffsets.size(); ++p) {
            if (offset >= available) {
                return false;
            }
            mOffsets[p] = offset;
            if (mIsList[p]) {
                const size_t items = mCurrent[offset].mUInt;
                if (items > available - offset - 1) {
                    return false;
                }
                offset += 1 + items;
            } else {
                ++offset;
            }
        }
        mNext = mCurrent + offset;
        return true;
    }
    bool Stop() {
        mRemaining = 0;
        return false;
    }
    /** Decodes the instance at mInPlace into mScratch; false when it does not fit. */
    template <bool BigEndian>
    bool DecodeInPlace();

    const ValueUnion* mCurrent = nullptr;
    const ValueUnion* mNext = nullptr;
    const ValueUnion* mEnd = nullptr;
    unsigned int mRemaining = 0;
    size_t mStride = 0;
    bool mHasLists = false;
    std::vector<size_t> mOffsets;
    std::vector<char> mIsList;
    // Bodies parsed in place: the next instance's bytes and their layout.
    const char* mInPlace = nullptr;
    const char* mInPlaceEnd = nullptr;
    bool mBigEndian = false;
    std::vector<Detail::BinaryField> mFields;
    std::vector<ValueUnion> mScratch;
};

namespace Detail {

// Truncation toward zero, wrapped to 32 bits; NaN and values beyond the 64-bit
// range give 0 instead of undefined behaviour.
inline uint32_t TruncateToU32(double value) {
    if (!(value > -9.2e18 && value < 9.2e18)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

} // namespace Detail

template <>
inline float PropertyInstance::ConvertValue<float>(const ValueUnion& value, EDataType type) {
    switch (type) {
    case EDataType_Char:
    case EDataType_Short:
    case EDataType_Int:
        return static_cast<float>(value.mInt);
    case EDataType_UChar:
    case EDataType_UShort:
    case EDataType_UInt:
        return static_cast<float>(value.mUInt);
    case EDataType_Float:
        return value.mFloat;
    case EDataType_Double:
        return static_cast<float>(value.mDouble);
    default:
        return 0.0f;
    }
}

template <>
inline unsigned int PropertyInstance::ConvertValue<unsigned int>(const ValueUnion& value, EDataType type) {
    switch (type) {
    case EDataType_Char:
    case EDataType_Short:
    case EDataType_Int:
        return static_cast<unsigned int>(value.mInt);
    case EDataType_UChar:
    case EDataType_UShort:
    case EDataType_UInt:
        return value.mUInt;
    case EDataType_Float:
        return Detail::TruncateToU32(value.mFloat);
    case EDataType_Double:
        return Detail::TruncateToU32(value.mDouble);
    default:
        return 0u;
    }
}

template <>
inline int PropertyInstance::ConvertValue<int>(const ValueUnion& value, EDataType type) {
    return static_cast<int>(ConvertValue<unsigned int>(value, type));
}

} // namespace PLY
} // namespace Vorlix
