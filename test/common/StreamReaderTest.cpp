/*
 * Checks the binary reader that loads a stream into memory at construction and then hands out
 * values, raw copies and moves against a movable read limit. The tests feed it either real memory
 * streams or a fake one whose reported size and position can disagree with its data. Failures are
 * compared by their full text, which carries the offset, the bytes asked for and the bytes left.
 * Most cases then look at the position as well, because a refused access must leave the reader
 * where it stood. The final test covers the byte swapping helpers on their own.
 */
#include "common/StreamReader.h"

#include "core/MemoryIOSystem.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

using VorlixTest::ErrorOf;

// A reader of type R over a copy of the bytes; the reader owns the stream.
template <class R = LittleEndianStreamReader>
std::unique_ptr<R> MakeReader(const std::vector<uint8_t>& bytes, bool littleEndian = false) {
    // The flag matters to AnyEndianStreamReader; the fixed readers keep their own order whatever
    // is passed. Many callers hand in a temporary vector that is gone once the call's statement
    // ends, so the reader must not go on pointing into it.
    return std::unique_ptr<R>(new R(new MemoryIOStream(bytes.data(), bytes.size()), littleEndian));
}

// The texts of a read and of a move that go past the read limit: where the reader stood, how
// many bytes were asked for and how many were left.
std::string ValueError(size_t at, size_t asked, size_t left) {
    return "End of file or stream limit was reached at offset " + std::to_string(at) + ": " + std::to_string(asked) +
           (asked == 1 ? " byte" : " bytes") + " asked, " + std::to_string(left) + " left";
}
// Differs from ValueError in saying "read limit" where that says "stream limit". A test that picks
// the wrong helper fails on the wording alone.
std::string MoveError(size_t at, size_t asked, size_t left) {
    return "End of file or read limit was reached at offset " + std::to_string(at) + ": " + std::to_string(asked) +
           (asked == 1 ? " byte" : " bytes") + " asked, " + std::to_string(left) + " left";
}
// A move to a position outside the buffer start and the read limit.
std::string PositionError(size_t at, long long position, size_t limit) {
    return "End of file or read limit was reached at offset " + std::to_string(at) + ": position " +
           std::to_string(position) + " asked, limit " + std::to_string(limit);
}

// A stream with a given content, reported size and position; flags its deletion.
class FakeStream : public IOStream {
public:
    // Size and position are free of the data's real length, which allows streams that promise too
    // much or stand past their end. The flag must outlive the stream, since the destructor writes
    // to it.
    FakeStream(std::string data, size_t size, size_t tell, bool* deleted = nullptr)
        : data(std::move(data)), size(size), tell(tell), deleted(deleted) {}
    ~FakeStream() override {
        if (deleted) *deleted = true;
    }
    // Each call delivers from the start of the data, whatever Tell reports, and gives fewer bytes
    // when more are asked for. Element sizes other than 1 are refused, so the result is a byte
    // count.
    size_t Read(void* out, size_t elemSize, size_t count) override {
        if (elemSize != 1) return 0;
        const size_t n = std::min(count, data.size());
        std::memcpy(out, data.data(), n);
        return n;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    // Seeking fails on purpose: the reader has to work out its size from FileSize and Tell.
    vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
    size_t Tell() const override { return tell; }
    size_t FileSize() const override { return size; }
    void Flush() override {}

private:
    std::string data;
    size_t size, tell;
    bool* deleted;
};

} // namespace

