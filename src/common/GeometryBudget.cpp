#include "common/GeometryBudget.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <limits>

namespace Vorlix {

GeometryBudget::GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte)
    : mInputBytes(inputBytes), mAccount(inputBytes) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t bytes = inputBytes > max - kAllowanceBytes ? max : inputBytes + kAllowanceBytes;
    mRateLimit = cornersPerByte != 0 && bytes > max / cornersPerByte ? max : bytes * cornersPerByte;
}

uint64_t GeometryBudget::CornersPerByte(const Importer* importer) {
    if (!importer) return kDefaultCornersPerByte;
    const int rate = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE,
                                                  static_cast<int>(kDefaultCornersPerByte));
    return rate < 0 ? 0 : static_cast<uint64_t>(rate);
}

bool GeometryBudget::Fits(uint64_t corners) const {
    if (corners > mRateLimit - mUsed) return false;
    return mAccount->Unlimited() || corners <= mAccount->Left() / kBytesPerCorner;
}

void GeometryBudget::Take(uint64_t corners, const std::string& prefix) {
    if (corners > mRateLimit - mUsed) {
        throw DeadlyImportError(prefix + "The file would generate more than " + std::to_string(mRateLimit) +
                                " corners, the limit " + VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE +
                                " sets for " + std::to_string(mInputBytes) + " bytes of input");
    }
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    mAccount->Take(corners > max / kBytesPerCorner ? max : corners * kBytesPerCorner, "Generated geometry", prefix);
    mUsed += corners;
}

} // namespace Vorlix
