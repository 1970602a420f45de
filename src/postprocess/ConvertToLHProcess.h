// Forwards to the three coordinate-convention steps; kept until every
// includer names the step header it needs.
#pragma once

#include "postprocess/FlipUVsProcess.h"
#include "postprocess/FlipWindingOrderProcess.h"
#include "postprocess/MakeLeftHandedProcess.h"