TEST(StreamReaderTest, ConstructionErrors) {
    // The cast picks the raw pointer constructor, as a bare nullptr would fit the shared_ptr one
    // equally well.
    EXPECT_EQ(ErrorOf([] { LittleEndianStreamReader r(static_cast<IOStream*>(nullptr)); }),
              "StreamReader: Unable to open file");
    // Braces are needed here. With parentheses the line would declare a function instead of
    // building a reader.
    EXPECT_EQ(ErrorOf([] { BigEndianStreamReader r{std::shared_ptr<IOStream>()}; }),
              "StreamReader: Unable to open file");

    EXPECT_EQ(ErrorOf([] { MakeReader({}); }), "StreamReader: File is empty or EOF is already reached");

    // A stream already read to its end.
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(ErrorOf([&] {
                  auto* s = new MemoryIOStream(bytes, sizeof(bytes));
                  uint8_t sink[3];
                  // Moves the stream to 3 of 3, so it has a size but nothing left to read.
                  s->Read(sink, 1, 3);
                  LittleEndianStreamReader r(s);
              }),
              "StreamReader: File is empty or EOF is already reached");

    // A position reported beyond the size must not turn into a huge read.
    bool deleted = false;
    // Position 10 in a stream of size 3: an unsigned 3 - 10 would wrap to an enormous count, so
    // the two must be compared before subtracting.
    EXPECT_EQ(ErrorOf([&] { LittleEndianStreamReader r(new FakeStream("abc", 3, 10, &deleted)); }),
              "StreamReader: File is empty or EOF is already reached");
    EXPECT_TRUE(deleted) << "a reader that fails to construct still releases its stream";

    // More than 32-bit offsets can address is refused before anything is read.
    EXPECT_EQ(ErrorOf([] { LittleEndianStreamReader r(new FakeStream("abc", 0x100000005ull, 1)); }),
              "StreamReader: File is too large: 4294967300 bytes from offset 1, at most 4294967295 can be read");
}

TEST(StreamReaderTest, StartsAtStreamPositionAndKeepsShortReads) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    auto* s = new MemoryIOStream(bytes, sizeof(bytes));
    ASSERT_EQ(s->Seek(2, vxOrigin_SET), vxReturn_SUCCESS);
    LittleEndianStreamReader r(s);
    // Offsets and sizes count from where the stream stood, so the two skipped bytes cannot be
    // reached through the reader.
    EXPECT_EQ(r.GetRemainingSize(), 4u);
    EXPECT_EQ(r.GetU1(), 3u);

    // The stream promises 8 bytes but delivers 3: the data is 3 bytes long.
    LittleEndianStreamReader shortRead(new FakeStream("xyz", 8, 0));
    EXPECT_EQ(shortRead.GetRemainingSize(), 3u);
    EXPECT_EQ(shortRead.GetReadLimit(), 3u);
    EXPECT_EQ(shortRead.GetI2(), 'x' | ('y' << 8));
    // One byte is left for a two-byte read. The failure consumes nothing, which is why 'z' can
    // still be read next.
    EXPECT_EQ(ErrorOf([&] { shortRead.GetI2(); }),
              "End of file or stream limit was reached at offset 2: 2 bytes asked, 1 left");
    EXPECT_EQ(shortRead.GetI1(), 'z');
}

TEST(StreamReaderTest, StreamOwnership) {
    bool deleted = false;
    {
        // A reader built from a raw pointer owns the stream and deletes it when the scope ends.
        LittleEndianStreamReader r(new FakeStream("a", 1, 0, &deleted));
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);

    deleted = false;
    std::shared_ptr<IOStream> shared(new FakeStream("a", 1, 0, &deleted));
    {
        LittleEndianStreamReader r(shared);
    }
    // A reader built from a shared_ptr gives up just its own reference, so the stream lives until
    // the last holder lets go.
    EXPECT_FALSE(deleted) << "the caller still holds the stream";
    shared.reset();
    EXPECT_TRUE(deleted);
}

