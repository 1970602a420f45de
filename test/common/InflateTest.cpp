#include "common/Inflate.h"

#include "support/FailAllocation.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// Deflates `data` (windowBits as for deflateInit2), with an optional preset
// dictionary for a raw stream.
std::vector<uint8_t> Deflate(const std::string& data, int windowBits, const std::string& dictionary = "") {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) {
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    }
    std::vector<uint8_t> out(deflateBound(&s, data.size()) + 16);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string Text(size_t n, unsigned seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + seed * 13 + i / 5) % 26);
    return s;
}

// Reads a whole stream through `inflater` in pieces of `piece` bytes.
InflateStep ReadAll(Inflater& inflater, const std::vector<uint8_t>& packed, size_t piece, std::string& out) {
    out.clear();
    EXPECT_TRUE(inflater.Start(packed.data(), packed.size()));
    std::vector<uint8_t> room(piece);
    for (;;) {
        size_t produced = 0;
        const InflateStep step = inflater.Inflate(room.data(), room.size(), produced);
        out.append(reinterpret_cast<const char*>(room.data()), produced);
        if (step != InflateStep::Progress) return step;
    }
}

// One state reads stream after stream, each in small pieces of the caller's memory.
TEST(Inflater, OneStateForManyStreams) {
    Inflater inflater(15);
    for (unsigned k = 0; k < 5; ++k) {
        const std::string data = Text(1000 + 517 * k, k);
        std::string out;
        EXPECT_EQ(ReadAll(inflater, Deflate(data, 15), 7 + k, out), InflateStep::Ended) << k;
        EXPECT_EQ(out, data) << k;
    }
    // A gzip state refuses a zlib stream.
    Inflater gzip(31);
    std::string out;
    EXPECT_EQ(ReadAll(gzip, Deflate(Text(100, 1), 15), 64, out), InflateStep::Broken);
    EXPECT_EQ(ReadAll(gzip, Deflate(Text(100, 1), 31), 64, out), InflateStep::Ended);
    EXPECT_EQ(out, Text(100, 1));
}

TEST(Inflater, BrokenAndShortStreams) {
    const std::string data = Text(4000, 3);
    const std::vector<uint8_t> packed = Deflate(data, 15);
    Inflater inflater(15);
    std::string out;

    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 10);
    EXPECT_EQ(ReadAll(inflater, truncated, 256, out), InflateStep::Stalled);

    std::vector<uint8_t> checksum = packed;
    checksum.back() ^= 0x40; // the stream's Adler-32
    EXPECT_EQ(ReadAll(inflater, checksum, 256, out), InflateStep::Broken);
    EXPECT_EQ(out, data); // everything came out before the check failed

    // After a broken stream the state reads the next one.
    EXPECT_EQ(ReadAll(inflater, packed, 256, out), InflateStep::Ended);
    EXPECT_EQ(out, data);

    // Bytes after the stream's end are not read.
    std::vector<uint8_t> trailing = packed;
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(ReadAll(inflater, trailing, 256, out), InflateStep::Ended);
    EXPECT_EQ(inflater.InputLeft(), 3u);
}

// The output exactly fills the room: the stream still ends, with room 0 if it must.
TEST(Inflater, StreamEndsWhenItsOutputFillsTheRoom) {
    const std::string data = Text(3000, 5);
    const std::vector<uint8_t> packed = Deflate(data, 15);
    Inflater inflater(15);
    ASSERT_TRUE(inflater.Start(packed.data(), packed.size()));
    std::vector<uint8_t> room(data.size());
    size_t produced = 0;
    InflateStep step = inflater.Inflate(room.data(), room.size(), produced);
    EXPECT_EQ(produced, data.size());
    if (step == InflateStep::Progress) {
        step = inflater.Inflate(nullptr, 0, produced);
        EXPECT_EQ(produced, 0u);
    }
    EXPECT_EQ(step, InflateStep::Ended);
    EXPECT_EQ(std::string(room.begin(), room.end()), data);

    // One byte too few: the stream cannot end, and with no room nothing moves.
    ASSERT_TRUE(inflater.Start(packed.data(), packed.size()));
    step = inflater.Inflate(room.data(), room.size() - 1, produced);
    EXPECT_EQ(step, InflateStep::Progress);
    step = inflater.Inflate(nullptr, 0, produced);
    if (step == InflateStep::Progress) step = inflater.Inflate(nullptr, 0, produced);
    EXPECT_EQ(step, InflateStep::Stalled);
}

