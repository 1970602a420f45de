/*
 * Builds the error text for an entry count that the remaining data cannot hold, and throws it.
 */
#include "common/CountCheck.h"

#include <vorlix/DeadlyImportError.h>

#include "common/StringFormatter.h"

namespace Vorlix {

void ThrowCountExceedsData(uint64_t count, uint64_t entrySize, uint64_t offset, uint64_t end,
                           const std::string& reason) {
    Formatter::format message;
    message << reason << ": " << count << " entries of " << entrySize << " bytes at offset " << offset;
    // Tested first because end - offset would wrap here. With offset 100 and end 150 the other
    // branch reports 50 bytes left.
    if (offset > end) {
        message << " start behind the end of the data at " << end;
    } else {
        message << " do not fit into the " << (end - offset) << " bytes left";
    }
    throw DeadlyImportError(message);
}

} // namespace Vorlix
