/*
 * Converts text between UTF-8, UTF-16 and UTF-32 one character at a time. Each converter works on
 * local copies of the caller's pointers, reads and checks a character, writes it whole or not at
 * all, and stores the pointers back on the way out, also after an error. Small helpers share the
 * work: IsWellFormed must accept a UTF-8 sequence before Decode reads it, ReadUTF16 joins
 * surrogate pairs, and Put and PutUTF16 check for room before writing. Nothing is kept between
 * calls, so a caller can resume from the returned pointers.
 */
#include "common/ConvertUTF.h"

#include <cstddef>

namespace {

constexpr UTF32 kReplacementChar = 0xFFFDu;
constexpr UTF32 kMaxCodePoint = 0x10FFFFu;
constexpr UTF32 kMaxBmp = 0xFFFFu;
constexpr UTF32 kHighSurrogateFirst = 0xD800u;
constexpr UTF32 kHighSurrogateLast = 0xDBFFu;
constexpr UTF32 kLowSurrogateFirst = 0xDC00u;
constexpr UTF32 kLowSurrogateLast = 0xDFFFu;

inline bool IsHighSurrogate(UTF32 c) {
    return c >= kHighSurrogateFirst && c <= kHighSurrogateLast;
}

inline bool IsLowSurrogate(UTF32 c) {
    return c >= kLowSurrogateFirst && c <= kLowSurrogateLast;
}

inline bool IsSurrogate(UTF32 c) {
    return c >= kHighSurrogateFirst && c <= kLowSurrogateLast;
}

inline UTF32 CombineSurrogates(UTF32 high, UTF32 low) {
    // Each surrogate carries ten bits. 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    return 0x10000u + ((high - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
}

// Sequence length announced by a UTF-8 lead byte (1 to 6). Continuation
// bytes count as 1 and fail the well-formedness test.
inline std::ptrdiff_t SequenceLength(UTF8 lead) {
    if (lead < 0xC0u) return 1;
    if (lead < 0xE0u) return 2;
    if (lead < 0xF0u) return 3;
    if (lead < 0xF8u) return 4;
    // Lengths 5 and 6 are recognized although IsWellFormed refuses them. Near the end of the input
    // such a lead byte is therefore reported as sourceExhausted rather than sourceIllegal.
    if (lead < 0xFCu) return 5;
    return 6;
}

// Well-formedness of one sequence of `length` bytes (all readable).
bool IsWellFormed(const UTF8* s, std::ptrdiff_t length) {
    if (length < 1 || length > 4) {
        return false;
    }
    // Checks the third and fourth bytes only; the second has limits that depend on the lead byte
    // and is tested below.
    for (std::ptrdiff_t i = 2; i < length; ++i) {
        if (s[i] < 0x80u || s[i] > 0xBFu) {
            return false;
        }
    }
    const UTF8 lead = s[0];
    if (length >= 2) {
        const UTF8 second = s[1];
        // The normal range of a continuation byte, narrowed for four lead bytes. Without the limit
        // for 0xF4, the bytes F4 90 80 80 would decode to 0x110000, beyond the last code point.
        UTF8 low = 0x80u;
        UTF8 high = 0xBFu;
        switch (lead) {
        case 0xE0u: low = 0xA0u; break;  // no overlong three-byte forms
        case 0xEDu: high = 0x9Fu; break; // no surrogates
        case 0xF0u: low = 0x90u; break;  // no overlong four-byte forms
        case 0xF4u: high = 0x8Fu; break; // nothing above U+10FFFF
        default: break;
        }
        if (second < low || second > high) {
            return false;
        }
    }
    // Refuses stray continuation bytes, 0x80 to 0xBF, and the leads 0xC0 and 0xC1, which could
    // only spell ASCII values in two bytes.
    if (lead >= 0x80u && lead < 0xC2u) {
        return false;
    }
    // 0xF5 to 0xF7 announce four bytes but would encode values above U+10FFFF.
    return lead <= 0xF4u;
}

// Decodes a well-formed sequence of 1 to 4 bytes.
UTF32 Decode(const UTF8* s, std::ptrdiff_t length) {
    // Indexed by sequence length, so entry 0 is a filler. The mask strips the length marker from
    // the lead byte.
    static const UTF8 kLeadMask[5] = {0, 0x7Fu, 0x1Fu, 0x0Fu, 0x07u};
    UTF32 c = s[0] & kLeadMask[length];
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    return c;
}

inline std::ptrdiff_t EncodedLength(UTF32 c) {
    // The limits are the first values that no longer fit in 7, 11 and 16 payload bits.
    if (c < 0x80u) return 1;
    if (c < 0x800u) return 2;
    if (c < 0x10000u) return 3;
    return 4;
}

// Writes `c` (at most U+10FFFF) as `length` bytes.
void Encode(UTF32 c, std::ptrdiff_t length, UTF8* out) {
    static const UTF8 kLeadMark[5] = {0, 0x00u, 0xC0u, 0xE0u, 0xF0u};
    // Fills from the last byte backwards, taking the low six bits each time, so that c ends up
    // holding just the lead byte's bits. U+20AC yields AC, then 82, then E0 | 2 = E2.
    for (std::ptrdiff_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<UTF8>(0x80u | (c & 0x3Fu));
        c >>= 6;
    }
    out[0] = static_cast<UTF8>(kLeadMark[length] | c);
}

// Shared by both UTF-8 writers: encodes `c` when it fits, else reports false.
inline bool Put(UTF32 c, UTF8*& target, const UTF8* targetEnd) {
    const std::ptrdiff_t length = EncodedLength(c);
    // Testing the full length first means a full target never ends in part of a character.
    if (targetEnd - target < length) {
        return false;
    }
    Encode(c, length, target);
    target += length;
    return true;
}

// Reads one character of UTF-16 at source. On success source moves past it;
// otherwise it stays and the problem is returned. Lenient mode passes unpaired
// surrogates through.
inline ConversionResult ReadUTF16(const UTF16*& source, const UTF16* sourceEnd, ConversionFlags flags, UTF32& c) {
    // Works on a copy, so an early return leaves source at the start of the character.
    const UTF16* p = source;
    c = *p++;
    if (IsHighSurrogate(c)) {
        // A high surrogate as the last unit is reported in lenient mode too, because its partner
        // may follow in the caller's next piece of input.
        if (p >= sourceEnd) return sourceExhausted;
        // If the next unit is no low surrogate, it is not consumed: lenient mode returns the lone
        // high surrogate and reads that unit as the next character.
        if (IsLowSurrogate(*p)) {
            c = CombineSurrogates(c, *p++);
        } else if (flags == strictConversion) {
            return sourceIllegal;
        }
    } else if (IsLowSurrogate(c) && flags == strictConversion) {
        return sourceIllegal;
    }
    source = p;
    return conversionOK;
}

// Writes c as one unit or a surrogate pair; false when it does not fit.
inline bool PutUTF16(UTF32 c, UTF16*& target, const UTF16* targetEnd) {
    // A lone surrogate value also takes this path and is written as a single unit.
    if (c <= kMaxBmp) {
        if (target >= targetEnd) return false;
        *target++ = static_cast<UTF16>(c);
        return true;
    }
    // Both halves must fit, otherwise neither is written.
    if (targetEnd - target < 2) return false;
    // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give
    // 0xDE00.
    c -= 0x10000u;
    *target++ = static_cast<UTF16>(kHighSurrogateFirst + (c >> 10));
    *target++ = static_cast<UTF16>(kLowSurrogateFirst + (c & 0x3FFu));
    return true;
}

} // namespace

