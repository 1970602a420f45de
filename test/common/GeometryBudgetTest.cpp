// Generated geometry: a caller's rate per input byte, and the import's memory account.
#include "common/GeometryBudget.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using Vorlix::GeometryBudget;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// An import in progress with an allowance of 1 MB.
struct AccountOfOneMegabyte {
    AccountOfOneMegabyte() : account(Configured(importer)), scope(account) {}
    static const Vorlix::Importer* Configured(Vorlix::Importer& importer) {
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 1);
        return &importer;
    }
    Vorlix::Importer importer;
    Vorlix::MemoryAccount account;
    const Vorlix::MemoryAccount::Scope scope;
};

// A caller's rate bounds generated corners per byte of the file (with an allowance); its
// refusal names the property.
TEST(GeometryBudget, RateBoundsCornersPerByte) {
    const uint64_t allowance = GeometryBudget::kAllowanceBytes;
    const struct {
        uint64_t bytes, rate, fits;
    } cases[] = {
        {0, 4, allowance * 4},
        {300, 4, (300 + allowance) * 4},
        {300, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        GeometryBudget budget(c.bytes, c.rate);
        EXPECT_TRUE(budget.Fits(c.fits));
        EXPECT_FALSE(budget.Fits(c.fits + 1));
        budget.Take(c.fits, "X: ");
        EXPECT_EQ(c.fits, budget.Used());
        try {
            budget.Take(1, "X: ");
            FAIL() << "no error past the rate";
        } catch (const DeadlyImportError& e) {
            const std::string text = e.what();
            EXPECT_EQ(0u, text.find("X: The file would generate more than " + std::to_string(c.fits) + " corners"))
                << text;
            EXPECT_NE(std::string::npos, text.find(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE)) << text;
        }
        EXPECT_EQ(c.fits, budget.Used());
    }
    GeometryBudget huge(0, 1);
    huge.Take(1, "");
    EXPECT_THROW(huge.Take(kMax, ""), DeadlyImportError); // no wrap-around in the sum
}

// Beyond the rate, generated corners are booked in the import's memory account.
TEST(GeometryBudget, CornersAreBookedInTheMemoryAccount) {
    AccountOfOneMegabyte import;
    Vorlix::MemoryAccount& account = import.account;
    GeometryBudget budget(1000, kMax);
    const uint64_t fit = (uint64_t(1) << 20) / GeometryBudget::kBytesPerCorner;
    EXPECT_TRUE(budget.Fits(fit));
    EXPECT_FALSE(budget.Fits(fit + 1));
    budget.Take(fit / 2, "X: ");
    EXPECT_EQ(fit / 2 * GeometryBudget::kBytesPerCorner, account.Used());
    try {
        budget.Take(fit, "X: ");
        FAIL() << "no error past the allowance";
    } catch (const Vorlix::MemoryLimitError& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("X: Generated geometry would take the import past its memory "
                                                 "allowance of 1 MB"))
            << e.what();
    }
    EXPECT_EQ(fit / 2, budget.Used());
}

