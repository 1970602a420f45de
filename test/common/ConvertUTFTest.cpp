/*
 * Runs the converters between UTF-8, UTF-16 and UTF-32 and checks the result code, the source
 * units consumed and the units written. Each conversion goes through one helper that hands the
 * converter raw pointers into vectors and turns the moved pointers back into counts. The tests
 * cover valid text, input cut off inside a character, ill-formed input in strict and lenient mode,
 * and targets that are too small. The last one sends every Unicode scalar value there and back.
 */
#include "common/ConvertUTF.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Result of one converter call over whole vectors: the result code, how many
// source units were consumed and the units written.
template <typename Out>
struct Outcome {
    ConversionResult result;
    // Counted in source units, not characters: a four-byte UTF-8 sequence adds 4, a surrogate pair
    // 2.
    std::size_t consumed;
    std::vector<Out> written;
};

template <typename In, typename Out>
using Converter = ConversionResult (*)(const In**, const In*, Out**, Out*, ConversionFlags);

// Tells the converter about room units and derives both counts from how far it moved the two
// pointers. Tests of a full target pass a small room.
template <typename In, typename Out>
Outcome<Out> Convert(Converter<In, Out> convert, const std::vector<In>& in, ConversionFlags flags,
                 std::size_t room = 64) {
    // One unit more than the converter is told about holds a marker, so a write just past the end
    // shows up. It also keeps the buffer non-empty when room is 0.
    std::vector<Out> out(room + 1, Out(0xAA));
    const In* source = in.data();
    Out* target = out.data();
    const ConversionResult result =
        convert(&source, in.data() + in.size(), &target, out.data() + room, flags);
    EXPECT_EQ(Out(0xAA), out[room]) << "wrote past the target end";
    out.resize(static_cast<std::size_t>(target - out.data()));
    return {result, static_cast<std::size_t>(source - in.data()), out};
}

using U8 = std::vector<UTF8>;
using U16 = std::vector<UTF16>;
using U32 = std::vector<UTF32>;

} // namespace

// The inputs sit on the length limits: U+07FF is the last two-byte value (DF BF), U+0800 the first
// with three bytes (E0 A0 80). D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which
// takes four bytes.
TEST(ConvertUTFTest, Utf16ToUtf8EncodesOneToFourBytes) {
    const U16 in = {0x41, 0xE9, 0x7FF, 0x800, 0xFFFF, 0xD83D, 0xDE00};
    for (ConversionFlags flags : {strictConversion, lenientConversion}) {
        const auto r = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, in, flags);
        EXPECT_EQ(conversionOK, r.result);
        EXPECT_EQ(in.size(), r.consumed);
        EXPECT_EQ((U8{0x41, 0xC3, 0xA9, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0,
                      0x9F, 0x98, 0x80}),
                  r.written);
    }
}

// A high surrogate at the very end may still get its partner, so it counts as exhausted and not as
// illegal, in lenient mode too. The source pointer stays on it for a retry with more input.
TEST(ConvertUTFTest, Utf16TrailingHighSurrogateExhaustsSource) {
    const U16 in = {0x41, 0xD83D};
    for (ConversionFlags flags : {strictConversion, lenientConversion}) {
        const auto r8 = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, in, flags);
        EXPECT_EQ(sourceExhausted, r8.result);
        EXPECT_EQ(1u, r8.consumed);
        EXPECT_EQ(U8{0x41}, r8.written);

        const auto r32 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, in, flags);
        EXPECT_EQ(sourceExhausted, r32.result);
        EXPECT_EQ(1u, r32.consumed);
        EXPECT_EQ(U32{0x41}, r32.written);
    }
}

