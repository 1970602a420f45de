// FBX element tree: scopes of keyed elements built from the token stream.
#include "formats/fbx/FBXParser.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace Vorlix {
namespace FBX {

void ThrowParseError(const std::string& message, const Token* token) {
    if (!token) {
        throw DeadlyImportError("FBX-Parser " + message);
    }
    throw DeadlyImportError(Util::AddTokenText("FBX-Parser", message, token));
}

void ThrowParseError(const std::string& message, const Element* element) {
    ThrowParseError(message, element ? &element->KeyToken() : nullptr);
}

// ---- elements ----

void Element::CopyValues(size_t n, Token* out) const {
    if (n == 0) {
        return;
    }
    if (mTokens) {
        std::copy(mTokens, mTokens + n, out);
    } else if (mFirst.IsBinary()) {
        ReadBinaryValues(mFirst, ValuesEnd(), n, out);
    } else {
        ReadTextValues(mFirst, n, out);
    }
}

TokenPtrList Element::Tokens() const {
    if (mCount <= 1) {
        return TokenPtrList(&mFirst, mCount);
    }
    if (!mTokens) {
        Token* tokens = mPool->NewArray<Token>(mCount);
        CopyValues(mCount, tokens);
        mTokens = tokens;
    }
    return TokenPtrList(mTokens, mCount);
}

// ---- scopes ----

namespace {

// Below this many elements a scope is searched from its start.
constexpr uint32_t kLinearSearch = 8;

std::string_view KeyOf(const Element& el) {
    return std::string_view(el.KeyToken().begin(), el.KeyToken().Length());
}

bool EntryLess(const ScopeEntry& a, const ScopeEntry& b) {
    return a.first.View() < b.first.View();
}

// Equal keys in file order, which is the order of the elements in memory.
bool EntryBefore(const ScopeEntry& a, const ScopeEntry& b) {
    const int c = a.first.View().compare(b.first.View());
    return c != 0 ? c < 0 : a.second < b.second;
}

} // namespace

namespace {

// Scopes of many elements mostly repeat a few keys (objects, records): the
// entries go to the runs of their keys in file order, which is the order of
// the sort. False, with nothing written, for more than a few keys.
bool IndexByFewKeys(const Element* elements, uint32_t count, ScopeEntry* index) {
    constexpr unsigned kMaxKeys = 16;
    std::string_view keys[kMaxKeys];
    uint32_t runs[kMaxKeys] = {};
    unsigned distinct = 0, last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view key = KeyOf(elements[i]);
        if (distinct == 0 || keys[last] != key) {
            last = 0;
            while (last < distinct && keys[last] != key) {
                ++last;
            }
            if (last == distinct) {
                if (distinct == kMaxKeys) {
                    return false;
                }
                keys[distinct++] = key;
            }
        }
        ++runs[last];
    }
    unsigned order[kMaxKeys];
    for (unsigned k = 0; k < distinct; ++k) {
        order[k] = k;
    }
    std::sort(order, order + distinct, [&keys](unsigned a, unsigned b) { return keys[a] < keys[b]; });
    uint32_t start[kMaxKeys];
    uint32_t at = 0;
    for (unsigned k = 0; k < distinct; ++k) {
        start[order[k]] = at;
        at += runs[order[k]];
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view key = KeyOf(elements[i]);
        if (keys[last] != key) {
            last = 0;
            while (keys[last] != key) {
                ++last;
            }
        }
        new (index + start[last]++) ScopeEntry{ElementKey(key), elements + i};
    }
    return true;
}

} // namespace

const ScopeEntry* Scope::Index() const {
    if (!mIndex) {
        ScopeEntry* index = mPool->Allocate<ScopeEntry>(mCount);
        if (!IndexByFewKeys(mFirst, mCount, index)) {
            for (uint32_t i = 0; i < mCount; ++i) {
                new (index + i) ScopeEntry{ElementKey(KeyOf(mFirst[i])), mFirst + i};
            }
            std::sort(index, index + mCount, EntryBefore);
        }
        mIndex = index;
    }
    return mIndex;
}

const Element* Scope::operator[](std::string_view key) const {
    if (mCount <= kLinearSearch) {
        for (const Element& el : *this) {
            if (KeyOf(el) == key) {
                return &el;
            }
        }
        return nullptr;
    }
    const ElementCollection range = FindAll(key);
    return range.first == range.second ? nullptr : range.first->second;
}

