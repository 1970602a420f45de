// FBX element tree over the tokens of a document, and the value readers for
// its tokens. The tree lives in the parser's pool; elements keep
// their key and the range of their values in the file buffer, and make value
// tokens only when asked for them.
#pragma once

#include "formats/fbx/FBXPool.h"
#include "formats/fbx/FBXTokenizer.h"

#include "common/MemoryAccount.h"

#include <vorlix/color4.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

class Parser;
class Scope;

/** The value tokens of an element, by pointer, as a list of them. */
class TokenPtrList {
public:
    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef const Token* value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const Token* const* pointer;
        typedef const Token* reference;

        explicit const_iterator(const Token* t) : mToken(t) {}
        const Token* operator*() const { return mToken; }
        const_iterator& operator++() {
            ++mToken;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return mToken == o.mToken; }
        bool operator!=(const const_iterator& o) const { return mToken != o.mToken; }

    private:
        const Token* mToken;
    };

    TokenPtrList(const Token* first, size_t count) : mFirst(first), mCount(count) {}
    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    const Token* operator[](size_t i) const { return mFirst + i; }
    const_iterator begin() const { return const_iterator(mFirst); }
    const_iterator end() const { return const_iterator(mFirst + mCount); }

private:
    const Token* mFirst;
    size_t mCount;
};

/** A key with its value tokens and an optional child scope. The values are a
 *  run of the file: the first value token, where the last ends and how many
 *  there are. Elements live in the parser's pool and are copied bitwise. */
class Element {
public:
    const Token& KeyToken() const { return mKey; }
    /** All value tokens; made on the first call and kept with the element. */
    TokenPtrList Tokens() const;
    size_t ValueCount() const { return mCount; }
    /** The first n value tokens (n at most ValueCount()) into out, made without keeping them. */
    void CopyValues(size_t n, Token* out) const;
    /** The first value token; only for an element with values. */
    const Token& FirstValue() const { return mFirst; }
    /** One past the last value's last byte. */
    const char* ValuesEnd() const { return mCount ? mFirst.begin() + mValuesLength : nullptr; }
    const Scope* Compound() const { return mCompound; }

private:
    template <typename>
    friend class TreeBuilder;
    friend class BinaryTreeBuilder;
    friend class ElementStack;

    Token mKey;
    Token mFirst;
    const Scope* mCompound = nullptr;
    mutable const Token* mTokens = nullptr; // made by Tokens() in the pool
    Pool* mPool = nullptr;
    uint32_t mCount = 0;
    uint32_t mValuesLength = 0; // from the first value's first byte to the last value's end
};

/** The key of an element: a view of the file buffer that reads as a string. */
class ElementKey {
public:
    explicit ElementKey(std::string_view text = std::string_view()) : mText(text) {}
    operator std::string() const { return std::string(mText); }
    std::string_view View() const { return mText; }
    friend bool operator==(const ElementKey& a, std::string_view b) { return a.mText == b; }
    friend bool operator!=(const ElementKey& a, std::string_view b) { return a.mText != b; }

private:
    std::string_view mText;
};

/** An element of a scope with its key, as scopes list them. */
struct ScopeEntry {
    ElementKey first;
    const Element* second;
};
typedef const ScopeEntry* ScopeIterator;

/** A run of scope entries: first to second, or by range-for. */
struct ElementCollection {
    ScopeIterator first;
    ScopeIterator second;
    ScopeIterator begin() const { return first; }
    ScopeIterator end() const { return second; }
    bool empty() const { return first == second; }
    size_t size() const { return static_cast<size_t>(second - first); }
};

/** Elements by key; equal keys keep file order. */
class Scope {
public:
    explicit Scope(Pool* pool = nullptr) : mPool(pool) {}

    /** First element with the key, or null. */
    const Element* operator[](std::string_view key) const;
    /** The elements with the key, in file order. */
    ElementCollection FindAll(std::string_view key) const;
    /** Every element, by key in byte order, equal keys in file order. */
    ElementCollection Elements() const;
    /** The elements in file order. */
    const Element* begin() const { return mFirst; }
    const Element* end() const { return mFirst + mCount; }
    size_t size() const { return mCount; }

private:
    template <typename>
    friend class TreeBuilder;
    friend class BinaryTreeBuilder;
    friend class ElementStack;

    // The elements by key, made on first request in the pool.
    const ScopeEntry* Index() const;

    const Element* mFirst = nullptr;
    Pool* mPool;
    mutable const ScopeEntry* mIndex = nullptr;
    uint32_t mCount = 0;
};

