#include "common/GeometryBudget.h"

#include "common/InputLimits.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <limits>

namespace Vorlix {

GeometryBudget::GeometryBudget(uint64_t inputBytes, uint64_t cornersPerByte) : mInputBytes(inputBytes) {
    const uint64_t most = MostFor(inputBytes);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t bytes = inputBytes > max - kAllowanceBytes ? max : inputBytes + kAllowanceBytes;
    mLimit = cornersPerByte != 0 && bytes > most / cornersPerByte ? most : bytes * cornersPerByte;
}

uint64_t GeometryBudget::MostFor(uint64_t inputBytes) {
    const uint64_t cap = Limits::kMaxGeneratedCorners;
    const uint64_t perByte = Limits::kGeneratedCornersPerByte;
    if (inputBytes >= (cap - Limits::kGeneratedCornerAllowance) / perByte) return cap;
    return Limits::kGeneratedCornerAllowance + inputBytes * perByte;
}

uint64_t GeometryBudget::CornersPerByte(const Importer* importer) {
    if (!importer) return kDefaultCornersPerByte;
    const int rate = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE,
                                                  static_cast<int>(kDefaultCornersPerByte));
    return rate < 0 ? 0 : static_cast<uint64_t>(rate);
}

void GeometryBudget::Take(uint64_t corners, const std::string& prefix) {
    if (corners > mLimit - mUsed) {
        throw DeadlyImportError(prefix + "The file would generate more than " + std::to_string(mLimit) +
                                " corners, the limit for " + std::to_string(mInputBytes) + " bytes of input (" +
                                VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE + ")");
    }
    mUsed += corners;
}

} // namespace Vorlix