// Blocks of raw deflate whose back references reach into the output of the
// block before, as compressed containers write them.
TEST(Inflater, RawBlocksWithTheWindowOfTheBlockBefore) {
    const std::string first = Text(2000, 7);
    const std::string second = first.substr(100, 900) + Text(300, 8);
    const std::vector<uint8_t> packedFirst = Deflate(first, -15);
    const std::vector<uint8_t> packedSecond = Deflate(second, -15, first);

    Inflater inflater(-15);
    std::string out;
    EXPECT_EQ(ReadAll(inflater, packedFirst, 4096, out), InflateStep::Ended);
    EXPECT_EQ(out, first);

    ASSERT_TRUE(inflater.Start(packedSecond.data(), packedSecond.size()));
    ASSERT_TRUE(inflater.SetDictionary(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    std::vector<uint8_t> room(4096);
    size_t produced = 0;
    EXPECT_EQ(inflater.Inflate(room.data(), room.size(), produced), InflateStep::Ended);
    EXPECT_EQ(std::string(room.begin(), room.begin() + static_cast<ptrdiff_t>(produced)), second);

    // Without the window the references point nowhere.
    EXPECT_EQ(ReadAll(inflater, packedSecond, 4096, out), InflateStep::Broken);
}

// What zlib itself makes of a whole zlib stream: its output, and whether it ended.
bool ZlibInflate(const std::vector<uint8_t>& packed, size_t room, std::string& out) {
    z_stream s{};
    inflateInit2(&s, 15);
    std::vector<uint8_t> buffer(room + 1);
    s.next_in = const_cast<Bytef*>(packed.data());
    s.avail_in = static_cast<uInt>(packed.size());
    s.next_out = buffer.data();
    s.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&s, Z_FINISH);
    out.assign(reinterpret_cast<const char*>(buffer.data()), s.total_out);
    inflateEnd(&s);
    return ret == Z_STREAM_END;
}

bool OursInflate(Inflater& inflater, const std::vector<uint8_t>& packed, size_t room, std::string& out) {
    std::vector<uint8_t> buffer(room + 1);
    EXPECT_TRUE(inflater.Start(packed.data(), packed.size()));
    size_t total = 0;
    for (;;) {
        size_t produced = 0;
        const InflateStep step = inflater.Inflate(buffer.data() + total, room - total, produced);
        total += produced;
        if (step != InflateStep::Progress) {
            out.assign(reinterpret_cast<const char*>(buffer.data()), total);
            return step == InflateStep::Ended;
        }
    }
}

// zlib streams end, or fail, as zlib's own inflate has them: header checks,
// the check value, a short trailer, damaged data anywhere.
TEST(Inflater, ZlibStreamsEndAsZlibEndsThem) {
    const std::string data = Text(3000, 11);
    const std::vector<uint8_t> packed = Deflate(data, 15);
    std::vector<std::vector<uint8_t>> cases;
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> c = packed;
        c[at] = value;
        cases.push_back(c);
    };
    with(0, 0x88); // window of 64 kB
    with(0, 0x79); // no deflate
    with(1, packed[1] ^ 1); // header check
    with(1, 0xbb); // preset dictionary (0x78bb divides by 31)
    with(packed.size() - 1, packed.back() ^ 1);
    for (size_t cut = 1; cut <= 6; ++cut) cases.emplace_back(packed.begin(), packed.end() - static_cast<ptrdiff_t>(cut));
    cases.emplace_back(packed.begin(), packed.begin() + 1);
    cases.emplace_back();
    // Bytes changed at random: most break the data, some only the output.
    uint32_t seed = 7;
    for (int k = 0; k < 400; ++k) {
        std::vector<uint8_t> c = packed;
        for (int j = 0; j < 1 + k % 3; ++j) {
            seed = seed * 1103515245u + 12345u;
            c[2 + (seed >> 8) % (c.size() - 2)] ^= static_cast<uint8_t>(1u << ((seed >> 4) % 8));
        }
        cases.push_back(c);
    }
    cases.push_back(packed);

    Inflater inflater(15);
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t room : {data.size(), data.size() - 1, data.size() + 100}) {
            std::string theirs, ours;
            const bool zlibEnds = ZlibInflate(cases[i], room, theirs);
            const bool oursEnds = OursInflate(inflater, cases[i], room, ours);
            EXPECT_EQ(oursEnds, zlibEnds) << i << " " << room;
            if (zlibEnds && oursEnds) {
                EXPECT_EQ(ours, theirs) << i;
            }
        }
    }
}

