// The limit on generated geometry: allowance plus a rate per input byte.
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

// The rate can only lower the library's bound: 4 Mi corners and 2 per byte, 32 Mi at most.
TEST(GeometryBudget, LimitIsRateTimesBytesWithAllowanceWithinTheLibrarysBound) {
    const uint64_t allowance = GeometryBudget::kAllowanceBytes;
    const uint64_t cap = uint64_t(1) << 25;
    const uint64_t mb = uint64_t(1) << 20;
    const struct {
        uint64_t bytes, rate, limit;
    } cases[] = {
        {0, 1024, allowance * 1024},
        {300, 1024, (300 + allowance) * 1024},
        {300, 0, 0},
        {300, 8192, (uint64_t(1) << 22) + 600},
        {mb, 1024, (uint64_t(1) << 22) + 2 * mb},
        {mb, 1, mb + allowance},
        {14 * mb, 1024, cap},
        {uint64_t(1) << 40, uint64_t(1) << 40, cap}, // saturates instead of wrapping
        {kMax, 1, cap},
        {kMax - 1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.limit, GeometryBudget(c.bytes, c.rate).Limit()) << c.bytes << " bytes at " << c.rate;
    }
}

TEST(GeometryBudget, TakesUpToTheLimitThenThrows) {
    GeometryBudget budget(10, 100);
    const uint64_t limit = budget.Limit();
    budget.Take(limit - 5, "X: ");
    budget.Take(5, "X: ");
    EXPECT_EQ(limit, budget.Used());
    try {
        budget.Take(1, "X: ");
        FAIL() << "no error past the limit";
    } catch (const DeadlyImportError& e) {
        const std::string text = e.what();
        EXPECT_EQ(0u, text.find("X: The file would generate more than " + std::to_string(limit) + " corners"))
            << text;
        EXPECT_NE(std::string::npos, text.find("10 bytes")) << text;
        EXPECT_NE(std::string::npos, text.find(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE)) << text;
    }
    EXPECT_EQ(limit, budget.Used());

    GeometryBudget none(100, 0);
    none.Take(0, "");
    EXPECT_THROW(none.Take(1, ""), DeadlyImportError);
    GeometryBudget huge(0, 1);
    huge.Take(1, "");
    EXPECT_THROW(huge.Take(kMax, ""), DeadlyImportError); // no wrap-around in the sum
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