TEST(StreamReaderTest, ByteOrders) {
    const std::vector<uint8_t> answer = {0x00, 0x00, 0x00, 0x2A};
    EXPECT_EQ(MakeReader<BigEndianStreamReader>(answer)->GetU4(), 42u);
    // Read as little-endian, the final 0x2A becomes the top byte, hence 42 << 24. For the
    // switchable reader, true selects this order.
    EXPECT_EQ(MakeReader<LittleEndianStreamReader>(answer)->GetU4(), 42u << 24);
    EXPECT_EQ(MakeReader<AnyEndianStreamReader>(answer, true)->GetU4(), 42u << 24);
    EXPECT_EQ(MakeReader<AnyEndianStreamReader>(answer, false)->GetU4(), 42u);

    // The first and last bytes have their top bit set, so signed reads show whether the sign is
    // taken from the right end. 0x8102 is negative as big-endian, while 0x0281 is positive as
    // little-endian.
    const std::vector<uint8_t> bytes = {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    struct Case {
        bool big;
        int8_t i1;
        uint8_t u1;
        int16_t i2;
        uint16_t u2;
        int32_t i4;
        uint32_t u4;
        uint64_t u8;
        int64_t i8;
    };
    const Case cases[] = {
        {false, -127, 0x81, 0x0281, 0x0281, 0x04030281, 0x04030281, 0x8807060504030281ull,
         static_cast<int64_t>(0x8807060504030281ull)},
        {true, -127, 0x81, static_cast<int16_t>(0x8102), 0x8102, static_cast<int32_t>(0x81020304u), 0x81020304u,
         0x8102030405060788ull, static_cast<int64_t>(0x8102030405060788ull)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.big ? "big-endian" : "little-endian");
        // The switchable reader must agree with the fixed one of the same order.
        auto check = [&](auto& r) {
            EXPECT_EQ(r.GetI1(), c.i1);
            // Goes back to the start so that each width is read from the same first byte.
            r.SetCurrentPos(0);
            EXPECT_EQ(r.GetU1(), c.u1);
            r.SetCurrentPos(0);
            EXPECT_EQ(r.GetI2(), c.i2);
            r.SetCurrentPos(0);
            EXPECT_EQ(r.GetU2(), c.u2);
            r.SetCurrentPos(0);
            EXPECT_EQ(r.GetI4(), c.i4);
            r.SetCurrentPos(0);
            EXPECT_EQ(r.GetU4(), c.u4);
            r.SetCurrentPos(0);
            // The template keyword is required because the type of r depends on the lambda's
            // parameter.
            EXPECT_EQ(r.template Get<uint64_t>(), c.u8);
            r.SetCurrentPos(0);
            EXPECT_EQ(r.template Get<int64_t>(), c.i8);
            EXPECT_EQ(r.GetCurrentPos(), 8u);
        };
        if (c.big) {
            check(*MakeReader<BigEndianStreamReader>(bytes));
        } else {
            check(*MakeReader<LittleEndianStreamReader>(bytes));
        }
        // The switch is named for little-endian, so the case's flag has to be inverted.
        check(*MakeReader<AnyEndianStreamReader>(bytes, !c.big));
    }
}

TEST(StreamReaderTest, FloatsAreSwappedAsRawBytes) {
    // 3F 80 00 00 is 1.0f and C0 followed by seven zero bytes is -2.0. The double begins at offset
    // 4, so the read cannot count on 8-byte alignment.
    const std::vector<uint8_t> big = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto b = MakeReader<BigEndianStreamReader>(big);
    EXPECT_EQ(b->GetF4(), 1.0f);
    EXPECT_EQ(b->GetF8(), -2.0);

    const std::vector<uint8_t> little = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0};
    auto l = MakeReader<AnyEndianStreamReader>(little, true);
    EXPECT_EQ(l->GetF4(), 1.0f);
    EXPECT_EQ(l->GetF8(), -2.0);
}

TEST(StreamReaderTest, ChainedExtraction) {
    auto r = MakeReader<BigEndianStreamReader>({0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03});
    // The variable's type decides how many bytes are taken: 1 + 2 + 4 use up the seven bytes.
    uint8_t a = 0;
    uint16_t b = 0;
    int32_t c = 0;
    *r >> a >> b >> c;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(ErrorOf([&] { *r >> a; }), "End of file or stream limit was reached at offset 7: 1 byte asked, 0 left");
}

