// Reading the header and DATA section of a STEP physical file.
#include "formats/ifc/StepFileReader.h"

namespace Vorlix {
namespace STEP {

struct DBAccess {
    static std::unique_ptr<DB> Create(const std::shared_ptr<LittleEndianStreamReader>& reader) {
        return std::unique_ptr<DB>(new DB(reader));
    }
};

// True when a line opens an entity instance: a '#' in the first column, then digits and spaces up
// to a '='. "#12 = IFCWALL()" passes. "#12" without '=', "#1a=" and a line with a blank before the
// '#' give false, and so does an empty line.
bool StartsEntityRecord(const std::string& line) {
    if (line.empty() || line[0] != '#') {
        return false;
    }
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '=') {
            return true;
        }
        if (c != ' ' && (c < '0' || c > '9')) {
            return false;
        }
    }
    return false;
}

std::unique_ptr<DB> ReadFileHeader(std::shared_ptr<IOStream> stream) {
    auto reader = std::make_shared<LittleEndianStreamReader>(stream);
    return DBAccess::Create(reader);
}

void ReadFile(DB&, const EXPRESS::ConversionSchema&, const char* const*, size_t, const char* const*,
              size_t) {}

} // namespace STEP
} // namespace Vorlix