TEST(InflateAll, WholeStreamsWithinTheLimit) {
    const std::string data = Text(50000, 9);
    const std::vector<uint8_t> packed = Deflate(data, 31);
    std::vector<uint8_t> out;
    EXPECT_EQ(InflateAll(packed.data(), packed.size(), 31, data.size(), out), InflateResult::Done);
    EXPECT_EQ(std::string(out.begin(), out.end()), data);
    EXPECT_EQ(InflateAll(packed.data(), packed.size(), 31, data.size() - 1, out), InflateResult::TooLarge);
    EXPECT_EQ(InflateAll(packed.data(), packed.size() - 20, 31, data.size(), out), InflateResult::Broken);
    EXPECT_EQ(InflateAll(packed.data(), packed.size(), 15, data.size(), out), InflateResult::Broken);
}

// Whole streams in one call: the output fills the room or less, more room
// than it needs is fine, less is TooLarge; the wrong format is Broken.
TEST(InflateInto, WholeStreamsOfEveryFormat) {
    const std::string data = Text(20000, 4);
    for (int format : {kRawDeflate, kZlibStream, kGzipStream}) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> packed = Deflate(data, format);
        std::vector<uint8_t> out(data.size() + 10);
        size_t produced = 0;
        EXPECT_EQ(InflateInto(packed.data(), packed.size(), format, out.data(), data.size(), produced),
                  InflateResult::Done);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<ptrdiff_t>(produced)), data);
        EXPECT_EQ(InflateInto(packed.data(), packed.size(), format, out.data(), out.size(), produced),
                  InflateResult::Done);
        EXPECT_EQ(produced, data.size());
        EXPECT_EQ(InflateInto(packed.data(), packed.size(), format, out.data(), data.size() - 1, produced),
                  InflateResult::TooLarge);
        // A cut stream may run on through what its end leaves undefined: never Done.
        EXPECT_NE(InflateInto(packed.data(), packed.size() - 3, format, out.data(), out.size(), produced),
                  InflateResult::Done);
        const int other = format == kZlibStream ? kGzipStream : kZlibStream;
        EXPECT_EQ(InflateInto(packed.data(), packed.size(), other, out.data(), out.size(), produced),
                  InflateResult::Broken);
        packed.insert(packed.end(), {9, 9, 9}); // bytes after the stream are not read
        EXPECT_EQ(InflateInto(packed.data(), packed.size(), format, out.data(), out.size(), produced),
                  InflateResult::Done);
        EXPECT_EQ(produced, data.size());
    }
}

// A stream is counted to its end under any limit it fits, up to the largest
// a size can be, and refused under one it passes.
TEST(InflatedSize, EveryLimitFromTheSizeUpCountsTheWholeStream) {
    const std::string data = Text(200000, 5);
    const size_t kMax = std::numeric_limits<size_t>::max();
    const struct {
        size_t limit;
        InflateResult result;
    } cases[] = {
        {data.size() - 1, InflateResult::TooLarge}, {data.size(), InflateResult::Done},
        {data.size() + 1, InflateResult::Done},     {kMax - 1, InflateResult::Done},
        {kMax, InflateResult::Done},
    };
    for (int format : {kRawDeflate, kZlibStream, kGzipStream}) {
        const std::vector<uint8_t> packed = Deflate(data, format);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "format " << format << ", limit " << c.limit);
            size_t counted = 0;
            EXPECT_EQ(InflatedSize(packed.data(), packed.size(), format, c.limit, counted), c.result);
            if (c.result == InflateResult::Done) {
                EXPECT_EQ(counted, data.size());
            }
        }
    }
}

// What a stream of unknown size inflates to takes memory as it arrives, never
// past the limit; a claim is checked by counting, which keeps nothing.
TEST(InflateAll, MemoryFollowsTheOutput) {
    const size_t kMB = size_t(1) << 20;
    const std::vector<uint8_t> zeros = Deflate(std::string(64 * kMB, '\0'), kRawDeflate);
    std::vector<uint8_t> out;
    {
        VorlixTest::MemoryMeter meter;
        EXPECT_EQ(InflateAll(zeros.data(), zeros.size(), kRawDeflate, 8 * kMB, out), InflateResult::TooLarge);
        EXPECT_LE(meter.Peak(), 9 * kMB);
    }
    EXPECT_EQ(InflateAll(zeros.data(), zeros.size(), kRawDeflate, 64 * kMB, out), InflateResult::Done);
    EXPECT_EQ(out.size(), 64 * kMB);

    VorlixTest::MemoryMeter meter;
    size_t counted = 0;
    EXPECT_EQ(InflatedSize(zeros.data(), zeros.size(), kRawDeflate, 64 * kMB, counted), InflateResult::Done);
    EXPECT_EQ(counted, 64 * kMB);
    EXPECT_EQ(InflatedSize(zeros.data(), zeros.size(), kRawDeflate, 64 * kMB - 1, counted), InflateResult::TooLarge);
    EXPECT_LT(meter.Peak(), kMB);
}

} // namespace
