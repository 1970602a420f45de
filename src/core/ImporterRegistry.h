// The built-in readers and post-processing steps, in their fixed orders. The reader list is a
// translation unit of its own (ImporterRegistry.cpp), which a test program may replace.
#pragma once

#include <vector>

namespace Vorlix {

class BaseImporter;
class BaseProcess;

/** Appends one new instance of every built-in reader; the caller owns them. */
void GetImporterInstanceList(std::vector<BaseImporter*>& out);
/** Appends one new instance of every built-in step; the caller owns them. */
void GetPostProcessingStepInstanceList(std::vector<BaseProcess*>& out);

} // namespace Vorlix
