// The progress handler an importer starts with: ignores every report.
#pragma once

#include <vorlix/ProgressHandler.h>

namespace Vorlix {

class DefaultProgressHandler : public ProgressHandler {
public:
    bool Update(float /*percentage*/) override { return false; }
};

} // namespace Vorlix