ElementCollection Scope::FindAll(std::string_view key) const {
    const ScopeEntry* index = Index();
    const ScopeEntry probe{ElementKey(key), nullptr};
    const auto range = std::equal_range(index, index + mCount, probe, EntryLess);
    return ElementCollection{range.first, range.second};
}

ElementCollection Scope::Elements() const {
    const ScopeEntry* index = Index();
    return ElementCollection{index, index + mCount};
}

// ---- the tree ----

// The elements of the scopes being read: those of a scope collect here while
// its nested scopes are read, and go into the pool, side by side, when it
// closes; nothing placed there moves again.
class ElementStack {
public:
    explicit ElementStack(Pool& pool) : mPool(pool) {}

    size_t Size() const { return mElements.size(); }
    Element& operator[](size_t i) { return mElements[i]; }
    Element& Back() { return mElements.back(); }
    /** A new element with the key, on top. */
    void Push(const Token& key) {
        mElements.emplace_back();
        mElements.back().mKey = key;
        mElements.back().mPool = &mPool;
    }
    /** The elements from `mark` on become the scope's. */
    void Close(Scope& scope, size_t mark) {
        const size_t count = mElements.size() - mark;
        Element* elements = mPool.Allocate<Element>(count);
        std::uninitialized_copy(mElements.begin() + static_cast<ptrdiff_t>(mark), mElements.end(), elements);
        scope.mFirst = elements;
        scope.mCount = static_cast<uint32_t>(count);
        mElements.resize(mark);
    }

private:
    Pool& mPool;
    std::vector<Element> mElements;
};

namespace {

// The calls of a tokenizer of a known type are made directly, so that they
// inline into the tree builder; a source of another kind is called through
// its base.
template <typename Source>
struct Calls {
    static bool Next(Source& s, Token& out) { return s.Source::Next(out); }
    static size_t TakeValues(Source& s, Token& first, Token& last) { return s.Source::TakeValues(first, last); }
    static size_t SkipValues(Source& s, Token& lastComma, const char*& end) {
        return s.Source::SkipValues(lastComma, end);
    }
};
template <>
struct Calls<TokenSource> {
    static bool Next(TokenSource& s, Token& out) { return s.Next(out); }
    static size_t TakeValues(TokenSource& s, Token& first, Token& last) { return s.TakeValues(first, last); }
    static size_t SkipValues(TokenSource& s, Token& lastComma, const char*& end) { return s.SkipValues(lastComma, end); }
};

} // namespace

// Reads scopes and elements as the grammar has them: a scope is a run of
// elements, an element a key with values and an optional bracketed scope.
template <typename Source>
class TreeBuilder {
public:
    TreeBuilder(Parser& parser, Source& source) : mParser(parser), mSource(source), mStack(parser.mPool) {}

    void Run() {
        Scope* root = mParser.mPool.New<Scope>(&mParser.mPool);
        ReadScope(*root, true, 0);
        mParser.mRoot = root;
    }

private:
    const Token* Advance() {
        mLast = mCurrent;
        mHasLast = mHasCurrent;
        mHasCurrent = Calls<Source>::Next(mSource, mCurrent);
        return mHasCurrent ? &mCurrent : nullptr;
    }
    const Token* Current() const { return mHasCurrent ? &mCurrent : nullptr; }
    const Token* Last() const { return mHasLast ? &mLast : nullptr; }

    void ReadScope(Scope& scope, bool topLevel, unsigned depth);
    void ReadElement(size_t element, unsigned depth);

    Parser& mParser;
    Source& mSource;
    ElementStack mStack;
    Token mCurrent;
    Token mLast;
    bool mHasCurrent = false;
    bool mHasLast = false;
};

template <typename Source>
void TreeBuilder<Source>::ReadScope(Scope& scope, bool topLevel, unsigned depth) {
    if (!topLevel) {
        const Token* t = Current();
        if (t->Type() != TOK_OPEN_BRACKET) {
            ThrowParseError("expected open bracket", t);
        }
    }
    const size_t mark = mStack.Size();
    const Token* n = Advance();
    if (!n) {
        ThrowParseError("unexpected end of file");
    }
    while (n->Type() != TOK_CLOSE_BRACKET) {
        if (n->Type() != TOK_KEY) {
            ThrowParseError("unexpected token, expected TOK_KEY", n);
        }
        mStack.Push(*n);
        ReadElement(mStack.Size() - 1, depth);

        n = Current();
        if (!n) {
            if (topLevel) {
                break;
            }
            ThrowParseError("unexpected end of file", Last());
        }
    }
    mStack.Close(scope, mark);
}

