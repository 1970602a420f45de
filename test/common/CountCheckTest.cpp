/*
 * Checks that a count of entries of a given size is compared with the bytes left without being
 * fooled by a product that wraps around. A table of cases runs the throwing check and its
 * true/false form side by side. Further tests pin down the error texts and the form that takes
 * position and limit from a stream reader.
 */
#include "common/CountCheck.h"

#include "common/StreamReader.h"
#include "core/MemoryIOSystem.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ErrorOf;

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

} // namespace

TEST(CountCheckTest, FitsWithoutOverflow) {
    // 58 - 10 leaves 48 bytes, just 4 * 12. 2^62 * 4 wraps to 0 and (kMax / 3 + 2) * 3 to 5, so a
    // plain product would seem to fit.
    const struct {
        const char* what;
        uint64_t count, entrySize, offset, end;
        bool fits;
    } cases[] = {
        {"exactly the bytes left", 4, 12, 10, 58, true},
        {"one byte short", 4, 12, 10, 57, false},
        {"no entries at the end", 0, 12, 58, 58, true},
        {"empty entries", kMax, 0, 0, 0, true},
        {"product wraps to 0", uint64_t(1) << 62, 4, 0, 100, false},
        {"product wraps to a small size", (kMax / 3) + 2, 3, 0, 100, false},
        {"largest count of one byte", kMax, 1, 0, kMax, true},
        {"largest count, a byte too many", kMax, 1, 1, kMax, false},
        {"offset behind the end", 0, 4, 101, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ErrorOf([&] { CheckCountFits(c.count, c.entrySize, c.offset, c.end, "R"); });
        EXPECT_EQ(c.fits, error.empty()) << error;
        // With the offset behind the end, end - offset would itself wrap to a huge number.
        if (c.offset <= c.end) {
            EXPECT_EQ(c.fits, CountFits(c.count, c.entrySize, c.end - c.offset));
        }
    }
}

TEST(CountCheckTest, ErrorNamesCountSizeAndOffset) {
    EXPECT_EQ(ErrorOf([] { CheckCountFits(65535, 12, 30, 42); }),
              "End of file or stream limit was reached: 65535 entries of 12 bytes at offset 30 do not fit into the "
              "12 bytes left");
    // An offset behind the end gets its own wording, as there are no bytes left to name.
    EXPECT_EQ(ErrorOf([] { CheckCountFits(2, 4, 500, 400, "Table offset is invalid"); }),
              "Table offset is invalid: 2 entries of 4 bytes at offset 500 start behind the end of the data at 400");
}

TEST(CountCheckTest, StreamReaderFromPositionToReadLimit) {
    const std::vector<uint8_t> bytes(64, 0);
    LittleEndianStreamReader reader(new MemoryIOStream(bytes.data(), bytes.size()));
    reader.IncPtr(8);
    reader.SetReadLimit(32);
    // 32 - 8 leaves 24 bytes: six entries of 4 fit, seven need 28.
    EXPECT_EQ(ErrorOf([&] { CheckCountFits(reader, 6, 4); }), "");
    EXPECT_EQ(ErrorOf([&] { CheckCountFits(reader, 7, 4, kEndOfReadLimitText); }),
              "End of file or read limit was reached: 7 entries of 4 bytes at offset 8 do not fit into the 24 bytes "
              "left");

    // A limit below the position leaves nothing, not a wrapped size.
    reader.SetReadLimit(4);
    EXPECT_EQ(ErrorOf([&] { CheckCountFits(reader, 0, 4); }), "");
    EXPECT_NE(ErrorOf([&] { CheckCountFits(reader, 1, 1); }), "");
}
