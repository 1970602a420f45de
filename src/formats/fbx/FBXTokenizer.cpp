// Text FBX tokenizer: one pass over the 0-terminated buffer.
#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/DeadlyImportError.h>

namespace Vorlix {
namespace FBX {

namespace {

[[noreturn]] void ThrowTokenizeError(const std::string& message, unsigned line, unsigned column) {
    throw DeadlyImportError(Util::AddLineAndColumn("FBX-Tokenize", message, line, column));
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool IsSpaceOrLineEnd(char c) {
    return c == ' ' || c == '\t' || IsLineEnd(c);
}

class TextTokenizer {
public:
    explicit TextTokenizer(TokenList& tokens) : mTokens(tokens) {}

    void Run(const char* input);

private:
    void Advance(char c) {
        if (IsLineEnd(c)) {
            ++mLine;
            mColumn = 0;
        }
    }

    void Emit(TokenType type, bool required);

    TokenList& mTokens;
    unsigned mLine = 1;
    unsigned mColumn = 1;
    const char* mBegin = nullptr;
    const char* mEnd = nullptr;
};

void TextTokenizer::Emit(TokenType type, bool required) {
    if (mBegin && mEnd) {
        bool inQuotes = false;
        for (const char* c = mBegin; c != mEnd + 1; ++c) {
            if (*c == '"') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && (IsSpaceOrLineEnd(*c) || *c == '\0')) {
                ThrowTokenizeError("unexpected whitespace in token", mLine, mColumn);
            }
        }
        if (inQuotes) {
            ThrowTokenizeError("non-terminated double quotes", mLine, mColumn);
        }
        mTokens.emplace_back(mBegin, mEnd + 1, type, mLine, mColumn);
    } else if (required) {
        ThrowTokenizeError("unexpected character, expected data token", mLine, mColumn);
    }
    mBegin = mEnd = nullptr;
}

void TextTokenizer::Run(const char* input) {
    bool inComment = false;
    bool inQuotes = false;
    bool pendingData = false;
    unsigned depth = 0;

    for (const char* cur = input; *cur; ++cur) {
        const char c = *cur;
        Advance(c);
        if (inComment && !IsLineEnd(c)) {
            mColumn += (c == '\t') ? 4 : 1;
            continue;
        }

        if (inQuotes) {
            if (c == '"') {
                mEnd = cur;
                inQuotes = false;
                Emit(TOK_DATA, false);
                pendingData = false;
            }
            mColumn += (c == '\t') ? 4 : 1;
            continue;
        }

        inComment = false;
        switch (c) {
        case '"':
            if (mBegin) {
                ThrowTokenizeError("unexpected double-quote", mLine, mColumn);
            }
            mBegin = cur;
            inQuotes = true;
            break;
        case ',':
            if (pendingData) {
                Emit(TOK_DATA, true);
            }
            mTokens.emplace_back(cur, cur + 1, TOK_COMMA, mLine, mColumn);
            break;
        case ':':
            if (!pendingData) {
                ThrowTokenizeError("unexpected colon", mLine, mColumn);
            }
            Emit(TOK_KEY, true);
            break;
        case ';':
            Emit(TOK_DATA, false);
            inComment = true;
            break;
        case '{':
            Emit(TOK_DATA, false);
            if (++depth > kMaxNestingDepth) {
                ThrowTokenizeError("brackets nested too deeply", mLine, mColumn);
            }
            mTokens.emplace_back(cur, cur + 1, TOK_OPEN_BRACKET, mLine, mColumn);
            break;
        case '}':
            Emit(TOK_DATA, false);
            if (depth > 0) {
                --depth;
            }
            mTokens.emplace_back(cur, cur + 1, TOK_CLOSE_BRACKET, mLine, mColumn);
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            if (mBegin) {
                // A key may be separated from its colon by whitespace.
                const char* peek = cur + 1;
                while (IsSpaceOrLineEnd(*peek)) {
                    ++peek;
                }
                if (*peek == ':') {
                    mColumn += (c == '\t') ? 4 : 1;
                    for (++cur; cur != peek; ++cur) {
                        Advance(*cur);
                        mColumn += (*cur == '\t') ? 4 : 1;
                    }
                    Emit(TOK_KEY, false);
                    pendingData = false;
                    break; // the colon is counted below
                }
                Emit(TOK_DATA, false);
            }
            pendingData = false;
            break;
        default:
            mEnd = cur;
            if (!mBegin) {
                mBegin = cur;
            }
            pendingData = true;
            break;
        }
        mColumn += (*cur == '\t') ? 4 : 1;
    }
    // The file may end right after its last value, but not inside a string.
    if (inQuotes) {
        ThrowTokenizeError("non-terminated double quotes", mLine, mColumn);
    }
    Emit(TOK_DATA, false);
}

} // namespace

void Tokenize(TokenList& tokens, const char* input) {
    TextTokenizer(tokens).Run(input);
}

} // namespace FBX
} // namespace Vorlix
