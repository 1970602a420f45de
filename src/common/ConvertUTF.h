// Conversion between the Unicode encoding forms UTF-8, UTF-16 and UTF-32
// (code units in host byte order).
//
// Every converter takes (&source, sourceEnd, &target, targetEnd, flags). On
// return the source pointer stands at the first unit not converted and the
// target pointer one past the last unit written. Ends are exclusive.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;

typedef enum {
    conversionOK = 0,    // everything converted
    sourceExhausted = 1, // the input ends inside a character
    targetExhausted = 2, // no room in the target for the next character
    sourceIllegal = 3    // ill-formed input or not a Unicode scalar value
} ConversionResult;

typedef enum {
    strictConversion = 0,
    lenientConversion = 1
} ConversionFlags;

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF16** targetStart, UTF16* targetEnd,
                                    ConversionFlags flags);

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd,
                                    ConversionFlags flags);

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd,
                                    UTF32** targetStart, UTF32* targetEnd,
                                    ConversionFlags flags);

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd,
                                    UTF8** targetStart, UTF8* targetEnd,
                                    ConversionFlags flags);

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd,
                                     UTF32** targetStart, UTF32* targetEnd,
                                     ConversionFlags flags);

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd,
                                     UTF16** targetStart, UTF16* targetEnd,
                                     ConversionFlags flags);

// True when the UTF-8 sequence starting at `source` is well-formed and ends
// before `sourceEnd`.
#ifdef __cplusplus
bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
#else
_Bool isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);
#endif

#ifdef __cplusplus
}
#endif