template <typename Source>
void TreeBuilder<Source>::ReadElement(size_t element, unsigned depth) {
    Token first;
    Token last;
    size_t taken = Calls<Source>::TakeValues(mSource, first, last);
    for (;;) {
        const Token* n = nullptr;
        if (taken != 0) {
            // All values at once: on as from the last of them.
            Element& el = mStack[element];
            if (taken > UINT32_MAX) {
                ThrowParseError("too many values in one element", &first);
            }
            el.mCount = static_cast<uint32_t>(taken);
            el.mFirst = first;
            el.mValuesLength = static_cast<uint32_t>(last.end() - first.begin());
            taken = 0;
            mCurrent = last;
            n = Advance();
            if (!n) {
                if (depth == 0) {
                    return;
                }
                ThrowParseError("unexpected end of file, expected bracket, comma or key", Last());
            }
            const TokenType ty = n->Type();
            if (ty != TOK_OPEN_BRACKET && ty != TOK_CLOSE_BRACKET && ty != TOK_KEY) {
                ThrowParseError("unexpected token; expected bracket, comma or key", n);
            }
        } else if (!(n = Advance())) {
            ThrowParseError("unexpected end of file, expected closing bracket", Last());
        } else if (n->Type() == TOK_DATA) {
            Element& el = mStack[element];
            if (el.mCount == UINT32_MAX) {
                ThrowParseError("too many values in one element", n);
            }
            if (el.mCount++ == 0) {
                el.mFirst = *n;
            }
            const char* valuesEnd = n->end();
            n = Advance();
            if (!n) {
                el.mValuesLength = static_cast<uint32_t>(valuesEnd - el.mFirst.begin());
                // The last element of the file may end with its last value.
                if (depth == 0) {
                    return;
                }
                ThrowParseError("unexpected end of file, expected bracket, comma or key", Last());
            }
            const TokenType ty = n->Type();
            if (ty != TOK_OPEN_BRACKET && ty != TOK_CLOSE_BRACKET && ty != TOK_COMMA && ty != TOK_KEY) {
                ThrowParseError("unexpected token; expected bracket, comma or key", n);
            }
            if (ty == TOK_COMMA) {
                // A list of values goes by at once.
                const char* listEnd = nullptr;
                const size_t more = Calls<Source>::SkipValues(mSource, mCurrent, listEnd);
                if (more != 0) {
                    if (more > UINT32_MAX - el.mCount) {
                        ThrowParseError("too many values in one element", n);
                    }
                    el.mCount += static_cast<uint32_t>(more);
                    valuesEnd = listEnd;
                }
            }
            // Files are at most 4 GB: the values of one element span less.
            el.mValuesLength = static_cast<uint32_t>(valuesEnd - el.mFirst.begin());
        }
        if (n->Type() == TOK_OPEN_BRACKET) {
            if (depth >= kMaxNestingDepth) {
                ThrowParseError("elements nested too deeply", n);
            }
            Scope* scope = mParser.mPool.New<Scope>(&mParser.mPool);
            mStack[element].mCompound = scope;
            ReadScope(*scope, false, depth + 1);
            n = Current();
            if (!n || n->Type() != TOK_CLOSE_BRACKET) {
                ThrowParseError("expected closing bracket", n ? n : Last());
            }
            Advance();
            return;
        }
        if (n->Type() == TOK_CLOSE_BRACKET || n->Type() == TOK_KEY) {
            return;
        }
    }
}

// The tree of a binary file straight from its records: the tree builder's
// work on the tokenizer's tokens without the tokens between the records
// (commas, brackets). What is read, checked and reported, and in which
// order, is what the tree builder makes of the tokenizer's tokens.
class BinaryTreeBuilder {
public:
    BinaryTreeBuilder(Parser& parser, BinaryTokenizer& source)
        : mParser(parser), mSource(source), mStack(parser.mPool) {}