/** Builds the whole tree at construction; throws on a syntax error. */
class Parser {
public:
    /** The tree of a token list made before (the text its tokens point into must outlive the parser). */
    Parser(const TokenList& tokens, bool isBinary);
    /** The tree of a whole file: the 0-terminated text, or `length` bytes of a
     *  binary file; tokens are made while the tree is built. */
    Parser(const char* data, size_t length, bool isBinary);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    const Scope& GetRootScope() const { return *mRoot; }
    bool IsBinary() const { return mIsBinary; }

private:
    template <typename>
    friend class TreeBuilder;
    friend class BinaryTreeBuilder;
    friend class ElementStack;

    template <typename Source>
    void Build(Source& source);

    // The elements, scopes, scope indexes and value tokens of the tree.
    Pool mPool;
    const Scope* mRoot = nullptr;
    bool mIsBinary;
};

[[noreturn]] void ThrowParseError(const std::string& message, const Token* token);
/** With a null element the text carries no position. */
[[noreturn]] void ThrowParseError(const std::string& message, const Element* element = nullptr);

// Scalar values. The forms with `error` return 0 or empty and set it to the
// message on failure (null on success); the others throw ThrowParseError.
uint64_t ParseTokenAsID(const Token& t, const char*& error);
size_t ParseTokenAsDim(const Token& t, const char*& error);
float ParseTokenAsFloat(const Token& t, const char*& error);
int ParseTokenAsInt(const Token& t, const char*& error);
std::string ParseTokenAsString(const Token& t, const char*& error);

uint64_t ParseTokenAsID(const Token& t);
size_t ParseTokenAsDim(const Token& t);
float ParseTokenAsFloat(const Token& t);
int ParseTokenAsInt(const Token& t);
std::string ParseTokenAsString(const Token& t);

/** The text of a string token without copying it: the bytes inside the quotes
 *  of a text token, the payload of a binary one; error as for ParseTokenAsString. */
std::string_view TokenStringView(const Token& t, const char*& error);
std::string_view TokenStringView(const Token& t);

/** The first values of a binary element read in place: strings and numbers
 *  of a fixed size. Each reader gives false for a value of another type,
 *  which the element's tokens read (and report when they cannot). */
class BinaryRecordValues {
public:
    static constexpr size_t kMax = 7;
    /** The first n values (n at most kMax and the element's count); false for
     *  a value other than a string or a number of a fixed size. */
    bool Decode(const Element& element, size_t n);
    bool Text(size_t i, std::string_view& out) const;
    bool Int(size_t i, int& out) const;
    bool Id(size_t i, uint64_t& out) const;
    bool Float(size_t i, float& out) const;

private:
    struct Value {
        char code;
        const char* payload;
        uint32_t length;
    };
    Value mValues[kMax];
    bool mBigEndian = false;
};

// Inline: they are read once per value of every property record.
inline bool BinaryRecordValues::Decode(const Element& element, size_t n) {
    const Token& first = element.FirstValue();
    mBigEndian = first.IsBigEndian();
    const char* p = first.begin();
    const char* const end = element.ValuesEnd();
    for (size_t i = 0; i < std::min(n, kMax); ++i) {
        if (p >= end) {
            return false;
        }
        const char code = *p;
        const char* payload = p + 1;
        size_t length = kFixedPayload.bytes[static_cast<unsigned char>(code)];
        if (code == 'S') {
            if (end - p < 5) {
                return false;
            }
            length = ReadNumber<uint32_t>(p + 1, mBigEndian);
            payload = p + 5;
        } else if (length == 0) {
            return false;
        }
        if (length > static_cast<size_t>(end - payload)) {
            return false;
        }
        mValues[i] = Value{code, payload, static_cast<uint32_t>(length)};
        p = payload + length;
    }
    return true;
}

inline bool BinaryRecordValues::Text(size_t i, std::string_view& out) const {
    if (mValues[i].code != 'S') {
        return false;
    }
    out = std::string_view(mValues[i].payload, mValues[i].length);
    return true;
}

inline bool BinaryRecordValues::Int(size_t i, int& out) const {
    if (mValues[i].code != 'I') {
        return false;
    }
    out = ReadNumber<int32_t>(mValues[i].payload, mBigEndian);
    return true;
}

inline bool BinaryRecordValues::Id(size_t i, uint64_t& out) const {
    if (mValues[i].code != 'L') {
        return false;
    }
    out = ReadNumber<uint64_t>(mValues[i].payload, mBigEndian);
    return true;
}

