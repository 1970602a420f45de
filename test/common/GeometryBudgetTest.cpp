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
    Vorlix::Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 1);
    Vorlix::MemoryAccount account(&importer);
    const Vorlix::MemoryAccount::Scope scope(account);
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