    void Run() {
        Scope* root = mParser.mPool.New<Scope>(&mParser.mPool);
        mSource.Begin();
        ReadList(*root, 0);
        mParser.mRoot = root;
    }

private:
    // The records of the list being read, up to its end.
    void ReadList(Scope& scope, unsigned depth) {
        const size_t mark = mStack.Size();
        Token key;
        BinaryTokenizer::Step step = mSource.NextRecord(key);
        if (depth == 0 && step != BinaryTokenizer::Step::Record) {
            ThrowParseError("unexpected end of file");
        }
        bool bare = false;
        while (step == BinaryTokenizer::Step::Record) {
            mStack.Push(key);
            bare = !ReadRecord(mStack.Size() - 1, depth);
            step = mSource.NextRecord(key);
        }
        // A record of neither values nor records wants what follows it,
        // which the end of the file is not.
        if (bare && step == BinaryTokenizer::Step::Done) {
            ThrowParseError("unexpected end of file, expected closing bracket", &mStack.Back().mKey);
        }
        mStack.Close(scope, mark);
    }

    // The values and nested records of the record whose key was read; false
    // when it has neither.
    bool ReadRecord(size_t element, unsigned depth) {
        Token first;
        Token last;
        const size_t taken = mSource.TakeValues(first, last);
        if (taken != 0) {
            if (taken > UINT32_MAX) {
                ThrowParseError("too many values in one element", &first);
            }
            Element& el = mStack[element];
            el.mCount = static_cast<uint32_t>(taken);
            el.mFirst = first;
            el.mValuesLength = static_cast<uint32_t>(last.end() - first.begin());
        }
        Token open;
        if (!mSource.EndRecord(open)) {
            return taken != 0;
        }
        if (depth >= kMaxNestingDepth) {
            ThrowParseError("elements nested too deeply", &open);
        }
        Scope* scope = mParser.mPool.New<Scope>(&mParser.mPool);
        mStack[element].mCompound = scope;
        ReadList(*scope, depth + 1);
        return true;
    }

    Parser& mParser;
    BinaryTokenizer& mSource;
    ElementStack mStack;
};

namespace {

// Tokens of a list made before.
class ListSource : public TokenSource {
public:
    explicit ListSource(const TokenList& tokens) : mTokens(tokens) {}
    bool Next(Token& out) override {
        if (mNext == mTokens.size()) {
            return false;
        }
        out = mTokens[mNext++];
        return true;
    }

private:
    const TokenList& mTokens;
    size_t mNext = 0;
};

} // namespace

Parser::Parser(const TokenList& tokens, bool isBinary) : mIsBinary(isBinary) {
    ListSource source(tokens);
    Build(static_cast<TokenSource&>(source));
}

Parser::Parser(const char* data, size_t length, bool isBinary) : mIsBinary(isBinary) {
    if (isBinary) {
        BinaryTokenizer source(data, length);
        try {
            BinaryTreeBuilder(*this, source).Run();
        } catch (const DeadlyImportError&) {
            // As Build does: what follows a failure of the tree is tokenized too.
            if (!source.Failed()) {
                Token t;
                while (source.Next(t)) {
                }
            }
            throw;
        }
    } else {
        TextTokenizer source(data, length);
        Build(source);
    }
}

Parser::~Parser() = default;

template <typename Source>
void Parser::Build(Source& source) {
    // The whole file is tokenized, also after the root scope: a syntax error
    // of the tokens goes before one of the tree, wherever it is.
    auto drain = [&source] {
        Token t;
        while (Calls<Source>::Next(source, t)) {
        }
    };
    try {
        TreeBuilder<Source>(*this, source).Run();
    } catch (const DeadlyImportError&) {
        if (!source.Failed()) {
            drain();
        }
        throw;
    }
    drain();
}

const Scope& GetRequiredScope(const Element& el) {
    const Scope* s = el.Compound();
    if (!s) {
        ThrowParseError("expected compound scope", &el);
    }
    return *s;
}

Token GetRequiredToken(const Element& el, unsigned int index) {
    if (index >= el.ValueCount()) {
        ThrowParseError("missing token at index " + std::to_string(index), &el);
    }
    if (index == 0) {
        return el.FirstValue();
    }
    constexpr unsigned kFew = 8;
    if (index >= kFew) {
        return *el.Tokens()[index];
    }
    Token values[kFew];
    el.CopyValues(index + 1, values);
    return values[index];
}

const Element& GetRequiredElement(const Scope& sc, std::string_view index, const Element* element) {
    const Element* el = sc[index];
    if (!el) {
        ThrowParseError("did not find required element \"" + std::string(index) + "\"", element);
    }
    return *el;
}

} // namespace FBX
} // namespace Vorlix