// A level the reader chooses may fill three quarters of what the account leaves, and its
// working bytes the rest; reserved corners count as left.
TEST(GeometryBudget, ChosenLevelsLeaveRoomForTheRestOfTheImport) {
    AccountOfOneMegabyte import;
    Vorlix::MemoryAccount& account = import.account;
    GeometryBudget budget(1000, kMax);
    const uint64_t mb = uint64_t(1) << 20;
    const uint64_t share = mb / 4 * 3 / GeometryBudget::kBytesPerCorner;
    const struct {
        uint64_t corners, workBytes;
        bool affords;
    } cases[] = {
        {share, 0, true},
        {share + 1, 0, false},
        {share, mb - share * GeometryBudget::kBytesPerCorner, true},
        {share, mb - share * GeometryBudget::kBytesPerCorner + 1, false},
        {0, kMax, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.affords, budget.Affords({c.corners, c.workBytes})) << c.corners;

    // What is reserved is booked now and taken first.
    ASSERT_TRUE(budget.Reserve(1000));
    EXPECT_EQ(1000 * GeometryBudget::kBytesPerCorner, account.Used());
    EXPECT_TRUE(budget.Affords({share, 0}));
    budget.Take(400, "X: ");
    EXPECT_EQ(1000 * GeometryBudget::kBytesPerCorner, account.Used());
    budget.Take(1000, "X: ");
    EXPECT_EQ(1400 * GeometryBudget::kBytesPerCorner, account.Used());
    EXPECT_FALSE(budget.Reserve(mb));
    EXPECT_EQ(1400 * GeometryBudget::kBytesPerCorner, account.Used());

    // Working bytes are held for the life of the booking.
    {
        const GeometryBudget::Work work(budget, 1000, "X: ");
        EXPECT_EQ(1400 * GeometryBudget::kBytesPerCorner + 1000, account.Used());
        EXPECT_THROW(GeometryBudget::Work(budget, mb, "X: "), Vorlix::MemoryLimitError);
    }
    EXPECT_EQ(1400 * GeometryBudget::kBytesPerCorner, account.Used());
}

// The finest affordable level is chosen; the lowerings of one budget make one warning that
// names the lowest level chosen, the highest wanted, and what stopped the level above.
TEST(GeometryBudget, ChooseLevelLowersToTheFinestAffordableLevel) {
    const auto quadruples = [](unsigned int level) {
        Vorlix::GeometryCost cost;
        cost.corners = uint64_t(1000) << (2 * level);
        return cost;
    };
    {
        GeometryBudget budget(0, kMax);
        EXPECT_EQ(3u, budget.ChooseLevel(3, 0, quadruples));
        EXPECT_FALSE(budget.Lowered());
        EXPECT_EQ(2u, budget.ChooseLevel(2, 5, quadruples)); // nothing to choose below the lowest
    }
    {
        // The rate allows 65536 corners: level 3.
        GeometryBudget budget(0, 32);
        EXPECT_EQ(3u, budget.ChooseLevel(7, 0, quadruples));
        EXPECT_EQ(1u, budget.ChooseLevel(1, 0, quadruples));
        EXPECT_EQ(2u, budget.ChooseLevel(9, 2, [](unsigned int) { return Vorlix::GeometryCost{kMax, 0}; }));
        ASSERT_TRUE(budget.Lowered());
        EXPECT_EQ("Shapes are made at level 2 instead of 9 to fit 65536 corners, the limit "
                  "IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets for 0 bytes of input",
                  budget.LoweredMessage("Shapes are made"));
    }
    const AccountOfOneMegabyte import;
    GeometryBudget budget(0, kMax);
    // 786432 bytes are 19660 corners: level 2.
    EXPECT_EQ(2u, budget.ChooseLevel(4, 0, quadruples));
    EXPECT_EQ("Shapes are made at level 2 instead of 4 to fit the import's memory allowance of 1 MB "
              "(IMPORT_MEMORY_LIMIT_MB = 1); raise it with the importer property IMPORT_MEMORY_LIMIT_MB (0: no limit)",
              budget.LoweredMessage("Shapes are made"));
}

TEST(GeometryBudget, RateFromTheImporterProperty) {
    EXPECT_EQ(GeometryBudget::kDefaultCornersPerByte, GeometryBudget::CornersPerByte(nullptr));
    const struct {
        int value;
        uint64_t rate;
    } cases[] = {{0, 0}, {7, 7}, {-1, 0}, {std::numeric_limits<int>::max(), uint64_t(std::numeric_limits<int>::max())}};
    for (const auto& c : cases) {
        Vorlix::Importer importer;
        EXPECT_EQ(GeometryBudget::kDefaultCornersPerByte, GeometryBudget::CornersPerByte(&importer));
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, c.value);
        EXPECT_EQ(c.rate, GeometryBudget::CornersPerByte(&importer)) << c.value;
    }
}

} // namespace
