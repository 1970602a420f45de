// FBX element tree: scopes of keyed elements built from the token list.
#include "formats/fbx/FBXParser.h"

#include <vorlix/DeadlyImportError.h>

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

Element::Element(const Token& keyToken, Parser& parser, unsigned depth) : mKeyToken(keyToken) {
    const Token* n = nullptr;
    for (;;) {
        n = parser.AdvanceToNextToken();
        if (!n) {
            ThrowParseError("unexpected end of file, expected closing bracket", parser.LastToken());
        }
        if (n->Type() == TOK_DATA) {
            mTokens.push_back(n);
            n = parser.AdvanceToNextToken();
            if (!n) {
                // The last element of the file may end with its last value.
                if (depth == 0) {
                    return;
                }
                ThrowParseError("unexpected end of file, expected bracket, comma or key", parser.LastToken());
            }
            const TokenType ty = n->Type();
            if (ty != TOK_OPEN_BRACKET && ty != TOK_CLOSE_BRACKET && ty != TOK_COMMA && ty != TOK_KEY) {
                ThrowParseError("unexpected token; expected bracket, comma or key", n);
            }
        }
        if (n->Type() == TOK_OPEN_BRACKET) {
            if (depth >= kMaxNestingDepth) {
                ThrowParseError("elements nested too deeply", n);
            }
            mCompound.reset(new Scope(parser, false, depth + 1));
            n = parser.CurrentToken();
            if (!n || n->Type() != TOK_CLOSE_BRACKET) {
                ThrowParseError("expected closing bracket", n ? n : parser.LastToken());
            }
            parser.AdvanceToNextToken();
            return;
        }
        if (n->Type() == TOK_CLOSE_BRACKET || n->Type() == TOK_KEY) {
            return;
        }
    }
}

Element::~Element() = default;

Scope::Scope(Parser& parser, bool topLevel, unsigned depth) {
    if (!topLevel) {
        const Token* t = parser.CurrentToken();
        if (t->Type() != TOK_OPEN_BRACKET) {
            ThrowParseError("expected open bracket", t);
        }
    }
    const Token* n = parser.AdvanceToNextToken();
    if (!n) {
        ThrowParseError("unexpected end of file");
    }
    if (n->Type() == TOK_CLOSE_BRACKET) {
        return;
    }
    for (;;) {
        if (n->Type() != TOK_KEY) {
            ThrowParseError("unexpected token, expected TOK_KEY", n);
        }
        std::unique_ptr<Element> element(new Element(*n, parser, depth));
        mElements.emplace(n->StringContents(), std::move(element));

        n = parser.CurrentToken();
        if (!n) {
            if (topLevel) {
                return;
            }
            ThrowParseError("unexpected end of file", parser.LastToken());
        }
        if (n->Type() == TOK_CLOSE_BRACKET) {
            return;
        }
    }
}

Scope::~Scope() = default;

Parser::Parser(const TokenList& tokens, bool isBinary) : mTokens(tokens), mIsBinary(isBinary) {
    mRoot.reset(new Scope(*this, true, 0));
}

Parser::~Parser() = default;

const Token* Parser::AdvanceToNextToken() {
    mLast = mCurrent;
    mCurrent = mNext < mTokens.size() ? &mTokens[mNext++] : nullptr;
    return mCurrent;
}

const Scope& GetRequiredScope(const Element& el) {
    const Scope* s = el.Compound();
    if (!s) {
        ThrowParseError("expected compound scope", &el);
    }
    return *s;
}

const Token& GetRequiredToken(const Element& el, unsigned int index) {
    const TokenPtrList& t = el.Tokens();
    if (index >= t.size()) {
        ThrowParseError("missing token at index " + std::to_string(index), &el);
    }
    return *t[index];
}

const Element& GetRequiredElement(const Scope& sc, const std::string& index, const Element* element) {
    const Element* el = sc[index];
    if (!el) {
        ThrowParseError("did not find required element \"" + index + "\"", element);
    }
    return *el;
}

} // namespace FBX
} // namespace Vorlix