TEST(StreamReaderTest, SixBytes) {
    auto r = MakeReader({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r->GetU4(), 0x04030201u);
    EXPECT_EQ(r->GetU2(), 0x0605u);
    // Standing exactly at the end is a valid position; it is the next read that fails, with 0
    // bytes left.
    EXPECT_EQ(ErrorOf([&] { r->GetU1(); }), ValueError(6, 1, 0));
    EXPECT_EQ(r->GetRemainingSize(), 0u);
}

// Every buffer length from 0 up to a full record, once as truncated data and once
// as full data behind a read limit: every access that fits succeeds with the right
// value; the first that does not throws its text and leaves the position alone.
TEST(StreamReaderTest, TruncatedRecords) {
    enum Op { U1, I2, U4, F4, F8, I1, U2, I4, U8, Copy3, Skip2, Copy0, Skip0 };
    struct Step {
        Op op;
        size_t size;
    };
    // The sizes add up to 39. Starting with one byte puts I2 at offset 1, U4 at 3 and F8 at 13, so
    // wide reads happen at odd offsets. The zero-sized steps sit before F4 and at the very end,
    // where nothing is left.
    const Step steps[] = {{U1, 1}, {I2, 2},    {U4, 4},    {Copy0, 0}, {F4, 4}, {Skip2, 2}, {F8, 8},
                          {I1, 1}, {Copy3, 3}, {U2, 2},    {I4, 4},    {U8, 8}, {Skip0, 0}};
    size_t total = 0;
    for (const Step& s : steps) total += s.size;

    std::vector<uint8_t> full(total);
    // 37 is odd, so the values do not repeat within 256 bytes. A read from the wrong offset or in
    // the wrong order therefore gives a different result.
    for (size_t i = 0; i < total; ++i) full[i] = static_cast<uint8_t>(i * 37 + 11);
    // The argument is a dummy whose type sets the width. The bytes are copied in host order, so
    // the result matches a LittleEndianStreamReader on a little-endian host.
    auto expected = [&](size_t at, auto value) {
        std::memcpy(&value, full.data() + at, sizeof(value));
        return value;
    };

    for (size_t n = 0; n <= total; ++n) {
        for (const bool viaLimit : {false, true}) {
            SCOPED_TRACE("length " + std::to_string(n) + (viaLimit ? " (read limit)" : " (truncated)"));
            std::unique_ptr<LittleEndianStreamReader> r;
            if (viaLimit) {
                r = MakeReader(full);
                r->SetReadLimit(static_cast<unsigned int>(n));
            } else {
                const std::vector<uint8_t> part(full.begin(), full.begin() + n);
                if (n == 0) {
                    EXPECT_EQ(ErrorOf([&] { MakeReader(part); }),
                              "StreamReader: File is empty or EOF is already reached");
                    // No reader can exist over zero bytes, so the steps are skipped. The same
                    // length as a read limit is legal, and there the first step has to fail.
                    continue;
                }
                r = MakeReader(part);
            }
            ASSERT_EQ(r->GetRemainingSizeToLimit(), n);

            size_t at = 0;
            for (const Step& s : steps) {
                // Ending exactly on the limit still fits. With n = 5, U1 and I2 end at 3, and U4
                // would need 7, so it fails with 4 bytes asked and 2 left.
                const bool fits = at + s.size <= n;
                // Copies and skips report with the other text, see MoveError.
                const bool isValue = s.op != Copy3 && s.op != Skip2 && s.op != Copy0 && s.op != Skip0;
                uint8_t copied[3] = {0, 0, 0};
                const std::string err = ErrorOf([&] {
                    switch (s.op) {
                    case U1: EXPECT_EQ(r->GetU1(), expected(at, uint8_t())); break;
                    case I1: EXPECT_EQ(r->GetI1(), expected(at, int8_t())); break;
                    case I2: EXPECT_EQ(r->GetI2(), expected(at, int16_t())); break;
                    case U2: EXPECT_EQ(r->GetU2(), expected(at, uint16_t())); break;
                    case U4: EXPECT_EQ(r->GetU4(), expected(at, uint32_t())); break;
                    case I4: EXPECT_EQ(r->GetI4(), expected(at, int32_t())); break;
                    case U8: EXPECT_EQ(r->Get<uint64_t>(), expected(at, uint64_t())); break;
                    case F4: {
                        // The bytes are arbitrary, so the bit patterns are compared; a NaN would
                        // not even equal itself.
                        const float v = r->GetF4();
                        EXPECT_EQ(std::memcmp(&v, full.data() + at, 4), 0);
                        break;
                    }
                    case F8: {
                        const double v = r->GetF8();
                        EXPECT_EQ(std::memcmp(&v, full.data() + at, 8), 0);
                        break;
                    }
                    case Copy3:
                        r->CopyAndAdvance(copied, 3);
                        EXPECT_EQ(std::memcmp(copied, full.data() + at, 3), 0);
                        break;
                    // With nothing to copy, a null destination is accepted.
                    case Copy0: r->CopyAndAdvance(nullptr, 0); break;
                    case Skip2: r->IncPtr(2); break;
                    case Skip0: r->IncPtr(0); break;
                    }
                });
                if (fits) {
                    // Stops the test, as the offsets of the later steps depend on this one having
                    // moved.
                    ASSERT_EQ(err, "") << "step " << s.op << " at " << at;
                    at += s.size;
                    ASSERT_EQ(r->GetCurrentPos(), at);
                } else {
                    EXPECT_EQ(err, isValue ? ValueError(at, s.size, n - at) : MoveError(at, s.size, n - at))
                        << "step " << s.op << " at " << at;
                    EXPECT_EQ(r->GetCurrentPos(), at);
                    // Ends this length at the first refusal. A later, smaller step might still
                    // fit, but its expected offset would no longer hold.
                    break;
                }
            }
        }
    }
}

// Each width read at every start position of small buffers.
TEST(StreamReaderTest, EveryWidthAtEveryPosition) {
    for (size_t n = 1; n <= 9; ++n) {
        // Equal bytes will do, because this test looks at positions and errors and not at values.
        std::vector<uint8_t> bytes(n, 0xAB);
        auto r = MakeReader<BigEndianStreamReader>(bytes);
        for (size_t p = 0; p <= n; ++p) {
            for (const size_t w : {1, 2, 4, 8}) {
                SCOPED_TRACE("size " + std::to_string(n) + " pos " + std::to_string(p) + " width " +
                             std::to_string(w));
                // p = n is included: the end itself can be reached, though no width can be read
                // from it.
                r->SetCurrentPos(static_cast<unsigned int>(p));
                const std::string err = ErrorOf([&] {
                    switch (w) {
                    case 1: r->GetU1(); break;
                    case 2: r->GetU2(); break;
                    case 4: r->GetU4(); break;
                    default: r->GetF8(); break;
                    }
                });
                // With size 5, position 3 and width 4 the read would end at 7, so it reports 4
                // bytes asked and 2 left, and the position stays at 3.
                EXPECT_EQ(err, p + w <= n ? "" : ValueError(p, w, n - p));
                EXPECT_EQ(r->GetCurrentPos(), p + w <= n ? p + w : p);
            }
        }
    }
}

TEST(StreamReaderTest, ReadLimit) {
    auto r = MakeReader(std::vector<uint8_t>(16, 1));
    EXPECT_EQ(r->GetReadLimit(), 16u);
    r->SetReadLimit(4);
    EXPECT_EQ(r->GetReadLimit(), 4u);
    EXPECT_EQ(r->GetU4(), 0x01010101u);
    EXPECT_EQ(ErrorOf([&] { r->GetU4(); }), ValueError(4, 4, 0));
    EXPECT_EQ(r->GetRemainingSizeToLimit(), 0u);
    // The remaining size ignores the limit: 16 - 4 = 12 bytes, while 0 are left up to the limit.
    EXPECT_EQ(r->GetRemainingSize(), 12u);

    // 0xffffffff stands for no limit and puts it back at the end of the data. One less, tried
    // further down, is an ordinary offset and is refused.
    r->SetReadLimit(0xffffffffu);
    EXPECT_EQ(r->GetReadLimit(), 16u);
    EXPECT_EQ(r->GetRemainingSizeToLimit(), 12u);
    for (int i = 0; i < 3; ++i) r->GetU4();
    EXPECT_EQ(ErrorOf([&] { r->GetU1(); }), ValueError(16, 1, 0));

    // An offset equal to the size is valid; one beyond it is refused and the
    // old limit stays in force.
    r->SetReadLimit(16);
    r->SetCurrentPos(2);
    r->SetReadLimit(6);
    EXPECT_EQ(ErrorOf([&] { r->SetReadLimit(17); }), "StreamReader: Invalid read limit 17: the data holds 16 bytes");
    EXPECT_EQ(ErrorOf([&] { r->SetReadLimit(0xfffffffeu); }),
              "StreamReader: Invalid read limit 4294967294: the data holds 16 bytes");
    EXPECT_EQ(r->GetReadLimit(), 6u);
    // Reads from 2 to 6, right up to the old limit. The next byte fails, which shows that the
    // refused calls left the limit in force and not merely reported.
    r->GetU4();
    EXPECT_EQ(ErrorOf([&] { r->GetU1(); }), ValueError(6, 1, 0));
}

TEST(StreamReaderTest, NestedLimits) {
    // An outer chunk of 8 bytes holding an inner one of 3, then 4 bytes after both.
    auto r = MakeReader({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Limits are absolute offsets from the start of the data, so a chunk's end is the current
    // position plus its size. The old limit must be saved first and put back once the chunk is
    // done.
    const unsigned int outerSaved = r->GetReadLimit();
    r->SetReadLimit(r->GetCurrentPos() + 8);
    r->GetU1();
    const unsigned int innerSaved = r->GetReadLimit();
    // The position is 1 here, so the inner limit becomes 4, inside the outer one at 8.
    r->SetReadLimit(r->GetCurrentPos() + 3);
    EXPECT_EQ(r->GetU2(), 0x0302u);
    EXPECT_EQ(ErrorOf([&] { r->GetU2(); }), ValueError(3, 2, 1));
    EXPECT_EQ(r->GetU1(), 4u);
    // Restoring the limit does not move the reader, so the outer chunk goes on at offset 4.
    r->SetReadLimit(innerSaved);
    EXPECT_EQ(r->GetU4(), 0x08070605u);
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(1); }), MoveError(8, 1, 0));
    r->SetReadLimit(outerSaved);
    EXPECT_EQ(r->GetU4(), 0x0C0B0A09u);
}