TEST(ConvertUTFTest, Utf16UnpairedSurrogates) {
    // Lone low surrogate, and a high surrogate followed by a plain unit.
    const U16 lone = {0x41, 0xDC00, 0x42};
    const U16 unpaired = {0x41, 0xD800, 0x42};

    auto r = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, lone, strictConversion);
    EXPECT_EQ(sourceIllegal, r.result);
    EXPECT_EQ(1u, r.consumed);
    EXPECT_EQ(U8{0x41}, r.written);
    r = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, unpaired, strictConversion);
    EXPECT_EQ(sourceIllegal, r.result);
    EXPECT_EQ(1u, r.consumed);

    // Lenient mode encodes the surrogate like any other 16-bit value: DC00 becomes ED B0 80. The
    // UTF-8 decoders refuse a surrogate in this form in both modes.
    r = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, lone, lenientConversion);
    EXPECT_EQ(conversionOK, r.result);
    EXPECT_EQ((U8{0x41, 0xED, 0xB0, 0x80, 0x42}), r.written);
    r = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, unpaired, lenientConversion);
    EXPECT_EQ(conversionOK, r.result);
    EXPECT_EQ((U8{0x41, 0xED, 0xA0, 0x80, 0x42}), r.written);

    auto r32 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, lone, strictConversion);
    EXPECT_EQ(sourceIllegal, r32.result);
    EXPECT_EQ(1u, r32.consumed);
    r32 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, unpaired, lenientConversion);
    EXPECT_EQ(conversionOK, r32.result);
    EXPECT_EQ((U32{0x41, 0xD800, 0x42}), r32.written);
}

// A character that does not fit whole is left out whole, and the source pointer stays in front of
// it, so a caller can go on from there with a fresh target.
TEST(ConvertUTFTest, TargetTooSmallStopsBeforeCharacter) {
    // Room for 'A' and two of the three bytes of U+20AC.
    auto r8 = Convert<UTF16, UTF8>(ConvertUTF16toUTF8, U16{0x41, 0x20AC}, strictConversion, 3);
    EXPECT_EQ(targetExhausted, r8.result);
    EXPECT_EQ(1u, r8.consumed);
    EXPECT_EQ(U8{0x41}, r8.written);

    r8 = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, U32{0x41, 0x1F600}, strictConversion, 4);
    EXPECT_EQ(targetExhausted, r8.result);
    EXPECT_EQ(1u, r8.consumed);

    // A surrogate pair needs both units.
    auto r16 = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, U32{0x41, 0x1F600}, strictConversion, 2);
    EXPECT_EQ(targetExhausted, r16.result);
    EXPECT_EQ(1u, r16.consumed);
    EXPECT_EQ(U16{0x41}, r16.written);

    r16 = Convert<UTF8, UTF16>(ConvertUTF8toUTF16, U8{0x41, 0xF0, 0x9F, 0x98, 0x80},
                               strictConversion, 2);
    EXPECT_EQ(targetExhausted, r16.result);
    EXPECT_EQ(1u, r16.consumed);

    auto r32 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, U8{0x41, 0xC3, 0xA9}, strictConversion, 1);
    EXPECT_EQ(targetExhausted, r32.result);
    EXPECT_EQ(1u, r32.consumed);

    // With no room at all, both units of the pair are given back: consumed is 0, not 1.
    r32 = Convert<UTF16, UTF32>(ConvertUTF16toUTF32, U16{0xD83D, 0xDE00}, strictConversion, 0);
    EXPECT_EQ(targetExhausted, r32.result);
    EXPECT_EQ(0u, r32.consumed);
}

// A value above U+10FFFF becomes U+FFFD (EF BF BD) and the conversion carries on to the 'A'. The
// result is still sourceIllegal, even in lenient mode, so that code alone does not mean an early
// stop.
TEST(ConvertUTFTest, Utf32OutOfRangeToUtf8) {
    for (ConversionFlags flags : {strictConversion, lenientConversion}) {
        const auto r = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, U32{0x110000, 0x41}, flags);
        EXPECT_EQ(sourceIllegal, r.result);
        EXPECT_EQ(2u, r.consumed);
        EXPECT_EQ((U8{0xEF, 0xBF, 0xBD, 0x41}), r.written);
    }
}

TEST(ConvertUTFTest, Utf32SurrogateToUtf8) {
    auto r = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, U32{0x41, 0xDFFF}, strictConversion);
    EXPECT_EQ(sourceIllegal, r.result);
    EXPECT_EQ(1u, r.consumed);
    r = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, U32{0x41, 0xDFFF}, lenientConversion);
    EXPECT_EQ(conversionOK, r.result);
    EXPECT_EQ((U8{0x41, 0xED, 0xBF, 0xBF}), r.written);
}

