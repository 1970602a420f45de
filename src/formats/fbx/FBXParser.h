// FBX element tree over a token list, and the value readers for its tokens.
#pragma once

#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/color4.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

class Parser;
class Scope;

typedef std::vector<const Token*> TokenPtrList;

/** A key with its value tokens and an optional child scope. */
class Element {
public:
    Element(const Token& keyToken, Parser& parser, unsigned depth);
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const Token& KeyToken() const { return mKeyToken; }
    const TokenPtrList& Tokens() const { return mTokens; }
    const Scope* Compound() const { return mCompound.get(); }

private:
    const Token& mKeyToken;
    TokenPtrList mTokens;
    std::unique_ptr<Scope> mCompound;
};

typedef std::multimap<std::string, std::unique_ptr<Element>> ElementMap;
typedef std::pair<ElementMap::const_iterator, ElementMap::const_iterator> ElementCollection;

/** Elements by key; equal keys keep file order. */
class Scope {
public:
    Scope(Parser& parser, bool topLevel, unsigned depth);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    /** First element with the key, or null. */
    const Element* operator[](const std::string& key) const {
        const auto it = mElements.find(key);
        return it == mElements.end() ? nullptr : it->second.get();
    }
    ElementCollection FindAll(const std::string& key) const { return mElements.equal_range(key); }
    const ElementMap& Elements() const { return mElements; }

private:
    ElementMap mElements;
};

/** Builds the whole tree at construction; throws on a syntax error. */
class Parser {
public:
    Parser(const TokenList& tokens, bool isBinary);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    const Scope& GetRootScope() const { return *mRoot; }
    bool IsBinary() const { return mIsBinary; }

private:
    friend class Scope;
    friend class Element;

    const Token* AdvanceToNextToken();
    const Token* LastToken() const { return mLast; }
    const Token* CurrentToken() const { return mCurrent; }

    const TokenList& mTokens;
    size_t mNext = 0;
    const Token* mLast = nullptr;
    const Token* mCurrent = nullptr;
    std::unique_ptr<Scope> mRoot;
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

// Whole arrays from an element's first value token.
void ParseVectorDataArray(std::vector<vxVector3D>& out, const Element& el);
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
const Token& GetRequiredToken(const Element& el, unsigned int index);
const Element& GetRequiredElement(const Scope& sc, const std::string& index, const Element* element = nullptr);

} // namespace FBX
} // namespace Vorlix
