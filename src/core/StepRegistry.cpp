/*
 * Creates one instance of each post-processing step and appends it to the caller's list. The steps
 * are handed over as raw pointers that nothing here frees, so whoever holds the list has to delete
 * them. If a constructor throws, the steps made before it are already in the list and can still be
 * released from there.
 */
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

namespace Vorlix {

void GetPostProcessingStepInstanceList(std::vector<BaseProcess*>& out) {
    // The order is behaviour: active steps run in this order. Room for all of them first, so
    // that no push_back can fail with a step made and not yet held.
    out.reserve(32);
    out.push_back(new MakeLeftHandedProcess());
    out.push_back(new FlipUVsProcess());
    out.push_back(new FlipWindingOrderProcess());
    out.push_back(new RemoveVCProcess());
    out.push_back(new RemoveRedundantMatsProcess());
    out.push_back(new FindInstancesProcess());
    out.push_back(new OptimizeGraphProcess());
    out.push_back(new FindDegeneratesProcess());
    out.push_back(new ComputeUVMappingProcess());
    out.push_back(new TextureTransformProcess());
    out.push_back(new PretransformVerticesProcess());
    out.push_back(new TriangulateProcess());
    out.push_back(new SortByPTypeProcess());
    out.push_back(new FindInvalidDataProcess());
    out.push_back(new OptimizeMeshesProcess());
    out.push_back(new FixInfacingNormalsProcess());
    out.push_back(new SplitByBoneCountProcess());
    out.push_back(new SplitLargeMeshesProcess_Triangle());
    out.push_back(new GenFaceNormalsProcess());
    // Three steps stand between this one and DestroySpatialSortProcess. Whether a new step goes
    // inside or outside this pair decides whether it runs before, between or after the two.
    out.push_back(new ComputeSpatialSortProcess());
    out.push_back(new GenVertexNormalsProcess());
    out.push_back(new CalcTangentsProcess());
    out.push_back(new JoinVerticesProcess());
    out.push_back(new DestroySpatialSortProcess());
    out.push_back(new SplitLargeMeshesProcess_Vertex());
    out.push_back(new DeboneProcess());
    out.push_back(new LimitBoneWeightsProcess());
    out.push_back(new ImproveCacheLocalityProcess());
}

} // namespace Vorlix
