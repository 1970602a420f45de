#include "core/ImporterRegistry.h"

#include <vorlix/BaseProcess.h>

#include "postprocess/CalcTangentsProcess.h"
#include "postprocess/ComputeSpatialSortProcess.h"
#include "postprocess/ComputeUVMappingProcess.h"
#include "postprocess/DeboneProcess.h"
#include "postprocess/DestroySpatialSortProcess.h"
#include "postprocess/FindDegeneratesProcess.h"
#include "postprocess/FindInstancesProcess.h"
#include "postprocess/FindInvalidDataProcess.h"
#include "postprocess/FixInfacingNormalsProcess.h"
#include "postprocess/FlipUVsProcess.h"
#include "postprocess/FlipWindingOrderProcess.h"
#include "postprocess/GenFaceNormalsProcess.h"
#include "postprocess/GenVertexNormalsProcess.h"
#include "postprocess/ImproveCacheLocalityProcess.h"
#include "postprocess/JoinVerticesProcess.h"
#include "postprocess/LimitBoneWeightsProcess.h"
#include "postprocess/MakeLeftHandedProcess.h"
#include "postprocess/OptimizeGraphProcess.h"
#include "postprocess/OptimizeMeshesProcess.h"
#include "postprocess/PretransformVerticesProcess.h"
#include "postprocess/RemoveRedundantMatsProcess.h"
#include "postprocess/RemoveVCProcess.h"
#include "postprocess/SortByPTypeProcess.h"
#include "postprocess/SplitByBoneCountProcess.h"
#include "postprocess/SplitLargeMeshesProcess_Triangle.h"
#include "postprocess/SplitLargeMeshesProcess_Vertex.h"
#include "postprocess/TextureTransformProcess.h"
#include "postprocess/TriangulateProcess.h"

#include <memory>
#include <vector>

namespace Vorlix {

namespace {

// Appends a new step; a failed allocation leaves none half added.
template <typename Step>
void Add(std::vector<BaseProcess*>& out) {
    std::unique_ptr<BaseProcess> step(new Step());
    out.push_back(step.get());
    step.release();
}

} // namespace

void GetPostProcessingStepInstanceList(std::vector<BaseProcess*>& out) {
    // The order is behaviour: active steps run in this order.
    Add<MakeLeftHandedProcess>(out);
    Add<FlipUVsProcess>(out);
    Add<FlipWindingOrderProcess>(out);
    Add<RemoveVCProcess>(out);
    Add<RemoveRedundantMatsProcess>(out);
    Add<FindInstancesProcess>(out);
    Add<OptimizeGraphProcess>(out);
    Add<FindDegeneratesProcess>(out);
    Add<ComputeUVMappingProcess>(out);
    Add<TextureTransformProcess>(out);
    Add<PretransformVerticesProcess>(out);
    Add<TriangulateProcess>(out);
    Add<SortByPTypeProcess>(out);
    Add<FindInvalidDataProcess>(out);
    Add<OptimizeMeshesProcess>(out);
    Add<FixInfacingNormalsProcess>(out);
    Add<SplitByBoneCountProcess>(out);
    Add<SplitLargeMeshesProcess_Triangle>(out);
    Add<GenFaceNormalsProcess>(out);
    Add<ComputeSpatialSortProcess>(out);
    Add<GenVertexNormalsProcess>(out);
    Add<CalcTangentsProcess>(out);
    Add<JoinVerticesProcess>(out);
    Add<DestroySpatialSortProcess>(out);
    Add<SplitLargeMeshesProcess_Vertex>(out);
    Add<DeboneProcess>(out);
    Add<LimitBoneWeightsProcess>(out);
    Add<ImproveCacheLocalityProcess>(out);
}

} // namespace Vorlix