// Towards UTF-16, lenient mode replaces a surrogate by U+FFFD, unlike the conversion to UTF-8,
// which encodes it as three bytes.
TEST(ConvertUTFTest, Utf32ToUtf16InvalidValues) {
    auto r = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, U32{0x41, 0xD800, 0x42}, strictConversion);
    EXPECT_EQ(sourceIllegal, r.result);
    EXPECT_EQ(1u, r.consumed);
    r = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, U32{0x41, 0xD800, 0x42}, lenientConversion);
    EXPECT_EQ(conversionOK, r.result);
    EXPECT_EQ((U16{0x41, 0xFFFD, 0x42}), r.written);

    // Above U+10FFFF: strict drops the value and goes on, lenient replaces it.
    r = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, U32{0x41, 0x110000, 0x42}, strictConversion);
    EXPECT_EQ(sourceIllegal, r.result);
    EXPECT_EQ(3u, r.consumed);
    EXPECT_EQ((U16{0x41, 0x42}), r.written);
    r = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, U32{0x41, 0x110000, 0x42}, lenientConversion);
    EXPECT_EQ(conversionOK, r.result);
    EXPECT_EQ((U16{0x41, 0xFFFD, 0x42}), r.written);
}

TEST(ConvertUTFTest, Utf8DecodingToUtf16AndUtf32) {
    // One sequence of each length from one to four bytes, then U+10FFFF, the highest value: less
    // 0x10000 it is 0xFFFFF, so both surrogates are at their maximum, DBFF DFFF.
    const U8 in = {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF,
                   0xBF};
    auto r16 = Convert<UTF8, UTF16>(ConvertUTF8toUTF16, in, strictConversion);
    EXPECT_EQ(conversionOK, r16.result);
    EXPECT_EQ(in.size(), r16.consumed);
    EXPECT_EQ((U16{0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}), r16.written);

    auto r32 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, in, strictConversion);
    EXPECT_EQ(conversionOK, r32.result);
    EXPECT_EQ((U32{0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF}), r32.written);
}

TEST(ConvertUTFTest, Utf8TruncatedSequenceExhaustsSource) {
    // Each input breaks off before the length its lead byte announces. F8 announces five bytes,
    // which is never legal, yet with two present the answer is sourceExhausted: missing bytes are
    // reported before the form is judged.
    const U8 inputs[] = {U8{0x41, 0xC3}, U8{0x41, 0xE2, 0x82}, U8{0x41, 0xF0, 0x9F, 0x98},
                         U8{0x41, 0xF8, 0x88}};
    for (const U8& in : inputs) {
        for (ConversionFlags flags : {strictConversion, lenientConversion}) {
            auto r16 = Convert<UTF8, UTF16>(ConvertUTF8toUTF16, in, flags);
            EXPECT_EQ(sourceExhausted, r16.result);
            EXPECT_EQ(1u, r16.consumed);
            EXPECT_EQ(U16{0x41}, r16.written);
            auto r32 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, in, flags);
            EXPECT_EQ(sourceExhausted, r32.result);
            EXPECT_EQ(1u, r32.consumed);
        }
    }
}

