/*
 * Limits the geometry a file may generate by two bounds: a corner rate fixed from the input size,
 * and the bytes left in the import's memory account. Take checks both and counts the corners.
 * Reserve books memory only, which a later Take uses up first. Affords and NoteLowered serve
 * ChooseLevel, and LoweredMessage words the result.
 */
#include "common/GeometryBudget.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <limits>

namespace Vorlix {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Saturates at kMax, so a huge count cannot wrap to a small cost.
uint64_t CornerBytes(uint64_t corners) {
    return corners > kMax / GeometryBudget::kBytesPerCorner ? kMax : corners * GeometryBudget::kBytesPerCorner;
}

} // namespace

GeometryBudget::GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte)
    : mInputBytes(inputBytes), mAccount(inputBytes) {
    // Both steps saturate at kMax. At the default rate of 1024, a 100-byte file may make (100 +
    // 2048) * 1024 = 2199552 corners.
    const uint64_t bytes = inputBytes > kMax - kAllowanceBytes ? kMax : inputBytes + kAllowanceBytes;
    mRateLimit = cornersPerByte != 0 && bytes > kMax / cornersPerByte ? kMax : bytes * cornersPerByte;
}

uint64_t GeometryBudget::CornersPerByte(const Importer* importer) {
    if (!importer) return kDefaultCornersPerByte;
    const int rate = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE,
                                                  static_cast<int>(kDefaultCornersPerByte));
    return rate < 0 ? 0 : static_cast<uint64_t>(rate);
}

bool GeometryBudget::Fits(uint64_t corners) const {
    if (!WithinRate(corners)) return false;
    return mAccount->Unlimited() || corners <= mAccount->Left() / kBytesPerCorner + mReserved;
}

void GeometryBudget::Take(uint64_t corners, const std::string& prefix) {
    if (!WithinRate(corners)) throw DeadlyImportError(prefix + "The file would generate more than " + RateText());
    // With 100 corners reserved, taking 120 books 20 * 40 = 800 bytes more. The counters change
    // only after the account has agreed, so a throw leaves them as they were.
    const uint64_t reserved = corners < mReserved ? corners : mReserved;
    mAccount->Take(CornerBytes(corners - reserved), "Generated geometry", prefix);
    mReserved -= reserved;
    mUsed += corners;
}

bool GeometryBudget::Reserve(uint64_t corners) {
    if (!mAccount->TryTake(CornerBytes(corners))) return false;
    mReserved += corners;
    return true;
}

bool GeometryBudget::Affords(const GeometryCost& cost) const {
    if (!WithinRate(cost.corners)) return false;
    if (mAccount->Unlimited()) return true;
    const uint64_t reserved = CornerBytes(mReserved);
    const uint64_t left = mAccount->Left() > kMax - reserved ? kMax : mAccount->Left() + reserved;
    const uint64_t bytes = CornerBytes(cost.corners);
    // With 4000 bytes left, corners may fill 3000, which is 75 corners. The first test also keeps
    // left - bytes from wrapping.
    return bytes <= left / 4 * kChosenLevelQuarters && cost.workBytes <= left - bytes;
}

void GeometryBudget::NoteLowered(unsigned int wanted, unsigned int chosen, const GeometryCost& refused) {
    // Must come before mLoweredFrom is set, which Lowered reads. The first lowering decides which
    // bound the message names; later ones widen the range, so 8 to 5 and then 6 to 3 gives "3
    // instead of 8".
    if (!Lowered()) {
        mLoweredByRate = !WithinRate(refused.corners);
        mLoweredTo = chosen;
    }
    if (wanted > mLoweredFrom) mLoweredFrom = wanted;
    if (chosen < mLoweredTo) mLoweredTo = chosen;
}

std::string GeometryBudget::RateText() const {
    return std::to_string(mRateLimit) + " corners, the limit " + VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE +
           " sets for " + std::to_string(mInputBytes) + " bytes of input";
}

std::string GeometryBudget::LoweredMessage(const std::string& what) const {
    const std::string levels = what + " at level " + std::to_string(mLoweredTo) + " instead of " +
                               std::to_string(mLoweredFrom) + " to fit ";
    if (mLoweredByRate) return levels + RateText();
    return levels + "the import's " + mAccount->Allowance();
}

GeometryBudget::Work::Work(GeometryBudget& budget, uint64_t bytes, const std::string& prefix)
    : mBudget(budget), mBytes(bytes) {
    // If this throws, the destructor does not run, so bytes that were never booked are not given
    // back.
    mBudget.mAccount->Take(bytes, "Generating geometry", prefix);
}

GeometryBudget::Work::~Work() {
    mBudget.mAccount->Give(mBytes);
}

} // namespace Vorlix