extern "C" {

bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    // An empty range is not a legal sequence, and this test must come before the lead byte is
    // read.
    if (source >= sourceEnd) {
        return false;
    }
    const std::ptrdiff_t length = SequenceLength(*source);
    // IsWellFormed reads every byte the lead announces, so they must all lie inside the range
    // first.
    if (length > sourceEnd - source) {
        return false;
    }
    return IsWellFormed(source, length);
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const std::ptrdiff_t length = SequenceLength(*source);
        // Length comes before content: a sequence cut off by the end is sourceExhausted even if
        // the bytes present are already wrong.
        if (length > sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!IsWellFormed(source, length)) {
            result = sourceIllegal;
            break;
        }
        UTF32 c = Decode(source, length);

        if (c > kMaxCodePoint || IsSurrogate(c)) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            c = kReplacementChar;
        }
        if (!PutUTF16(c, target, targetEnd)) {
            result = targetExhausted;
            break;
        }
        // source moves only after the character is written, so after targetExhausted the caller
        // can go on from the same character with a new buffer.
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF32** targetStart, UTF32* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const std::ptrdiff_t length = SequenceLength(*source);
        // As in the UTF-16 converter, this keeps the checks and the decoding below from reading
        // past the end.
        if (length > sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!IsWellFormed(source, length)) {
            result = sourceIllegal;
            break;
        }
        UTF32 c = Decode(source, length);

        bool outOfRange = false;
        if (c > kMaxCodePoint) {
            c = kReplacementChar;
            outOfRange = true;
        } else if (IsSurrogate(c)) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            c = kReplacementChar;
        }
        // One unit holds any character here, so a single free place is enough.
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        *target++ = c;
        if (outOfRange) {
            result = sourceIllegal;
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        // ReadUTF16 moves source before it is known whether the output fits, so the start is kept
        // for stepping back.
        const UTF16* start = source;
        UTF32 c;
        result = ReadUTF16(source, sourceEnd, flags, c);
        if (result != conversionOK) break;
        // A lone surrogate let through in lenient mode becomes three bytes, such as ED A0 80 for
        // 0xD800, which the UTF-8 readers here refuse.
        if (!Put(c, target, targetEnd)) {
            source = start;
            result = targetExhausted;
            break;
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd,
                                    ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 c = *source;
        bool outOfRange = false;
        // Too large a value is replaced by U+FFFD in both modes and conversion goes on. The result
        // then stays sourceIllegal unless a later stop replaces it, so it can be returned with all
        // the input consumed.
        if (c > kMaxCodePoint) {
            c = kReplacementChar;
            // Strict mode stops with source still on the surrogate; lenient mode encodes it like
            // any other three-byte value.
            outOfRange = true;
        } else if (IsSurrogate(c) && flags == strictConversion) {
            result = sourceIllegal;
            break;
        }
        if (!Put(c, target, targetEnd)) {
            result = targetExhausted;
            break;
        }
        // Recorded only once the replacement is written; when the target is full, the value stays
        // unread and targetExhausted is returned.
        if (outOfRange) {
            result = sourceIllegal;
        }
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd,
                                     ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* start = source;
        UTF32 c;
        result = ReadUTF16(source, sourceEnd, flags, c);
        if (result != conversionOK) break;
        if (target >= targetEnd) {
            // Steps back over the whole character, which is two units for a surrogate pair.
            source = start;
            result = targetExhausted;
            break;
        }
        *target++ = c;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd,
                                     ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 c = *source;
        // The modes differ here: strict skips the value and carries on with sourceIllegal
        // recorded, while lenient writes U+FFFD and leaves the result unchanged.
        if (c > kMaxCodePoint) {
            if (flags == strictConversion) {
                // Dropped: nothing is written for it.
                result = sourceIllegal;
                ++source;
                // Later valid characters do not clear the recorded result, though running out of
                // room replaces it.
                continue;
            }
            c = kReplacementChar;
        } else if (IsSurrogate(c)) {
            if (flags == strictConversion) {
                // Unlike a value that is too large, a surrogate ends the strict conversion, and
                // source stays on it.
                result = sourceIllegal;
                break;
            }
            c = kReplacementChar;
        }
        if (!PutUTF16(c, target, targetEnd)) {
            result = targetExhausted;
            break;
        }
        // Reached only after a successful write, so a character that found no room is not skipped.
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // extern "C"