inline bool BinaryRecordValues::Float(size_t i, float& out) const {
    if (mValues[i].code == 'F') {
        out = ReadNumber<float>(mValues[i].payload, mBigEndian);
        return true;
    }
    if (mValues[i].code == 'D') {
        out = static_cast<float>(ReadNumber<double>(mValues[i].payload, mBigEndian));
        return true;
    }
    return false;
}

/** Room for n values that delete[] frees, left unset: for arrays written in
 *  whole before they are read, so that their zeros need not be written first. */
template <typename T>
T* NewArrayToFill(size_t n) {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "plain values only");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) {
        throw std::bad_array_new_length();
    }
    return static_cast<T*>(::operator new[](n * sizeof(T)));
}

/** Values in storage a scene mesh can take over: it frees its arrays with delete[]. */
template <typename T>
class MeshArray {
public:
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const T* data() const { return mData.get(); }
    T* data() { return mData.get(); }
    const T* begin() const { return mData.get(); }
    const T* end() const { return mData.get() + mSize; }
    const T& operator[](size_t i) const { return mData[i]; }
    T& operator[](size_t i) { return mData[i]; }
    /** n zero values in place of the old ones. */
    void Reset(size_t n) {
        mData.reset(n ? new T[n]() : nullptr);
        mSize = n;
    }
    /** n unset values in place of the old ones, every one to be written before any is read. */
    void ResetToFill(size_t n) {
        mData.reset(n ? NewArrayToFill<T>(n) : nullptr);
        mSize = n;
    }
    void swap(MeshArray& other) noexcept {
        mData.swap(other.mData);
        std::swap(mSize, other.mSize);
    }
    /** The values for a mesh to own; the array is empty afterwards. */
    T* Release() {
        mSize = 0;
        return mData.release();
    }

private:
    std::unique_ptr<T[]> mData;
    size_t mSize = 0;
};

/** n zero values in place of the array's old ones. */
template <typename T>
void ResetArray(std::vector<T>& out, size_t n) {
    out.clear();
    out.resize(n);
}
template <typename T>
void ResetArray(MeshArray<T>& out, size_t n) {
    out.Reset(n);
}

/** n values to be written in whole before any is read: a mesh array's are left unset. */
template <typename T>
void ResetArrayToFill(std::vector<T>& out, size_t n) {
    ResetArray(out, n);
}
template <typename T>
void ResetArrayToFill(MeshArray<T>& out, size_t n) {
    out.ResetToFill(n);
}

/** n values, value(i) the i-th, in place of the array's old ones: a vector's
 *  are written once, without zeros first. */
template <typename T, typename Make>
void FillArray(std::vector<T>& out, size_t n, Make value) {
    out.clear();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(value(i));
    }
}
template <typename T, typename Make>
void FillArray(MeshArray<T>& out, size_t n, Make value) {
    out.ResetToFill(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = value(i);
    }
}

/** While it lives, the compressed arrays decoded on this thread are booked in the import's
 *  memory account (fileSize: the input when no import is in progress); at its end the buffers
 *  the decoding keeps from one array to the next are freed. */
class ArrayDecodingScope {
public:
    explicit ArrayDecodingScope(uint64_t fileSize);
    ~ArrayDecodingScope();
    ArrayDecodingScope(const ArrayDecodingScope&) = delete;
    ArrayDecodingScope& operator=(const ArrayDecodingScope&) = delete;

private:
    AccountRef mAccount;
    MemoryAccount* mSaved;
};

// Whole arrays from an element's first value token.
void ParseVectorDataArray(std::vector<vxVector3D>& out, const Element& el);
void ParseVectorDataArray(MeshArray<vxVector3D>& out, const Element& el);
void ParseVectorDataArray(std::vector<vxColor4D>& out, const Element& el);
void ParseVectorDataArray(std::vector<vxVector2D>& out, const Element& el);
void ParseVectorDataArray(std::vector<int>& out, const Element& el);
void ParseVectorDataArray(std::vector<float>& out, const Element& el);
void ParseVectorDataArray(std::vector<unsigned int>& out, const Element& el);
void ParseVectorDataArray(std::vector<uint64_t>& out, const Element& el);
/** Signed 64-bit values, such as key times before the start. */
void ParseVectorDataArray(std::vector<int64_t>& out, const Element& el);

/** Sixteen values, column by column. */
vxMatrix4x4 ReadMatrix(const Element& element);

const Scope& GetRequiredScope(const Element& el);
/** Value `index` of the element (a copy; made without making the other values). */
Token GetRequiredToken(const Element& el, unsigned int index);
const Element& GetRequiredElement(const Scope& sc, std::string_view index, const Element* element = nullptr);

} // namespace FBX
} // namespace Vorlix