TEST(StreamReaderTest, LimitBelowPosition) {
    auto r = MakeReader({1, 2, 3, 4, 5, 6, 7, 8});
    r->SetCurrentPos(6);
    // Setting a limit behind the position is allowed. The bytes left up to it are then reported as
    // 0, not as 2 - 6 wrapped around.
    r->SetReadLimit(2);
    EXPECT_EQ(r->GetRemainingSizeToLimit(), 0u);
    EXPECT_EQ(r->GetRemainingSize(), 2u);
    EXPECT_EQ(ErrorOf([&] { r->GetU1(); }), ValueError(6, 1, 0));
    uint8_t out = 0;
    EXPECT_EQ(ErrorOf([&] { r->CopyAndAdvance(&out, 1); }), MoveError(6, 1, 0));
    // Even a step of 0 is refused beyond the limit, though it is fine exactly on it, as the last
    // step of the truncated record shows.
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(0); }), MoveError(6, 0, 0));
    // A step back is judged by where it lands: 6 - 1 = 5 is still past the limit of 2, so the text
    // names the position instead of the bytes left.
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(static_cast<size_t>(-1)); }), PositionError(6, 5, 2));
    EXPECT_EQ(r->GetCurrentPos(), 6u);
    // Moving back inside the limit makes the data readable again.
    r->IncPtr(static_cast<size_t>(-5));
    EXPECT_EQ(r->GetU1(), 2u);
}

