// The one memory allowance of an import: its size, bookings against it, the
// account an import puts in force, and what a refused booking says.
#include "common/MemoryAccount.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using Vorlix::AccountRef;
using Vorlix::MemoryAccount;
using Vorlix::MemoryLimitError;

// Shifted as a 64-bit value so that products such as INT_MAX megabytes do not overflow.
constexpr uint64_t kMB = uint64_t(1) << 20;
// Expected as the limit both when there is none and when the computed one would exceed 64 bits.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Unset or -1 gives 256 MB plus 64 bytes for each input byte, so 1000 bytes add 64000. A positive
// value is a fixed number of megabytes, whatever the input size. Zero lifts the limit.
TEST(MemoryAccount, AllowanceIsTheDefaultOrWhatTheCallerSets) {
    const struct {
        int property; // -2: not set
        uint64_t input;
        uint64_t limit;
    } cases[] = {
        {-2, 0, 256 * kMB},
        {-2, 1000, 256 * kMB + 64000},
        {-1, 1000, 256 * kMB + 64000},
        {-2, kMax / 2, kMax}, // saturates instead of wrapping
        {1, 1000, kMB},
        {4096, 1000, 4096 * kMB},
        {std::numeric_limits<int>::max(), 0, uint64_t(std::numeric_limits<int>::max()) * kMB},
        {0, 1000, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        Vorlix::Importer importer;
        // Skipped for -2, so that an importer without the property is tested as well as one
        // holding an explicit -1.
        if (c.property != -2) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.property);
        MemoryAccount account(&importer);
        account.AddInput(c.input);
        EXPECT_EQ(c.limit, account.Limit());
        // Only the property value 0 makes an account unlimited; a limit that merely saturates at
        // the maximum does not.
        EXPECT_EQ(c.property == 0, account.Unlimited());
    }
}

TEST(MemoryAccount, EveryFileCountsOnceByName) {
    MemoryAccount account;
    account.AddInputFile("a.obj", 1000);
    account.AddInputFile("a.mtl", 500);
    account.AddInputFile("a.mtl", 500);
    // The second "a.mtl" adds nothing, so the sum is 1000 + 500 and the allowance grows by 64 x
    // 1500 bytes.
    EXPECT_EQ(1500u, account.InputBytes());
    EXPECT_EQ(256 * kMB + 64 * 1500, account.Limit());
}

TEST(MemoryAccount, BooksUpToTheAllowanceAndARefusalBooksNothing) {
    MemoryAccount account;
    const uint64_t limit = account.Limit();
    EXPECT_TRUE(account.TryTake(limit - 10));
    // Ten bytes are left, so 11 are refused whole, with no partial booking. The same ten can still
    // be taken afterwards.
    EXPECT_FALSE(account.TryTake(11));
    EXPECT_FALSE(account.TryTake(kMax)); // no wrap-around in the sum
    EXPECT_EQ(limit - 10, account.Used());
    EXPECT_TRUE(account.TryTake(10));
    EXPECT_EQ(0u, account.Left());
    account.Give(100);
    EXPECT_EQ(100u, account.Left());
    // Giving back more than is booked stops at zero; wrapping around would leave a huge amount in
    // use.
    account.Give(kMax);
    EXPECT_EQ(0u, account.Used());
    account.Settle(7);
    EXPECT_EQ(7u, account.Used());

    Vorlix::Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 0);
    MemoryAccount unlimited(&importer);
    // Two bookings of the maximum exceed 64 bits together, yet an unlimited account must accept
    // both.
    EXPECT_TRUE(unlimited.TryTake(kMax));
    EXPECT_TRUE(unlimited.TryTake(kMax));
}

// A refusal says what would exceed, the allowance and how to raise it.
TEST(MemoryAccount, RefusalNamesWhatTheAllowanceAndTheProperty) {
    // The message explains where the allowance comes from: the default with the input bytes
    // counted, or the property value. The 128000 bytes earned by 2000 bytes of input are less than
    // a megabyte, so the total still reads 256 MB.
    const struct {
        int property;
        const char* allowance;
    } cases[] = {{-2, "of 256 MB (256 MB + 64 x the 2000 bytes it read)"}, {3, "of 3 MB (IMPORT_MEMORY_LIMIT_MB = 3)"}};
    for (const auto& c : cases) {
        Vorlix::Importer importer;
        if (c.property != -2) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.property);
        MemoryAccount account(&importer);
        account.AddInput(2000);
        try {
            // One byte more than the empty account allows, the smallest request that must throw.
            account.Take(account.Limit() + 1, "Generated geometry", "NFF: ");
            FAIL() << "no error past the allowance";
        } catch (const MemoryLimitError& e) {
            const std::string text = e.what();
            // Position 0 means the message begins with the reader's prefix, followed by the name
            // of what was to be booked.
            EXPECT_EQ(0u, text.find("NFF: Generated geometry would take the import past its memory allowance"))
                << text;
            EXPECT_NE(std::string::npos, text.find(c.allowance)) << text;
            EXPECT_NE(std::string::npos, text.find("raise it with the importer property IMPORT_MEMORY_LIMIT_MB"))
                << text;
        }
        // The exception leaves the account as it was, so a caller that catches it finds no bytes
        // booked.
        EXPECT_EQ(0u, account.Used());
    }
}

// The outermost scope's account is in force; nested ones draw from it.
TEST(MemoryAccount, NestedScopesUseTheOuterAccount) {
    EXPECT_EQ(nullptr, MemoryAccount::Current());
    MemoryAccount outer, inner;
    {
        const MemoryAccount::Scope a(outer);
        EXPECT_TRUE(a.Outermost());
        EXPECT_EQ(&outer, MemoryAccount::Current());
        {
            // The scope is given the inner account but reports and uses the outer one, so a nested
            // import gets no allowance of its own.
            const MemoryAccount::Scope b(inner);
            EXPECT_FALSE(b.Outermost());
            EXPECT_EQ(&outer, &b.Account());
            EXPECT_EQ(&outer, MemoryAccount::Current());
            // While an import is running, a reference points to the account in force and does not
            // create one.
            const AccountRef ref(123);
            EXPECT_FALSE(ref.Owned());
            EXPECT_EQ(&outer, &*ref);
        }
        // The end of a nested scope must not clear the account; only the end of the outermost one
        // does.
        EXPECT_EQ(&outer, MemoryAccount::Current());
    }
    EXPECT_EQ(nullptr, MemoryAccount::Current());
    // Outside an import a reference owns a default account for its input; copies share it.
    const AccountRef own(1000);
    EXPECT_TRUE(own.Owned());
    EXPECT_EQ(256 * kMB + 64000, own->Limit());
    const AccountRef copy = own;
    EXPECT_EQ(&*own, &*copy);
}

} // namespace
