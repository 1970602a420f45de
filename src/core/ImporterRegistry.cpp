#include "core/ImporterRegistry.h"

#include <vorlix/BaseImporter.h>
#include <vorlix/BaseProcess.h>

namespace Vorlix {

void GetImporterInstanceList(std::vector<BaseImporter*>& out) {
    out.reserve(64);
}

void GetPostProcessingStepInstanceList(std::vector<BaseProcess*>& out) {
    out.reserve(25);
}

} // namespace Vorlix