TEST(StreamReaderTest, Positioning) {
    auto r = MakeReader({10, 11, 12, 13, 14, 15});
    r->IncPtr(3);
    // IncPtr takes a size_t, so a step back is passed as a negative number cast to it.
    r->IncPtr(static_cast<size_t>(-1));
    EXPECT_EQ(r->GetCurrentPos(), 2u);
    EXPECT_EQ(r->GetU1(), 12u);

    // Steps before the start and beyond the limit are refused without moving,
    // also when the sum would wrap.
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(static_cast<size_t>(-4)); }), PositionError(3, -1, 6));
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(4); }), MoveError(3, 4, 3));
    // The largest value that still reads as positive once taken as signed, so it must be reported
    // as a forward move of that size.
    EXPECT_EQ(ErrorOf([&] { r->IncPtr(std::numeric_limits<size_t>::max() / 2); }),
              MoveError(3, std::numeric_limits<size_t>::max() / 2, 3));
    EXPECT_EQ(r->GetCurrentPos(), 3u);
    r->IncPtr(3);
    EXPECT_EQ(r->GetRemainingSize(), 0u);
    r->IncPtr(static_cast<size_t>(-6));
    EXPECT_EQ(r->GetCurrentPos(), 0u);

    // Taken at position 0, so it marks the start of the data for the pointer tests below.
    int8_t* const start = r->GetPtr();
    r->SetPtr(start + 5);
    EXPECT_EQ(r->GetU1(), 15u);
    // The pointer just past the data is valid, like position 6.
    r->SetPtr(start + 6);
    EXPECT_EQ(ErrorOf([&] { r->SetPtr(start - 1); }), PositionError(6, -1, 6));
    EXPECT_EQ(ErrorOf([&] { r->SetPtr(start + 7); }), PositionError(6, 7, 6));
    EXPECT_EQ(r->GetPtr(), start + 6);

    // The limit now lies behind the position of 6. SetPtr and SetCurrentPos follow the same rule:
    // a target of 5 is refused, while 4, the limit itself, is accepted.
    r->SetReadLimit(4);
    EXPECT_EQ(ErrorOf([&] { r->SetPtr(start + 5); }), PositionError(6, 5, 4));
    EXPECT_EQ(ErrorOf([&] { r->SetCurrentPos(5); }), PositionError(6, 5, 4));
    // Here 0xffffffff has no special meaning, unlike in SetReadLimit, and is printed as a plain
    // position.
    EXPECT_EQ(ErrorOf([&] { r->SetCurrentPos(0xffffffffu); }), PositionError(6, 0xffffffffll, 4));
    r->SetCurrentPos(4);
    EXPECT_EQ(r->GetCurrentPos(), 4u);
}

