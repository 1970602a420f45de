/** Progress reports of an import. */
#pragma once
#ifndef VX_PROGRESSHANDLER_H_INC
#define VX_PROGRESSHANDLER_H_INC

#include "Allocate.h"

namespace Vorlix {

class VX_API ProgressHandler : public Intern::AllocateFromVorlixHeap {
protected:
    ProgressHandler() = default;

public:
    virtual ~ProgressHandler();
    /** Called with -1 after each stage of an import; the result is ignored. */
    virtual bool Update(float percentage = -1.f) = 0;
};

} // namespace Vorlix

#endif