// These sequences have all the bytes their lead announces, so the verdict is illegal and not
// exhausted. Lenient mode, which lets lone surrogates through from UTF-16, changes nothing here.
TEST(ConvertUTFTest, Utf8IllFormedSequencesAreIllegalInBothModes) {
    const U8 bad[] = {
        U8{0x80},                         // continuation byte as lead
        U8{0xC0, 0x80},                   // overlong
        U8{0xE0, 0x80, 0x80},             // overlong
        U8{0xED, 0xA0, 0x80},             // surrogate
        U8{0xF4, 0x90, 0x80, 0x80},       // above U+10FFFF
        U8{0xF5, 0x80, 0x80, 0x80},       // lead too large
        U8{0xC3, 0x41},                   // missing continuation
        U8{0xF8, 0x88, 0x80, 0x80, 0x80}, // five-byte form
    };
    for (const U8& seq : bad) {
        // The leading 'A' makes the stop visible: consumed must be 1, in front of the bad sequence
        // and not inside it.
        U8 in = {0x41};
        in.insert(in.end(), seq.begin(), seq.end());
        for (ConversionFlags flags : {strictConversion, lenientConversion}) {
            SCOPED_TRACE(static_cast<int>(seq[0]));
            auto r16 = Convert<UTF8, UTF16>(ConvertUTF8toUTF16, in, flags);
            EXPECT_EQ(sourceIllegal, r16.result);
            EXPECT_EQ(1u, r16.consumed);
            EXPECT_EQ(U16{0x41}, r16.written);
            auto r32 = Convert<UTF8, UTF32>(ConvertUTF8toUTF32, in, flags);
            EXPECT_EQ(sourceIllegal, r32.result);
            EXPECT_EQ(1u, r32.consumed);
        }
    }
}

TEST(ConvertUTFTest, IsLegalUtf8Sequence) {
    struct Case {
        U8 bytes;
        bool legal;
    };
    // Several entries are neighbours on either side of a limit: ED 9F BF is U+D7FF, while ED A0 80
    // would be U+D800, the first surrogate. E0 9F BF would decode to U+07FF, which fits in two
    // bytes, so it is overlong.
    const Case cases[] = {
        {{0x41}, true},
        {{0x7F}, true},
        {{0xC2, 0x80}, true},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xED, 0x9F, 0xBF}, true},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0x80}, false},
        {{0xC0, 0x80}, false},
        {{0xC1, 0xBF}, false},
        {{0xE0, 0x9F, 0xBF}, false},
        {{0xED, 0xA0, 0x80}, false},
        {{0xF0, 0x8F, 0xBF, 0xBF}, false},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xE2, 0x82, 0x41}, false},
        {{0xE2, 0x82}, false}, // runs past the end
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bytes[0]));
        EXPECT_EQ(c.legal, isLegalUTF8Sequence(c.bytes.data(), c.bytes.data() + c.bytes.size()));
    }
    // An empty range is not a legal sequence, although the byte at its start would be.
    const UTF8 one = 0x41;
    EXPECT_FALSE(isLegalUTF8Sequence(&one, &one));
}

TEST(ConvertUTFTest, EveryScalarValueRoundTrips) {
    U32 all;
    for (UTF32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are left out because they are not scalar values and would stop the strict
        // converters.
        if (c < 0xD800 || c > 0xDFFF) {
            all.push_back(c);
        }
    }
    // Four units per value is the most UTF-8 needs, so it is enough for the other two encodings as
    // well.
    const std::size_t room = all.size() * 4;

    const auto to8 = Convert<UTF32, UTF8>(ConvertUTF32toUTF8, all, strictConversion, room);
    ASSERT_EQ(conversionOK, to8.result);
    const auto to16 = Convert<UTF32, UTF16>(ConvertUTF32toUTF16, all, strictConversion, room);
    ASSERT_EQ(conversionOK, to16.result);

    const auto back8 =
        Convert<UTF8, UTF32>(ConvertUTF8toUTF32, to8.written, strictConversion, room);
    ASSERT_EQ(conversionOK, back8.result);
    EXPECT_TRUE(back8.written == all);

    const auto back16 =
        Convert<UTF16, UTF32>(ConvertUTF16toUTF32, to16.written, strictConversion, room);
    ASSERT_EQ(conversionOK, back16.result);
    EXPECT_TRUE(back16.written == all);

    // The direct routes between UTF-8 and UTF-16 must give the same units as the routes from
    // UTF-32.
    const auto cross16 =
        Convert<UTF8, UTF16>(ConvertUTF8toUTF16, to8.written, strictConversion, room);
    ASSERT_EQ(conversionOK, cross16.result);
    EXPECT_TRUE(cross16.written == to16.written);

    const auto cross8 =
        Convert<UTF16, UTF8>(ConvertUTF16toUTF8, to16.written, strictConversion, room);
    ASSERT_EQ(conversionOK, cross8.result);
    EXPECT_TRUE(cross8.written == to8.written);
}