TEST(StreamReaderTest, CopyAndAdvance) {
    auto r = MakeReader({'a', 'b', 'c', 'd', 'e'});
    // One zeroed byte more than the data, so the text is terminated after each copy.
    char out[6] = {};
    r->CopyAndAdvance(out, 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(ErrorOf([&] { r->CopyAndAdvance(out, 3); }),
              "End of file or read limit was reached at offset 3: 3 bytes asked, 2 left");
    // 3 plus the largest size_t wraps to 2, which lies below the end. The request therefore has to
    // be compared with the bytes left and not added to the position.
    EXPECT_EQ(ErrorOf([&] { r->CopyAndAdvance(out, std::numeric_limits<size_t>::max()); }),
              MoveError(3, std::numeric_limits<size_t>::max(), 2));
    EXPECT_EQ(r->GetCurrentPos(), 3u);
    r->CopyAndAdvance(out + 3, 2);
    EXPECT_STREQ(out, "abcde");
}

TEST(ByteSwapTest, ValuesAndRanges) {
    EXPECT_EQ(ByteSwap::Swapped<uint16_t>(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap::Swapped<uint32_t>(0x12345678u), 0x78563412u);
    EXPECT_EQ(ByteSwap::Swapped<uint64_t>(0x0102030405060708ull), 0x0807060504030201ull);
    // A single byte has no order to change, so the value comes back as it was.
    EXPECT_EQ(ByteSwap::Swapped<int8_t>(-3), -3);
    // Compared after two swaps, since the swapped pattern in between need not be a meaningful
    // float.
    EXPECT_EQ(ByteSwap::Swapped(ByteSwap::Swapped(1.5f)), 1.5f);

    // Whole words only: the odd trailing byte stays.
    uint8_t words[7] = {1, 2, 3, 4, 5, 6, 7};
    ByteSwap::SwapRange(words, sizeof(words), 2);
    const uint8_t swapped2[7] = {2, 1, 4, 3, 6, 5, 7};
    EXPECT_EQ(std::memcmp(words, swapped2, 7), 0);
    // Runs on the result of the first swap: 2, 1, 4, 3 turns into 3, 4, 1, 2. The last three bytes
    // do not fill a word of four and stay as they are.
    ByteSwap::SwapRange(words, sizeof(words), 4);
    const uint8_t swapped4[7] = {3, 4, 1, 2, 6, 5, 7};
    EXPECT_EQ(std::memcmp(words, swapped4, 7), 0);
}
